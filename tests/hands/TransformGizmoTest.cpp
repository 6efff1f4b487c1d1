#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "input/hands/TransformGizmo.h"
#include "layers/LayerView.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

using namespace qm;
using engine::Quat;
using engine::Ray;
using engine::Vec2;
using engine::Vec3;
namespace Math = engine::Math;
using Handle = TransformGizmo::Handle;

namespace {

// An upright A4 layer (210 x 297 mm) at (0, 1.2, 0.5) facing -z, towards a user at z = 0.
class Gizmo : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        engine::Time::Reset();
        view_.Transform->SetLocalPosition({0, 1.2f, 0.5f});
        Apply();
    }
    void Apply() { view_.Board.Apply(*data_, nullptr, false, true, 1, false, 1); }

    // One 1/90 s frame with the ray from `origin` along +z.
    bool Frame(Vec3 origin, bool pressed, bool held, Vec3 direction = {0, 0, 1}) {
        engine::Time::BeginFrame(1.0 / 90);
        float hit = 0;
        return gizmo_.Update(
            {origin, glm::normalize(direction)}, pressed, held, view_, head_,
            [this](const std::string& text) { changes_.push_back(text); },
            [this](float a) { buzzes_.push_back(a); }, hit);
    }

    engine::Scene scene_;
    engine::Node& room_ = scene_.Create("Room");
    std::shared_ptr<LayerData> data_ = std::make_shared<LayerData>();
    LayerView view_{data_, scene_.Create("Layer", &room_), 0};
    TransformGizmo gizmo_{room_};
    Vec3 head_{0, 1.3f, 0};
    std::vector<std::string> changes_;
    std::vector<float> buzzes_;
};

} // namespace

TEST_F(Gizmo, RingRadiusPickingAndSnapTables) {
    EXPECT_FLOAT_EQ(TransformGizmo::RingRadius({210, 297}), 0.06f);
    EXPECT_FLOAT_EQ(TransformGizmo::RingRadius({297, 420}), 0.081675f);
    EXPECT_FLOAT_EQ(TransformGizmo::RingRadius({1000, 1000}), 0.2f);

    struct Pick {
        Vec3 origin, direction;
        Handle handle;
        float distance;
    };
    Vec3 c{0, 1.2f, 0.5f};
    for (const Pick& p : {
             Pick{{0.07f, 1.2f, 0.2f}, {0, 0, 1}, Handle::Spin, 0.3f},
             Pick{{0.01f, 1.2f, 0.2f}, {0, 0, 1}, Handle::MoveZ, 0.19f + 0.0f},
             // 0.015 m from the scale knob.
             Pick{{0.105f + 0.015f, 1.2f + 0.1485f, 0.2f}, {0, 0, 1}, Handle::Scale, 0.300375f},
             // 1 cm from the centre with the ring far away; no knob near.
             Pick{{0.0f, 1.21f, 0.45f}, {0, 0, 1}, Handle::Plane, 0.05f},
         }) {
        float distance = 0;
        Handle h = TransformGizmo::Pick({p.origin, p.direction}, c, Math::Identity(), {210, 297}, distance);
        EXPECT_EQ(h, p.handle) << p.origin.x;
        if (p.handle == Handle::MoveZ)
            EXPECT_NEAR(distance, glm::distance(p.origin, c + Vec3(0, 0, -0.11f)), 1e-5f);
        else
            EXPECT_NEAR(distance, p.distance, 1e-5f) << p.origin.x;
    }

    // At 1.2 m the ring's tolerance has doubled to 0.024 m.
    float distance = 0;
    EXPECT_EQ(
        TransformGizmo::Pick({{0.083f, 1.2f, -0.7f}, {0, 0, 1}}, c, Math::Identity(), {210, 297}, distance),
        Handle::Spin);
    EXPECT_EQ(
        TransformGizmo::Pick({{0.085f, 1.2f, -0.7f}, {0, 0, 1}}, c, Math::Identity(), {210, 297}, distance),
        Handle::None);

    // 15 degree snapping with 2 degrees of hysteresis past the half step.
    struct Snap {
        float raw, snapped, expected;
    };
    for (Snap s : {Snap{9.4f, 0, 0}, Snap{9.6f, 0, 15}, Snap{5.6f, 15, 15}, Snap{5.4f, 15, 0},
                   Snap{-9.6f, 0, -15}, Snap{179, 0, 180}, Snap{-179, 180, 180}})
        EXPECT_FLOAT_EQ(TransformGizmo::SnapSpin(s.raw, s.snapped, 15), s.expected) << s.raw;

    // Slow hand motion is damped down to a fifth, fast motion passes one to one.
    struct Gain {
        float speed, gain;
    };
    for (Gain g : {Gain{0.01f, 0.2f}, Gain{0.04f, 0.2f}, Gain{0.05f, 0.25f}, Gain{0.2f, 1}, Gain{0.5f, 1}})
        EXPECT_NEAR(TransformGizmo::DragGain(g.speed / 90, 1.0f / 90), g.gain, 1e-5f) << g.speed;
}

// A knob behind the controller lies on the ray's line too; it is never picked.
TEST_F(Gizmo, KnobBehindTheControllerIsNotPicked) {
    Vec3 c{0, 1.2f, 0.5f};
    float distance = 0;
    // Standing between the layer and its Z knob would be impossible; take the X knob from
    // beyond it, pointing away from the layer along +x.
    Ray away{{0.2f, 1.2f, 0.5f}, {1, 0, 0}};
    EXPECT_EQ(TransformGizmo::Pick(away, c, Math::Identity(), {210, 297}, distance), Handle::None);
    Ray towards{{0.2f, 1.2f, 0.5f}, {-1, 0, 0}};
    EXPECT_EQ(TransformGizmo::Pick(towards, c, Math::Identity(), {210, 297}, distance), Handle::MoveX);
}

