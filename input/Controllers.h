#pragma once
// Every read of the two hand controllers and the head device. Refresh (first thing in each
// frame) finds the devices in the input system's list again, so a controller that is switched
// off, loses tracking or comes back is picked up within a frame. Main thread only.
#include <array>

#include "engine/input/Devices.h"
#include "input/records/Bindings.h"
#include "input/records/InputTypes.h"

namespace qm {

class Project;

class Controllers {
public:
    // The tracking-state bits that must all be set for a device to count as tracked.
    static constexpr int PositionAndRotation = engine::input::TrackingPosition | engine::input::TrackingRotation;

    explicit Controllers(Project& project);
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    void Refresh();

    engine::input::ControllerDevice* Left() const { return slots_[0]; }
    engine::input::ControllerDevice* Right() const { return slots_[1]; }
    engine::input::ControllerDevice* operator[](Hand hand) const { return slots_[Index(hand)]; }
    bool LeftTracked() const { return tracked_[0]; }
    bool RightTracked() const { return tracked_[1]; }
    bool IsTracked(Hand hand) const { return tracked_[Index(hand)]; }

    engine::input::HeadDevice* Head() const { return head_; }
    bool HeadDeviceTracked() const { return headTracked_; }

    // The last head-mounted display in the input system's device list, or none.
    static engine::input::HeadDevice* FindHead();
    // Present, registered, its tracked flag on and both PositionAndRotation bits set.
    static bool IsTracked(const engine::input::InputDevice* device);

    // One haptic impulse (amplitude 0..1, seconds), only for a controller that exists and only
    // while haptics are on in the current settings.
    void Buzz(const engine::input::ControllerDevice* controller, float amplitude, float duration) const;

    qm::Bindings& Bindings() { return bindings_; }
    const qm::Bindings& Bindings() const { return bindings_; }

private:
    static int Index(Hand hand) { return hand == Hand::Right ? 1 : 0; }

    Project& project_;
    std::array<engine::input::ControllerDevice*, 2> slots_{};
    std::array<bool, 2> tracked_{};
    engine::input::HeadDevice* head_ = nullptr;
    bool headTracked_ = false;
    qm::Bindings bindings_;
};

} // namespace qm
