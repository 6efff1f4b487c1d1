#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"
#include "ui/UiPanel.h"
#include "ui/UiPointer.h"

using namespace qm;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

// A 300 x 200 mm panel 0.6 m ahead of a pointer at the origin looking along +z (the panel's
// front faces the pointer). Panel millimetres (x, y) are reached by a ray from (x, y) mm.
class Pointer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        Theme::Apply(false, 1);
        engine::Time::Reset();
        panel_.Root().SetLocalPosition({0, 0, 0.6f});
        pointer_.Haptic = [this](float amplitude) { buzzes_.push_back(amplitude); };
    }

    // One frame (1/90 s unless a test wants the ray to settle at once) with the pointer at
    // panel millimetres (x, y).
    void Frame(float x, float y, float trigger = 0, bool extraClick = false) {
        engine::Time::BeginFrame(dt_);
        pointer_.Update({x / 1000, y / 1000, 0}, Math::Identity(), head_, trigger, extraClick, panels_, false);
    }

    static float Opacity(const engine::MeshRenderer& quad) { return quad.Block().GetFloat(ShaderIds::Opacity); }
    static float Length(const engine::MeshRenderer& quad) { return quad.GetNode().LocalScale().y; }

    engine::Scene scene_;
    engine::Node& room_ = scene_.Create("Room");
    UiPanel panel_{"Menu", room_, {300, 200}};
    std::vector<UiPanel*> panels_{&panel_};
    UiPointer pointer_{room_};
    Vec3 head_{0, 0.1f, -0.2f};
    std::vector<float> buzzes_;
    double dt_ = 1.0 / 90;
};

} // namespace

// Only a rise through the press threshold after a fall through the release threshold clicks.
TEST_F(Pointer, TriggerHysteresisClicksOncePerPull) {
    int clicks = 0;
    panel_.Button({-20, -10, 40, 20}, "OK", [&] { ++clicks; });
    struct Case {
        std::vector<float> trigger;
        int clicks;
    };
    for (const Case& c : {Case{{0, 0.5f, 0.2f}, 0}, Case{{0, 0.6f, 0.4f, 0.6f}, 1}, Case{{0, 0.6f, 0.2f, 0.6f}, 2}}) {
        clicks = 0;
        pointer_.Hide();
        for (float t : c.trigger) Frame(0, 0, t);
        EXPECT_EQ(clicks, c.clicks) << c.trigger.size();
        Frame(0, 0, 0);
    }
}

// A trigger already held when the pointer is shown again must be let go before it presses:
// otherwise a drag or a click would start by itself.
TEST_F(Pointer, TriggerHeldWhileHiddenIsNoPress) {
    int clicks = 0;
    panel_.Button({-20, -10, 40, 20}, "OK", [&] { ++clicks; });
    Frame(0, 0, 0);
    pointer_.Hide();
    Frame(0, 0, 0.9f);
    EXPECT_FALSE(pointer_.TriggerPressed());
    EXPECT_TRUE(pointer_.TriggerHeld());
    Frame(0, 0, 0.9f);
    EXPECT_EQ(clicks, 0);
    Frame(0, 0, 0.1f);
    Frame(0, 0, 0.9f);
    EXPECT_TRUE(pointer_.TriggerPressed());
    EXPECT_EQ(clicks, 1);
}

