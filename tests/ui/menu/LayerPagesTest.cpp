#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/Texture.h"
#include "tests/ui/menu/MenuRig.h"

// The Look, Size and Position pages on a real layer stack.
using namespace qm;
using qmtest::InTab;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

UiElement* Find(MenuRig& rig, Tab tab, const std::string& text, int nth = 0) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (InTab(rig, *e, tab) && MenuRig::TextOf(*e) == text && nth-- == 0) return e.get();
    return nullptr;
}

// The n-th slider of the tab (0 = the first made), whichever look group it is in.
UiElement* Slider(MenuRig& rig, Tab tab, int nth) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (InTab(rig, *e, tab) && e->Type == UiElement::Kind::Slider && nth-- == 0) return e.get();
    return nullptr;
}

void Press(MenuRig& rig, Tab tab, const std::string& text, int nth = 0) {
    UiElement* e = Find(rig, tab, text, nth);
    ASSERT_NE(e, nullptr) << text;
    e->Press();
}

// Drags a slider to the value v (its margins as the element maps them).
void SetSlider(UiElement& slider, float v) {
    const float from = slider.Box.xMin + UiElement::SliderMargin, to = slider.Box.XMax() - UiElement::SliderMargin;
    slider.Drag({from + v * (to - from), slider.Box.Center().y});
}

} // namespace

// The detail slider rounds halves to even, and its value text follows the look.
TEST(LookPage, DetailSlider) {
    MenuRig rig;
    UiElement* detail = Slider(rig, Tab::Look, 1);
    ASSERT_NE(detail, nullptr);
    LayerData& d = *rig.project.layers[0];
    struct Case {
        float v;
        LayerMode mode;
        int detail;
        const char* text;
    };
    for (Case c : {Case{0.375f, LayerMode::Lines, 3, "3 / 5"}, {0.625f, LayerMode::Lines, 3, "3 / 5"},
                   {0.625f, LayerMode::Values, 3, "4 tones"}, {0.875f, LayerMode::Image, 5, "5 / 5"},
                   {1, LayerMode::Values, 5, "6 tones"}, {0, LayerMode::Squint, 1, "1 / 5"}}) {
        d.mode = c.mode;
        SetSlider(*detail, c.v);
        EXPECT_EQ(d.detail, c.detail) << c.v;
        EXPECT_EQ(MenuRig::TextOf(*detail), c.text) << c.v;
    }
    EXPECT_EQ(rig.actions.changes.back(), "detail");
    EXPECT_EQ(LookPage::DetailCaption(LayerMode::Values), "Levels");
    EXPECT_EQ(LookPage::DetailCaption(LayerMode::Gray), "Contrast");
}

// Line width and style only in the line looks; Pink is logged by its member name; a section near
// the top is the whole model.
TEST(LookPage, ChoicesAndReports) {
    MenuRig rig;
    LayerData& d = *rig.project.layers[0];
    UiElement* width = Find(rig, Tab::Look, "3");
    ASSERT_NE(width, nullptr);
    EXPECT_FALSE(width->Enabled());
    Press(rig, Tab::Look, "Lines");
    EXPECT_TRUE(width->Enabled());
    width->Press();
    EXPECT_EQ(d.lineWidth, 3);
    Press(rig, Tab::Look, "Dotted");
    Press(rig, Tab::Look, "Pink");
    EXPECT_EQ(d.tint, Tint::Magenta);
    Press(rig, Tab::Look, "Up axis Y");
    EXPECT_EQ(d.modelUp, 1);
    EXPECT_EQ(MenuRig::TextOf(*Find(rig, Tab::Look, "Up axis +90")), "Up axis +90");
    Press(rig, Tab::Look, "Mirror");
    EXPECT_TRUE(d.mirror);
    Press(rig, Tab::Look, "Hide layer");
    EXPECT_FALSE(d.visible);
    EXPECT_EQ(rig.actions.changes, (std::vector<std::string>{"mode Lines", "line width 3", "line style Dotted",
                                                             "colour Magenta", "model up 1", "mirror",
                                                             "layer hidden"}));

    UiElement* section = Slider(rig, Tab::Look, 3);
    ASSERT_NE(section, nullptr);
    struct Case {
        float v, stored;
        const char* text;
    };
    for (Case c : {Case{0.99f, 1, "whole"}, {0.5f, 0.5f, "cut at 50%"}, {0.98f, 0.98f, "cut at 98%"}}) {
        SetSlider(*section, c.v);
        EXPECT_NEAR(d.sectionHeight, c.stored, 1e-4f) << c.v;
        EXPECT_EQ(MenuRig::TextOf(*section), c.text) << c.v;
    }
    EXPECT_EQ(LookPage::PinsCaption(0, false), "No pins");
    EXPECT_EQ(LookPage::PinsCaption(3, true), "Show 3 pins");
    EXPECT_EQ(LookPage::PinsCaption(3, false), "3 pins shown");
    EXPECT_EQ(LookPage::ModelSizeText({125, 30, 400}), "12.5 x 3 x 40 cm");
}

