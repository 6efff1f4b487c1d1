/*
 * Keeps the latest measurements in process-wide atomics, so a reader takes no lock and gets false,
 * with its output argument untouched, until a value is published.
 */
#include "engine/xr/XrDisplayStats.h"

#include <atomic>

namespace engine::xr {

namespace {
std::atomic<float> gpuSeconds{-1.f};
std::atomic<bool> droppedKnown{false};
std::atomic<std::uint64_t> dropped{0};
} // namespace

bool XrDisplayStats::TryGetGpuTimeSeconds(float& seconds) {
    float s = gpuSeconds.load(std::memory_order_acquire);
    if (s < 0) return false;
    seconds = s;
    return true;
}

bool XrDisplayStats::TryGetDroppedFrameCount(std::uint64_t& count) {
    if (!droppedKnown.load(std::memory_order_acquire)) return false;
    count = dropped.load(std::memory_order_acquire);
    return true;
}

void XrDisplayStats::PublishGpuTime(float seconds) {
    gpuSeconds.store(seconds, std::memory_order_release);
}

void XrDisplayStats::PublishDroppedFrames(std::uint64_t count) {
    // The count must be stored before the flag: a reader that sees droppedKnown true then also
    // sees this count, not the initial 0.
    dropped.store(count, std::memory_order_release);
    droppedKnown.store(true, std::memory_order_release);
}

void XrDisplayStats::Reset() {
    gpuSeconds.store(-1.f);
    droppedKnown.store(false);
    dropped.store(0);
}

} // namespace engine::xr
