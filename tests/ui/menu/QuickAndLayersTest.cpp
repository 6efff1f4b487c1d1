/*
 * Drives the Quick and Layers pages of the menu without a headset and checks what a press, drag or
 * scroll leaves behind. Tests set layer state through the rig's project and views, work the
 * elements, then read captions, the project, and the changes and calls that the rig's actions
 * record. Layers-page tests open the menu, show the tab and step a frame before reading its rows.
 * Layer indices count from 0 at the bottom, while captions count from 1 and rows from the top. No
 * state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/menu/MenuRig.h"
#include "ui/theme/Theme.h"

using namespace qm;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

// Matches the caption as it reads at the moment of the call, on the given tab's page whether or
// not that tab is showing. Captions change with state ("Lock" becomes "Locked"), so tests look an
// element up once and keep the pointer. The panel owns the element; the result is null if nothing
// matches.
UiElement* Find(MenuRig& rig, Tab tab, const std::string& text) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (&e->Group() == &rig.menu->PageGroup(tab) && MenuRig::TextOf(*e) == text) return e.get();
    return nullptr;
}

// Returns the first element of that kind in panel order, so it suits kinds where the first on the
// page is the one wanted.
UiElement* FindKind(MenuRig& rig, Tab tab, UiElement::Kind kind) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (&e->Group() == &rig.menu->PageGroup(tab) && e->Type == kind) return e.get();
    return nullptr;
}

// Ids count from 1: layer index 0 gets "sample:1", and Samples(3) ends with "sample:3".
std::vector<std::string> Samples(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back("sample:" + std::to_string(i + 1));
    return ids;
}

} // namespace

// The opacity slider: the point 30 mm along maps to 52%; its ends to 5% and 100%; whole percent.
TEST(QuickPage, OpacitySlider) {
    MenuRig rig;
    UiElement* slider = FindKind(rig, Tab::Quick, UiElement::Kind::Slider);
    ASSERT_NE(slider, nullptr);
    struct Case {
        float x;
        float opacity;
        const char* text;
    };
    // The track runs from x = -105 to 165, so 30 is its midpoint: 0.05 + 0.5 * 0.95 = 0.525,
    // expected as 52%. At 31 the share is 136 / 270, which gives about 0.528 and so 53%.
    for (Case c : {Case{30, 0.52f, "52%"}, {-105, 0.05f, "5%"}, {165, 1.0f, "100%"}, {31, 0.53f, "53%"}}) {
        slider->Drag({c.x, 32});
        EXPECT_FLOAT_EQ(rig.project.layers[0]->opacity, c.opacity) << c.x;
        EXPECT_EQ(MenuRig::TextOf(*slider), c.text) << c.x;
    }
    EXPECT_EQ(rig.actions.changes.back(), "opacity");
    // The inverse mapping: opacity 0.05 to 1 becomes slider value 0 to 1, so 0.52 gives about
    // 0.495.
    EXPECT_FLOAT_EQ(QuickPage::SliderValueOf(0.52f), (0.52f - 0.05f) / 0.95f);
}

// The caption between the image steps.
TEST(QuickPage, ImageCaptions) {
    struct Case {
        const char* label;
        bool pdf;
        int page, pages;
        bool loading;
        const char* caption;
    };
    // Pages are counted from 0, so page 2 reads "p. 3". A PDF's label keeps 15 characters before
    // the "~" to leave room for the page number; a picture's keeps 23. The "<" becomes a
    // look-alike character so that a label cannot start a markup tag.
    for (Case c : {Case{"Handbook of drawing", true, 2, 12, false, "Handbook of dra~  p. 3/12"},
                   // While the page loads its count is unknown: no placeholder page number.
                   {"Handbook of drawing", true, 9999, 1, true, "Handbook of dra~  p. \u2026"},
                   {"Mandala", false, 0, 1, false, "Mandala"},
                   {"A very long picture name for a caption", false, 0, 1, false, "A very long picture nam~"},
                   {"<size=300>x", false, 0, 1, false, "\u02C2size=300>x"}})
        EXPECT_EQ(QuickPage::ImageCaption(c.label, c.pdf, c.page, c.pages, c.loading), c.caption) << c.label;
}

// The first row and the tools follow the active layer; the measure button counts marks.
TEST(QuickPage, ButtonsFollowTheLayer) {
    MenuRig rig;
    rig.SetLayers({"sample:1", "sample:2"});
    UiElement* lock = Find(rig, Tab::Quick, "Lock");
    UiElement* hide = Find(rig, Tab::Quick, "Hide");
    UiElement* which = Find(rig, Tab::Quick, "Layer 1 of 2");
    UiElement* measure = Find(rig, Tab::Quick, "Measure");
    UiElement* place = Find(rig, Tab::Quick, "Place again");
    // Stops the test here if a caption was not found, before the pointers are used below.
    ASSERT_TRUE(lock && hide && which && measure && place);
    EXPECT_FALSE(lock->Enabled()) << "an unplaced layer cannot be locked";
    EXPECT_FALSE(place->Enabled());
    // No frame is stepped between these changes and the checks, so the button has to reflect the
    // view's state as soon as it is asked.
    rig.View(0).Aligned = true;
    rig.View(0).Locked = true;
    EXPECT_TRUE(lock->Enabled());
    EXPECT_EQ(MenuRig::TextOf(*lock), "Locked");
    EXPECT_TRUE(lock->IsOn());
    rig.actions.marks = 3;
    EXPECT_EQ(MenuRig::TextOf(*measure), "Measure (3)");

    rig.Open();
    hide->Press();
    EXPECT_FALSE(rig.project.layers[0]->visible);
    EXPECT_EQ(MenuRig::TextOf(*hide), "Show");
    EXPECT_EQ(rig.actions.changes.back(), "layer hidden");
    which->Press();
    EXPECT_EQ(rig.layers->ActiveIndex(), 1);
    EXPECT_EQ(MenuRig::TextOf(*which), "Layer 2 of 2");
    EXPECT_EQ(rig.actions.changes.back(), "active layer 2");
    // The second press goes from index 1 back to 0, and the rest of the test relies on layer 0
    // being active again.
    which->Press();
    EXPECT_EQ(rig.layers->ActiveIndex(), 0) << "wraps";

    // Cleared because the whole list is compared below: the press must record "place again", then
    // "closed", and nothing else.
    rig.actions.calls.clear();
    rig.View(0).Locked = false;
    place->Press();
    EXPECT_EQ(rig.actions.calls, (std::vector<std::string>{"place again", "closed"}));

    // Look: the six names, on for the layer's look.
    UiElement* lines = Find(rig, Tab::Quick, "Lines");
    ASSERT_NE(lines, nullptr);
    lines->Press();
    EXPECT_EQ(rig.project.layers[0]->mode, LayerMode::Lines);
    EXPECT_TRUE(lines->IsOn());
    EXPECT_EQ(rig.actions.changes.back(), "mode Lines");
}

// Pin reference: a new layer, then the Library to pick its picture.
TEST(QuickPage, PinReferenceGoesToTheLibrary) {
    MenuRig rig;
    rig.Open();
    UiElement* pin = Find(rig, Tab::Quick, "Pin reference");
    ASSERT_NE(pin, nullptr);
    // With pinned false the press must leave the tab alone; only a successful pin moves on to the
    // Library.
    rig.actions.pinned = false;
    pin->Press();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Quick);
    rig.actions.pinned = true;
    pin->Press();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Library);
    EXPECT_EQ(rig.menu->Notice(), "Pick a file for the new reference, then: On this layer");
}

TEST(LayersPage, RowSummaries) {
    LayerData data;
    data.mode = LayerMode::Lines;
    data.opacity = 0.85f;
    // Index 2 is shown as 3, and opacity 0.85 as 85%. In the next case the name is cut to 19
    // characters plus "~", 20 in all.
    EXPECT_EQ(LayersPage::Summary(2, "Mandala", "placed", data), "3  Mandala\nplaced, Lines 85%");
    EXPECT_EQ(LayersPage::Summary(11, "A name longer than twenty", "not placed", data),
              "12  A name longer than ~\nnot placed, Lines 85%");
    // A file's name is never read as markup.
    EXPECT_EQ(LayersPage::Summary(0, "<b>x", "placed", data), "1  \u02C2b>x\nplaced, Lines 85%");

    MenuRig rig({{"Pictures/Mandala.png", qmtest::PngBytes(40, 30)}});
    // The first layer gets a real picture, the other two an empty id, which the summary names
    // "empty".
    rig.SetLayers({rig.images->Find("Mandala.png")->Id, "", ""});
    // Checked before FinishLoads, while the picture is still pending; Image at 45% is what an
    // untouched layer shows.
    EXPECT_EQ(rig.menu->LayerList().SummaryOf(0), "1  Mandala\nloading, Image 45%");
    rig.FinishLoads();
    rig.View(0).Aligned = true;
    rig.project.layers[0]->mode = LayerMode::Lines;
    rig.project.layers[0]->opacity = 0.85f;
    EXPECT_EQ(rig.menu->LayerList().SummaryOf(0), "1  Mandala\nplaced, Lines 85%");
    // The layer is still aligned, so this shows that "locked" takes precedence over "placed".
    rig.View(0).Locked = true;
    EXPECT_EQ(rig.menu->LayerList().SummaryOf(0), "1  Mandala\nlocked, Lines 85%");
    // The row shows only the word "error" in the danger colour, not the message itself.
    rig.View(1).Error = "broken";
    EXPECT_EQ(rig.menu->LayerList().SummaryOf(1),
              "2  empty\n" + Theme::Coloured("error", Theme::Danger()) + ", Image 45%");
    // With three layers, index 3 is past the end and gives an empty summary.
    EXPECT_EQ(rig.menu->LayerList().SummaryOf(3), "");
}

// Seven layers: page 1/2 shows layers 7 to 3 top first, page 2 layers 2 and 1; deleting down
// to five brings the page back to the first on the next frame.
TEST(LayersPage, PagesTopLayerFirst) {
    MenuRig rig;
    // The second argument makes index 6, the top layer, active, so the tab opens on the first
    // page.
    rig.SetLayers(Samples(7), 6);
    rig.Open();
    rig.menu->ShowTab(Tab::Layers);
    rig.Step();
    LayersPage& page = rig.menu->LayerList();
    EXPECT_EQ(MenuRig::TextOf(*Find(rig, Tab::Layers, "1/2")), "1/2");
    for (int r = 0; r < LayersPage::RowsPerPage; ++r) {
        EXPECT_TRUE(page.RowButton(r, LayersPage::Name).InShownGroup()) << r;
        // The two spaces after the number keep a prefix such as "1" from also matching "12".
        EXPECT_TRUE(MenuRig::TextOf(page.RowButton(r, LayersPage::Name)).starts_with(std::to_string(7 - r) + "  ")) << r;
    }
    rig.menu->Scroll(1);
    rig.Step();
    // Row 0 of the second page is index 7 - 1 - 5 = 1, captioned 2. Only two layers are left for
    // this page, so its third row is hidden.
    EXPECT_TRUE(MenuRig::TextOf(page.RowButton(0, LayersPage::Name)).starts_with("2  "));
    EXPECT_TRUE(MenuRig::TextOf(page.RowButton(1, LayersPage::Name)).starts_with("1  "));
    EXPECT_FALSE(page.RowButton(2, LayersPage::Name).InShownGroup());

    // The tab opens on the page with the active layer.
    rig.layers->Select(0);
    // Leaving the tab and coming back makes it choose its page afresh: index 0 is sixth below the
    // top, and 6 / 5 gives page 1, counted from 0.
    rig.menu->ShowTab(Tab::Quick);
    rig.menu->ShowTab(Tab::Layers);
    EXPECT_EQ(page.Page(), 1);
    // Four calls remove two layers: each deletion takes a repeated call with the same index. The
    // higher index goes first so that removing it does not shift the other.
    for (int i : {1, 0}) {
        page.Delete(i);
        page.Delete(i);
    }
    EXPECT_EQ(rig.layers->Views().size(), 5u);
    rig.Step();
    EXPECT_EQ(page.Page(), 0);
    EXPECT_TRUE(page.RowButton(4, LayersPage::Name).InShownGroup());
}

// With one layer there is nothing to delete or switch to; with twelve nothing can be added.
TEST(LayersPage, LimitsAtOneAndTwelveLayers) {
    MenuRig rig;
    rig.Open();
    rig.menu->ShowTab(Tab::Layers);
    rig.Step();
    EXPECT_FALSE(rig.menu->LayerList().RowButton(0, LayersPage::Remove).Enabled());
    // The Quick page is not showing here, but its button still follows the layer count.
    EXPECT_FALSE(Find(rig, Tab::Quick, "Layer 1 of 1")->Enabled());
    EXPECT_FALSE(rig.menu->LayerList().RowButton(1, LayersPage::Name).InShownGroup());

    rig.SetLayers(Samples(12));
    rig.Step();
    EXPECT_NE(Find(rig, Tab::Layers, "12 of 12 layers"), nullptr);
    for (const char* caption : {"Add layer", "Duplicate active"})
        EXPECT_FALSE(Find(rig, Tab::Layers, caption)->Enabled()) << caption;
    for (const char* caption : {"Add layer", "Pin reference"})
        EXPECT_FALSE(Find(rig, Tab::Quick, caption)->Enabled()) << caption;
    // Called directly, past the disabled buttons, so the method itself has to hold the limit.
    rig.menu->LayerList().StartAddLayer({});
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Layers) << "starting to add does nothing at the limit";
    EXPECT_FALSE(rig.menu->AddingLayer());
}

// Row controls: select, show and hide, lock (selecting first), move, duplicate.
TEST(LayersPage, RowControls) {
    MenuRig rig;
    rig.SetLayers(Samples(3), 0);
    rig.Open();
    rig.menu->ShowTab(Tab::Layers);
    rig.Step();
    LayersPage& page = rig.menu->LayerList();
    // Row 0 is the top layer, index 2.
    page.RowButton(0, LayersPage::Visibility).Press();
    EXPECT_FALSE(rig.project.layers[2]->visible);
    EXPECT_EQ(rig.actions.changes.back(), "layer 3 hidden");
    // The button is on while the layer is hidden, not while it is visible.
    EXPECT_TRUE(page.RowButton(0, LayersPage::Visibility).IsOn());

    EXPECT_FALSE(page.RowButton(1, LayersPage::Lock).Enabled());
    rig.View(1).Aligned = true;
    // Layer 0 was active, so the press has to select layer 1 before toggling the lock, which would
    // otherwise act on the wrong layer.
    page.RowButton(1, LayersPage::Lock).Press();
    EXPECT_EQ(rig.layers->ActiveIndex(), 1);
    EXPECT_EQ(rig.actions.calls.back(), "toggle lock");

    EXPECT_FALSE(page.RowButton(0, LayersPage::Up).Enabled()) << "the top layer cannot go up";
    EXPECT_FALSE(page.RowButton(2, LayersPage::Down).Enabled()) << "the bottom layer cannot go down";
    // Kept before the move so that finding it in slot 1 afterwards proves this very layer went
    // down, from index 2 to 1.
    const auto top = rig.project.layers[2];
    page.RowButton(0, LayersPage::Down).Press();
    EXPECT_EQ(rig.project.layers[1], top);
    EXPECT_EQ(rig.actions.changes.back(), "layer moved down");

    Find(rig, Tab::Layers, "Duplicate active")->Press();
    EXPECT_EQ(rig.layers->Views().size(), 4u);
    EXPECT_EQ(rig.actions.changes.back(), "duplicated layer");

    // Adding from the page goes to the Library first.
    Find(rig, Tab::Layers, "Add layer")->Press();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Library);
    EXPECT_TRUE(rig.menu->AddingLayer());
    // Still four: the new layer is not created until a picture is picked.
    EXPECT_EQ(rig.layers->Views().size(), 4u);
}

// The row's thumbnail has no caption: its picture gets the tile less 4 mm on each side (22 x 18).
TEST(LayersPage, ThumbnailTileWithoutCaption) {
    MenuRig rig;
    const UiElement& tile = rig.menu->LayerList().RowButton(0, LayersPage::Thumbnail);
    // The tile is 30 x 26, so 30 - 8 = 22 and 26 - 8 = 18. The equal centres below show that the
    // margin is even on all sides, with no strip kept for a caption.
    EXPECT_FLOAT_EQ(tile.PictureBox.width, 22);
    EXPECT_FLOAT_EQ(tile.PictureBox.height, 18);
    EXPECT_EQ(tile.PictureBox.Center(), tile.Box.Center());
}
