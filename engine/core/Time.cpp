/*
 * Keeps a frame clock that sums the deltas it is given, beside a real-time clock that is steady
 * and so ignores system clock changes.
 */
#include "engine/core/Time.h"

#include <chrono>

namespace engine {

namespace {
const auto processStart = std::chrono::steady_clock::now();
}

double Time::RealtimeSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

void Time::BeginFrame(double deltaSeconds) {
    // The negated test also catches NaN, which would otherwise stay in the running total.
    if (!(deltaSeconds >= 0)) deltaSeconds = 0;
    unscaledDelta_ = static_cast<float>(deltaSeconds);
    unscaledTime_ += deltaSeconds;
    ++frameCount_;
}

void Time::Reset() {
    unscaledTime_ = 0;
    unscaledDelta_ = 0;
    frameCount_ = 0;
}

} // namespace engine
