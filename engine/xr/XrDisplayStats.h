#pragma once
// The display's statistics as the OpenXR host last measured them: the GPU time of the
// application's drawing for one frame and the frames the compositor dropped (predicted display
// times that skipped a period). Read by any part, written by the host once a frame; nothing
// is known before the first measurement.
#include <cstdint>

namespace engine::xr {

class XrDisplayStats {
public:
    static bool TryGetGpuTimeSeconds(float& seconds);
    static bool TryGetDroppedFrameCount(std::uint64_t& count);

    // The host's side. A negative GPU time is "not measured".
    static void PublishGpuTime(float seconds);
    static void PublishDroppedFrames(std::uint64_t count);
    static void Reset();
};

} // namespace engine::xr
