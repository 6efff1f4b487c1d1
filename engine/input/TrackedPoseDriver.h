#pragma once
// Moves its node to a tracked pose: position and rotation read from two value inputs (for the
// head, the headset's centre-eye position and rotation), applied as the node's local pose at
// the frame's update and again just before rendering. An input that has no value this frame
// (no device, or the device is not tracked) leaves that part of the pose as it is.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Node.h"

namespace engine::input {

class HeadDevice;

template <class T> struct PoseInput {
    std::string name;
    bool enabled = true;
    std::function<std::optional<T>()> read;
    std::optional<T> Read() const { return enabled && read ? read() : std::nullopt; }
};

class TrackedPoseDriver : public Behaviour {
public:
    enum class TrackingType { RotationAndPosition, RotationOnly, PositionOnly };
    enum class UpdateType { UpdateAndBeforeRender, Update, BeforeRender };

    using Behaviour::Behaviour;

    // Inputs "Head position" and "Head rotation" on the head device the input system lists last.
    void BindToHead();
    // The head device the driver reads: the last one in the input system's device list.
    static HeadDevice* FindHead();

    PoseInput<Vec3> positionInput;
    PoseInput<Quat> rotationInput;
    TrackingType trackingType = TrackingType::RotationAndPosition;
    UpdateType updateType = UpdateType::UpdateAndBeforeRender;

    void Apply();
    void Update() override;
    void OnBeforeRender() override;
};

} // namespace engine::input
