#pragma once
// The menu pages: Quick (the everyday controls of the active layer), Layers (the project's
// layers, five a page, top layer first), Library (the catalogue by filter and page, with a
// preview and two ways to use the selection), Look, Size and Position (every look, size and
// place setting of the active layer), Projects, Settings, Controls and Help. Each is built once inside its tab's
// group; every text and state is a closure the panel re-reads at each refresh. The pure texts
// are static so that tables can check them. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/ImageLibrary.h"
#include "engine/core/Math.h"
#include "engine/core/Tasks.h"
#include "input/records/InputTypes.h"
#include "project/AppSettings.h"
#include "project/Enums.h"
#include "project/LayerData.h"
#include "project/ProjectLibrary.h"
#include "ui/HoverZone.h"

namespace engine {
class Node;
class Texture;
} // namespace engine

namespace qm {

class LayerData;
class LayerView;
class Project;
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

class LookPage {
public:
    static constexpr std::array<std::string_view, 8> ColourShortNames{"Auto", "Red",  "Green", "Blue",
                                                                      "Yellow", "Cyan", "Pink", "Black"};
    // The Tint member names, which the change strings use ("Pink" is logged as Magenta).
    static constexpr std::array<std::string_view, 8> TintNames{"Auto", "Red",  "Green",   "Blue",
                                                               "Yellow", "Cyan", "Magenta", "Black"};
    static constexpr std::array<std::string_view, 4> LineWidthNames{"1", "2", "3", "4"};
    static constexpr std::array<std::string_view, 4> ModelLookNames{"Clay", "Textured", "Ghost", "X-ray"};
    static constexpr std::array<std::string_view, 4> ModelSideNames{"Front", "Side", "Back", "Top"};

    explicit LookPage(MainMenu& menu) : menu_(menu) {}
    void Build();
    // Once a frame: the model group while the active view shows a model, the picture group otherwise.
    void Update();
    bool ShowsModel() const { return showsModel_; }

    // The detail slider: v in [0, 1] gives 1 to 5 (halves to even); the value text.
    static int DetailOf(float value);
    static float DetailValue(int detail);
    static std::string DetailText(int detail, LayerMode mode);
    static std::string DetailCaption(LayerMode mode);
    // The section slider: 1 above 0.98; "whole" or "cut at 50%".
    static float SectionOf(float value);
    static std::string SectionText(float section);
    static std::string UpAxisCaption(int modelUp);
    static std::string PinsCaption(int pins, bool hidden);
    // "12.5 x 3 x 40 cm" from a size in millimetres.
    static std::string ModelSizeText(engine::Vec3 sizeMM);
    // A quarter turn; a layer on a sheet is fitted to it again, a Free one keeps its picture's
    // size (its width becomes the height it had).
    static void Rotate(LayerData& data, const engine::Texture* texture);

private:
    MainMenu& menu_;
    engine::Node* imageLook_ = nullptr;
    engine::Node* modelLook_ = nullptr;
    bool showsModel_ = false;
    bool built_ = false;
    bool shown_ = false;
};

class SizePage {
public:
    static constexpr float WidthSliderMinMM = 20;
    static constexpr float WidthSliderMaxMM = 100000;
    static constexpr std::array<float, 21> Scales{0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f,
                                                  0.2f,   0.25f,  0.5f,   1,     2,     4,    5,
                                                  10,     20,     50,     100,   200,   500,  1000};
    static constexpr std::array<int, 4> GridSquareValues{4, 8, 12, 16};
    static constexpr std::array<std::string_view, 4> GridSquareChoices{"4", "8", "12", "16"};
    static constexpr std::array<std::string_view, 4> LinkChoices{"-", "A", "B", "C"};
    static constexpr std::array<std::string_view, 5> GridCaptions{"Off", "1 cm", "3 x 3", "6 x 6", "Squares"};
    static constexpr std::array<int, 4> WidthSteps{-10, -1, 1, 10};

