#pragma once
// The menu pages built so far: Quick (the everyday controls of the active layer), Layers (the
// project's layers, five a page, top layer first) and Library (the catalogue by filter and
// page, with a preview and two ways to use the selection). Each is built once inside its tab's
// group; every text and state is a closure the panel re-reads at each refresh. The pure texts
// are static so that tables can check them. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/ImageLibrary.h"
#include "ui/HoverZone.h"

namespace qm {

class LayerData;
class LayerView;
class MainMenu;
class UiElement;

// What a tile or thumbnail shows while it has no picture; noPreview: the thumbnails reported
// that the entry has none.
std::string KindName(std::string_view id, bool noPreview);

class QuickPage {
public:
    static constexpr int PdfLabelLength = 16;
    static constexpr int LabelLength = 24;

    explicit QuickPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // The caption between the image steps: a PDF's label and "p. 3/12" ("p. …" while its page
    // loads), any other layer's label.
    static std::string ImageCaption(std::string_view label, bool pdf, int page, int pageCount, bool loading);
    // Opacity of the slider's value v: whole percent from 5 to 100.
    static float OpacityOf(float value);
    static float SliderValueOf(float opacity);
    static std::string PercentText(float opacity);

private:
    MainMenu& menu_;
};

class LayersPage {
public:
    static constexpr int RowsPerPage = 5;
    static constexpr int LayerLimit = 12;
    static constexpr int LabelLength = 20;
    static constexpr std::string_view AddMessage = "Pick an image, then Add as layer: it appears in front of you";

    explicit LayersPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // "3  Mandala\nplaced, Lines 85%"; state is "loading", "error" (coloured), "locked",
    // "placed" or "not placed".
    static std::string Summary(int index, std::string_view label, std::string_view state, const LayerData& data);
    // The summary of layer i of the stack; empty when there is none.
    std::string SummaryOf(int index) const;
    // The layer index row r shows on page p of count layers (may be outside the stack).
    static int LayerIndexOf(int row, int page, int count) { return count - RowsPerPage * page - row - 1; }

    void Select(int index);
    // A copy of the template beside the active layer, or a new empty layer; none at the limit.
    LayerView* Add(const LayerData* templateLayer);
    void Move(int index, int direction);
    void Delete(int index);
    // Shows the Library in adding mode with a notice, when another layer can be added.
    void StartAddLayer(std::optional<std::string> message);

    // Clamps the page and shows exactly the rows that have a layer; once a frame.
    void UpdateRows();
    void ShowActivePage();
    void Scroll(int direction);
    int Page() const { return page_; }
    int PageCount() const;
    UiElement& RowButton(int row, int control) const;
    // Controls of a row, in RowButton's numbering.
    enum Control { Thumbnail = 0, Name, Visibility, Lock, Up, Down, Remove, ControlsPerRow };

private:
    int RowIndex(int row) const { return LayerIndexOf(row, page_, Count()); }
    int Count() const;

    MainMenu& menu_;
    std::array<engine::Node*, RowsPerPage> rows_{};
    std::array<HoverZone, RowsPerPage> zones_{};
    std::array<std::array<UiElement*, ControlsPerRow>, RowsPerPage> controls_{};
    int page_ = 0;
    int shownRows_ = -1;
    int shownPage_ = -1;
};

class LibraryPage {
public:
    static constexpr int Columns = 3;
    static constexpr int Rows = 2;
    static constexpr int Tiles = 6;
    static constexpr double RefreshSeconds = 5;
    static constexpr double RescanCheckSeconds = 0.3;
    static constexpr std::array<std::string_view, 7> FilterNames{"All", "Mine", "Samples", "Guides",
                                                                 "PDF", "SVG",  "3D"};
    static constexpr std::string_view Hint =
        "Add files to Download, Documents or Pictures on the headset: PNG, JPG, PDF, SVG, GLB, glTF, OBJ, STL.";

    explicit LibraryPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    static bool Matches(int filter, const ImageLibrary::Entry& entry);
    // "PDF  Handbook", "3D  Practice s~", a picture's label shortened to 14.
    static std::string TileCaption(const ImageLibrary::Entry& entry);
    // The second description line with "(on layer N)" when a layer shows the entry.
    static std::string DescriptionLine(std::string_view detail, int lowestLayer);

    // The tab is shown, or the menu opens on it: selects what the active layer shows and goes
    // to its page.
    void Opening();
    // Once a frame while the tab is current: the periodic refresh.
    void Update();
    void Refilter();
    void Scroll(int direction);
    void SetFilter(int filter);
    void Select(const std::string& id) { selectedId_ = id; }
    // The selected entry; none when nothing is selected or its entry is gone.
    const ImageLibrary::Entry* Selection() const;
    // Shows the entry on the view: PDF page, guide look, the content and its load.
    void ShowOn(LayerView& view, const ImageLibrary::Entry& entry);
    bool CanUseOnLayer() const;
    bool CanAddAsLayer() const;
    void UseOnLayer();
    void AddAsLayer();

    int Filter() const { return filter_; }
    int Page() const { return page_; }
    int PageCount() const;
    const std::vector<std::shared_ptr<const ImageLibrary::Entry>>& Items() const { return items_; }
    UiElement& TileAt(int slot) const { return *tiles_[static_cast<std::size_t>(slot)]; }
    UiElement& FilterButton(int filter) const { return *filters_[static_cast<std::size_t>(filter)]; }
    UiElement& UseButton() const { return *useButton_; }
    UiElement& AddButton() const { return *addButton_; }

private:
    const ImageLibrary::Entry* ItemAt(int slot) const;
    // Lowest layer number (1-based) that shows the id; 0 when none.
    int LowestLayerShowing(std::string_view id) const;
    bool ProjectIsEmpty() const;

    MainMenu& menu_;
    std::vector<std::shared_ptr<const ImageLibrary::Entry>> items_;
    std::array<UiElement*, Tiles> tiles_{};
    std::array<UiElement*, FilterNames.size()> filters_{};
    UiElement* useButton_ = nullptr;
    UiElement* addButton_ = nullptr;
    int filter_ = 0;
    int page_ = 0;
    double nextRefresh_ = 0;
    std::string selectedId_;
};

} // namespace qm
