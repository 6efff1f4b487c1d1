/*
 * Builds and runs the menu page that lists the layers of a project in rows, a page at a time, with
 * controls to select, show, hide, lock, reorder, delete, add and duplicate them. Build creates a
 * fixed set of rows once; their callbacks look up the layer for the row at the time of each call,
 * so scrolling or reordering needs no rebuild. Edits go from a button through a layer operation to
 * the layer stack and are then reported through the menu's Change. Scrolling and paging share
 * page_, and UpdateRows turns it into which rows are active. Build must run before the row
 * functions, as it fills the pointers they use.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "content/Guides.h"
#include "layers/LayerStack.h"
#include "project/LayerData.h"
#include "project/Project.h"
#include "ui/menu/IMenuActions.h"
#include "ui/menu/MainMenu.h"
#include "ui/menu/MenuPages.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::TextAnchor;

// The order of tests decides the caption: the test pattern keeps its own text even when noPreview
// is set, while a PDF with noPreview set reads "No preview" rather than "PDF". An image leaves the
// switch and is then split into guide or "...".
std::string KindName(std::string_view id, bool noPreview) {
    if (id.empty()) return "Empty";
    if (id == ImageLibrary::TestPatternId) return "20 mm\nchecker";
    if (noPreview) return "No preview";
    switch (ContentKinds::Of(id)) {
    case ContentKind::Pdf: return "PDF";
    case ContentKind::Svg: return "SVG";
    case ContentKind::Model: return "3D";
    case ContentKind::Image: break;
    }
    return Guides::IsGuide(id) ? "Guide" : "...";
}

// The shown number is index + 1. Opacity is rounded, not cut off: 0.996 gives 99.6 and shows as
// 100%.
std::string LayersPage::Summary(int index, std::string_view label, std::string_view state, const LayerData& data) {
    return fmt::format("{}  {}\n{}, {} {}%", index + 1, Theme::Shorten(Theme::Plain(label), LabelLength), state,
                       LayerData::ModeNames[static_cast<std::size_t>(data.mode)],
                       static_cast<int>(std::lround(data.opacity * 100)));
}

// Yields an empty string for an index outside the stack, so a row without a layer has no text.
std::string LayersPage::SummaryOf(int index) const {
    const auto& views = menu_.Layers().Views();
    if (index < 0 || index >= static_cast<int>(views.size())) return {};
    const LayerView& view = *views[static_cast<std::size_t>(index)];
    // The first match wins, so a layer that is both locked and in error shows the error, and
    // "placed" appears only when the layer is aligned but not locked.
    std::string state = view.IsLoading()  ? "loading"
                        : view.HasError() ? Theme::Coloured("error", Theme::Danger())
                        : view.Locked     ? "locked"
                        : view.Aligned    ? "placed"
                                          : "not placed";
    return Summary(index, menu_.Images().LabelOf(view.Data->imageFile), state, *view.Data);
}

// Signed on purpose for the callers' arithmetic: with no layers, Count() - 1 is -1 rather than a
// huge unsigned value.
int LayersPage::Count() const {
    return static_cast<int>(menu_.Layers().Views().size());
}

int LayersPage::PageCount() const {
    return MainMenu::PageCount(Count(), RowsPerPage);
}

// Neither argument is checked, and the pointer is null or unset until Build has filled the row.
UiElement& LayersPage::RowButton(int row, int control) const {
    return *controls_[static_cast<std::size_t>(row)][static_cast<std::size_t>(control)];
}

void LayersPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    LayerStack& layers = m.Layers();

    p.Label({MainMenu::LabelX, 75}, [] {
        return std::string("Top layer first. Tap a name to make it active; point at a row to move or delete it.");
    }, 6, TextAnchor::MiddleLeft);
    p.Button(UiPanel::Centered(110, 75, 50, 20), "", [this] { Scroll(-1); }, {}, [this] { return page_ > 0; }, 6.4f)
        .WithIcon(Icons::Previous);
    p.Label({148, 75}, [this] { return fmt::format("{}/{}", page_ + 1, PageCount()); }, 6, TextAnchor::MiddleCenter);
    p.Button(UiPanel::Centered(186, 75, 50, 20), "", [this] { Scroll(1); }, {},
             [this] { return page_ < PageCount() - 1; }, 6.4f)
        .WithIcon(Icons::Next);

    for (int r = 0; r < RowsPerPage; ++r) {
        // Rows sit 31 units apart, at 45, 14, -17 and so on; controls at most 26 high leave a gap
        // of 5.
        const float y = 45.0f - 31.0f * static_cast<float>(r);
        rows_[static_cast<std::size_t>(r)] = &p.BeginGroup("Layer row " + std::to_string(r + 1));
        HoverZone& zone = zones_[static_cast<std::size_t>(r)];
        auto& c = controls_[static_cast<std::size_t>(r)];
        // Captures r by value because the callbacks outlive the loop, and asks RowIndex on each
        // call so that the row follows page_.
        auto index = [this, r] { return RowIndex(r); };
        // Gives null when the row has no layer at the moment, so callers must test the result.
        // Fetch it afresh on each use rather than keep it, since the stack can change between
        // calls.
        auto data = [this, index]() -> LayerData* {
            const auto& views = menu_.Layers().Views();
            const int i = index();
            return i >= 0 && i < static_cast<int>(views.size()) ? views[static_cast<std::size_t>(i)]->Data.get()
                                                                 : nullptr;
        };
        auto view = [this, index]() -> LayerView* {
            const auto& views = menu_.Layers().Views();
            const int i = index();
            return i >= 0 && i < static_cast<int>(views.size()) ? views[static_cast<std::size_t>(i)].get() : nullptr;
        };

        // The thumbnail has no caption: its picture takes the tile less its margins.
        c[Thumbnail] = &zone.Add(p.Tile(UiPanel::Centered(-190, y, 30, 26), [this, data] {
            LayerData* d = data();
            return d && menu_.Thumbnail ? menu_.Thumbnail(d->imageFile) : nullptr;
        }, {}, [this, index] { Select(index()); }, {}, [this, data] {
            LayerData* d = data();
            return d ? KindName(d->imageFile, menu_.HasNoPreview(d->imageFile)) : std::string();
        }));
        c[Name] = &zone.Add(p.Button(UiPanel::Centered(-100, y, 140, 26), "", [this, index] { Select(index()); },
                                     [&layers, index] { return index() == layers.ActiveIndex(); }, {}, 6.4f));
        c[Name]->Text = [this, index] { return SummaryOf(index()); };

        // The button is highlighted while the layer is hidden, not while it is shown.
        c[Visibility] = &zone.Add(p.Button(UiPanel::Centered(-2, y, 46, 26), "", [this, data, index] {
            LayerData* d = data();
            if (!d) return;
            d->visible = !d->visible;
            menu_.Change(fmt::format("layer {} {}", index() + 1, d->visible ? "shown" : "hidden"));
        }, [data] { return data() && !data()->visible; }, {}, 6.4f));
        c[Visibility]->WithIcon([data] {
            return std::string(!data() || data()->visible ? Icons::Show : Icons::Hide);
        });
        c[Visibility]->Tip = "Show or hide this layer";

        c[Lock] = &zone.Add(p.Button(UiPanel::Centered(50, y, 48, 26), "", [this, index, &layers] {
            const int i = index();
            if (i < 0 || i >= Count()) return;
            // ToggleLock takes no index, so the row's layer is made active first. Skipping Select
            // when it is already active avoids a needless change report.
            if (i != layers.ActiveIndex()) Select(i);
            menu_.Actions().ToggleLock();
        }, [view] { return view() && view()->Locked; }, [view] { return view() && view()->Aligned; }, 6.4f));
        c[Lock]->WithIcon([view] { return std::string(view() && view()->Locked ? Icons::Lock : Icons::Unlock); });
        c[Lock]->Tip = "Lock or unlock this layer (a placed layer only)";

        // The delete button must stay revealed while its confirmation is pending, even if the
        // pointer leaves the row. The key has to match the one in Delete exactly.
        auto revealed = [this, &zone, index] {
            return zone.Active() || menu_.IsArmed("delete layer " + std::to_string(index()));
        };
        // A higher index is nearer the top of the list, so up means +1 and is disabled for the
        // last index; down mirrors this at index 0.
        c[Up] = &zone.Add(p.Button(UiPanel::Centered(93, y, 28, 26), "", [this, index] { Move(index(), 1); }, {},
                                   [this, index] { return index() < Count() - 1; }, 7));
        c[Up]->WithIcon(Icons::Up);
        c[Up]->Tip = "Move up: drawn over the layers below";
        c[Down] = &zone.Add(p.Button(UiPanel::Centered(126, y, 28, 26), "", [this, index] { Move(index(), -1); }, {},
                                     [index] { return index() > 0; }, 7));
        c[Down]->WithIcon(Icons::Down);
        c[Down]->Tip = "Move down";
        // The last remaining layer can't be deleted from here: the button needs a count above 1.
        // Delete itself does not check this.
        c[Remove] = &zone.Add(p.Button(UiPanel::Centered(167, y, 44, 26), "", [this, index] { Delete(index()); }, {},
                                       [this] { return Count() > 1; }, 6.4f));
        c[Remove]->Text = [this, index] {
            return std::string(menu_.IsArmed("delete layer " + std::to_string(index())) ? "Sure?" : "");
        };
        c[Remove]->WithIcon(Icons::Delete);
        c[Remove]->Tip = "Delete this layer (press twice)";
        for (int k : {Up, Down, Remove})
            c[static_cast<std::size_t>(k)]->Reveal = revealed;
        p.EndGroup();
    }

    p.Button(UiPanel::Centered(-150, MainMenu::FooterY, 110, 26), "Add layer", [this] { StartAddLayer({}); }, {},
             [&layers] { return layers.CanAdd(); }, 7)
        .WithIcon(Icons::Add)
        .Tip = "Pick an image: it becomes a new layer in front of you";
    p.Button(UiPanel::Centered(-30, MainMenu::FooterY, 120, 26), "Duplicate active", [this] {
        if (LayerData* active = menu_.Layer()) {
            const LayerData copy = *active; // the stack may reorder its records while adding
            Add(&copy);
        }
    }, {}, [&layers] { return layers.CanAdd(); }, 7)
        .WithIcon(Icons::Copy)
        .Tip = "A copy of the active layer, beside it";
    p.Label({40, MainMenu::FooterY}, [this] { return fmt::format("{} of {} layers", Count(), LayerLimit); }, 6,
            TextAnchor::MiddleLeft);
}

// [SECTION] Layer operations

void LayersPage::Select(int index) {
    if (index < 0 || index >= Count()) return;
    menu_.Disarm();
    menu_.Layers().Select(index);
    menu_.Change("active layer " + std::to_string(index + 1));
}

// A null template asks for a new layer, otherwise the template is duplicated. Returns null, and
// reports no change, when the stack gives no view.
LayerView* LayersPage::Add(const LayerData* templateLayer) {
    menu_.Disarm();
    LayerView* view = menu_.Layers().Add(templateLayer);
    if (view) menu_.Change(templateLayer ? "duplicated layer" : "new layer");
    return view;
}

// Delete confirmations are keyed by index, and reordering puts another layer at that index, so the
// pending one is dropped before the move. Only the sign of direction picks the message.
void LayersPage::Move(int index, int direction) {
    if (index < 0 || index >= Count()) return;
    menu_.Disarm();
    menu_.Layers().Reorder(index, direction);
    menu_.Change(direction > 0 ? "layer moved up" : "layer moved down");
}

void LayersPage::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    // Nothing is removed until the menu confirms this key; the row's "Sure?" text and its reveal
    // test use the same string.
    if (!menu_.Confirmed("delete layer " + std::to_string(index))) return;
    menu_.Layers().Remove(index);
    menu_.Change("layer deleted");
}

// Creates no layer itself: it opens the library with the adding mode set. Does nothing if the
// stack can't take another layer; without a message, AddMessage is shown.
void LayersPage::StartAddLayer(std::optional<std::string> message) {
    if (!menu_.Layers().CanAdd()) return;
    menu_.ShowTab(MainMenu::Tab::Library);
    menu_.SetAddingLayer(true);
    menu_.ShowNotice(message ? std::move(*message) : std::string(AddMessage));
}

// [SECTION] Rows and pages

void LayersPage::UpdateRows() {
    const int count = Count();
    // The count may have shrunk since the last call, which can leave page_ past the end. The clamp
    // needs PageCount() to be at least 1, even for an empty list.
    page_ = std::clamp(page_, 0, PageCount() - 1);
    // Only the count and page matter here, because the row contents are read through callbacks.
    if (count == shownRows_ && page_ == shownPage_) return;
    shownRows_ = count;
    shownPage_ = page_;
    for (int r = 0; r < RowsPerPage; ++r)
        rows_[static_cast<std::size_t>(r)]->SetActive(r + RowsPerPage * page_ < count);
    menu_.Panel().MarkDirty();
}

void LayersPage::ShowActivePage() {
    // The list runs from the highest index down: with 6 layers, active index 5 is row 0 and index
    // 0 is row 5.
    const int row = Count() - 1 - menu_.Layers().ActiveIndex();
    page_ = std::clamp(row / RowsPerPage, 0, PageCount() - 1);
    UpdateRows();
}

void LayersPage::Scroll(int direction) {
    page_ = std::clamp(page_ + direction, 0, PageCount() - 1);
    UpdateRows();
    // Needed besides UpdateRows, which returns early without marking the panel when the clamp
    // leaves the page as it was.
    menu_.Panel().MarkDirty();
}

} // namespace qm
