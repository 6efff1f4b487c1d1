/*
 * Writes and reads the ring by offsets from its oldest sample, so a full ring drops that sample
 * without moving the others.
 */
#include "xr/HeadTrail.h"

namespace qm {

void HeadTrail::Add(const HeadSample& sample) {
    // In a full ring this slot is start_ itself: with start_ 5, (5 + 4320) % 4320 = 5.
    ring_[std::size_t((start_ + count_) % Capacity)] = sample;
    if (count_ < Capacity)
        ++count_;
    else
        start_ = (start_ + 1) % Capacity;
}

double HeadTrail::OldestTime() const {
    return count_ == 0 ? std::numeric_limits<double>::infinity() : ring_[std::size_t(start_)].Time;
}

void HeadTrail::Since(double time, std::vector<HeadSample>& out) const {
    out.clear();
    for (int i = 0; i < count_; ++i) {
        const HeadSample& s = ring_[std::size_t((start_ + i) % Capacity)];
        if (s.Time >= time) out.push_back(s);
    }
}

} // namespace qm
