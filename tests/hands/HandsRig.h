#pragma once
// Two tracked controllers, a project of A4 layers and the real layer stack, laser router,
// status card and autosave: each Frame() writes the controllers' controls as the platform does
// once per update, then runs the lasers and the hand grab in the frame step's order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/os/Battery.h"
#include "engine/os/Device.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "input/hands/HandGrab.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "ui/Theme.h"

namespace qmtest {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;

// A catalogue whose every load ends at once with no picture (the board shows its placeholder).
class EmptyCatalogue : public qm::LayerContent {
public:
    engine::Routine Load(std::string, LoadDone done, std::function<bool()>, int) override {
        done(nullptr, "", {});
        co_return;
    }
    std::string LabelOf(std::string_view id) const override { return "label of " + std::string(id); }
    void Rescan(bool) override {}
    int EntryCount() const override { return 0; }
    std::string EntryId(int) const override { return {}; }
    int IndexOf(std::string_view) const override { return -1; }
};

struct RecordingHaptics : engine::input::HapticOutput {
    std::vector<std::tuple<const engine::input::ControllerDevice*, float, float>> sent;
    void SendImpulse(const engine::input::ControllerDevice& device, float amplitude, float seconds) override {
        sent.emplace_back(&device, amplitude, seconds);
    }
    std::vector<float> Amplitudes(const engine::input::ControllerDevice& device) const {
        std::vector<float> out;
        for (auto& [d, a, s] : sent)
            if (d == &device) out.push_back(a);
        return out;
    }
};

// What one hand does in a frame.
struct HandState {
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    float trigger = 0;
    bool grip = false;
    bool place = false;
    Vec2 stick{0};
    bool tracked = true;
};

class HandsRig : public ::testing::Test {
protected:
    HandsRig() {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        engine::Device::Configure(config);
        qm::Storage::Reset();
        engine::BatterySource::SetPlatform(&battery_);
        std::string error;
        EXPECT_TRUE(qm::Theme::Load(error)) << error;
        engine::Time::Reset();
    }
    ~HandsRig() override {
        for (auto* d : std::vector(engine::input::InputSystem::Devices()))
            engine::input::InputSystem::Remove(*d);
        engine::BatterySource::SetPlatform(nullptr);
        qm::Storage::Reset();
    }

    // count A4 layers, none placed.
    void Make(int count) {
        project_.layers.clear();
        for (int i = 0; i < count; ++i) {
            auto d = std::make_shared<qm::LayerData>();
            d->imageFile = "sample:" + std::to_string(i);
            project_.layers.push_back(d);
        }
        project_.active = 0;
        layers_ = std::make_unique<qm::LayerStack>(project_, catalogue_, &routines_, root_);
        autosave_ = std::make_unique<qm::Autosave>(
            project_, [this] { return layers_->DescribeActive(); }, [this] { layers_->CapturePlacements(); });
        card_ = std::make_unique<qm::StatusCard>(root_);
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
            c->SetHapticOutput(&haptics_);
            engine::input::InputSystem::Add(*c);
        }
        left_.SetUsage(engine::input::Usage::LeftHand);
        right_.SetUsage(engine::input::Usage::RightHand);
        lasers_ = std::make_unique<qm::LaserRouter>(root_, controllers_, project_, *layers_, autosave_.get());
        lasers_->GizmoChanged.Add([this](const std::string& change) { gizmoChanges_.push_back(change); });
        grab_ = std::make_unique<qm::HandGrab>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                               *autosave_, nullptr);
        routines_.Step();
        for (auto& view : layers_->Views())
            layers_->Refresh(*view);
    }

    // Puts layer i at a pose, placed.
    qm::LayerView& Place(int i, Vec3 position, Quat rotation) {
        qm::LayerView& view = *layers_->Views()[std::size_t(i)];
        view.Transform->SetLocalPose(position, rotation);
        view.Aligned = true;
        layers_->Refresh(view);
        return view;
    }
    static Quat FlatFacingUp() { return engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}); }

    static void Write(engine::input::ControllerDevice& c, const HandState& s) {
        c.isTracked.Update(s.tracked);
        c.trackingState.Update(s.tracked ? 3 : 0);
        c.devicePosition.Update(s.position);
        c.deviceRotation.Update(s.rotation);
        c.pointerPosition.Update(s.position);
        c.pointerRotation.Update(s.rotation);
        c.trigger.Update(s.trigger);
        c.triggerPressed.Update(s.trigger > 0.5f);
        c.gripPressed.Update(s.grip);
        c.grip.Update(s.grip ? 1.0f : 0.0f);
        c.faceBottom.Update(s.place);
        c.thumbstick.Update(s.stick);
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

    TempDir dir_{"qm-hands"};
    engine::FixedBattery battery_;
    engine::Scene scene_;
    engine::Node& root_ = scene_.Create("Quillmaren");
    engine::RoutineRunner routines_;
    EmptyCatalogue catalogue_;
    qm::Project project_;
    engine::input::ControllerDevice left_{"left"}, right_{"right"};
    RecordingHaptics haptics_;
    qm::Controllers controllers_{project_};
    std::unique_ptr<qm::LayerStack> layers_;
    std::unique_ptr<qm::Autosave> autosave_;
    std::unique_ptr<qm::StatusCard> card_;
    std::unique_ptr<qm::LaserRouter> lasers_;
    std::unique_ptr<qm::HandGrab> grab_;
    std::vector<qm::UiPanel*> panels_;
    bool gizmoAllowed_ = false;
    Vec3 head_{0, 1.5f, -0.3f};
    HandState leftHand_, rightHand_;
    std::vector<std::string> gizmoChanges_;
    LogCapture log_;
};

} // namespace qmtest
