#pragma once
// The input devices: the head-mounted display (centre-eye pose) and the hand controllers, each
// with its tracked flag and tracking-state bits, and the list of devices the platform has
// registered. Positions and rotations are in the tracking space, scene axes (left-handed, x
// right, y up, z forward). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/Controls.h"

namespace engine::input {

// Bits of a device's tracking-state control.
enum TrackingState : int { TrackingNone = 0, TrackingPosition = 1, TrackingRotation = 2 };

// Usage tags the platform puts on a device.
enum class Usage : std::uint32_t { None = 0, LeftHand = 1, RightHand = 2 };

class InputDevice {
public:
    explicit InputDevice(std::string name) : name_(std::move(name)) {}
    virtual ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    const std::string& Name() const { return name_; }
    // In the input system's device list.
    bool Added() const { return added_; }

    Usage Usages() const { return usage_; }
    bool HasUsage(Usage usage) const { return usage_ == usage; }
    void SetUsage(Usage usage) { usage_ = usage; }

    // Reads pressed while the platform tracks the device at all.
    ButtonControl isTracked;
    // TrackingState bits: which of position and rotation are valid.
    IntegerControl trackingState;

private:
    friend class InputSystem;
    std::string name_;
    Usage usage_ = Usage::None;
    bool added_ = false;
};

class HeadDevice : public InputDevice {
public:
    using InputDevice::InputDevice;
    Vector3Control centreEyePosition;
    QuaternionControl centreEyeRotation;
};

// Where a controller's haptic impulses go (the platform's output).
class HapticOutput {
public:
    virtual ~HapticOutput() = default;
    virtual void SendImpulse(const class ControllerDevice& device, float amplitude, float durationSeconds) = 0;
};

// A hand controller with exactly the controls the application reads, by role.
class ControllerDevice : public InputDevice {
public:
    using InputDevice::InputDevice;

    // Grip pose and aim pose.
    Vector3Control devicePosition;
    QuaternionControl deviceRotation;
    Vector3Control pointerPosition;
    QuaternionControl pointerRotation;

    StickControl thumbstick;
    ButtonControl thumbstickClicked;
    AxisControl trigger;
    ButtonControl triggerPressed;
    AxisControl grip;
    ButtonControl gripPressed;
    // Face buttons by place (right: A, Y, B, X; left: the D-pad's down, up, left, right).
    ButtonControl faceBottom;
    ButtonControl faceTop;
    ButtonControl faceOutside;
    ButtonControl faceInside;
    ButtonControl shoulder;
    // The menu button on the right controller, the view button on the left.
    ButtonControl menu;

    // One impulse (amplitude 0..1, seconds); nothing without an output.
    void SendImpulse(float amplitude, float durationSeconds) const {
        if (haptics_) haptics_->SendImpulse(*this, amplitude, durationSeconds);
    }
    void SetHapticOutput(HapticOutput* output) { haptics_ = output; }

private:
    HapticOutput* haptics_ = nullptr;
};

// The devices the platform has registered, in the order they were added.
class InputSystem {
public:
    static const std::vector<InputDevice*>& Devices() { return List(); }
    // Adding a device already listed, or removing one not listed, does nothing.
    static void Add(InputDevice& device);
    static void Remove(InputDevice& device);

private:
    // Never destroyed, so that devices owned by other statics may leave it at exit.
    static std::vector<InputDevice*>& List();
};

} // namespace engine::input
