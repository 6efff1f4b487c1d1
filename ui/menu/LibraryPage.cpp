/*
 * Shows the image catalogue as a filtered, paged grid of tiles and puts the selected entry on the
 * active layer or on a new one. Build creates the widgets once; their callbacks read the filter,
 * page, item list and selected id whenever they run, so a change needs only new state and a dirty
 * mark. Refilter rebuilds the list and brings the page back into range after the filter, page or
 * catalogue changes. The menu calls Opening when the tab appears and Update while it stays open.
 */
#include <algorithm>

#include <fmt/format.h>

#include "content/Guides.h"
#include "engine/core/Time.h"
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

namespace {

constexpr int DescriptionLength = 46;
constexpr int SelectionLabelLength = 30;

double Now() {
    return engine::Time::UnscaledTime();
}

} // namespace

// [SECTION] Texts

bool LibraryPage::Matches(int filter, const ImageLibrary::Entry& entry) {
    // The numbers are positions in FilterNames, since Build passes its loop index, so names and
    // cases must keep the same order. A name without a case here would give an empty list.
    switch (filter) {
    case 0: return true;
    case 1: return entry.IsFile();
    case 2: return !entry.IsFile() && !Guides::IsGuide(entry.Id);
    case 3: return Guides::IsGuide(entry.Id);
    case 4: return ContentKinds::Of(entry.Id) == ContentKind::Pdf;
    case 5: return ContentKinds::Of(entry.Id) == ContentKind::Svg;
    case 6: return ContentKinds::Of(entry.Id) == ContentKind::Model;
    default: return false;
    }
}

std::string LibraryPage::TileCaption(const ImageLibrary::Entry& entry) {
    const std::string label = Theme::Plain(entry.Label);
    // Prefix and label share one limit of 14: five characters plus 9 for PDF and SVG, four plus 10
    // for models, and the full 14 for a plain image.
    switch (ContentKinds::Of(entry.Id)) {
    case ContentKind::Pdf: return "PDF  " + Theme::Shorten(label, 9);
    case ContentKind::Svg: return "SVG  " + Theme::Shorten(label, 9);
    case ContentKind::Model: return "3D  " + Theme::Shorten(label, 10);
    case ContentKind::Image: break;
    }
    return Theme::Shorten(label, 14);
}

std::string LibraryPage::DescriptionLine(std::string_view detail, int lowestLayer) {
    const std::string plain = Theme::Plain(detail);
    // Layers are numbered from 1, so 0 from LowestLayerShowing means that no layer shows the entry
    // and the suffix is left out.
    if (lowestLayer <= 0) return Theme::Shorten(plain, DescriptionLength);
    return Theme::Shorten(fmt::format("{}   (on layer {})", plain, lowestLayer), DescriptionLength);
}

// [SECTION] Layout

void LibraryPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();

    // The buttons share a strip 412 wide around the centre: the first sits at half a pitch minus
    // 206, and each is 4 narrower than its pitch, which leaves the gaps.
    const float filterPitch = 412.0f / static_cast<float>(FilterNames.size());
    for (std::size_t i = 0; i < FilterNames.size(); ++i) {
        const int filter = static_cast<int>(i);
        filters_[i] = &p.Button(UiPanel::Centered(filterPitch * (static_cast<float>(i) + 0.5f) - 206, 72, filterPitch - 4, 22),
                                std::string(FilterNames[i]), [this, filter] { SetFilter(filter); },
                                [this, filter] { return filter_ == filter; }, {}, 6.6f);
    }

    static constexpr float TileX[Columns] = {-170, -94, -18};
    static constexpr float TileY[Rows] = {22, -52};
    for (int slot = 0; slot < Tiles; ++slot) {
        const float x = TileX[slot % Columns], y = TileY[slot / Columns];
        // A tile knows only its slot and asks ItemAt each time, so the same widgets serve all
        // pages. A slot past the end of the list gives null, hence no texture and an empty
        // caption.
        tiles_[static_cast<std::size_t>(slot)] = &p.Tile(UiPanel::Centered(x, y, 72, 70), [this, slot] {
            const ImageLibrary::Entry* e = ItemAt(slot);
            return e && menu_.Thumbnail ? menu_.Thumbnail(e->Id) : nullptr;
        }, [this, slot] {
            const ImageLibrary::Entry* e = ItemAt(slot);
            return e ? TileCaption(*e) : std::string();
        }, [this, slot] {
            if (const ImageLibrary::Entry* e = ItemAt(slot)) {
                selectedId_ = e->Id;
                menu_.Panel().MarkDirty();
            }
        }, [this, slot] {
            const ImageLibrary::Entry* e = ItemAt(slot);
            return e && !selectedId_.empty() && e->Id == selectedId_;
        }, [this, slot] {
            const ImageLibrary::Entry* e = ItemAt(slot);
            return e ? KindName(e->Id, menu_.HasNoPreview(e->Id)) : std::string();
        });
    }

    // The second callback gives the text for the picture area. The test pattern is checked first,
    // so it keeps its own text whether or not a preview exists.
    p.Picture(UiPanel::Centered(118, 16, 176, 82), [this] {
        const ImageLibrary::Entry* e = Selection();
        return e && menu_.Thumbnail ? menu_.Thumbnail(e->Id) : nullptr;
    }, [this]() -> std::string {
        const ImageLibrary::Entry* e = Selection();
        if (!e) return {};
        if (e->Id == ImageLibrary::TestPatternId) return "Test pattern: 20 mm checker";
        if (!menu_.Thumbnail || menu_.HasNoPreview(e->Id)) return "No preview";
        return "Preparing preview...";
    });
    p.Label({30, -36}, [this] {
        const ImageLibrary::Entry* e = Selection();
        return e ? Theme::Shorten(Theme::Plain(e->Label), SelectionLabelLength) : std::string("Nothing selected");
    }, 7, TextAnchor::MiddleLeft);
    p.Label({30, -50}, [this] {
        const ImageLibrary::Entry* e = Selection();
        return e ? Theme::Shorten(Theme::Plain(menu_.Images().Describe(*e).first), DescriptionLength) : std::string();
    }, 5.6f, TextAnchor::MiddleLeft);
    p.Label({30, -62}, [this] {
        const ImageLibrary::Entry* e = Selection();
        return e ? DescriptionLine(menu_.Images().Describe(*e).second, LowestLayerShowing(e->Id)) : std::string();
    }, 5.6f, TextAnchor::MiddleLeft);

    const float y = MainMenu::FooterY;
    p.Button(UiPanel::Centered(-184, y, 40, 26), "", [this] { Scroll(-1); }, {}, [this] { return page_ > 0; }, 7)
        .WithIcon(Icons::Previous);
    p.Label({-146, y}, [this] { return fmt::format("{}/{}", page_ + 1, PageCount()); }, 6.5f, TextAnchor::MiddleCenter);
    p.Button(UiPanel::Centered(-108, y, 40, 26), "", [this] { Scroll(1); }, {},
             [this] { return page_ < PageCount() - 1; }, 7)
        .WithIcon(Icons::Next);
    p.Button(UiPanel::Centered(-46, y, 64, 26), "Rescan", [this] {
        menu_.Actions().RescanImages();
        Refilter();
        // Once more shortly, when the rescan's results are in.
        nextRefresh_ = Now() + RescanCheckSeconds;
    }, {}, {}, 7)
        .Tip = "Look for new files now (the list also refreshes every few seconds while this page is open)";
    useButton_ = &p.Button(UiPanel::Centered(74, y, 88, 26), "On this layer", [this] { UseOnLayer(); }, {},
                           [this] { return CanUseOnLayer(); }, 7)
                      .WithIcon(Icons::Replace);
    useButton_->Tip = "Show it on the active layer, in place of what it shows now";
    addButton_ = &p.Button(UiPanel::Centered(164, y, 84, 26), "Add as layer", [this] { AddAsLayer(); },
                           [this] { return menu_.AddingLayer(); }, [this] { return CanAddAsLayer(); }, 7)
                      .WithIcon(Icons::Add);
    addButton_->Tip = fmt::format("A new layer in front of you (up to {}); the others stay as they are",
                                  LayersPage::LayerLimit);
    p.Label({MainMenu::LabelX, -143}, [] { return std::string(Hint); }, 5.5f, TextAnchor::MiddleLeft);
}

// [SECTION] Items, pages and the selection

const ImageLibrary::Entry* LibraryPage::ItemAt(int slot) const {
    const std::size_t i = static_cast<std::size_t>(page_ * Tiles + slot);
    return i < items_.size() ? items_[i].get() : nullptr;
}

// At least 1 even for an empty list, so the upper bound of Refilter's clamp never falls below 0.
int LibraryPage::PageCount() const {
    return MainMenu::PageCount(static_cast<int>(items_.size()), Tiles);
}

void LibraryPage::Refilter() {
    items_.clear();
    for (const auto& entry : menu_.Images().Entries())
        if (Matches(filter_, *entry)) items_.push_back(entry);
    // A shorter list can leave the page past its end: from page index 2, five remaining items on
    // pages of six bring it back to 0.
    page_ = std::clamp(page_, 0, PageCount() - 1);
    menu_.Panel().MarkDirty();
}

