#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/hands/HandsRig.h"

namespace qmtest {
namespace {

namespace Math = engine::Math;
using qm::HandGrab;
using qm::LayerView;
using qm::Orientation;
using qm::Paper;
using Mode = HandGrab::Mode;

// The card wraps a toast onto lines; the text is the same.
std::string Unwrapped(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// A flat A4 layer on a table at (0, 0.75, 0.4), the right hand resting on it.
class Grab : public HandsRig {
protected:
    void SetUp() override {
        Make(2);
        view_ = &Place(0, table_, FlatFacingUp());
        rightHand_.position = table_ + Vec3(0, 0.03f, 0);
        leftHand_.position = table_ + Vec3(-0.5f, 0.2f, 0);
        Frame();
    }
    void GripRight() {
        rightHand_.grip = true;
        Frame();
        ASSERT_EQ(grab_->CurrentMode(), Mode::OneHand);
    }
    // Moves the right hand by `by` over `frames` frames.
    void MoveRight(Vec3 by, int frames = 10) {
        Vec3 from = rightHand_.position;
        for (int i = 1; i <= frames; ++i) {
            rightHand_.position = from + by * (float(i) / frames);
            Frame();
        }
    }
    Vec3 Position() const { return view_->Transform->LocalPosition(); }

    Vec3 table_{0, 0.75f, 0.4f};
    LayerView* view_ = nullptr;
};

// The heading of a flat or upright layer is the controller's twist about up: a controller
// pointing straight down still turns the layer by its heading, where an Euler yaw flips.
TEST(HandRotation, HeadingIsTheTwistAboutUp) {
    struct Case {
        Quat rotation;
        float heading;
    };
    const Quat down = Math::AngleAxis(90, Math::Right); // forward turned to point down
    for (Case c : {Case{Math::AngleAxis(30, Math::Up), 30}, Case{Math::AngleAxis(30, Math::Up) * down, 30},
                   Case{Math::AngleAxis(-100, Math::Up) * Math::AngleAxis(89.9f, Math::Right), -100},
                   Case{Math::AngleAxis(-100, Math::Up) * Math::AngleAxis(90.1f, Math::Right), -100},
                   Case{Math::AngleAxis(170, Math::Up) * Math::AngleAxis(40, Math::Forward), 170}}) {
        Quat h = HandGrab::Heading(c.rotation);
        EXPECT_NEAR(Math::Angle(h, Math::AngleAxis(c.heading, Math::Up)), 0, 0.01f) << c.heading;
        EXPECT_NEAR(glm::length(h * Math::Up - Math::Up), 0, 1e-5f);
    }
    // Half a turn about a level axis has no twist: still a rotation about up, never NaN.
    Quat flipped = HandGrab::Heading(Math::AngleAxis(180, Math::Right));
    EXPECT_NEAR(glm::length(flipped), 1, 1e-5f);
    EXPECT_NEAR(glm::length(flipped * Math::Up - Math::Up), 0, 1e-5f);
}

TEST_F(Grab, FullTriggerMovesAQuarterAsFarWithoutAJump) {
    GripRight();
    Vec3 start = Position();
    rightHand_.trigger = 1;
    MoveRight({0.1f, 0, 0});
    EXPECT_NEAR(Position().x - start.x, 0.025f, 1e-5f);
    rightHand_.trigger = 0;
    Frame();
    EXPECT_NEAR(Position().x - start.x, 0.025f, 1e-5f);
    MoveRight({0.1f, 0, 0});
    EXPECT_NEAR(Position().x - start.x, 0.125f, 1e-5f);
    rightHand_.grip = false;
    Frame();
    EXPECT_FALSE(grab_->Holding());
    EXPECT_EQ(log_.Messages("grab").size(), 2u);
}

TEST_F(Grab, AFlatLayerStaysOnItsPlaneUntilLiftedAndSnapsFlatNearLevel) {
    GripRight();
    MoveRight({0, 0.04f, 0});
    EXPECT_NEAR(Position().y, table_.y, 1e-6f);
    EXPECT_EQ(view_->Data->orientation, Orientation::Flat);
    MoveRight({0, 0.011f, 0}, 1);
    EXPECT_EQ(view_->Data->orientation, Orientation::Free);
    EXPECT_EQ(Unwrapped(card_->ToastText()),
              "Lifted: it turns with your hand. Let go near level or upright to snap");
    EXPECT_EQ(log_.Messages("lifted").size(), 1u);
    // Free now: it turns with the whole wrist. Tilt 10 degrees and let go.
    for (int i = 1; i <= 10; ++i) {
        rightHand_.rotation = Math::AngleAxis(float(i), Math::Forward);
        Frame();
    }
    EXPECT_NEAR(std::acos(glm::dot(view_->Normal(), Math::Up)) * 180 / 3.14159265f, 10, 0.01f);
    rightHand_.grip = false;
    Frame();
    EXPECT_EQ(view_->Data->orientation, Orientation::Flat);
    EXPECT_NEAR(glm::dot(view_->Normal(), Math::Up), 1, 1e-6f);
    EXPECT_EQ(card_->ToastText(), "Laid flat");
    ASSERT_EQ(log_.Messages("snapped").size(), 1u);
    EXPECT_EQ(log_.Messages("snapped")[0].rfind("Flat (table) ", 0), 0u);
}

TEST_F(Grab, TwoHandsSpreadScaleTheWidthAndTheSpanDeadBandKeepsThePaper) {
    GripRight();
    rightHand_.position = table_ + Vec3(0.15f, 0.03f, 0);
    leftHand_.position = table_ + Vec3(-0.15f, 0.03f, 0);
    Frame();
    leftHand_.grip = true;
    Frame();
    ASSERT_EQ(grab_->CurrentMode(), Mode::TwoHands);
    // Turning with both hands at a span within 2 % of the start keeps A4 exactly.
    for (int i = 1; i <= 20; ++i) {
        Quat turn = Math::AngleAxis(float(i) * 2, Math::Up);
        float span = 0.15f * (1 + 0.015f * float(i % 2));
        rightHand_.position = table_ + turn * Vec3(span, 0.03f, 0);
        leftHand_.position = table_ + turn * Vec3(-span, 0.03f, 0);
        Frame();
    }
    EXPECT_EQ(view_->Data->paper, Paper::A4);
    EXPECT_FLOAT_EQ(view_->Data->widthMM, 210);
    // On its surface it turns with the hands about its normal, exactly.
    EXPECT_NEAR(
        Math::Angle(view_->Transform->LocalRotation(), Math::AngleAxis(40, Math::Up) * FlatFacingUp()), 0,
        0.02f);
    // From 0.3 m to 0.9 m apart: three times the width.
    Quat turn = Math::AngleAxis(40, Math::Up);
    for (int i = 1; i <= 10; ++i) {
        float half = 0.15f + 0.3f * float(i) / 10;
        rightHand_.position = table_ + turn * Vec3(half, 0.03f, 0);
        leftHand_.position = table_ + turn * Vec3(-half, 0.03f, 0);
        Frame();
    }
    EXPECT_NEAR(view_->Data->widthMM, 630, 0.01f);
    EXPECT_EQ(view_->Data->paper, Paper::Free);
    EXPECT_NEAR(Position().y, table_.y, 1e-5f);
    // Past five times the start it stops at five.
    rightHand_.position = table_ + turn * Vec3(1.0f, 0.03f, 0);
    leftHand_.position = table_ + turn * Vec3(-1.0f, 0.03f, 0);
    Frame();
    EXPECT_NEAR(view_->Data->widthMM, 1050, 0.01f);
}

// Hands lined up along a flat layer's normal give no steady direction in its plane: the turn
// holds still however the hands wobble about each other.
TEST_F(Grab, TwoHandTurnFreezesWhileTheProjectedSpanIsShort) {
    GripRight();
    leftHand_.position = table_ + Vec3(0.01f, 0.3f, 0);
    Frame();
    leftHand_.grip = true;
    Frame();
    ASSERT_EQ(grab_->CurrentMode(), Mode::TwoHands);
    Quat start = view_->Transform->LocalRotation();
    for (int i = 0; i < 8; ++i) {
        float a = glm::radians(45.0f * float(i));
        leftHand_.position = table_ + Vec3(0.05f * std::cos(a), 0.3f, 0.05f * std::sin(a));
        Frame();
        EXPECT_LT(Math::Angle(view_->Transform->LocalRotation(), start), 0.01f) << i;
    }
    EXPECT_EQ(view_->Data->orientation, Orientation::Flat);
}

TEST_F(Grab, WorldGrabZoomsPastItsDeadBandAndKeepsAnUnsetScale) {
    Place(1, table_ + Vec3(0.5f, 0, 0), FlatFacingUp());
    Vec3 mid{0, 1.1f, 0.3f};
    struct Case {
        float half, zoom;
    };
    for (Case c : {Case{0.18f, 0.95f}, Case{0.205f, 1}}) {
        leftHand_ = {mid - Vec3(0.2f, 0, 0)};
        rightHand_ = {mid + Vec3(0.2f, 0, 0)};
        Frame();
        leftHand_.grip = true;
        Frame();
        rightHand_.grip = true;
        Frame();
        ASSERT_EQ(grab_->CurrentMode(), Mode::World) << c.half;
        float global = layers_->ScaleOf(*view_);
        Vec3 before = Position();
        for (int i = 1; i <= 5; ++i) {
            float half = 0.2f + (c.half - 0.2f) * float(i) / 5;
            leftHand_.position = mid - Vec3(half, 0, 0);
            rightHand_.position = mid + Vec3(half, 0, 0);
            Frame();
        }
        if (c.zoom == 1) {
            EXPECT_EQ(view_->Data->scale, 0) << "the stored scale follows the global one";
            EXPECT_NEAR(glm::distance(Position(), before), 0, 1e-6f);
        } else {
            EXPECT_NEAR(view_->Data->scale, global * c.zoom, 1e-5f);
            EXPECT_NEAR(glm::distance(Position(), mid + (before - mid) * c.zoom), 0, 1e-5f);
        }
        leftHand_.grip = rightHand_.grip = false;
        Frame();
        EXPECT_FALSE(grab_->Holding());
        view_->Data->scale = 0;
        view_->Transform->SetLocalPosition(table_);
    }
    EXPECT_EQ(log_.Messages("world_grab").size(), 4u);
}

TEST_F(Grab, GrabbingAnotherLayerSelectsItAndPeekNeedsAHeldGripOnEmptySpace) {
    Place(1, table_ + Vec3(0.4f, 0, 0), FlatFacingUp());
    rightHand_.position = table_ + Vec3(0.4f, 0.03f, 0);
    Frame();
    rightHand_.grip = true;
    Frame();
    EXPECT_EQ(layers_->ActiveIndex(), 1);
    EXPECT_EQ(card_->ToastText(), "Layer 2: label of sample:1");
    rightHand_.grip = false;
    Frame();

    // The left grip on empty space: no peek at first, then after 0.35 s.
    leftHand_.grip = true;
    Frame();
    EXPECT_FALSE(grab_->Peeking());
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_FALSE(grab_->Peeking());
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(grab_->Peeking());
    EXPECT_EQ(log_.Messages("peek").size(), 1u);
    leftHand_.grip = false;
    Frame();
    EXPECT_FALSE(grab_->Peeking());
}

// Losing the holding controller's tracking ends the grab at once.
TEST_F(Grab, LostTrackingEndsTheGrab) {
    GripRight();
    rightHand_.tracked = false;
    Frame();
    EXPECT_FALSE(grab_->Holding());
}

} // namespace
} // namespace qmtest
