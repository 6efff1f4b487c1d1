#pragma once
// A headset the session gate calls ready, in this process: the real frame probe brought to a
// focused session with accepted alpha frames on the stand-in runtime, a floor tracking origin
// and a tracked head device. Tests take parts of it away to see the gate react.
#include "engine/input/Devices.h"
#include "engine/xr/XrInputSubsystem.h"
#include "tests/xr/ProbeRig.h"

namespace qmtest {

// A tracking origin that is floor unless the test refuses it.
class TestOrigin final : public engine::xr::XrInputSubsystem {
public:
    using Mode = engine::xr::TrackingOriginMode;
    TestOrigin() { Register(); }
    bool running = true;
    bool refuseFloor = false;
    Mode mode = Mode::Floor;
    int requests = 0;
    bool Running() const override { return running; }
    Mode GetTrackingOriginMode() const override { return mode; }
    std::vector<Mode> GetSupportedTrackingOriginModes() const override { return {Mode::Device, Mode::Floor}; }
    bool TrySetTrackingOriginMode(Mode wanted) override {
        ++requests;
        if (wanted == Mode::Floor && refuseFloor) return false;
        mode = wanted;
        return true;
    }
};

struct ReadyHeadset {
    ProbeRig rig;
    TestOrigin origin;
    engine::input::HeadDevice head{"Test head"};

    ReadyHeadset() {
        rig.Runtime().Reset();
        rig.Start();
        rig.Frames(1);
        engine::input::InputSystem::Add(head);
        Track(true);
    }
    ~ReadyHeadset() {
        engine::input::InputSystem::Remove(head);
        // The probe is process-wide and keeps the settings it was given: leave it settings
        // that outlive the rig.
        static engine::xr::XrSettings kept;
        rig.probe.Attach(kept);
    }
    ReadyHeadset(const ReadyHeadset&) = delete;
    ReadyHeadset& operator=(const ReadyHeadset&) = delete;

    void Track(bool tracked, engine::Vec3 position = {0, 1.2f, 0}, engine::Quat rotation = engine::Math::Identity()) {
        head.isTracked.Update(tracked);
        head.trackingState.Update(tracked ? engine::input::TrackingPosition | engine::input::TrackingRotation : 0);
        head.centreEyePosition.Update(position);
        head.centreEyeRotation.Update(rotation);
    }
};

} // namespace qmtest
