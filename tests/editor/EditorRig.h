#pragma once
// The shared controller rig with the layer editor, a head and undo: each Frame() writes the
// controllers' controls as the platform does once per update, then runs the quick controls,
// the editor and the autosave in the frame step's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/log/AppLog.h"
#include "input/editor/LayerEditor.h"
#include "project/UndoHistory.h"
#include "tests/support/ControllerRig.h"

namespace qmtest {

// The card wraps a toast onto lines; the text is the same.
inline std::string Unwrapped(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

class EditorRig : public ::testing::Test, public ControllerRig {
protected:
    EditorRig() : ControllerRig("qm-editor") {
        EXPECT_TRUE(themeLoaded_) << themeError_;
        head_.SetLocalPose({0, 1.5f, 0}, engine::Math::Identity());
    }

    // count layers ("sample:0", "sample:1", ...), none placed, the given one active.
    void Make(int count, int active = 0) {
        // A second Make starts over: the parts go in the reverse of their making.
        editor_.reset();
        history_.reset();
        MakeParts(count, active, &haptics_);
        history_ = std::make_unique<qm::UndoHistory>(project_, *layers_, *autosave_);
        editor_ = std::make_unique<qm::LayerEditor>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                                    *autosave_, head_);
        editor_->SetTourCompleted([this](std::string_view step) { tour_.emplace_back(step); });
        editor_->PlacedOnSurface.Add([this](qm::LayerView& v) { placedOnSurface_.push_back(&v); });
        routines_.Step();
        // Let the grips and buttons be released once, as after start-up.
        Frame();
    }

    // One frame of the frame step's editing part.
    void Frame(double dt = 1.0 / 50) {
        engine::Time::BeginFrame(dt);
        Write(left_, left);
        Write(right_, right);
        controllers_.Refresh();
        lasers_->Update(panels_, false, head_.LocalPosition());
        editor_->UpdateQuickControls();
        editor_->Update(canEdit_);
        autosave_->Update();
        routines_.Step();
    }
    // Frames of dt for this many seconds.
    void Run(double seconds, double dt = 1.0 / 50) {
        for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i)
            Frame(dt);
    }
    // A button pressed for one frame, then released for one.
    void Tap(bool Pad::*button, Pad& pad) {
        pad.*button = true;
        Frame();
        pad.*button = false;
        Frame();
    }
    std::string ToastText() const { return Unwrapped(card_->ToastText()); }

    engine::Node& head_ = scene_.Create("Tracked eyes", &root_);
    RecordingHaptics haptics_;
    std::unique_ptr<qm::UndoHistory> history_;
    std::unique_ptr<qm::LayerEditor> editor_;
    bool canEdit_ = true;
    Pad left, right;
    std::vector<std::string> tour_;
    std::vector<qm::LayerView*> placedOnSurface_;
    LogCapture log_;
};

} // namespace qmtest