TEST_F(Pointer, RaySmoothsAtTheFrameRateAndStartsUnsmoothedAfterHide) {
    Frame(0, 0);
    // Moved 10 cm right: the smoothed origin moves k = 1 - e^(-25/90) of the way.
    Frame(100, 0);
    float k = 1 - std::exp(-25.0f / 90);
    EXPECT_NEAR(k, 0.2425f, 1e-4f);
    EXPECT_NEAR(pointer_.Ray().origin.x, 0.1f * k, 1e-6f);
    // The beam still starts at the controller and ends at the dot.
    Vec3 dot = pointer_.Dot().GetNode().LocalPosition() + pointer_.Ray().direction * UiPointer::DotLift;
    Vec3 beamCentre = pointer_.Beam().GetNode().LocalPosition();
    EXPECT_NEAR(glm::distance(beamCentre, (Vec3(0.1f, 0, 0) + dot) * 0.5f), 0, 1e-6f);
    EXPECT_NEAR(Length(pointer_.Beam()), glm::distance(Vec3(0.1f, 0, 0), dot), 1e-6f);

    pointer_.Hide();
    Frame(-50, 20);
    EXPECT_NEAR(pointer_.Ray().origin.x, -0.05f, 1e-6f);
    EXPECT_NEAR(pointer_.Ray().origin.y, 0.02f, 1e-6f);
}