// The page shows the model group exactly while the active layer is a model, from the next frame.
TEST(LookPage, GroupFollowsTheActiveLayer) {
    MenuRig rig;
    rig.SetLayers({"sample:1", "/nowhere/chair.glb"});
    rig.Open();
    rig.menu->ShowTab(Tab::Look);
    rig.Step();
    EXPECT_TRUE(Find(rig, Tab::Look, "Mirror")->IsShown());
    EXPECT_FALSE(Find(rig, Tab::Look, "Clay")->IsShown());
    rig.layers->Select(1);
    rig.Step();
    EXPECT_FALSE(Find(rig, Tab::Look, "Mirror")->IsShown());
    EXPECT_TRUE(Find(rig, Tab::Look, "Clay")->IsShown());
    EXPECT_TRUE(rig.menu->Look().ShowsModel());
}

// A quarter turn on a sheet refits the width; on Free paper the picture keeps its size.
TEST(LookPage, RotateRefitsTheWidth) {
    const engine::Texture landscape(400, 300);
    LayerData a4;
    a4.paper = Paper::A4;
    a4.FitToPaper(4.0f / 3);
    EXPECT_NEAR(a4.widthMM, 280, 0.01f);
    std::vector<float> widths;
    for (int i = 0; i < 4; ++i) {
        LookPage::Rotate(a4, &landscape);
        widths.push_back(a4.widthMM);
    }
    EXPECT_EQ(a4.rotation, 0);
    EXPECT_NEAR(widths[0], 210, 0.01f);
    EXPECT_NEAR(widths[1], 280, 0.01f);
    EXPECT_NEAR(widths[2], 210, 0.01f);

    // A real-size A4 page, portrait: turned, it is 297 x 210 mm.
    const engine::Texture page(2100, 2970);
    LayerData free;
    free.paper = Paper::Free;
    free.widthMM = 210;
    LookPage::Rotate(free, &page);
    EXPECT_NEAR(free.widthMM, 297, 0.01f);
    EXPECT_NEAR(free.widthMM / LayerBoard::Aspect(&page, free.rotation), 210, 0.01f);
    LookPage::Rotate(free, &page);
    EXPECT_NEAR(free.widthMM, 210, 0.01f);
}

