#pragma once
// Two tracked controllers, a head, a project of A4 layers and the real layer stack, laser
// router, status card, autosave and undo around the layer editor: each Frame() writes the
// controllers' controls as the platform does once per update, then runs the quick controls,
// the editor and the autosave in the frame step's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "input/editor/LayerEditor.h"
#include "project/UndoHistory.h"
#include "tests/hands/HandsRig.h"

namespace qmtest {

// What one controller does in a frame; buttons by place (right: A, Y, B, X).
struct Pad {
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 pointerOffset{0};
    Vec2 stick{0};
    bool trigger = false;
    bool grip = false;
    bool bottom = false, top = false, outside = false, inside = false, shoulder = false, stickClick = false;
    bool tracked = true;
};

// The card wraps a toast onto lines; the text is the same.
inline std::string Unwrapped(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

class EditorRig : public ::testing::Test {
protected:
    EditorRig() {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        engine::Device::Configure(config);
        qm::Storage::Reset();
        engine::BatterySource::SetPlatform(&battery_);
        std::string error;
        EXPECT_TRUE(qm::Theme::Load(error)) << error;
        engine::Time::Reset();
        head_.SetLocalPose({0, 1.5f, 0}, engine::Math::Identity());
    }
    ~EditorRig() override {
        for (auto* d : std::vector(engine::input::InputSystem::Devices()))
            engine::input::InputSystem::Remove(*d);
        engine::BatterySource::SetPlatform(nullptr);
        qm::Storage::Reset();
    }

    // count layers ("sample:0", "sample:1", ...), none placed, the given one active.
    void Make(int count, int active = 0) {
        // A second Make starts over: the parts go in the reverse of their making.
        editor_.reset();
        lasers_.reset();
        card_.reset();
        history_.reset();
        autosave_.reset();
        if (layers_) layers_->Dispose();
        layers_.reset();
        project_.layers.clear();
        for (int i = 0; i < count; ++i) {
            auto d = std::make_shared<qm::LayerData>();
            d->imageFile = "sample:" + std::to_string(i);
            project_.layers.push_back(d);
        }
        project_.active = active;
        layers_ = std::make_unique<qm::LayerStack>(project_, catalogue_, &routines_, root_);
        autosave_ = std::make_unique<qm::Autosave>(project_, [this] { return layers_->DescribeActive(); },
                                                   [this] { layers_->CapturePlacements(); });
        history_ = std::make_unique<qm::UndoHistory>(project_, *layers_, *autosave_);
        card_ = std::make_unique<qm::StatusCard>(root_);
        for (auto* c : {&left_, &right_}) {
            c->SetHapticOutput(&haptics_);
            engine::input::InputSystem::Add(*c);
        }
        left_.SetUsage(engine::input::Usage::LeftHand);
        right_.SetUsage(engine::input::Usage::RightHand);
        lasers_ = std::make_unique<qm::LaserRouter>(root_, controllers_, project_, *layers_, autosave_.get());
        editor_ = std::make_unique<qm::LayerEditor>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                                    *autosave_, head_);
        editor_->SetTourCompleted([this](std::string_view step) { tour_.emplace_back(step); });
        editor_->PlacedOnSurface.Add([this](qm::LayerView& v) { placedOnSurface_.push_back(&v); });
        routines_.Step();
        // Let the grips and buttons be released once, as after start-up.
        Frame();
    }

    qm::LayerView& View(int i) { return *layers_->Views()[std::size_t(i)]; }
    // Puts layer i at a pose, placed.
    qm::LayerView& Put(int i, Vec3 position, Quat rotation) {
        qm::LayerView& view = View(i);
        view.Transform->SetLocalPose(position, rotation);
        view.Aligned = true;
        layers_->Refresh(view);
        return view;
    }
    static Quat FlatFacingUp() { return engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}); }

    static void Write(engine::input::ControllerDevice& c, const Pad& s) {
        c.isTracked.Update(s.tracked);
        c.trackingState.Update(s.tracked ? 3 : 0);
        c.devicePosition.Update(s.position);
        c.deviceRotation.Update(s.rotation);
        c.pointerPosition.Update(s.position + s.rotation * s.pointerOffset);
        c.pointerRotation.Update(s.rotation);
        c.trigger.Update(s.trigger ? 1.0f : 0.0f);
        c.triggerPressed.Update(s.trigger);
        c.gripPressed.Update(s.grip);
        c.grip.Update(s.grip ? 1.0f : 0.0f);
        c.faceBottom.Update(s.bottom);
        c.faceTop.Update(s.top);
        c.faceOutside.Update(s.outside);
        c.faceInside.Update(s.inside);
        c.shoulder.Update(s.shoulder);
        c.thumbstickClicked.Update(s.stickClick);
        c.thumbstick.Update(s.stick);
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

    TempDir dir_{"qm-editor"};
    engine::FixedBattery battery_;
    engine::Scene scene_;
    engine::Node& root_ = scene_.Create("Quillmaren");
    engine::Node& head_ = scene_.Create("Tracked eyes", &root_);
    engine::RoutineRunner routines_;
    EmptyCatalogue catalogue_;
    qm::Project project_;
    engine::input::ControllerDevice left_{"left"}, right_{"right"};
    RecordingHaptics haptics_;
    qm::Controllers controllers_{project_};
    std::unique_ptr<qm::LayerStack> layers_;
    std::unique_ptr<qm::Autosave> autosave_;
    std::unique_ptr<qm::UndoHistory> history_;
    std::unique_ptr<qm::StatusCard> card_;
    std::unique_ptr<qm::LaserRouter> lasers_;
    std::unique_ptr<qm::LayerEditor> editor_;
    std::vector<qm::UiPanel*> panels_;
    bool canEdit_ = true;
    Pad left, right;
    std::vector<std::string> tour_;
    std::vector<qm::LayerView*> placedOnSurface_;
    LogCapture log_;
};

} // namespace qmtest