TEST_F(Pointer, BeamAndDotOverAPanelAndOverNothing) {
    Frame(0, 0);
    EXPECT_TRUE(pointer_.OverUi());
    EXPECT_NEAR(Length(pointer_.Beam()), 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(Opacity(pointer_.Beam()), 0.5f);
    EXPECT_TRUE(pointer_.Dot().Enabled());
    EXPECT_NEAR(pointer_.Dot().GetNode().LocalScale().x, 0.007f, 1e-7f);
    EXPECT_NEAR(pointer_.Dot().GetNode().LocalPosition().z, 0.598f, 1e-6f);
    // An unchanged style is not written again (the renderer then sends nothing new).
    auto version = pointer_.Dot().Block().Version();
    Frame(0, 0);
    EXPECT_EQ(pointer_.Dot().Block().Version(), version);
    Frame(0, 0, 1);
    EXPECT_NE(pointer_.Dot().Block().Version(), version);
    EXPECT_NEAR(pointer_.Dot().GetNode().LocalScale().x, 0.005f, 1e-7f);
    Frame(0, 0, 0);

    // Off the panel: the 0.25 m stub at 0.18 and no dot.
    pointer_.Hide();
    Frame(400, 0);
    EXPECT_FALSE(pointer_.OverUi());
    EXPECT_TRUE(pointer_.Beam().Enabled());
    EXPECT_NEAR(Length(pointer_.Beam()), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(Opacity(pointer_.Beam()), 0.18f);
    EXPECT_FALSE(pointer_.Dot().Enabled());

    // A gizmo hit draws to its distance with the handle's dot.
    pointer_.ShowHit(0.4f);
    EXPECT_NEAR(Length(pointer_.Beam()), 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(Opacity(pointer_.Beam()), 0.55f);
    EXPECT_NEAR(pointer_.Dot().GetNode().LocalScale().x, 0.006f, 1e-7f);

    // No panels and no keepBeam: nothing is drawn.
    std::vector<UiPanel*> none;
    pointer_.Update({0, 0, 0}, Math::Identity(), head_, 0, false, none, false);
    EXPECT_FALSE(pointer_.Beam().Enabled());
}

// Hover sticks within 4 mm of the hovered box; haptics: hover, handle grab, click, and
// nothing from a disabled control.
TEST_F(Pointer, StickyHoverAndHaptics) {
    int clicks = 0, disabledClicks = 0;
    UiElement& button = panel_.Button({0, 0, 40, 20}, "A", [&] { ++clicks; });
    UiElement& next = panel_.Button({44.5f, 0, 40, 20}, "B", {});
    panel_.Button({-60, 0, 40, 20}, "Off", [&] { ++disabledClicks; }, {}, [] { return false; });
    panel_.Handle({-20, -90, 40, 8}, "Move");

    dt_ = 1; // the ray settles within the frame
    Frame(20, 10);
    EXPECT_EQ(pointer_.Hovered(), &button);
    EXPECT_EQ(button.HoverCount, 1);
    Frame(43, 10);
    EXPECT_EQ(pointer_.Hovered(), &button);
    Frame(44, 10);
    EXPECT_EQ(pointer_.Hovered(), nullptr);
    EXPECT_EQ(button.HoverCount, 0);
    Frame(50, 10);
    EXPECT_EQ(pointer_.Hovered(), &next);
    EXPECT_EQ(buzzes_, (std::vector<float>{0.05f, 0.05f}));

    buzzes_.clear();
    Frame(20, 10);
    Frame(20, 10, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(buzzes_, (std::vector<float>{0.05f, 0.22f}));
    Frame(20, 10, 0);

    buzzes_.clear();
    Frame(-40, 10);
    Frame(-40, 10, 1);
    Frame(-40, 10, 0);
    EXPECT_EQ(pointer_.Hovered(), nullptr);
    EXPECT_EQ(disabledClicks, 0);
    EXPECT_TRUE(buzzes_.empty());

    Frame(0, -86);
    buzzes_.clear();
    Frame(0, -86, 1);
    EXPECT_EQ(buzzes_, (std::vector<float>{0.15f}));
}

TEST_F(Pointer, SliderDragGoesOnPastTheEdgeAndClampsAndExtraClickOnlySets) {
    float value = 0.5f;
    panel_.Slider({-100, 0, 200, 16}, [&] { return value; }, [&](float v) { value = v; }, [] { return ""; });
    Frame(-94, 8);
    Frame(-94, 8, 1);
    EXPECT_FLOAT_EQ(value, 0);
    for (int i = 0; i < 60; ++i) Frame(0, 8, 1);
    EXPECT_NEAR(value, 0.5f, 1e-4f);
    for (int i = 0; i < 60; ++i) Frame(400, 8, 1); // far past the right edge
    EXPECT_FLOAT_EQ(value, 1);
    Frame(400, 8, 0);
    for (int i = 0; i < 60; ++i) Frame(0, 8, 0);
    EXPECT_FLOAT_EQ(value, 1);

    // The place button on a slider sets the value but does not start a drag.
    pointer_.Hide();
    Frame(-94, 8, 0, true);
    EXPECT_FLOAT_EQ(value, 0);
    for (int i = 0; i < 30; ++i) Frame(50, 8);
    EXPECT_FLOAT_EQ(value, 0);
}

TEST_F(Pointer, HandleCarriesThePanelOnTheTriggerOnly) {
    panel_.Handle({-20, -90, 40, 8}, "Move");
    Frame(0, -86, 0, true);
    for (int i = 0; i < 3; ++i) Frame(0, -86, 0);
    EXPECT_NEAR(panel_.Root().Position().x, 0, 1e-6f);

    Frame(0, -86, 1);
    // The controller turns 10 degrees about y: the panel swings with the ray, facing the head.
    for (int i = 0; i < 90; ++i) {
        engine::Time::BeginFrame(1.0 / 90);
        pointer_.Update({0, -0.086f, 0}, Math::AngleAxis(10, Math::Up), head_, 1, false, panels_, false);
    }
    Vec3 p = panel_.Root().Position();
    EXPECT_NEAR(p.x, 0.6f * std::sin(glm::radians(10.0f)), 1e-3f);
    Vec3 facing = panel_.Root().Forward();
    EXPECT_NEAR(glm::dot(facing, glm::normalize(p - head_)), 1, 1e-5f);
}

// Of two panels the nearer wins; at the same distance the earlier in the list.
TEST_F(Pointer, NearestPanelWins) {
    UiPanel nearer("Near", room_, {100, 100});
    nearer.Root().SetLocalPosition({0, 0, 0.4f});
    UiElement& near = nearer.Button({-10, -10, 20, 20}, "N", {});
    UiElement& far = panel_.Button({-10, -10, 20, 20}, "F", {});
    panels_ = {&panel_, &nearer};
    Frame(0, 0);
    EXPECT_EQ(pointer_.Hovered(), &near);
    nearer.Root().SetLocalPosition({0, 0, 0.6f});
    Frame(0, 0);
    EXPECT_EQ(pointer_.Hovered(), &far);
}
