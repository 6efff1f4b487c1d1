/*
 * Keeps frame time, which moves only in BeginFrame and Reset, apart from real time, which is read
 * from a steady clock that changes to the system date do not move.
 */
#include "engine/core/Time.h"

#include <chrono>
#include <ctime>

namespace engine {

namespace {
const auto processStart = std::chrono::steady_clock::now();
}

double Time::RealtimeSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

double Time::ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void Time::BeginFrame(double deltaSeconds) {
    // Negative or NaN becomes 0; the frame still counts.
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