    explicit SizePage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // The width slider is logarithmic from 20 mm to 100 m.
    static float WidthSliderValue(float shownMM);
    static float WidthOfSlider(float value);
    // "210 x 297 mm", "1.20 m x 800 mm", models with their depth.
    static std::string SizeText(engine::Vec3 sizeMM, bool model);
    // "2", "0.5" reads "1/2", "0.3" reads "1/3.33".
    static std::string ScaleName(float scale);
    static int NearestScaleIndex(float scale);
    static float StepScale(float scale, int direction);
    // Steps the layer's own scale (0: follows All); returns the change string.
    static std::string StepLayerScale(LayerData& data, float globalScale, int direction);
    static std::string LayerScaleText(const LayerData& data, float globalScale);

    // Sets the active layer's shown width (its width times its scale); reports "width".
    void SetShownWidth(float shownMM);
    float ShownWidth() const;
    UiElement& WidthSlider() const { return *widthSlider_; }

private:
    void GridChange(const std::string& change);

    MainMenu& menu_;
    UiElement* widthSlider_ = nullptr;
};

class PositionPage {
public:
    explicit PositionPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // Moves the active layer by mm millimetres along its own axes.
    void Move(engine::Vec3 mm);
    // Turns the active layer by degrees about its own axis.
    void Turn(float degrees, engine::Vec3 axis);
    static std::string GrabCaption(GrabMotion motion);
    std::string Footer() const;

private:
    MainMenu& menu_;
};

class ProjectsPage {
public:
    static constexpr int Rows = 6;
    static constexpr int NameLength = 36;

    explicit ProjectsPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // The library's list afresh, the page clamped into it, nothing armed.
    void Refresh();
    // Refresh, read on a worker where SetListOnWorker is on (the application's frames: reading
    // every saved project to count its layers took the frame 0.4-0.6 ms with ten of twelve
    // layers); the list read shows from the frame step (Update) that takes it. Nothing armed
    // from now.
    void RefreshSoon();
    // Once a frame while the menu shows: takes a list read on the worker.
    void Update();
    bool Listing() const { return listing_ != nullptr; }
    static void SetListOnWorker(bool on) { listOnWorker_ = on; }
    static bool ListsOnWorker() { return listOnWorker_; }
    int PageCount() const;
    const std::vector<ProjectLibrary::Item>& Items() const { return items_; }
    // The item row r shows; none past the list.
    const ProjectLibrary::Item* ItemAt(int row) const;
    // Not an example, and named as the open project.
    bool IsOpen(const ProjectLibrary::Item& item) const;

    void Open(int row);
    void NewProject();
    void Duplicate();
    void Delete(int row);
    // A switch waits for the open project's save (taps meanwhile are ignored).
    bool Switching() const { return switching_; }
    // The open project takes these layers, active index, name and scale for all layers; the
    // layer stack is rebuilt with the saved places, and the project is saved.
    void SwitchTo(LayerData::List layers, int active, std::string name, float globalScale);

    UiElement& RowButton(int row) const { return *rowButtons_[static_cast<std::size_t>(row)]; }
    UiElement& DeleteButton(int row) const { return *deleteButtons_[static_cast<std::size_t>(row)]; }

private:
    // Saves the open project, then runs then, once the files are written; on failure the
    // notice says the open project stays open. Frames go on meanwhile ("Saving ...").
    void SaveBeforeSwitching(std::function<void()> then);

    MainMenu& menu_;
    std::vector<ProjectLibrary::Item> items_;
    std::array<HoverZone, Rows> zones_{};
    std::array<UiElement*, Rows> rowButtons_{};
    std::array<UiElement*, Rows> deleteButtons_{};
    struct Listed {
        std::vector<ProjectLibrary::Item> items;
        std::string failure;
    };
    void Show(std::vector<ProjectLibrary::Item> items);
    std::shared_ptr<engine::Task<Listed>> listing_; // the newest list being read
    static inline bool listOnWorker_ = false;
    bool switching_ = false;                            // a save before a switch is under way
    std::shared_ptr<int> life_ = std::make_shared<int>(); // answers after the page is gone are dropped
};

class SettingsPage {
public:
    static constexpr std::array<int, 4> RefreshRates{0, 72, 90, 120};
    static constexpr std::array<std::string_view, 4> RefreshRateNames{"Auto", "72", "90", "120"};
    static constexpr std::string_view ResetLayerAction = "reset layer";
    static constexpr std::string_view ResetSettingsAction = "reset settings";

