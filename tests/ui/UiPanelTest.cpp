#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "layers/tables/ShaderIds.h"
#include "ui/HoverZone.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/UiPanel.h"

using namespace qm;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using Kind = UiElement::Kind;

namespace {

class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        Theme::Apply(false, 1);
        engine::Time::Reset();
    }
    // One frame of `seconds`.
    static void Step(double seconds) { engine::Time::BeginFrame(seconds); }

    static Vec4 Tint(const engine::MeshRenderer* quad) { return quad->Block().GetVector(ShaderIds::Tint); }
    static float Border(const engine::MeshRenderer* quad) { return quad->Block().GetFloat(ShaderIds::Border); }
    static float Opacity(const engine::MeshRenderer* quad) { return quad->Block().GetFloat(ShaderIds::Opacity); }
    static Vec2 ScaleMM(const engine::MeshRenderer* quad) {
        Vec3 s = quad->GetNode().LocalScale();
        return {s.x * 1000, s.y * 1000};
    }
    static Vec2 PositionMM(const engine::Node& node) {
        Vec3 p = node.LocalPosition();
        return {p.x * 1000, p.y * 1000};
    }
    static std::shared_ptr<engine::Texture> Texture(int w, int h) {
        return std::make_shared<engine::Texture>(w, h);
    }

    engine::Scene scene_;
    engine::Node& room_ = scene_.Create("Room");
};

} // namespace

// The numbers the toolkit's geometry is built on, one row each.
TEST_F(Panel, HitRulesTable) {
    // The box test is half-open.
    UiRect box{0, 0, 10, 10};
    EXPECT_TRUE(box.Contains({0, 0}));
    EXPECT_TRUE(box.Contains({9.99f, 9.99f}));
    EXPECT_FALSE(box.Contains({10, 5}));
    EXPECT_FALSE(box.Contains({5, 10}));

    UiPanel panel("Menu", room_, {300, 200});
    // The slider's ends sit 6 mm inside its track.
    float value = -1;
    UiElement& slider = panel.Slider({-105, 24, 270, 16}, [&] { return value; }, [&](float v) { value = v; }, {});
    for (auto [x, expected] : {std::pair{30.0f, 0.5f}, {-99.0f, 0.0f}, {159.0f, 1.0f}, {-200.0f, 0.0f}, {400.0f, 1.0f}}) {
        slider.Drag({x, 30});
        EXPECT_FLOAT_EQ(value, expected) << x;
    }

    // A panel rooted at (0, 1, 1), hit from (0.05, 1.02, 0) along +z.
    panel.Root().SetLocalPosition({0, 1, 1});
    Vec2 mm;
    float distance = 0;
    ASSERT_TRUE(panel.Raycast({{0.05f, 1.02f, 0}, {0, 0, 1}}, mm, distance));
    EXPECT_FLOAT_EQ(distance, 1);
    EXPECT_NEAR(mm.x, 50, 1e-3f);
    EXPECT_NEAR(mm.y, 20, 1e-3f);
    panel.Root().SetLocalScale(2.0f);
    ASSERT_TRUE(panel.Raycast({{0.05f, 1.02f, 0}, {0, 0, 1}}, mm, distance));
    EXPECT_NEAR(mm.x, 25, 1e-3f);
    EXPECT_NEAR(mm.y, 10, 1e-3f);

    // A 200 x 100 texture in a 72 x 70 tile fills the 64-wide picture box and half its height.
    auto wide = Texture(200, 100);
    UiElement& tile = panel.Tile({0, -90, 72, 70}, [&] { return wide; }, [] { return "Wide"; }, {});
    panel.Refresh();
    EXPECT_TRUE(tile.Picture->Enabled());
    EXPECT_NEAR(ScaleMM(tile.Picture).x, 64, 1e-3f);
    EXPECT_NEAR(ScaleMM(tile.Picture).y, 32, 1e-3f);

    // A 26 x 20 button with no text carries an 11 mm icon, centred in the box.
    UiElement& icon = panel.Button({-140, -90, 26, 20}, "", {}).WithIcon(Icons::Close);
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_FLOAT_EQ(icon.IconSize, 11);
    EXPECT_NEAR(icon.IconMesh->Layout().height * 1000, 11, 1e-3f);
    EXPECT_NEAR(PositionMM(icon.IconMesh->GetNode()).x, -127, 1e-3f);
    EXPECT_NEAR(PositionMM(icon.IconMesh->GetNode()).y, -80, 1e-3f);
}

