/*
 * Checks the helpers that drop the vertical part of a vector or of a head rotation and give a
 * direction in the x-z plane, with y as the vertical axis. Near compares by distance, so small
 * rounding errors in the rotations do not fail a case.
 */
#include <gtest/gtest.h>

#include "common/Horizontal.h"

using namespace qm;
using engine::Vec3;
using engine::Math::AngleAxis;
using engine::Math::Euler;

namespace {
::testing::AssertionResult Near(Vec3 a, Vec3 b) {
    if (glm::length(a - b) < 1e-4f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}
} // namespace

TEST(Horizontal, TryFlatten) {
    struct Case {
        Vec3 in;
        bool ok;
        Vec3 flat;
    } cases[] = {
        {{3, 5, 4}, true, {0.6f, 0, 0.8f}},
        {{0, -1, 0}, false, {0, 0, 0}},
        {{0.005f, 1, 0.005f}, false, {0.005f, 0, 0.005f}}, // below the threshold: unnormalised
        {{0.01f, 1, 0}, true, {1, 0, 0}},                  // exactly at the threshold
    };
    for (const auto& c : cases) {
        Vec3 flat;
        EXPECT_EQ(Horizontal::TryFlatten(c.in, flat), c.ok);
        // The output is checked on failure too: it then holds the flattened vector at its own
        // length, which for (0, -1, 0) is zero.
        EXPECT_TRUE(Near(flat, c.flat));
    }
}

TEST(Horizontal, FacingAndAway) {
    EXPECT_TRUE(Near(Horizontal::Facing(Euler({0, 90, 0})), {1, 0, 0}));
    EXPECT_TRUE(Near(Horizontal::Facing(Euler({30, 180, 0})), {0, 0, -1}));
    // Looking straight down: the head's up points forward in the plane.
    EXPECT_TRUE(Near(Horizontal::Facing(Euler({90, 0, 0})), {0, 0, 1}));
    // Looking straight up at yaw 90 gives -x, the opposite of the +x that yaw 90 gives when level.
    EXPECT_TRUE(Near(Horizontal::Facing(Euler({-90, 90, 0})), {-1, 0, 0}));
    EXPECT_TRUE(Near(Horizontal::Away({0, 1.6f, 0}, engine::Math::Identity(), {2, 0, 0}), {1, 0, 0}));
    // Straight below the head: the facing direction instead.
    EXPECT_TRUE(Near(Horizontal::Away({1, 1.6f, 1}, Euler({0, -90, 0}), {1, 0, 1}), {-1, 0, 0}));
}