TEST_F(Gizmo, MoveXDragMovesAlongTheLayersOwnAxisOnlyAndReportsOnRelease) {
    Quat turned = Math::AngleAxis(30, Math::Up);
    view_.Transform->SetLocalRotation(turned);
    Vec3 c = view_.Transform->LocalPosition();
    Vec3 knob = c + turned * Vec3(0.11f, 0, 0);
    Vec3 from{knob.x, knob.y, 0.2f};
    Vec3 direction = glm::normalize(knob - from);
    Frame(from, false, false, direction);
    EXPECT_EQ(gizmo_.Hovered(), Handle::MoveX);
    Frame(from, true, true, direction);
    EXPECT_TRUE(gizmo_.Dragging());
    // Fast hand motion (0.9 m/s) 5 cm to the right and 3 cm up.
    for (int i = 1; i <= 10; ++i)
        Frame(from + Vec3(0.005f, 0.003f, 0) * float(i), false, true, direction);
    Vec3 moved = view_.Transform->LocalPosition() - c;
    Vec3 x = turned * Math::Right;
    EXPECT_NEAR(glm::length(moved - x * glm::dot(moved, x)), 0, 1e-6f);
    EXPECT_NEAR(glm::dot(moved, x), glm::dot(Vec3(0.05f, 0.03f, 0), x), 1e-4f);
    EXPECT_TRUE(changes_.empty());
    Frame(from, false, false, direction);
    EXPECT_EQ(changes_, std::vector<std::string>{"gizmo MoveX"});
    EXPECT_EQ(buzzes_, (std::vector<float>{0.05f, 0.2f}));
}

TEST_F(Gizmo, ScaleDragSetsWidthAndFreesThePaper) {
    Vec3 corner{0.105f, 1.2f + 0.1485f, 0.5f};
    Vec3 from{corner.x, corner.y, 0.2f};
    Frame(from, false, false);
    ASSERT_EQ(gizmo_.Hovered(), Handle::Scale);
    Frame(from, true, true);
    // Twice the corner's distance from the centre, quickly.
    Vec3 offset = corner - Vec3(0, 1.2f, 0.5f);
    for (int i = 1; i <= 10; ++i)
        Frame(from + offset * (float(i) / 10), false, true);
    EXPECT_NEAR(data_->widthMM, 420, 0.01f);
    EXPECT_EQ(data_->paper, Paper::Free);
    // Back through the centre: the smallest width.
    for (int i = 1; i <= 20; ++i)
        Frame(from + offset - offset * 2.0f * (float(i) / 20), false, true);
    EXPECT_FLOAT_EQ(data_->widthMM, LayerData::MinWidthMM);
    Frame(from, false, false);
    EXPECT_EQ(changes_, std::vector<std::string>{"gizmo Scale"});
}

TEST_F(Gizmo, SpinSnapsWithHysteresis) {
    gizmo_.SpinSnapDegrees = 15;
    Vec3 c{0, 1.2f, 0.5f};
    Vec3 grab{0.06f, 1.2f, 0.5f};
    Frame(grab - Vec3(0, 0, 0.3f), false, false);
    ASSERT_EQ(gizmo_.Hovered(), Handle::Spin);
    Frame(grab - Vec3(0, 0, 0.3f), true, true);
    auto aimAt = [&](float degrees) {
        // The signed angle about the face direction (-z): aim at the point the ring reaches.
        Vec3 p = c + Math::AngleAxis(degrees, Vec3(0, 0, -1)) * Vec3(0.06f, 0, 0);
        for (int i = 0; i < 2; ++i)
            Frame(p - Vec3(0, 0, 0.3f), false, true);
        return Math::Angle(view_.Transform->LocalRotation(), Math::Identity());
    };
    EXPECT_NEAR(aimAt(9.4f), 0, 1e-3f);
    EXPECT_NEAR(aimAt(9.6f), 15, 1e-3f);
    EXPECT_NEAR(aimAt(5.6f), 15, 1e-3f);
    EXPECT_NEAR(aimAt(5.4f), 0, 1e-3f);
}

// Straight above a flat layer its Z shaft points at the head, and a knob right below the head
// looks straight down: neither part may get a degenerate rotation.
TEST_F(Gizmo, PartsFacingAlongUpStayFinite) {
    view_.Transform->SetLocalRotation(Math::LookRotation({0, -1, 0}, {0, 0, 1})); // face up
    head_ = {0, 1.8f, 0.5f};
    Frame({0, 1.8f, 0.5f}, false, false, {0, -1, 0});
    for (int i = 0; i < TransformGizmo::PartCount; ++i) {
        Quat q = gizmo_.Part(i).GetNode().LocalRotation();
        EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
            << i;
        EXPECT_NEAR(glm::length(q), 1, 1e-4f) << i;
    }
    // The Z shaft (part 4) still runs along its axis, up.
    EXPECT_NEAR(glm::dot(gizmo_.Part(4).GetNode().LocalRotation() * Math::Up, Math::Up), 1, 1e-4f);
    Quat f = TransformGizmo::Facing({0, -1, 0}, Math::Up);
    EXPECT_NEAR(glm::dot(f * Math::Forward, Vec3(0, -1, 0)), 1, 1e-5f);
}

TEST_F(Gizmo, HideReportsAnInterruptedDrag) {
    Vec3 from{0.11f, 1.2f, 0.2f};
    Frame(from, false, false);
    EXPECT_FALSE(gizmo_.Hide());
    Frame(from, true, true);
    EXPECT_TRUE(gizmo_.Hide());
    EXPECT_FALSE(gizmo_.Part(0).Enabled());
    EXPECT_TRUE(changes_.empty());
}