TEST_F(Panel, ControlsCloserThanTheGapAreReportedOnce) {
    struct Case {
        float bx;
        std::size_t problems;
    };
    for (Case c : {Case{-7, 1}, Case{-6, 0}}) {
        UiPanel panel("Card", room_, {200, 100});
        panel.Button({-50, -10, 40, 20}, "A", {});
        panel.Button({c.bx, -10, 40, 20}, "B", {});
        auto problems = panel.FindLayoutProblems();
        ASSERT_EQ(problems.size(), c.problems) << c.bx;
        if (c.problems) {
            EXPECT_EQ(problems[0], "Button \"A\" at (-30.00, 0.00) in Card and Button \"B\" at (13.00, 0.00) in Card "
                                   "are less than 4 mm apart");
        }
    }
}

// A control flush with the panel's right or top edge is on the panel; one past an edge is not.
TEST_F(Panel, LayoutCheckCountsThePanelEdgesAsInside) {
    UiPanel panel("Board", room_, {200, 100});
    panel.Button({60, 30, 40, 20}, "Corner", {});        // flush with the right and top edges
    panel.Button({-100, -50, 40, 20}, "Other corner", {}); // flush with the left and bottom edges
    panel.Label({0, 0}, [] { return "labels never count"; }, 6);
    EXPECT_TRUE(panel.FindLayoutProblems().empty());

    panel.Button({-20, 31, 40, 20}, "Over", {});
    auto problems = panel.FindLayoutProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Button \"Over\" at (0.00, 41.00) in Board reaches past the edge of Board");
}

// Texts as they lay out: a slider's value past the panel's edge, a caption wider than its button
// (and an icon beside it), a label over a button; each found once, and nothing when they fit.
TEST_F(Panel, LayoutCheckMeasuresTexts) {
    struct Case {
        const char* name;
        std::function<void(UiPanel&)> build;
        const char* problem; // the end of the one line reported; none when it fits
    };
    const std::vector<Case> cases{
        {"value fits", [](UiPanel& p) { p.Slider({-100, -8, 150, 16}, [] { return 1.0f; }, [](float) {}, [] { return "100%"; }); }, nullptr},
        {"value past the edge", [](UiPanel& p) { p.Slider({-60, -8, 150, 16}, [] { return 1.0f; }, [](float) {}, [] { return "100%"; }); },
         "its text reaches past the edge of Card"},
        {"caption fits", [](UiPanel& p) { p.Button({-40, -10, 80, 20}, "Save", {}); }, nullptr},
        {"caption fits without its icon", [](UiPanel& p) { p.Button({-15, -10, 30, 20}, "Project", {}); }, nullptr},
        {"caption too wide", [](UiPanel& p) { p.Button({-20, -10, 40, 20}, "Save this project now", {}); },
         "does not fit its box"},
        {"icon beside pushes it out", [](UiPanel& p) { p.Button({-15, -10, 30, 20}, "Project", {}).WithIcon(Icons::Open); },
         "does not fit its box"},
        {"label clear of the button", [](UiPanel& p) {
             p.Button({20, -10, 60, 20}, "Go", {});
             p.Label({-95, 0}, [] { return "Name"; }, 6);
         }, nullptr},
        {"label over the button", [](UiPanel& p) {
             p.Button({20, -10, 60, 20}, "Go", {});
             p.Label({-95, 0}, [] { return "A label long enough to run under the button"; }, 6);
         }, "is drawn over Button \"Go\" at (50.00, 0.00) in Card"},
    };
    for (const Case& c : cases) {
        UiPanel panel("Card", room_, {200, 100});
        c.build(panel);
        auto problems = panel.FindLayoutProblems();
        if (!c.problem) {
            EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems[0]);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_TRUE(problems[0].ends_with(c.problem)) << c.name << ": " << problems[0];
    }
}

