/*
 * Copies the head device's pose onto a node. Binding installs two readers that look the device up
 * on every read, so a headset added or removed later is picked up without binding again. The
 * update and before-render hooks both lead to the same apply step, filtered by the update type.
 */
#include "engine/input/TrackedPoseDriver.h"

#include "engine/input/Devices.h"

namespace engine::input {

HeadDevice* TrackedPoseDriver::FindHead() {
    const auto& devices = InputSystem::Devices();
    // Walks backwards so that the most recently added head device wins.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it)
        if (auto* head = dynamic_cast<HeadDevice*>(*it)) return head;
    return nullptr;
}

void TrackedPoseDriver::BindToHead() {
    positionInput.name = "Head position";
    positionInput.read = []() -> std::optional<Vec3> {
        HeadDevice* head = FindHead();
        // Needs both the tracked flag and the position bit; a state of 1 moves the node but leaves
        // its rotation alone.
        if (!head || !head->isTracked.IsPressed() || !(head->trackingState.ReadValue() & TrackingPosition))
            return std::nullopt;
        return head->centreEyePosition.ReadValue();
    };
    rotationInput.name = "Head rotation";
    rotationInput.read = []() -> std::optional<Quat> {
        HeadDevice* head = FindHead();
        if (!head || !head->isTracked.IsPressed() || !(head->trackingState.ReadValue() & TrackingRotation))
            return std::nullopt;
        return head->centreEyeRotation.ReadValue();
    };
    positionInput.enabled = rotationInput.enabled = true;
}

void TrackedPoseDriver::Apply() {
    if (trackingType != TrackingType::RotationOnly)
        if (auto p = positionInput.Read()) GetNode().SetLocalPosition(*p);
    if (trackingType != TrackingType::PositionOnly)
        if (auto r = rotationInput.Read()) GetNode().SetLocalRotation(*r);
}

void TrackedPoseDriver::Update() {
    // Excluding only the opposite mode lets the combined mode pass here and before rendering.
    if (updateType != UpdateType::BeforeRender) Apply();
}

void TrackedPoseDriver::OnBeforeRender() {
    if (updateType != UpdateType::Update) Apply();
}

} // namespace engine::input
