/*
 * Turns held buttons or a pushed stick into single steps, with next_ holding the earliest time of
 * the next repeat.
 */
#include "input/Steppers.h"

#include "engine/core/Time.h"

namespace qm {

int ButtonRepeater::Step(const engine::input::ButtonControl* minus, const engine::input::ButtonControl* plus,
                         bool repeat) {
    return Step(minus, plus, repeat, engine::Time::UnscaledTime());
}

int ButtonRepeater::Step(const engine::input::ButtonControl* minus, const engine::input::ButtonControl* plus,
                         bool repeat, double now) {
    if (!minus || !plus) return 0;
    if (plus->WasPressedThisFrame() || minus->WasPressedThisFrame()) {
        next_ = now + FirstRepeat;
        return plus->WasPressedThisFrame() ? 1 : -1;
    }
    int direction = plus->IsPressed() ? 1 : (minus->IsPressed() ? -1 : 0);
    if (direction == 0) return 0;
    if (!repeat || now < next_) return 0;
    // Counting from now means a slow frame gives one step, with no burst to catch up.
    next_ = now + RepeatInterval;
    return direction;
}

int StickStepper::Step(float value, double now) {
    const float a = std::fabs(value);
    const int sign = value > 0 ? 1 : -1;
    if (held_) {
        // Release lies below the push threshold, so a stick wavering around 0.5 doesn't start
        // again and again: 0.4 starts nothing but keeps a started push going.
        if (a < ReleaseThreshold) {
            held_ = false;
            return 0;
        }
        if (now < next_) return 0;
        next_ = now + (a > FullPush ? FastRepeatInterval : RepeatInterval);
        return sign;
    }
    if (a < PushThreshold) return 0;
    held_ = true;
    next_ = now + FirstRepeat;
    return sign;
}

} // namespace qm