// The logarithmic width slider, the size text and the width steps.
TEST(SizePage, Width) {
    MenuRig rig;
    LayerData& d = *rig.project.layers[0];
    EXPECT_NEAR(SizePage::WidthSliderValue(210), 0.27607f, 1e-5f);
    rig.project.settings.globalScale = 2;
    SetSlider(rig.menu->SizeTab().WidthSlider(), 0.5f);
    EXPECT_NEAR(rig.menu->SizeTab().ShownWidth(), 1414.2f, 0.1f);
    EXPECT_NEAR(d.widthMM, 707.1f, 0.1f);
    EXPECT_EQ(d.paper, Paper::Free);
    EXPECT_EQ(rig.actions.changes.back(), "width");

    rig.project.settings.globalScale = 1;
    d.widthMM = 20;
    Press(rig, Tab::Size, "+10 mm");
    EXPECT_FLOAT_EQ(d.widthMM, 30);
    Press(rig, Tab::Size, "-10 mm");
    Press(rig, Tab::Size, "-10 mm");
    EXPECT_FLOAT_EQ(d.widthMM, 20);

    struct Case {
        engine::Vec3 mm;
        bool model;
        const char* text;
    };
    for (Case c : {Case{{210, 297, 0}, false, "210 x 297 mm"},
                   {{1414.2f, 1000, 0}, false, "1.41 m x 1.00 m"},
                   {{800, 1200, 0}, false, "800 mm x 1.20 m"},
                   {{125, 30, 400}, true, "125 x 30 x 400 mm"},
                   {{2500000, 800, 1500}, true, "2.50 km x 800 mm x 1.50 m"}})
        EXPECT_EQ(SizePage::SizeText(c.mm, c.model), c.text);
}

// Scale names, the nearest table entry and the layer's own scale stepping in and out of All.
TEST(SizePage, Scales) {
    struct Name {
        float s;
        const char* name;
    };
    for (Name n : {Name{2, "2"}, {0.5f, "1/2"}, {0.3f, "1/3.33"}, {1.25f, "1.25"}, {100, "100"}})
        EXPECT_EQ(SizePage::ScaleName(n.s), n.name);
    EXPECT_EQ(SizePage::NearestScaleIndex(0.3f), 8);
    EXPECT_FLOAT_EQ(SizePage::StepScale(0.3f, 1), 0.5f);
    EXPECT_FLOAT_EQ(SizePage::StepScale(0.3f, -1), 0.2f);
    EXPECT_FLOAT_EQ(SizePage::StepScale(1000, 1), 1000);

    MenuRig rig;
    LayerData& d = *rig.project.layers[0];
    rig.menu->ShowTab(Tab::Size);
    UiElement* value = Find(rig, Tab::Size, "All (1)");
    ASSERT_NE(value, nullptr);
    std::vector<UiElement*> minus;
    for (const auto& e : rig.menu->Panel().Elements())
        if (InTab(rig, *e, Tab::Size) && e->Type == UiElement::Kind::Button && e->Box.Center().x == -94)
            minus.push_back(e.get());
    ASSERT_EQ(minus.size(), 2u);
    minus[0]->Press();
    EXPECT_FLOAT_EQ(d.scale, 0.5f);
    EXPECT_EQ(MenuRig::TextOf(*value), "1/2");
    EXPECT_EQ(rig.actions.changes.back(), "layer scale 1/2");
    d.scale = 0.001f;
    minus[0]->Press();
    EXPECT_EQ(d.scale, 0);
    EXPECT_EQ(rig.actions.changes.back(), "layer scale All");
    minus[1]->Press();
    EXPECT_FLOAT_EQ(rig.project.settings.globalScale, 0.5f);
    EXPECT_EQ(rig.actions.changes.back(), "scale for all 1/2");
    EXPECT_EQ(MenuRig::TextOf(*value), "All (1/2)");
}

// Grid changes reach the linked layers; joining a group takes its grid.
TEST(SizePage, GridAndLinks) {
    MenuRig rig;
    rig.SetLayers({"sample:1", "sample:2"}, 0);
    LayerData& a = *rig.project.layers[0];
    LayerData& b = *rig.project.layers[1];
    b.linkGroup = 2;
    b.grid = GridStyle::Squares;
    b.gridSquares = 12;
    UiElement* squares = Find(rig, Tab::Size, "12");
    ASSERT_NE(squares, nullptr);
    EXPECT_FALSE(squares->Enabled());
    Press(rig, Tab::Size, "B");
    EXPECT_EQ(a.linkGroup, 2);
    EXPECT_EQ(a.grid, GridStyle::Squares);
    EXPECT_TRUE(squares->IsOn());
    Press(rig, Tab::Size, "1 cm");
    EXPECT_EQ(b.grid, GridStyle::Centimetres);
    Press(rig, Tab::Size, "-");
    EXPECT_EQ(a.linkGroup, 0);
    a.gridSquares = 10; // not in the table: no choice on
    EXPECT_FALSE(squares->IsOn());
    Press(rig, Tab::Size, "A4");
    EXPECT_EQ(rig.actions.changes, (std::vector<std::string>{"grid link B", "grid 1 cm ruler", "grid unlinked",
                                                             "paper A4"}));
}

