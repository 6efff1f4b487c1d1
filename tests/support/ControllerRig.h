#pragma once
// Two controllers, a project of A4 layers and the real layer stack, laser router, status card
// and autosave around them, for the rigs of the hands' and the layer editor's tests and
// benchmarks. The process is set up for them (folders, battery, theme, clock) while the rig
// lives; Write() sets every control of a controller as the platform does once per input update.
// Each rig adds its own parts (the grab, the editor, undo) and its own frame.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/os/Battery.h"
#include "engine/os/Device.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "ui/theme/Theme.h"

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

// What one controller does in a frame; buttons by place (right: A, Y, B, X). The aim pose is
// the grip pose moved by pointerOffset.
struct Pad {
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 pointerOffset{0};
    Vec2 stick{0};
    float trigger = 0;
    bool grip = false;
    bool bottom = false, top = false, outside = false, inside = false, shoulder = false, stickClick = false;
    bool menu = false;
    bool tracked = true;
};

class ControllerRig {
public:
    explicit ControllerRig(const std::string& tag) : dir_(tag) {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        engine::Device::Configure(config);
        qm::Storage::Reset();
        engine::BatterySource::SetPlatform(&battery_);
        themeLoaded_ = qm::Theme::Load(themeError_);
        engine::Time::Reset();
    }
    ~ControllerRig() {
        for (auto* d : std::vector(engine::input::InputSystem::Devices()))
            engine::input::InputSystem::Remove(*d);
        engine::BatterySource::SetPlatform(nullptr);
        qm::Storage::Reset();
    }
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    // count layers ("sample:0", "sample:1", ...), none placed, the given one active; the stack,
    // autosave, card and lasers on them, and both controllers listed (their impulses going to
    // haptics). A second call starts over: the rig's own parts go first.
    void MakeParts(int count, int active = 0, engine::input::HapticOutput* haptics = nullptr) {
        lasers_.reset();
        card_.reset();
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
        autosave_ = std::make_unique<qm::Autosave>(
            project_, [this] { return layers_->DescribeActive(); }, [this] { layers_->CapturePlacements(); });
        card_ = std::make_unique<qm::StatusCard>(root_);
        for (auto* c : {&left_, &right_}) {
            c->SetHapticOutput(haptics);
            engine::input::InputSystem::Add(*c);
        }
        left_.SetUsage(engine::input::Usage::LeftHand);
        right_.SetUsage(engine::input::Usage::RightHand);
        lasers_ = std::make_unique<qm::LaserRouter>(root_, controllers_, project_, *layers_, autosave_.get());
    }

    qm::LayerView& View(int i) { return *layers_->Views()[std::size_t(i)]; }
    // Puts layer i at a pose, placed.
    qm::LayerView& Place(int i, Vec3 position, Quat rotation) {
        qm::LayerView& view = View(i);
        view.Transform->SetLocalPose(position, rotation);
        view.Aligned = true;
        layers_->Refresh(view);
        return view;
    }
    static Quat FlatFacingUp() { return engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}); }
    // The benchmarks' table: the layers flat on a 4 x 3 grid, 0.75 m up, ahead of the user.
    void PlaceOnGrid() {
        for (int i = 0; i < int(layers_->Views().size()); ++i)
            Place(i, {-0.36f + 0.24f * float(i % 4), 0.75f, 0.3f + 0.32f * float(i / 4)}, FlatFacingUp());
    }

    static void Write(engine::input::ControllerDevice& c, const Pad& s) {
        c.isTracked.Update(s.tracked);
        c.trackingState.Update(s.tracked ? 3 : 0);
        c.devicePosition.Update(s.position);
        c.deviceRotation.Update(s.rotation);
        c.pointerPosition.Update(s.position + s.rotation * s.pointerOffset);
        c.pointerRotation.Update(s.rotation);
        c.trigger.Update(s.trigger);
        c.triggerPressed.Update(s.trigger > 0.5f);
        c.gripPressed.Update(s.grip);
        c.grip.Update(s.grip ? 1.0f : 0.0f);
        c.faceBottom.Update(s.bottom);
        c.faceTop.Update(s.top);
        c.faceOutside.Update(s.outside);
        c.faceInside.Update(s.inside);
        c.shoulder.Update(s.shoulder);
        c.thumbstickClicked.Update(s.stickClick);
        c.thumbstick.Update(s.stick);
        c.menu.Update(s.menu);
    }

    TempDir dir_;
    engine::FixedBattery battery_;
    bool themeLoaded_ = false;
    std::string themeError_;
    engine::Scene scene_;
    engine::Node& root_ = scene_.Create("Quillmaren");
    engine::RoutineRunner routines_;
    EmptyCatalogue catalogue_;
    qm::Project project_;
    engine::input::ControllerDevice left_{"left"}, right_{"right"};
    qm::Controllers controllers_{project_};
    std::unique_ptr<qm::LayerStack> layers_;
    std::unique_ptr<qm::Autosave> autosave_;
    std::unique_ptr<qm::StatusCard> card_;
    std::unique_ptr<qm::LaserRouter> lasers_;
    std::vector<qm::UiPanel*> panels_;
};

} // namespace qmtest
