#pragma once
// The GPU time of the frame's drawing through GL_EXT_disjoint_timer_query, without waiting:
// each frame starts a query and reads the oldest one the GPU has finished. Without the
// extension nothing is measured.
#include <array>
#include <cstdint>

namespace host {

class GpuTimer {
public:
    GpuTimer(); // with the GL context current
    ~GpuTimer();
    bool Available() const { return available_; }
    void Begin();
    void End();
    // The newest finished measurement, in seconds; false when none is ready (or the GPU's
    // clock was disjoint meanwhile).
    bool TryRead(float& seconds);

private:
    static constexpr int Slots = 4;
    bool available_ = false;
    std::array<unsigned, Slots> queries_{};
    std::array<bool, Slots> pending_{};
    int next_ = 0;
    bool running_ = false;
};

} // namespace host
