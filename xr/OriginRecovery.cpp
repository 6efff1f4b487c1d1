/*
 * Estimates an origin move by comparing each head pose with the one its previous motion predicts.
 * TrySolve finds the epoch boundaries and folds the jump TryJump measures at each into one map,
 * while `after` carries the last jump's index forward so that neighbouring search windows don't
 * count it twice.
 */
#include "xr/OriginRecovery.h"

#include <algorithm>
#include <cmath>

namespace qm {

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

float OriginRecovery::AngleDegrees(Quat a, Quat b) {
    // q and -q are the same rotation, hence fabs; the cap keeps rounding from pushing acos out of
    // its domain.
    float dot = std::min(std::fabs(glm::dot(a, b)), 1.0f);
    if (dot > 0.999999f) return 0;
    return 2.0f * std::acos(dot) * 57.29577951308232f;
}

void OriginRecovery::Predict(std::span<const HeadSample> samples, int k, int floor, Vec3& position, Quat& rotation) {
    const HeadSample& previous = samples[std::size_t(k - 1)];
    position = previous.Position;
    rotation = previous.Rotation;
    // Without two usable samples the previous pose itself is the prediction; a velocity taken
    // across a jump would contain the jump.
    if (k < 2 || k - 2 < floor) return;
    const HeadSample& before = samples[std::size_t(k - 2)];
    const double step = previous.Time - before.Time;
    if (step <= MinStepSeconds) return;
    // Scales the last motion to uneven spacing: steps of 10 ms, then 20 ms, give h = 2.
    const float h = float((samples[std::size_t(k)].Time - previous.Time) / step);
    position = previous.Position + (previous.Position - before.Position) * h;
    Quat delta = previous.Rotation * Math::Inverse(before.Rotation);
    rotation = Math::Normalized(Math::SlerpUnclamped(Math::Identity(), delta, h) * previous.Rotation);
}

bool OriginRecovery::TryJump(std::span<const HeadSample> samples, int boundary, Vec3& shift, Quat& turn, int& after) {
    shift = Vec3(0);
    turn = Math::Identity();
    const int n = int(samples.size());
    const int first = std::max({boundary - SearchFrames, 1, after + 1});
    const int last = std::min(boundary + SearchFrames, n - 1);
    // Checks the whole window, even samples that `after` excludes from the search.
    for (int k = std::max(boundary - SearchFrames, 1); k <= last; ++k)
        if (samples[std::size_t(k)].Time - samples[std::size_t(k - 1)].Time > MaxGapSeconds) return false;
    for (int k = first; k <= last; ++k) {
        Vec3 position;
        Quat rotation;
        Predict(samples, k, after, position, rotation);
        const HeadSample& current = samples[std::size_t(k)];
        // The two parts add up: 0.6 cm and 0.5 degrees score 1.1, a jump, though neither reaches 1
        // alone.
        float score = glm::distance(current.Position, position) / MinJumpMetres +
                      AngleDegrees(current.Rotation, rotation) / MinJumpDegrees;
        if (score < 1) continue;
        turn = Math::Normalized(current.Rotation * Math::Inverse(rotation));
        // Solved so that turn * position + shift gives the current position.
        shift = current.Position - turn * position;
        after = k;
        return true;
    }
    return true;
}

bool OriginRecovery::TrySolve(std::span<const HeadSample> samples, Vec3& shift, Quat& turn) {
    shift = Vec3(0);
    turn = Math::Identity();
    if (samples.size() < 2) return false;
    bool boundary = false;
    int after = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].Epoch == samples[i - 1].Epoch) continue;
        boundary = true;
        Vec3 jumpShift;
        Quat jumpTurn;
        if (!TryJump(samples, int(i), jumpShift, jumpTurn, after)) return false;
        // The later jump applies to the earlier result: jumpTurn * (turn * p + shift) + jumpShift.
        // Shift needs only jumpTurn here, not the combined turn.
        shift = jumpTurn * shift + jumpShift;
        turn = Math::Normalized(jumpTurn * turn);
    }
    if (boundary) return true;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i].Time - samples[i - 1].Time > MaxGapSeconds) return false;
    return true;
}

} // namespace qm
