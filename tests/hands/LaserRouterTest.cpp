#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/UndoHistory.h"
#include "tests/hands/HandsRig.h"
#include "ui/UiPanel.h"

namespace qmtest {
namespace {

namespace Math = engine::Math;
using qm::Hand;
using Handle = qm::TransformGizmo::Handle;

// An upright A4 layer at (0, 1.2, 0.5) facing the user; a panel 0.6 m ahead of the right hand.
class Lasers : public HandsRig {
protected:
    void SetUp() override {
        Make(2);
        view_ = &Place(0, {0, 1.2f, 0.5f}, Math::Identity());
        view_->Data->orientation = qm::Orientation::Upright;
        leftHand_.position = {-0.4f, 1.0f, 0};
        rightHand_.position = {0.4f, 1.0f, 0};
    }
    // The right hand aims along +z from (x, y, 0.2).
    void AimRight(float x, float y) { rightHand_.position = {x, y, 0.2f}; }
    Vec3 Position() const { return view_->Transform->LocalPosition(); }

    qm::LayerView* view_ = nullptr;
};

TEST_F(Lasers, TheRightLaserClicksAPanelButtonWithOnePulse) {
    qm::UiPanel panel("Test", root_, {200, 100});
    panel.Root().SetLocalPosition({0.4f, 1.0f, 0.6f});
    int clicks = 0;
    panel.Button({-30, -10, 60, 20}, "Press", [&] { ++clicks; });
    panels_ = {&panel};
    Frame();
    EXPECT_TRUE(lasers_->IsOverUi(Hand::Right));
    EXPECT_FALSE(lasers_->IsOverUi(Hand::Left));
    rightHand_.trigger = 1;
    Frame();
    rightHand_.trigger = 0;
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(haptics_.Amplitudes(right_), (std::vector<float>{0.05f, 0.22f}));
    for (auto& [device, amplitude, seconds] : haptics_.sent)
        EXPECT_FLOAT_EQ(seconds, 0.015f);
    EXPECT_TRUE(haptics_.Amplitudes(left_).empty());

    // The place button clicks too, on its own hand only.
    rightHand_.bottom = true;
    Frame();
    EXPECT_EQ(clicks, 2);
    rightHand_.bottom = false;
    Frame();
    EXPECT_EQ(lasers_->ActiveHand(), Hand::Right);
}

TEST_F(Lasers, PointerModeRightNeverShowsOrActivatesTheLeftPointer) {
    project_.settings.pointerMode = qm::PointerHands::Right;
    gizmoAllowed_ = true;
    Frame();
    leftHand_.trigger = 1;
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(lasers_->Pointer(Hand::Left).Active());
    EXPECT_FALSE(lasers_->Pointer(Hand::Left).Beam().Enabled());
    EXPECT_TRUE(lasers_->Pointer(Hand::Right).Active());
    EXPECT_EQ(lasers_->ActiveHand(), Hand::Right);
}

// Both lasers on handles: the left one wins, unless the right trigger went down this frame.
TEST_F(Lasers, LeftWinsTheGizmoUnlessTheRightTriggerWentDown) {
    gizmoAllowed_ = true;
    leftHand_.position = {0.11f, 1.2f, 0.2f}; // the X knob
    AimRight(0.01f, 1.2f);                    // the Z knob
    Frame();
    EXPECT_EQ(lasers_->Gizmo().Hovered(), Handle::MoveX);
    rightHand_.trigger = 1;
    Frame();
    EXPECT_TRUE(lasers_->IsDraggingHandle(Hand::Right));
    EXPECT_EQ(lasers_->Gizmo().DraggingHandle(), Handle::MoveZ);
}

TEST_F(Lasers, MoveXDragIsOneUndoStepAndReportsOnRelease) {
    qm::UndoHistory history(project_, *layers_, *autosave_);
    gizmoAllowed_ = true;
    // An earlier change still waiting for its save.
    view_->Data->opacity = 0.4f;
    autosave_->Schedule();
    const Vec3 before = Position();
    AimRight(0.11f, 1.2f);
    Frame();
    ASSERT_EQ(lasers_->Gizmo().Hovered(), Handle::MoveX);
    rightHand_.trigger = 1;
    Frame();
    EXPECT_TRUE(autosave_->Writing()) << "the pending change is saved before the drag moves anything";
    autosave_->Finish();
    EXPECT_FALSE(autosave_->Pending());
    for (int i = 1; i <= 10; ++i) {
        AimRight(0.11f + 0.02f * float(i), 1.2f + 0.01f * float(i));
        Frame();
    }
    // The smoothed ray catches up slowly, and slow motion is damped: x only, not all of it.
    for (int i = 0; i < 30; ++i)
        Frame();
    Vec3 moved = Position() - before;
    EXPECT_GT(moved.x, 0.15f);
    EXPECT_NEAR(moved.y, 0, 1e-6f);
    EXPECT_NEAR(moved.z, 0, 1e-6f);
    rightHand_.trigger = 0;
    Frame();
    ASSERT_EQ(gizmoChanges_, std::vector<std::string>{"gizmo MoveX"});
    autosave_->Schedule(); // as the root component does for a gizmo change
    ASSERT_TRUE(autosave_->Flush());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(layers_->Views()[0]->Transform->LocalPosition(), before);
    EXPECT_FLOAT_EQ(project_.layers[0]->opacity, 0.4f);
}

// Opening the menu (the gizmo no longer allowed) or losing the dragging controller's tracking
// ends a drag early; the layer keeps where it was dragged.
TEST_F(Lasers, ADragEndsEarlyWhenTheGizmoGoesOrTheHandIsLost) {
    for (int way = 0; way < 2; ++way) {
        gizmoChanges_.clear();
        view_->Transform->SetLocalPosition({0, 1.2f, 0.5f});
        gizmoAllowed_ = true;
        rightHand_.tracked = true;
        AimRight(0.11f, 1.2f);
        rightHand_.trigger = 0;
        Frame();
        Frame();
        rightHand_.trigger = 1;
        Frame();
        ASSERT_TRUE(lasers_->Gizmo().Dragging()) << way;
        AimRight(0.2f, 1.2f);
        for (int i = 0; i < 5; ++i)
            Frame();
        Vec3 dragged = Position();
        if (way == 0)
            gizmoAllowed_ = false;
        else
            rightHand_.tracked = false;
        Frame();
        EXPECT_EQ(gizmoChanges_, std::vector<std::string>{"gizmo drag ended early"}) << way;
        EXPECT_FALSE(lasers_->Gizmo().Part(0).Enabled());
        EXPECT_EQ(Position(), dragged);
    }
}

} // namespace
} // namespace qmtest
