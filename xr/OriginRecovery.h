#pragma once
// Measures how the room's origin moved from the head's own path: where the room epoch changes
// between two samples, the head seems to jump by exactly the move. The result maps old room
// coordinates to new ones: p_new = turn * p_old + shift, r_new = turn * r_old. Stateless.
#include <span>

#include "engine/core/Math.h"
#include "xr/HeadTrail.h"

namespace qm {

class OriginRecovery {
public:
    // Samples either side of an epoch boundary that are searched for the jump.
    static constexpr int SearchFrames = 3;
    // A longer step between two samples means tracking was lost: nothing can be said.
    static constexpr double MaxGapSeconds = 0.3;
    // One centimetre of surprise weighs as much as one degree; below one of either, no jump.
    static constexpr float MinJumpMetres = 0.01f;
    static constexpr float MinJumpDegrees = 1.0f;
    // Steps shorter than this are not used to extrapolate.
    static constexpr double MinStepSeconds = 0.0001;

    // Chains the jumps at every epoch boundary of the samples (oldest first). Fails with fewer
    // than two samples, when a jump cannot be measured, or, without any boundary, when two
    // samples are more than MaxGapSeconds apart. Without a boundary and without a gap: no move.
    static bool TrySolve(std::span<const HeadSample> samples, engine::Vec3& shift, engine::Quat& turn);

    // The jump near `boundary`: the earliest sample, among those up to SearchFrames either
    // side, whose surprise (distance from where the head was heading, in centimetres, plus the
    // angle in degrees) reaches 1. No such sample: no move. Fails on a gap in the window.
    // `after` is the index of a jump measured already (0 for none): the search starts after
    // it and never extrapolates across it, so one jump is measured once; it becomes the index
    // of the jump found here.
    static bool TryJump(std::span<const HeadSample> samples, int boundary, engine::Vec3& shift, engine::Quat& turn,
                        int& after);
    static bool TryJump(std::span<const HeadSample> samples, int boundary, engine::Vec3& shift, engine::Quat& turn) {
        int after = 0;
        return TryJump(samples, boundary, shift, turn, after);
    }

    // Where the head would be at sample k had nothing jumped; extrapolates from k-2 and k-1
    // when both are at or after `floor`.
    static void Predict(std::span<const HeadSample> samples, int k, int floor, engine::Vec3& position,
                        engine::Quat& rotation);
    // Degrees between two rotations: 2 acos |dot|, 0 when they are within float noise.
    static float AngleDegrees(engine::Quat a, engine::Quat b);
};

} // namespace qm
