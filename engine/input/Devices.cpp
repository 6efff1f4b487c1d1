#include "engine/input/Devices.h"

#include <algorithm>

namespace engine::input {

InputDevice::~InputDevice() {
    InputSystem::Remove(*this);
}

void InputSystem::Add(InputDevice& device) {
    if (device.added_) return;
    device.added_ = true;
    devices_.push_back(&device);
}

void InputSystem::Remove(InputDevice& device) {
    if (!device.added_) return;
    device.added_ = false;
    std::erase(devices_, &device);
}

} // namespace engine::input