// Steps move and turn the layer in its own axes; a locked layer asks to be unlocked.
TEST(PositionPage, StepsAndFooter) {
    MenuRig rig;
    LayerView& view = rig.View(0);
    view.Aligned = true;
    // Flat: the front (local -z) faces up.
    const engine::Quat flat = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
    view.Transform->SetLocalPose({0, 0.75f, 0.4f}, flat);
    view.RestPoint = engine::Vec3(0, 0.73f, 0.4f);
    Press(rig, Tab::Position, "+1 mm", 2);
    EXPECT_NEAR(view.Transform->LocalPosition().y, 0.751f, 1e-6f);
    EXPECT_NEAR(view.Transform->LocalPosition().z, 0.4f, 1e-6f);
    Press(rig, Tab::Position, "+5 deg", 0); // spin keeps the rest point
    EXPECT_TRUE(view.RestPoint.has_value());
    Press(rig, Tab::Position, "+1 deg", 1); // tilt forgets it
    EXPECT_FALSE(view.RestPoint.has_value());
    EXPECT_EQ(rig.actions.changes[0], "move (0, 0, -1)");
    EXPECT_EQ(rig.actions.changes[1], "rotate 5 about (0, 0, 1)");

    Press(rig, Tab::Position, "Grab: both");
    EXPECT_EQ(rig.actions.changes.back(), "grab Move");
    EXPECT_NE(Find(rig, Tab::Position, "Grab: move"), nullptr);
    Press(rig, Tab::Position, "Snap 15");
    EXPECT_EQ(rig.actions.changes.back(), "snap rotation True");

    view.Locked = true;
    EXPECT_EQ(rig.menu->Position().Footer(), "Unlock the active layer (press A) to adjust its position.");
    EXPECT_FALSE(Find(rig, Tab::Position, "+1 mm")->Enabled());
    EXPECT_FALSE(Find(rig, Tab::Position, "2 points")->Enabled());
    // The column's buttons are all one size.
    for (const char* caption : {"Face me", "Level", "Height", "2 points", "3 points", "Snap 15", "Grab: move"}) {
        UiElement* e = Find(rig, Tab::Position, caption);
        ASSERT_NE(e, nullptr) << caption;
        EXPECT_EQ(e->Box.width, 64) << caption;
        EXPECT_EQ(e->Box.height, 24) << caption;
    }
}

// The longest width read-outs still end inside the panel: a picture's two lengths, and a very
// large model's three, which take a smaller em.
TEST(SizePage, LongWidthReadOutsFit) {
    MenuRig rig;
    ASSERT_TRUE(rig.themeLoaded);
    rig.SetLayers({"sample:1", "sample3d:cube"}, 0);
    rig.FinishLoads();
    rig.Open();
    rig.menu->ShowTab(Tab::Size);
    for (LayerData::List::size_type i = 0; i < 2; ++i) {
        rig.project.layers[i]->widthMM = LayerData::MaxWidthMM;
        rig.project.layers[i]->rotation = 1;
    }
    rig.project.settings.globalScale = 1000;
    UiElement& slider = rig.menu->SizeTab().WidthSlider();
    for (int layer : {0, 1}) {
        rig.layers->Select(layer);
        rig.layers->RefreshAll();
        rig.Step(1);
        rig.menu->Panel().MarkDirty();
        rig.menu->Panel().Refresh();
        const std::string text = MenuRig::TextOf(slider);
        EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), layer == 0 ? 1 : 2) << text;
        EXPECT_NE(text.find(" km"), std::string::npos) << text;
        for (const std::string& problem : rig.menu->Panel().FindLayoutProblems())
            ADD_FAILURE() << text << ": " << problem;
    }
}
