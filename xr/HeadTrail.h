#pragma once
// The head's recent poses, one sample per tracked frame, so that a move of the room's origin can
// be measured afterwards from the head's own path (OriginRecovery). A fixed ring: the newest
// Capacity samples, nothing allocated after construction. Main thread.
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/Math.h"

namespace qm {

struct HeadSample {
    // Unscaled application seconds (double: a float loses the frame spacing after a few hours).
    double Time = 0;
    engine::Vec3 Position{0, 0, 0};
    engine::Quat Rotation = engine::Math::Identity();
    // The session gate's room epoch when the sample was taken.
    std::int64_t Epoch = 0;
};

class HeadTrail {
public:
    // 48 s at 90 Hz.
    static constexpr int Capacity = 4320;

    HeadTrail() : ring_(Capacity) {}

    // When full, the oldest sample is overwritten.
    void Add(const HeadSample& sample);
    int Count() const { return count_; }
    // Time of the oldest sample; +infinity when empty.
    double OldestTime() const;
    // The samples whose time is at least `time`, oldest first, into `out` (cleared first; its
    // storage is reused, so a caller that keeps one list allocates nothing after the first).
    void Since(double time, std::vector<HeadSample>& out) const;
    void Clear() { start_ = count_ = 0; }

private:
    std::vector<HeadSample> ring_;
    int start_ = 0;
    int count_ = 0;
};

} // namespace qm
