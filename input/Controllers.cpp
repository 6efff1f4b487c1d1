/*
 * Takes a snapshot of the headset and both hand controllers from the input system's device list.
 * Refresh stores the device pointers and then their tracking results, and the accessors answer
 * from those until the next Refresh.
 */
#include "input/Controllers.h"

#include "project/Project.h"

namespace qm {

using engine::input::ControllerDevice;
using engine::input::HeadDevice;
using engine::input::InputDevice;
using engine::input::InputSystem;
using engine::input::Usage;

// bindings_ receives this object before its construction is complete, which works because the
// Bindings constructor only stores the reference.
Controllers::Controllers(Project& project) : project_(project), bindings_(*this, project) {}

HeadDevice* Controllers::FindHead() {
    const auto& devices = InputSystem::Devices();
    for (auto it = devices.rbegin(); it != devices.rend(); ++it)
        if (auto* head = dynamic_cast<HeadDevice*>(*it)) return head;
    return nullptr;
}

bool Controllers::IsTracked(const InputDevice* device) {
    // Comparing with the whole mask matters: a plain non-zero test would accept a device that has
    // only its position or only its rotation.
    return device && device->Added() && device->isTracked.IsPressed() &&
           (device->trackingState.ReadValue() & PositionAndRotation) == PositionAndRotation;
}

void Controllers::Refresh() {
    head_ = FindHead();
    // Clearing first leaves null for a controller that has gone. If two devices claim one hand,
    // the later in the list wins.
    slots_ = {};
    for (InputDevice* device : InputSystem::Devices()) {
        auto* controller = dynamic_cast<ControllerDevice*>(device);
        if (!controller) continue;
        if (controller->HasUsage(Usage::RightHand))
            slots_[1] = controller;
        else if (controller->HasUsage(Usage::LeftHand))
            slots_[0] = controller;
    }
    headTracked_ = IsTracked(head_);
    for (int i = 0; i < 2; ++i)
        tracked_[i] = IsTracked(slots_[i]);
}

void Controllers::Buzz(const ControllerDevice* controller, float amplitude, float duration) const {
    if (!controller || !project_.settings.haptics) return;
    controller->SendImpulse(amplitude, duration);
}

} // namespace qm