// Where two panels overlap, the nearer one draws wholly over the farther one: its background
// after every part of the farther panel, whatever their queues.
TEST_F(Panel, ANearerPanelDrawsOverAFartherOne) {
    using Item = engine::GlesRenderer::Item;
    engine::Node& near = scene_.Create("near");
    engine::Node& far = scene_.Create("far");
    auto item = [](int queue, float distance, std::size_t order, const engine::Node* group, float groupDistance) {
        Item i{queue, distance, order, nullptr, nullptr, nullptr, 0, engine::Mat4(1)};
        i.group = group;
        i.groupQueue = group ? 3050 : 0;
        i.groupDistance = groupDistance;
        return i;
    };
    const Item farShape = item(3060, 1.0f, 0, &far, 1.0f), farText = item(3100, 1.0f, 1, &far, 1.0f);
    const Item nearBackground = item(3050, 0.7f, 2, &near, 0.7f), nearShape = item(3060, 0.69f, 3, &near, 0.7f);
    const Item gizmo = item(3040, 0.5f, 4, nullptr, 0), pointer = item(3200, 0.4f, 5, nullptr, 0);
    std::vector<Item> items{pointer, nearShape, farText, nearBackground, gizmo, farShape};
    std::sort(items.begin(), items.end(), engine::GlesRenderer::DrawsBefore);
    std::vector<std::size_t> order;
    for (const Item& i : items)
        order.push_back(i.order);
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 0, 1, 2, 3, 5}));
}

TEST_F(Panel, LayoutCheckComparesOnlyNestedGroups) {
    UiPanel panel("Menu", room_, {300, 200});
    panel.BeginGroup("Page A");
    panel.Button({-50, -10, 40, 20}, "A", {});
    panel.BeginGroup("Row");
    panel.Slider({-48, -8, 40, 16}, [] { return 0.5f; }, [](float) {}, [] { return "50%"; });
    panel.EndGroup();
    panel.EndGroup();
    panel.BeginGroup("Page B");
    panel.Button({-50, -10, 40, 20}, "B", {}); // same place, another page
    panel.EndGroup();
    panel.Handle({-20, -95, 40, 6}, "Move");
    auto problems = panel.FindLayoutProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Button \"A\""), std::string::npos);
    EXPECT_NE(problems[0].find("Slider \"50%\" at (-28.00, 0.00) in Row"), std::string::npos);
}

TEST_F(Panel, HitTestPrefersLaterShownEnabledControls) {
    UiPanel panel("Menu", room_, {300, 200});
    bool enabled = true;
    UiElement& below = panel.Button({0, 0, 40, 20}, "below", {});
    UiElement& above = panel.Button({10, 0, 40, 20}, "above", {}, {}, [&] { return enabled; });
    panel.Label({20, 10}, [] { return "label"; }, 6, engine::TextAnchor::MiddleCenter);
    panel.Picture({15, 5, 10, 10}, {}, [] { return "?"; });
    EXPECT_EQ(panel.HitTest({20, 10}), &above);
    enabled = false; // passes the pointer to the enabled control below
    EXPECT_EQ(panel.HitTest({20, 10}), &below);
    EXPECT_EQ(panel.HitTest({45, 10}), nullptr);

    engine::Node& page = panel.BeginGroup("Page");
    UiElement& inGroup = panel.Button({100, 0, 20, 20}, "paged", {});
    panel.EndGroup();
    EXPECT_EQ(panel.HitTest({110, 10}), &inGroup);
    page.SetActive(false);
    EXPECT_EQ(panel.HitTest({110, 10}), nullptr);

    bool reveal = false;
    UiElement& revealed = panel.Button({-100, 0, 20, 20}, "revealed", {});
    revealed.Reveal = [&] { return reveal; };
    panel.Refresh();
    EXPECT_FALSE(revealed.Revealed);
    EXPECT_EQ(panel.HitTest({-90, 10}), nullptr);
    EXPECT_FALSE(revealed.Shape->Enabled());
    EXPECT_FALSE(revealed.Label->Renderer().Enabled());
}

