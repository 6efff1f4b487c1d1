#pragma once
// The shared controller rig with the hand grab: each Frame() writes the controllers' controls
// as the platform does once per update, then runs the lasers and the hand grab in the frame
// step's order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/log/AppLog.h"
#include "input/hands/HandGrab.h"
#include "tests/support/ControllerRig.h"

namespace qmtest {

// What one hand does in a frame.
using HandState = Pad;

class HandsRig : public ::testing::Test, public ControllerRig {
protected:
    HandsRig() : ControllerRig("qm-hands") { EXPECT_TRUE(themeLoaded_) << themeError_; }

    // count A4 layers, none placed.
    void Make(int count) {
        grab_.reset();
        MakeParts(count, 0, &haptics_);
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
        }
        lasers_->GizmoChanged.Add([this](const std::string& change) { gizmoChanges_.push_back(change); });
        grab_ = std::make_unique<qm::HandGrab>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                               *autosave_, nullptr);
        routines_.Step();
        for (auto& view : layers_->Views())
            layers_->Refresh(*view);
    }

    // One frame: the platform's update, then lasers, grips and holding.
    void Frame(double dt = 1.0 / 90) {
        engine::Time::BeginFrame(dt);
        Write(left_, leftHand_);
        Write(right_, rightHand_);
        controllers_.Refresh();
        lasers_->Update(panels_, gizmoAllowed_, head_);
        grab_->UpdateGrips(true);
        if (grab_->Holding()) grab_->UpdateHolding();
        autosave_->Update();
    }

    RecordingHaptics haptics_;
    std::unique_ptr<qm::HandGrab> grab_;
    bool gizmoAllowed_ = false;
    Vec3 head_{0, 1.5f, -0.3f};
    HandState leftHand_, rightHand_;
    std::vector<std::string> gizmoChanges_;
    LogCapture log_;
};

} // namespace qmtest
