// The head trail and the room move measured from it: jumps at epoch boundaries over smooth,
// turning head motion, gaps, and windows that overlap.
#include <gtest/gtest.h>

#include <vector>

#include "xr/HeadTrail.h"
#include "xr/OriginRecovery.h"

namespace qm {
namespace {

using engine::Quat;
using engine::Vec3;
namespace M = engine::Math;

// A head walking and turning smoothly at 90 Hz; from sample `jumpAt` on it is seen through a
// room that moved by (shift, turn). Epochs step up at each index of `boundaries`.
std::vector<HeadSample> Walk(int n, int jumpAt, Vec3 shift, Quat turn, std::vector<int> boundaries, double t0 = 10) {
    std::vector<HeadSample> samples;
    for (int i = 0; i < n; ++i) {
        double t = t0 + i / 90.0;
        Vec3 p(0.1f * float(t - t0), 1.2f + 0.02f * float(t - t0), 0.05f * float(t - t0));
        Quat r = M::AngleAxis(8.0f * float(t - t0), M::Up) * M::AngleAxis(-30, M::Right);
        if (i >= jumpAt) {
            p = turn * p + shift;
            r = turn * r;
        }
        std::int64_t epoch = 0;
        for (int b : boundaries)
            if (i >= b) ++epoch;
        samples.push_back({t, p, r, epoch});
    }
    return samples;
}

TEST(HeadTrail, KeepsTheNewestSamplesAndFindsThemByTime) {
    HeadTrail trail;
    EXPECT_EQ(trail.OldestTime(), std::numeric_limits<double>::infinity());
    for (int i = 0; i < HeadTrail::Capacity + 10; ++i)
        trail.Add({i * 0.01, Vec3(float(i)), M::Identity(), 0});
    EXPECT_EQ(trail.Count(), HeadTrail::Capacity);
    EXPECT_DOUBLE_EQ(trail.OldestTime(), 10 * 0.01); // the first ten were overwritten
    std::vector<HeadSample> since;
    trail.Since((HeadTrail::Capacity + 5) * 0.01, since);
    ASSERT_EQ(since.size(), 5u);
    EXPECT_EQ(since.front().Position.x, float(HeadTrail::Capacity + 5));
    EXPECT_EQ(since.back().Position.x, float(HeadTrail::Capacity + 9));
}

TEST(OriginRecovery, MeasuresTheJumpAtEachBoundary) {
    struct Case {
        const char* name;
        Vec3 shift;
        float yaw;
        bool moves;
    };
    const Case cases[] = {
        {"10 cm forward", {0, 0, 0.10f}, 0, true},
        {"5 mm is not a jump", {0.005f, 0, 0}, 0, false},
        {"a quarter turn", {0, 0, 0}, 90, true},
        {"turn and shift", {0.3f, 0, -0.2f}, -25, true},
        {"half a degree is not a jump", {0, 0, 0}, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quat turn = M::AngleAxis(c.yaw, M::Up);
        // The epoch steps at the frame the room moved.
        auto samples = Walk(60, 30, c.shift, turn, {30});
        Vec3 shift;
        Quat solved;
        ASSERT_TRUE(OriginRecovery::TrySolve(samples, shift, solved));
        if (!c.moves) {
            EXPECT_EQ(shift, Vec3(0));
            EXPECT_EQ(solved, M::Identity());
            continue;
        }
        // The move maps the old room onto the new: any point lands where the room took it.
        for (Vec3 p : {Vec3(1, 0.75f, 0), Vec3(-0.4f, 0.74f, 0.5f)}) {
            Vec3 expected = turn * p + c.shift;
            Vec3 got = solved * p + shift;
            EXPECT_LT(glm::distance(got, expected), 0.002f) << p.x;
        }
        EXPECT_LT(OriginRecovery::AngleDegrees(solved, turn), 0.2f);
    }
}

TEST(OriginRecovery, GapsMakeTheMoveUnmeasurable) {
    Vec3 shift;
    Quat turn;
    // A gap of 0.4 s right at the boundary.
    auto gap = Walk(60, 30, {0, 0, 0.1f}, M::Identity(), {30});
    for (std::size_t i = 30; i < gap.size(); ++i)
        gap[i].Time += 0.4;
    EXPECT_FALSE(OriginRecovery::TrySolve(gap, shift, turn));
    // No boundary but a gap: nothing can be said.
    auto quiet = Walk(60, 60, {}, M::Identity(), {});
    for (std::size_t i = 20; i < quiet.size(); ++i)
        quiet[i].Time += 0.31;
    EXPECT_FALSE(OriginRecovery::TrySolve(quiet, shift, turn));
    // No boundary, no gap: no move.
    EXPECT_TRUE(OriginRecovery::TrySolve(Walk(60, 60, {}, M::Identity(), {}), shift, turn));
    EXPECT_EQ(shift, Vec3(0));
    EXPECT_FALSE(OriginRecovery::TrySolve(Walk(1, 1, {}, M::Identity(), {}), shift, turn));
}

TEST(OriginRecovery, OneJumpIsMeasuredOnceWhateverTheWindows) {
    // A STAGE change is seen as two epoch steps (announced, then in effect) a few frames apart,
    // so both windows hold the one jump; the jump sits at the second step, or between them.
    struct Case {
        int first, second, jumpAt;
    };
    for (Case c : {Case{28, 30, 30}, Case{30, 32, 30}, Case{28, 31, 29}, Case{27, 33, 30}}) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.second << " jump " << c.jumpAt);
        auto samples = Walk(60, c.jumpAt, {0.1f, 0, 0}, M::AngleAxis(20, M::Up), {c.first, c.second});
        Vec3 shift;
        Quat turn;
        ASSERT_TRUE(OriginRecovery::TrySolve(samples, shift, turn));
        EXPECT_LT(OriginRecovery::AngleDegrees(turn, M::AngleAxis(20, M::Up)), 0.2f);
        Vec3 p(1, 0.75f, 0);
        EXPECT_LT(glm::distance(turn * p + shift, M::AngleAxis(20, M::Up) * p + Vec3(0.1f, 0, 0)), 0.002f);
    }
}

TEST(OriginRecovery, TheEarliestSurpriseIsTheJump) {
    // Right after a jump the extrapolation from across it is wrong too; the jump is the first.
    auto samples = Walk(20, 10, {0, 0.2f, 0}, M::Identity(), {10});
    Vec3 shift;
    Quat turn;
    int after = 0;
    ASSERT_TRUE(OriginRecovery::TryJump(samples, 10, shift, turn, after));
    EXPECT_EQ(after, 10);
    EXPECT_NEAR(shift.y, 0.2f, 0.002f);
}

// A head sitting at the table looking down at the sheet, drifting slowly, with tracking noise
// of up to `mm` millimetres on each axis and `deg` degrees about each, a function of the time
// (as the simulated headset's); from `jumpAt` on seen through a room moved 10 cm.
std::vector<HeadSample> Noisy(float mm, float deg, double t0, int jumpAt, Vec3 shift) {
    auto jitter = [](double t, int axis) {
        std::uint64_t x = std::uint64_t(t * 1e9) * 0x9E3779B97F4A7C15ull + std::uint64_t(axis) * 0xBF58476D1CE4E5B9ull;
        x ^= x >> 31;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 29;
        return float(double(x >> 11) / double(1ull << 53)) * 2 - 1; // -1..1
    };
    std::vector<HeadSample> samples;
    for (int i = 0; i < 60; ++i) {
        const double t = t0 + i / 90.0;
        Vec3 p(0.01f * float(t - t0), 1.2f, 0.005f * float(t - t0));
        p += Vec3(jitter(t, 0), jitter(t, 1), jitter(t, 2)) * (mm / 1000);
        Quat r = M::AngleAxis(jitter(t, 3) * deg, M::Up) * M::AngleAxis(-35 + jitter(t, 4) * deg, M::Right) *
                 M::AngleAxis(jitter(t, 5) * deg, M::Forward);
        if (i >= jumpAt) p += shift;
        samples.push_back({t, p, r, i >= 30 ? 1 : 0});
    }
    return samples;
}

// Under tracking noise the jump is told from the noise, at every phase: within 2 mm at 1 mm of
// noise (the sheet's centre, 0.67 m from the head, lands where the room took it), within 8 mm at
// 2 mm or not measured at all, never a success far off. Without a jump the noise is never taken
// for one.
TEST(OriginRecovery, TellsTheJumpFromTrackingNoise) {
    const Vec3 sheet(0, 0.74f, 0.5f);
    struct Case {
        float mm, deg, within;
    };
    for (Case c : {Case{0, 0, 0.0005f}, Case{0.5f, 0.05f, 0.002f}, Case{1, 0.1f, 0.002f}, Case{2, 0.2f, 0.008f}})
        for (int phase = 0; phase < 10; ++phase) {
            SCOPED_TRACE(testing::Message() << c.mm << " mm, phase " << phase);
            const double t0 = 10 + phase / 900.0;
            Vec3 shift;
            Quat turn;
            const bool solved = OriginRecovery::TrySolve(Noisy(c.mm, c.deg, t0, 30, {0, 0, 0.1f}), shift, turn);
            if (c.mm <= 1) ASSERT_TRUE(solved);
            if (solved) EXPECT_LT(glm::distance(turn * sheet + shift, sheet + Vec3(0, 0, 0.1f)), c.within);
            Vec3 still;
            if (OriginRecovery::TrySolve(Noisy(c.mm, c.deg, t0, 60, Vec3(0)), still, turn))
                EXPECT_LT(glm::distance(turn * sheet + still, sheet), c.within) << "noise taken for a jump";
        }
}

} // namespace
} // namespace qm

