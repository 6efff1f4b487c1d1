#pragma once
// The shared controller rig with the height check, corner alignment and measure tool, a head
// and a menu whose open state the test sets: each Frame() writes the controllers' controls as
// the platform does once per update, then runs the lasers, the active tool, the marks'
// drawing and the autosave in the frame step's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/log/AppLog.h"
#include "input/tools/HeightCheck.h"
#include "input/tools/MeasureTool.h"
#include "input/tools/PointAlignment.h"
#include "input/tools/ToolMenu.h"
#include "tests/support/ControllerRig.h"

namespace qmtest {

inline std::string Unwrapped(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

struct FakeMenu : qm::ToolMenu {
    bool visible = false;
    int closed = 0;
    std::vector<std::string> notices;
    bool Visible() const override { return visible; }
    void Close() override {
        visible = false;
        ++closed;
    }
    void Notice(const std::string& text) override { notices.push_back(text); }
};

class ToolsRig : public ::testing::Test, public ControllerRig {
protected:
    ~ToolsRig() {
        if (measure_) measure_->Dispose();
    }
    ToolsRig() : ControllerRig("qm-tools") {
        EXPECT_TRUE(themeLoaded_) << themeError_;
        head_.SetLocalPose({0, 1.5f, 0}, engine::Math::Identity());
    }

    // count layers, none placed, the given one active, and the tools on them.
    void Make(int count, int active = 0) {
        if (measure_) measure_->Dispose();
        measure_.reset();
        height_.reset();
        alignment_.reset();
        MakeParts(count, active, &haptics_);
        height_ = std::make_unique<qm::HeightCheck>(*layers_, project_, controllers_, *lasers_, menu_, *card_,
                                                    *autosave_);
        alignment_ = std::make_unique<qm::PointAlignment>(*layers_, controllers_, *lasers_, menu_, *card_,
                                                          *autosave_, head_);
        measure_ = std::make_unique<qm::MeasureTool>(root_, controllers_, *lasers_, menu_, *card_, head_, *layers_);
        height_->SetTourCompleted([this](std::string_view step) { tour_.emplace_back(step); });
        routines_.Step();
        Frame();
    }

    // A flat layer on the table at `at`, placed as resting the controller `restMM` above it does.
    qm::LayerView& PlaceResting(int i, Vec3 at, float restMM) {
        qm::LayerView& view = Place(i, at, FlatFacingUp());
        view.RestPoint = at + view.Normal() * (restMM / 1000.0f);
        return view;
    }

    // One frame; start, when given, runs in it before the tools (as a menu button does).
    void Frame(double dt = 1.0 / 100, const std::function<void()>& start = nullptr) {
        engine::Time::BeginFrame(dt);
        Write(left_, left);
        Write(right_, right);
        controllers_.Refresh();
        lasers_->Update(panels_, false, head_.LocalPosition());
        if (start) start();
        if (height_->Active())
            height_->Update(canEdit_);
        else if (alignment_->Active())
            alignment_->Update(canEdit_);
        else if (measure_->Active())
            measure_->Update(canEdit_);
        measure_->Render(ready_);
        autosave_->Update();
        routines_.Step();
    }
    void Frames(int n, double dt = 1.0 / 100) {
        for (int i = 0; i < n; ++i)
            Frame(dt);
    }
    // A button pressed for one frame, then released for one.
    void Tap(bool Pad::*button) {
        right.*button = true;
        Frame();
        right.*button = false;
        Frame();
    }
    std::string ToastText() const { return Unwrapped(card_->ToastText()); }

    engine::Node& head_ = scene_.Create("Tracked eyes", &root_);
    RecordingHaptics haptics_;
    FakeMenu menu_;
    std::unique_ptr<qm::HeightCheck> height_;
    std::unique_ptr<qm::PointAlignment> alignment_;
    std::unique_ptr<qm::MeasureTool> measure_;
    bool ready_ = true;
    bool canEdit_ = true;
    Pad left, right;
    std::vector<std::string> tour_;
    LogCapture log_;
};

} // namespace qmtest
