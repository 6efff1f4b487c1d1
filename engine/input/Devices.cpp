/*
 * Maintains the ordered list of registered devices. Each device's flag mirrors its membership,
 * which makes repeated calls harmless, and destruction removes the device so that no dangling
 * pointer stays listed.
 */
#include "engine/input/Devices.h"

#include <algorithm>

namespace engine::input {

InputDevice::~InputDevice() {
    InputSystem::Remove(*this);
}

std::vector<InputDevice*>& InputSystem::List() {
    static auto* list = new std::vector<InputDevice*>();
    return *list;
}

void InputSystem::Add(InputDevice& device) {
    if (device.added_) return;
    device.added_ = true;
    List().push_back(&device);
}

void InputSystem::Remove(InputDevice& device) {
    if (!device.added_) return;
    device.added_ = false;
    std::erase(List(), &device);
}

} // namespace engine::input