TEST_F(Panel, RaycastUsesTheSignedDistanceAndMissesParallelRays) {
    UiPanel panel("Menu", room_, {200, 100});
    panel.Root().SetLocalPosition({0, 0, 1});
    Vec2 mm;
    float distance = 0;
    // From behind the panel (its back faces +z), still a hit.
    EXPECT_TRUE(panel.Raycast({{0, 0, 2}, {0, 0, -1}}, mm, distance));
    EXPECT_FLOAT_EQ(distance, 1);
    // Parallel to the plane: no hit.
    EXPECT_FALSE(panel.Raycast({{0, 0, 0}, {1, 0, 0}}, mm, distance));
    EXPECT_EQ(distance, 0);
    // The plane behind the origin.
    EXPECT_FALSE(panel.Raycast({{0, 0, 2}, {0, 0, 1}}, mm, distance));
    // Off the panel, unless the bounds are ignored; the edge itself is on it.
    EXPECT_FALSE(panel.Raycast({{0.2f, 0, 0}, {0, 0, 1}}, mm, distance));
    EXPECT_TRUE(panel.Raycast({{0.2f, 0, 0}, {0, 0, 1}}, mm, distance, true));
    EXPECT_NEAR(mm.x, 200, 1e-3f);
    EXPECT_TRUE(panel.Raycast({{0.1f, 0.05f, 0}, {0, 0, 1}}, mm, distance));
    // A turned panel: millimetres follow its own axes.
    panel.Root().SetLocalRotation(engine::Math::AngleAxis(90, engine::Math::Up));
    ASSERT_TRUE(panel.Raycast({{-1, 0.01f, 0.98f}, {1, 0, 0}}, mm, distance));
    EXPECT_NEAR(mm.x, 20, 1e-3f);
    EXPECT_NEAR(mm.y, 10, 1e-3f);
    panel.SetVisible(false);
    EXPECT_FALSE(panel.Raycast({{-1, 0.01f, 0.98f}, {1, 0, 0}}, mm, distance));
}

TEST_F(Panel, ButtonsStyleTheirStates) {
    UiPanel panel("Menu", room_, {300, 200});
    bool on = false, enabled = true;
    int clicks = 0;
    UiElement& b = panel.Button({0, 0, 40, 20}, "Go", [&] { ++clicks; }, [&] { return on; }, [&] { return enabled; });
    panel.Refresh();
    EXPECT_EQ(Tint(b.Shape), Theme::Surface());
    EXPECT_EQ(Border(b.Shape), 0);
    EXPECT_EQ(b.Label->Colour(), Theme::Ink());

    b.HoverCount = 1;
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_EQ(Tint(b.Shape), Theme::Hover());
    EXPECT_EQ(Border(b.Shape), UiPanel::HoverBorder);
    EXPECT_TRUE(panel.Hovered());

    on = true;
    panel.MarkDirty();
    panel.Refresh();
    Vec4 selected = Theme::Surface() + (Theme::Accent() - Theme::Surface()) * 0.38f;
    EXPECT_EQ(Tint(b.Shape), selected);
    EXPECT_EQ(Border(b.Shape), UiPanel::SelectedBorder);

    on = false;
    enabled = false;
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_FLOAT_EQ(Opacity(b.Shape), UiPanel::DisabledOpacity);
    EXPECT_EQ(Border(b.Shape), 0); // hovered but disabled: no hover border
    EXPECT_EQ(b.Label->Colour(), Theme::Dim());
    b.Press(); // a disabled button does nothing
    EXPECT_EQ(clicks, 0);
}

// Restyling waits for the next tenth of a second unless the panel is dirty.
TEST_F(Panel, RefreshIsThrottledUnlessDirty) {
    UiPanel panel("Menu", room_, {300, 200});
    std::string text = "one";
    int reads = 0;
    UiElement& label = panel.Label({0, 0}, [&] {
        ++reads;
        return text;
    }, 6);
    Step(0.016);
    panel.Refresh();
    EXPECT_EQ(label.Label->Text(), "one");
    text = "two";
    Step(0.05);
    panel.Refresh();
    EXPECT_EQ(label.Label->Text(), "one");
    EXPECT_EQ(reads, 1);
    Step(0.06);
    panel.Refresh();
    EXPECT_EQ(label.Label->Text(), "two");
    text = "three";
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_EQ(label.Label->Text(), "three");
    EXPECT_EQ(label.Label->Colour(), Theme::Ink());
    // A hidden panel does no work.
    panel.SetVisible(false);
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_EQ(reads, 3);
}

