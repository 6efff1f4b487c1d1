#pragma once
// The controls a device offers. The platform writes each control once per input update (every
// frame); a button remembers whether it went down or up in that update, so "this frame" means
// "since the previous update".
#include "engine/core/Math.h"

namespace engine::input {

class ButtonControl {
public:
    bool IsPressed() const { return pressed_; }
    bool WasPressedThisFrame() const { return wentDown_; }
    bool WasReleasedThisFrame() const { return wentUp_; }
    // The platform's write for this update.
    void Update(bool pressed) {
        wentDown_ = pressed && !pressed_;
        wentUp_ = !pressed && pressed_;
        pressed_ = pressed;
    }

private:
    bool pressed_ = false;
    bool wentDown_ = false;
    bool wentUp_ = false;
};

template <class T> class ValueControl {
public:
    const T& ReadValue() const { return value_; }
    void Update(const T& value) { value_ = value; }

private:
    T value_{};
};

using AxisControl = ValueControl<float>;
using StickControl = ValueControl<Vec2>;
using Vector3Control = ValueControl<Vec3>;
using QuaternionControl = ValueControl<Quat>;
using IntegerControl = ValueControl<int>;

} // namespace engine::input
