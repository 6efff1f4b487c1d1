#pragma once
// Small input helpers shared by the editing parts: a press-and-hold repeater for a pair of
// buttons, a thumbstick stepper for lists and fine steps, and the stick response curve.
#include <cmath>
#include <limits>

#include "engine/input/Controls.h"

namespace qm {

class ButtonRepeater {
public:
    static constexpr double FirstRepeat = 0.4;
    static constexpr double RepeatInterval = 0.09;

    // -1, 0 or +1: a step at the press, then (with repeat) after FirstRepeat and every
    // RepeatInterval while held; plus wins when both are held. 0 when either control is missing.
    int Step(const engine::input::ButtonControl* minus, const engine::input::ButtonControl* plus, bool repeat);
    // The same with the time given (seconds of unscaled application time).
    int Step(const engine::input::ButtonControl* minus, const engine::input::ButtonControl* plus, bool repeat,
             double now);

private:
    double next_ = 0;
};

class StickStepper {
public:
    static constexpr float PushThreshold = 0.5f;
    static constexpr float ReleaseThreshold = 0.3f;
    static constexpr float FullPush = 0.9f;
    static constexpr double FirstRepeat = 0.35;
    static constexpr double RepeatInterval = 0.1;
    static constexpr double FastRepeatInterval = 0.04;

    // -1, 0 or +1 from one stick axis.
    int Step(float value, double now);
    // No step until the stick has come back below ReleaseThreshold.
    void WaitForCentre() {
        held_ = true;
        next_ = std::numeric_limits<double>::infinity();
    }
    bool Held() const { return held_; }

private:
    double next_ = 0;
    bool held_ = false;
};

class Sticks {
public:
    static constexpr float DeadZone = 0.2f;
    static constexpr float NudgeMetresPerSecond = 0.05f;
    // Squared response that keeps the sign.
    static float Curve(float value) { return std::fabs(value) * value; }
};

} // namespace qm
