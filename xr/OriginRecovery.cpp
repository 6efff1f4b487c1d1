#include "xr/OriginRecovery.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

using Vec3d = glm::dvec3;

// The rotation vector (axis times angle in radians) of a unit quaternion, the short way round.
Vec3d Log(Quat q) {
    double w = q.w, x = q.x, y = q.y, z = q.z;
    if (w < 0) w = -w, x = -x, y = -y, z = -z;
    const double s = std::sqrt(x * x + y * y + z * z);
    const double k = s < 1e-12 ? 2.0 : 2.0 * std::atan2(s, w) / s;
    return {x * k, y * k, z * k};
}

Quat Exp(Vec3d v) {
    const double angle = glm::length(v);
    const double k = angle < 1e-12 ? 0.5 : std::sin(angle * 0.5) / angle;
    return Math::Normalized(Math::Q(float(v.x * k), float(v.y * k), float(v.z * k), float(std::cos(angle * 0.5))));
}

// A straight-line fit over time of a run of samples: the head's position, and its rotation as
// rotation vectors from `reference`. One sample is a constant. Kept as running sums, so that a
// window grows one sample at a time.
class Fit {
public:
    Fit(const HeadSample& first) : reference_(first.Rotation), t0_(first.Time) { Add(first); }

    void Add(const HeadSample& s) {
        const double t = s.Time - t0_;
        const Vec3d p(s.Position), v = Log(s.Rotation * Math::Inverse(reference_));
        ++n_;
        st_ += t;
        stt_ += t * t;
        sp_ += p;
        spt_ += p * t;
        sv_ += v;
        svt_ += v * t;
    }
    int Count() const { return n_; }
    Vec3 PositionAt(double time) const { return Vec3(At(sp_, spt_, time)); }
    Quat RotationAt(double time) const { return Math::Normalized(Exp(At(sv_, svt_, time)) * reference_); }
    // The share of one sample's noise that reaches the fit's value at `time`.
    double Weight(double time) const {
        const double spread = Spread(), d = time - t0_ - st_ / n_;
        return 1.0 / n_ + (spread > 0 ? d * d / spread : 0.0);
    }
    // Squared distances (metres²) and angles (degrees²) of the samples from the fit.
    void Residuals(std::span<const HeadSample> samples, double& metres, double& degrees) const {
        for (const HeadSample& s : samples) {
            const Vec3d d = Vec3d(s.Position) - Vec3d(PositionAt(s.Time));
            metres += glm::dot(d, d);
            const double a = OriginRecovery::AngleDegrees(s.Rotation, RotationAt(s.Time));
            degrees += a * a;
        }
    }

private:
    double Spread() const { return n_ >= 2 ? stt_ - st_ * st_ / n_ : 0.0; }
    Vec3d At(const Vec3d& sum, const Vec3d& sumTime, double time) const {
        const Vec3d mean = sum / double(n_);
        const double spread = Spread();
        if (spread <= 1e-12) return mean;
        const Vec3d rate = (sumTime - sum * (st_ / n_)) / spread;
        return mean + rate * (time - t0_ - st_ / n_);
    }

    Quat reference_;
    double t0_;
    int n_ = 0;
    double st_ = 0, stt_ = 0;
    Vec3d sp_{0}, spt_{0}, sv_{0}, svt_{0};
};

// One centimetre of surprise weighs as much as one degree.
float Surprise(Vec3 p, Quat r, Vec3 expectedPosition, Quat expectedRotation) {
    return glm::distance(p, expectedPosition) / OriginRecovery::MinJumpMetres +
           OriginRecovery::AngleDegrees(r, expectedRotation) / OriginRecovery::MinJumpDegrees;
}