    explicit SettingsPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // The brightness sliders: 0.5 to 1.0 over the track; "75%".
    static float BrightnessOf(float value);
    static float BrightnessValue(float brightness);
    static std::string BrightnessText(float brightness);
    // The position of the rate in RefreshRates; -1 for a rate not listed.
    static int RefreshRateIndex(int hz);
    static std::string HandBarCaption(HandBarSide side);
    // New default settings that keep the bindings, the tour, the rest height and its check, and
    // the project's scale for all layers.
    static AppSettings ResetSettings(const AppSettings& old);

    // A new default record in the active layer's place, keeping its content, page and orientation;
    // its content loads again at its real size.
    void ResetLayer();

private:
    MainMenu& menu_;
};

class ControlsPage {
public:
    static constexpr double CaptureSeconds = 5;
    static constexpr std::string_view ResetBindingsAction = "reset bindings";

    explicit ControlsPage(MainMenu& menu) : menu_(menu) {}
    void Build();

    // Waits for the next button of the command's controller (the bindings paused meanwhile).
    void StartCapture(InputCommand command);
    // Once a frame while the menu shows: takes a pressed button, or gives up after CaptureSeconds.
    void Step();
    void Stop();
    std::optional<InputCommand> Capturing() const { return capturing_; }
    UiElement& Button(int k) const { return *buttons_[static_cast<std::size_t>(k)]; }

private:
    MainMenu& menu_;
    std::optional<InputCommand> capturing_;
    double captureUntil_ = 0;
    std::uint64_t captureFrame_ = 0;
    std::array<UiElement*, 12> buttons_{};
};

class HelpPage {
public:
    static constexpr std::string_view RightText =
        "<b>Right controller</b>\n{PlaceOrLock}  place the active layer, then lock / unlock\n{Grab}  grab the layer you "
        "touch or point at\nAdd the other grip: scale and turn with both hands\nBoth grips on empty space: move, turn, "
        "zoom the scene\nHolding: own stick reel / turn, other stick size; trigger: fine\nStick  size / opacity;  on a "
        "menu list: scroll\nStick left/right or {NextLayer}  switch active layer\n{HideLayer}  hide / show the active "
        "layer; hold: delete it\n{BringToHand}  bring the image to your hand (hold: carry)\nTrigger or {PlaceOrLock}  use "
        "this menu\nMenu  open / close this menu";
    static constexpr std::string_view LeftText =
        "<b>Left controller</b>\n{OpacityUp} / {OpacityDown}  opacity\n{PreviousImage} / {NextImage}  images, PDF "
        "pages\n{PreviousLayer}  previous layer\nStick  nudge / opacity;  on a menu list: scroll\nTrigger  use this menu "
        "too (both lasers work)\nTrigger + stick  height / turn\n{Peek}  grab too; on empty space: peek\n{Undo}  undo "
        "the last change\nView  open / close this menu\nChange buttons: Controls tab";
    static constexpr std::string_view TipsText =
        "<b>Tips</b>  Lock before tracing.  Lines + Dashed is easiest to follow.\nImage slides over the paper when you "
        "move your head? Position > Height check.\nRaise your left hand and look at it for quick buttons.  Quick > "
        "Measure marks walls.\nAfter a restart, Quick > Restore place puts the layers back.  Rest your eyes every 20 min.";

    explicit HelpPage(MainMenu& menu) : menu_(menu) {}
    void Build();
    // The build information line.
    UiElement& BuildLabel() const { return *buildLabel_; }

private:
    MainMenu& menu_;
    UiElement* buildLabel_ = nullptr;
};

} // namespace qm