void LibraryPage::SetFilter(int filter) {
    filter_ = filter;
    page_ = 0;
    Refilter();
}

// page_ may leave its range for a moment; the clamp in Refilter turns -1 back into 0 and stops at
// the last page.
void LibraryPage::Scroll(int direction) {
    page_ += direction;
    Refilter();
}

const ImageLibrary::Entry* LibraryPage::Selection() const {
    if (selectedId_.empty()) return nullptr;
    const ImageLibrary::Entry* e = menu_.Images().Find(selectedId_);
    // An entry that comes back under another id counts as no selection, so the buttons act only on
    // the picture that was picked.
    return e && e->Id == selectedId_ ? e : nullptr;
}

int LibraryPage::LowestLayerShowing(std::string_view id) const {
    const auto& views = menu_.Layers().Views();
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i]->Data->imageFile == id) return static_cast<int>(i) + 1;
    return 0;
}

void LibraryPage::Opening() {
    selectedId_.clear();
    if (const LayerData* layer = menu_.Layer())
        if (const ImageLibrary::Entry* e = menu_.Images().Find(layer->imageFile)) selectedId_ = e->Id;
    // The search below needs the fresh list, as the page follows from the item's index: index 8
    // with six tiles is page 1. If the filter hides the selected entry, the page stays as Refilter
    // left it.
    Refilter();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Id == selectedId_) {
            page_ = static_cast<int>(i) / Tiles;
            break;
        }
    nextRefresh_ = Now() + RefreshSeconds;
}

void LibraryPage::Update() {
    if (Now() < nextRefresh_) return;
    nextRefresh_ = Now() + RefreshSeconds;
    menu_.Images().Rescan(false);
    Refilter();
}

// [SECTION] Using the selection

void LibraryPage::ShowOn(LayerView& view, const ImageLibrary::Entry& entry) {
    LayerData& data = *view.Data;
    // This test and the next compare with the picture shown until now, so they must run before
    // ChangeContent gets the new id. Showing the same picture again keeps its page.
    if (data.imageFile != entry.Id) data.pdfPage = 0;
    // Only the change from an ordinary picture to a guide sets line mode and lifts the opacity:
    // 0.5 becomes 0.8, while 0.95 stays. From one guide to another both settings are kept.
    if (Guides::IsGuide(entry.Id) && !Guides::IsGuide(data.imageFile)) {
        data.mode = LayerMode::Lines;
        data.opacity = std::max(data.opacity, 0.8f);
    }
    LayerStack::ChangeContent(data, entry.Id);
    menu_.Layers().RequestImage(view, true);
    menu_.Change("image " + entry.Label);
}

bool LibraryPage::CanUseOnLayer() const {
    const ImageLibrary::Entry* e = Selection();
    const LayerData* layer = menu_.Layer();
    return e && layer && e->Id != layer->imageFile;
}

bool LibraryPage::ProjectIsEmpty() const {
    const auto& views = menu_.Layers().Views();
    if (views.size() != 1) return false;
    const LayerView& only = *views.front();
    // The first start's drawing, never placed, stands in for the empty layer.
    return only.Data->imageFile.empty() ||
           (only.Data->imageFile == ImageLibrary::FirstStartId && !only.Aligned && !only.Data->placed);
}

// An empty project qualifies even when CanAdd says no, because AddAsLayer then fills the one layer
// it has instead of adding another.
bool LibraryPage::CanAddAsLayer() const {
    return Selection() && (menu_.Layers().CanAdd() || ProjectIsEmpty());
}

void LibraryPage::UseOnLayer() {
    const ImageLibrary::Entry* e = Selection();
    LayerView* view = menu_.Layers().Active();
    if (!e || !view) return;
    ShowOn(*view, *e);
}

void LibraryPage::AddAsLayer() {
    const ImageLibrary::Entry* selected = Selection();
    if (!selected || !CanAddAsLayer()) return;
    const ImageLibrary::Entry entry = *selected; // the catalogue may change under a new layer
    if (ProjectIsEmpty()) {
        // The empty project's one layer takes the picture, and shows it.
        if (LayerView* only = menu_.Layers().Active()) only->Data->visible = true;
    } else if (!menu_.LayerList().Add(nullptr)) {
        // Going on without a new layer would put the picture over the one the active layer already
        // shows.
        return;
    }
    // Read after Add, so that a new layer that has become active is the one filled and placed.
    LayerView* view = menu_.Layers().Active();
    if (!view) return;
    ShowOn(*view, entry);
    menu_.Actions().PlaceInFront(*view);
    menu_.SetAddingLayer(false);
    menu_.Close();
}

} // namespace qm
