#pragma once
// The application's clock. Unscaled time advances once per frame by the frame loop; real
// time is the wall-clock seconds since the process started. Main thread only, except
// RealtimeSinceStartup, which any thread may read.
#include <cstdint>

namespace engine {

class Time {
public:
    static double UnscaledTime() { return unscaledTime_; }
    static float UnscaledDeltaTime() { return unscaledDelta_; }
    static std::uint64_t FrameCount() { return frameCount_; }
    static double RealtimeSinceStartup();
    // The CPU time the calling thread has used, in seconds (for measuring a step's own cost,
    // whatever else the machine runs).
    static double ThreadCpuSeconds();

    // Called by the frame loop at the start of each frame.
    static void BeginFrame(double deltaSeconds);
    // Tests: put the clock back to time zero, frame zero.
    static void Reset();

private:
    static inline double unscaledTime_ = 0;
    static inline float unscaledDelta_ = 0;
    static inline std::uint64_t frameCount_ = 0;
};

} // namespace engine
