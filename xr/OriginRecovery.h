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
    // The head's path either side of a candidate jump is fitted over up to this many samples.
    static constexpr int FitSamples = 24;
    // A jump counts once it stands this many times the noise of the fits clear of it.
    static constexpr float MinClearance = 8;
    // The least noise assumed of one sample (a noiseless path would make any step clear).
    static constexpr double MinNoiseMetres = 0.0002;
    static constexpr double MinNoiseDegrees = 0.02;

    // Chains the jumps at every epoch boundary of the samples (oldest first). Fails with fewer
    // than two samples, when a jump cannot be measured, or, without any boundary, when two
    // samples are more than MaxGapSeconds apart. Without a boundary and without a gap: no move.
    static bool TrySolve(std::span<const HeadSample> samples, engine::Vec3& shift, engine::Quat& turn);

    // The jump near `boundary`. Each sample up to SearchFrames either side is a candidate: the
    // head's path before it and from it on, each fitted over up to FitSamples samples that hold
    // no jump of their own, are compared at its time. A candidate whose surprise (the distance
    // between the two in centimetres plus the angle in degrees) reaches 1 is a jump when it
    // stands MinClearance times the fits' noise clear; the clearest is taken. No surprise: no
    // move. Fails on a gap in the window, and where a surprise is no clearer than the noise
    // (the move cannot be told from it). `after` is the index of a jump measured already (0
    // for none): candidates and the path before them start after it, so one jump is measured
    // once; it becomes the index of the jump found here.
    static bool TryJump(std::span<const HeadSample> samples, int boundary, engine::Vec3& shift, engine::Quat& turn,
                        int& after);
    static bool TryJump(std::span<const HeadSample> samples, int boundary, engine::Vec3& shift, engine::Quat& turn) {
        int after = 0;
        return TryJump(samples, boundary, shift, turn, after);
    }

    // Degrees between two rotations: 2 acos |dot|, 0 when they are within float noise.
    static float AngleDegrees(engine::Quat a, engine::Quat b);
};

} // namespace qm