// The click flash ends when it says: the first refresh after its end draws the button off,
// even when the next timed refresh is still to come.
TEST_F(Panel, ClickFlashEndsAtItsTime) {
    UiPanel panel("Menu", room_, {300, 200});
    int clicks = 0;
    UiElement& b = panel.Button({0, 0, 40, 20}, "Go", [&] { ++clicks; });
    Step(1.0);
    panel.Refresh(); // t = 1.0, next timed refresh at 1.1
    Step(0.05);
    b.Press(); // t = 1.05: flash until 1.23
    EXPECT_EQ(clicks, 1);
    panel.Refresh();
    Vec4 selected = Theme::Surface() + (Theme::Accent() - Theme::Surface()) * 0.38f;
    EXPECT_EQ(Tint(b.Shape), selected);
    // While flashing the panel restyles every frame.
    Step(0.1); // 1.15
    panel.Refresh();
    EXPECT_EQ(Tint(b.Shape), selected);
    Step(0.07); // 1.22: still on; the timed refresh moved to 1.32
    panel.Refresh();
    EXPECT_EQ(Tint(b.Shape), selected);
    Step(0.02); // 1.24: the flash is over, the timed refresh not yet due
    panel.Refresh();
    EXPECT_EQ(Tint(b.Shape), Theme::Surface());
}

TEST_F(Panel, SliderFillAndGuards) {
    UiPanel panel("Menu", room_, {300, 200});
    float value = 0;
    UiElement& s = panel.Slider({-100, 0, 200, 16}, [&] { return value; }, [&](float v) { value = v; },
                                [&] { return std::to_string(int(value * 100)) + "%"; });
    struct Case {
        float value, width;
    };
    const float nan = std::nanf("");
    for (Case c : {Case{0, 16}, {1, 200}, {0.5f, 100}, {-3, 16}, {7, 200}, {nan, 16},
                   {std::numeric_limits<float>::infinity(), 16}}) {
        value = c.value;
        panel.MarkDirty();
        panel.Refresh();
        EXPECT_NEAR(ScaleMM(s.Fill).x, c.width, 1e-3f) << c.value;
        EXPECT_NEAR(PositionMM(s.Fill->GetNode()).x, -100 + c.width / 2, 1e-3f) << c.value;
        EXPECT_FLOAT_EQ(s.Fill->Block().GetVector(ShaderIds::SizeMM).x, c.width) << c.value;
    }
    EXPECT_FLOAT_EQ(s.Fill->Block().GetFloat(ShaderIds::Radius), 8);

    // A track no wider than its two margins never sends a value, least of all NaN or infinity.
    for (float width : {12.0f, 10.0f, 0.0f}) {
        std::vector<float> sent;
        UiElement& narrow = panel.Slider({0, -60, width, 16}, [] { return 0.5f; }, [&](float v) { sent.push_back(v); }, {});
        for (float x : {0.0f, 6.0f, width, -1.0f, nan})
            narrow.Drag({x, -52});
        EXPECT_TRUE(sent.empty()) << width;
    }
    // A drag at a point that is not finite is ignored too.
    value = 0.25f;
    s.Drag({nan, 8});
    EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST_F(Panel, PicturesFitTheirBoxAndPlaceholdersGiveWay) {
    UiPanel panel("Menu", room_, {300, 200});
    std::shared_ptr<engine::Texture> texture;
    UiElement& tile = panel.Tile({-100, -50, 60, 60}, [&] { return texture; }, [] { return "Photo"; }, {}, {},
                                 [] { return "loading"; });
    panel.Refresh();
    EXPECT_FALSE(tile.Picture->Enabled());
    EXPECT_EQ(tile.Placeholder->Text(), "loading");
    EXPECT_EQ(tile.Placeholder->Colour(), Theme::Dim());
    EXPECT_EQ(tile.Label->Text(), "Photo");

    texture = Texture(100, 300); // tall: fills the 42 mm height
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_TRUE(tile.Picture->Enabled());
    EXPECT_EQ(tile.Placeholder->Text(), "");
    EXPECT_NEAR(ScaleMM(tile.Picture).y, 42, 1e-3f);
    EXPECT_NEAR(ScaleMM(tile.Picture).x, 14, 1e-3f);
    ASSERT_TRUE(tile.Picture->Block().Find(ShaderIds::MainTex));
    EXPECT_EQ(tile.Picture->Block().Find(ShaderIds::MainTex)->texture, texture);
    EXPECT_FLOAT_EQ(tile.Picture->Block().GetFloat(ShaderIds::HasTex), 1);

    // A picture of 2:1 in a square picture box: full width, half the height.
    auto wide = Texture(400, 200);
    UiElement& picture = panel.Picture({20, -50, 56, 56}, [&] { return wide; }, [] { return "none"; });
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_NEAR(ScaleMM(picture.Picture).x, 50, 1e-3f);
    EXPECT_NEAR(ScaleMM(picture.Picture).y, 25, 1e-3f);
    EXPECT_EQ(picture.Label->Text(), "");
    wide.reset();
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_FALSE(picture.Picture->Enabled());
    EXPECT_EQ(picture.Label->Text(), "none");

    // Tiles too short, or too narrow, for a picture box show no picture rather than a
    // quad of no size or a size that is not finite.
    for (UiRect box : {UiRect{0, 40, 60, 18}, UiRect{0, 40, 60, 10}, UiRect{70, 40, 8, 30}, UiRect{90, 40, 0, 0}}) {
        UiElement& flat = panel.Tile(box, [] { return Texture(64, 64); }, [] { return ""; }, {});
        panel.MarkDirty();
        panel.Refresh();
        EXPECT_FALSE(flat.Picture->Enabled()) << box.width << "x" << box.height;
        Vec4 size = flat.Picture->Block().GetVector(ShaderIds::SizeMM);
        EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y));
    }
}