// A window of samples grown from `start` one sample at a time in `step`'s direction (+1 or -1),
// up to FitSamples long and never past `limit` (included going back, excluded going on); it
// stops before a gap or a sample the window so far does not expect, so it never holds a jump.
// [from, to) is the window.
Fit Grow(std::span<const HeadSample> s, int start, int step, int limit, int& from, int& to) {
    Fit fit(s[std::size_t(start)]);
    from = start;
    to = start + 1;
    while (fit.Count() < OriginRecovery::FitSamples) {
        const int next = step > 0 ? to : from - 1;
        if (step > 0 ? next >= limit : next < limit) break;
        const HeadSample& sample = s[std::size_t(next)];
        const HeadSample& edge = s[std::size_t(step > 0 ? to - 1 : from)];
        if (std::abs(sample.Time - edge.Time) > OriginRecovery::MaxGapSeconds) break;
        // A few samples give a poor direction: until there are four, the window's mean is the
        // guess.
        const double at = fit.Count() >= 4 ? sample.Time : edge.Time;
        if (Surprise(sample.Position, sample.Rotation, fit.PositionAt(at), fit.RotationAt(at)) >= 1) break;
        fit.Add(sample);
        if (step > 0)
            ++to;
        else
            --from;
    }
    return fit;
}

} // namespace

float OriginRecovery::AngleDegrees(Quat a, Quat b) {
    // q and -q are the same rotation, hence fabs; the cap keeps rounding from pushing acos out of
    // its domain.
    float dot = std::min(std::fabs(glm::dot(a, b)), 1.0f);
    if (dot > 0.999999f) return 0;
    return 2.0f * std::acos(dot) * 57.29577951308232f;
}

bool OriginRecovery::TryJump(std::span<const HeadSample> samples, int boundary, Vec3& shift, Quat& turn, int& after) {
    shift = Vec3(0);
    turn = Math::Identity();
    const int n = int(samples.size());
    const int first = std::max({boundary - SearchFrames, 1, after + 1});
    const int last = std::min(boundary + SearchFrames, n - 1);
    for (int k = std::max(boundary - SearchFrames, 1); k <= last; ++k)
        if (samples[std::size_t(k)].Time - samples[std::size_t(k - 1)].Time > MaxGapSeconds) return false;

    // For each candidate k the head's path before it (back to the last jump measured) and from
    // it on are fitted, each over samples that hold no jump, and compared at k's time. The fits
    // average tracking noise away, and their residuals tell how large it is: a jump counts only
    // where it stands well clear of that noise, and the clearest one is taken.
    bool unclear = false;
    float clearest = 0;
    for (int k = first; k <= last; ++k) {
        int beforeFrom = 0, beforeTo = 0, sinceFrom = 0, sinceTo = 0;
        const Fit before = Grow(samples, k - 1, -1, after, beforeFrom, beforeTo);
        const Fit since = Grow(samples, k, +1, n, sinceFrom, sinceTo);
        const double t = samples[std::size_t(k)].Time;
        const Vec3 expected = before.PositionAt(t), seen = since.PositionAt(t);
        const Quat expectedRotation = before.RotationAt(t), seenRotation = since.RotationAt(t);
        if (Surprise(seen, seenRotation, expected, expectedRotation) < 1) continue;
        // The noise of one sample on each axis, from both fits' residuals (two values per axis
        // are taken by each line); a floor keeps a noiseless path finite.
        const int freedom = std::max(before.Count() - 2, 0) + std::max(since.Count() - 2, 0);
        double metres = 0, degrees = 0;
        before.Residuals(samples.subspan(std::size_t(beforeFrom), std::size_t(beforeTo - beforeFrom)), metres, degrees);
        since.Residuals(samples.subspan(std::size_t(sinceFrom), std::size_t(sinceTo - sinceFrom)), metres, degrees);
        const double noiseMetres = freedom > 0 ? std::max(MinNoiseMetres, std::sqrt(metres / freedom))
                                               : std::numeric_limits<double>::infinity();
        const double noiseDegrees = freedom > 0 ? std::max(MinNoiseDegrees, std::sqrt(degrees / freedom))
                                                : std::numeric_limits<double>::infinity();
        const double spread = std::sqrt(before.Weight(t) + since.Weight(t));
        const float clearance = float(std::max(glm::distance(seen, expected) / (noiseMetres * spread),
                                               AngleDegrees(seenRotation, expectedRotation) / (noiseDegrees * spread)));
        if (clearance < MinClearance) {
            unclear = true;
            continue;
        }
        if (clearance > clearest) {
            clearest = clearance;
            turn = Math::Normalized(seenRotation * Math::Inverse(expectedRotation));
            shift = seen - turn * expected;
            after = k;
        }
    }
    // Something like a jump that is no larger than the noise: the move cannot be told.
    return clearest > 0 || !unclear;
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