TEST_F(Panel, IconsSitBesideOrAboveTheirText) {
    UiPanel panel("Menu", room_, {300, 200});
    UiElement& beside = panel.Button({-100, 0, 80, 20}, "Open", {}).WithIcon(Icons::Open);
    UiElement& above = panel.Button({0, 0, 40, 40}, "Layers", {}).WithIcon(Icons::Layers, true);
    std::string dynamic(Icons::Lock);
    UiElement& changing = panel.Button({60, 0, 30, 20}, "", {}).WithIcon([&] { return dynamic; });
    panel.Refresh();

    // Beside: 8 mm icon, a 3.6 mm gap, then the text, the pair centred on the box.
    EXPECT_FLOAT_EQ(beside.IconSize, 8);
    float w = Theme::LineWidth(*beside.Label) * 1000;
    float iconX = PositionMM(beside.IconMesh->GetNode()).x, labelX = PositionMM(beside.Label->GetNode()).x;
    EXPECT_NEAR((iconX - 4 + labelX + w / 2) / 2, -60, 1e-3f);
    EXPECT_NEAR(labelX - w / 2 - (iconX + 4), 3.6f, 1e-3f);
    EXPECT_NEAR(beside.IconMesh->GetNode().LocalPosition().z, -3 * UiPanel::DepthStep, 1e-7f);

    // Above: 0.36 h, icon up 0.17 h, text down 0.22 h.
    EXPECT_FLOAT_EQ(above.IconSize, 0.36f * 40);
    EXPECT_NEAR(PositionMM(above.IconMesh->GetNode()).y, 20 + 0.17f * 40, 1e-3f);
    EXPECT_NEAR(PositionMM(above.Label->GetNode()).y, 20 - 0.22f * 40, 1e-3f);
    EXPECT_NEAR(PositionMM(above.Label->GetNode()).x, 20, 1e-3f);

    // A changed icon is written at the next restyle.
    EXPECT_EQ(changing.IconMesh->Text(), Icons::Lock);
    dynamic = std::string(Icons::Unlock);
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_EQ(changing.IconMesh->Text(), Icons::Unlock);
    EXPECT_EQ(changing.IconMesh->Colour(), Theme::Ink());
}

TEST_F(Panel, TilesHandlesAndPicturesStyleTheirStates) {
    UiPanel panel("Menu", room_, {300, 200});
    bool on = false;
    UiElement& tile = panel.Tile({-100, -50, 60, 60}, {}, [] { return "t"; }, {}, [&] { return on; });
    UiElement& handle = panel.Handle({0, -90, 60, 8}, "Move the menu");
    panel.Refresh();
    EXPECT_EQ(Border(tile.Shape), 0);
    EXPECT_EQ(Tint(handle.Shape), Theme::Dim());
    EXPECT_FLOAT_EQ(Opacity(handle.Shape), 0.55f);
    EXPECT_FLOAT_EQ(handle.Shape->Block().GetFloat(ShaderIds::Radius), 4);

    on = true;
    handle.HoverCount = 1;
    panel.MarkDirty();
    panel.Refresh();
    EXPECT_EQ(Border(tile.Shape), UiPanel::SelectedBorder);
    EXPECT_EQ(tile.Shape->Block().GetVector(ShaderIds::BorderColor), Theme::Warm());
    EXPECT_EQ(Tint(handle.Shape), Theme::Accent());
    EXPECT_FLOAT_EQ(Opacity(handle.Shape), 0.95f);
    EXPECT_EQ(panel.HoveredTip(), "Move the menu");
    EXPECT_FLOAT_EQ(handle.Shape->Block().GetFloat(ShaderIds::Mode), ShaderIds::SolidMode);

    // Every quad draws with one of the three shared materials.
    UiPanel other("Other", room_, {100, 100});
    UiElement& b = other.Button({-20, -10, 40, 20}, "b", {});
    EXPECT_EQ(b.Shape->GetMaterial(), tile.Shape->GetMaterial());
    EXPECT_EQ(b.Shape->GetMaterial(), UiPanel::ShapeMaterial());
    EXPECT_EQ(tile.Picture->GetMaterial(), UiPanel::ImageMaterial());
    // A slider's fill draws after its track, wherever the camera is.
    UiElement& slider = other.Slider({-40, -40, 80, 10}, [] { return 0.0f; }, [](float) {}, {});
    EXPECT_GT(slider.Fill->GetMaterial()->RenderQueue(), slider.Shape->GetMaterial()->RenderQueue());
    EXPECT_LT(slider.Fill->GetMaterial()->RenderQueue(), tile.Picture->GetMaterial()->RenderQueue());
    EXPECT_EQ(b.Shape->GetMesh(), tile.Shape->GetMesh());
}

TEST_F(Panel, HoverZoneHoldsWhilePointedNearAndLingers) {
    UiPanel panel("Menu", room_, {300, 200});
    HoverZone zone;
    UiElement& row = zone.Add(panel.Button({-100, 0, 100, 20}, "Row", {}));
    UiElement& extra = zone.Add(panel.Button({10, 0, 30, 20}, "x", {}));
    extra.Reveal = [&] { return zone.Active(); };
    Step(1);
    panel.Refresh();
    EXPECT_FALSE(extra.Revealed);

    row.HoverCount = 1;
    EXPECT_TRUE(zone.Active());
    row.HoverCount = 0;
    Step(0.5);
    EXPECT_TRUE(zone.Active()); // lingers 0.6 s
    Step(0.2);
    EXPECT_FALSE(zone.Active());

    // Pointing where the hidden member would be brings the zone up, this frame and the next.
    panel.NotePointer({20, 10});
    EXPECT_TRUE(panel.PointedWithin(extra.Box));
    EXPECT_TRUE(zone.Active());
    Step(0.016);
    EXPECT_TRUE(panel.PointedWithin(extra.Box));
    Step(0.016);
    EXPECT_FALSE(panel.PointedWithin(extra.Box)); // two frames old
    // A new frame's first note forgets the older ones.
    panel.NotePointer({-50, 10});
    EXPECT_FALSE(panel.PointedWithin(extra.Box));
    EXPECT_TRUE(panel.PointedWithin(row.Box));

    // Members in a hidden group do not count.
    Step(1);
    engine::Node& group = panel.BeginGroup("Hidden");
    HoverZone hidden;
    UiElement& member = hidden.Add(panel.Button({-100, 50, 40, 20}, "m", {}));
    panel.EndGroup();
    group.SetActive(false);
    member.HoverCount = 1;
    EXPECT_FALSE(hidden.Active());
    EXPECT_EQ(panel.HoveredTip(), "");
}
