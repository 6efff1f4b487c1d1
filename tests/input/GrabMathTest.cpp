/*
 * Checks the geometry of grabbing as pure functions: touching and pointing at rectangles and
 * boxes, turning an object with two hands, snapping a layer flat or upright, and moving the whole
 * scene. Most tests run a table of cases placed just inside and just outside a limit, so a changed
 * constant in GrabMath shows up here. Results come back through output arguments, several of which
 * are checked on a miss as well. Lengths are in metres and angles in degrees.
 */
#include "input/grab/GrabMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

using engine::Quat;
using engine::Vec3;
namespace M = engine::Math;

// A rectangle turned 30 degrees about up, so that a mix-up of world and local axes shows.
const Vec3 Centre{0.3f, 1.0f, 0.6f};
const Quat Turned = M::AngleAxis(30, M::Up);
// Full width and height, so the edges lie 0.1 and 0.05 from the centre.
const engine::Vec2 Size{0.2f, 0.1f};

// Takes a point given along the rectangle's own axes into the world.
Vec3 Local(float x, float y, float z) {
    return Centre + Turned * Vec3(x, y, z);
}

// The margin is 0.04 on each side: 0.1 + 0.04 puts the limit at 0.14 across, between 0.139 and
// 0.141, and 0.05 + 0.04 puts it at 0.09 upwards. The depth limit of 0.08 itself still touches.
TEST(GrabMath, TouchReachesTheMarginAroundARectangleAndTheDepthEitherSide) {
    struct Case {
        Quat rotation;
        float x, y, depth;
        bool touches;
    } cases[] = {
        // The edges, on an unturned rectangle so that the sums are exact.
        {M::Identity(), 0.139f, 0, 0.08f, true},
        {M::Identity(), 0.139f, 0, 0.081f, false},
        {M::Identity(), 0.139f, 0, -0.08f, true},
        {M::Identity(), 0.141f, 0, 0, false},
        {M::Identity(), 0, 0.089f, 0, true},
        {M::Identity(), 0, 0.091f, 0, false},
        // Turned, the margin is measured along the rectangle's own axes.
        {Turned, 0.139f, 0, 0.07f, true},
        {Turned, -0.139f, -0.089f, -0.07f, true},
        {Turned, 0.145f, 0, 0.07f, false},
    };
    for (const auto& c : cases) {
        float depth = -1;
        Vec3 hand = Centre + c.rotation * Vec3(c.x, c.y, c.depth);
        EXPECT_EQ(GrabMath::TryTouch(hand, Centre, c.rotation, Size, depth), c.touches)
            << c.x << " " << c.y << " " << c.depth;
        // The depth is filled in on a miss too, and without a sign, so it does not tell which side
        // the hand is on.
        EXPECT_NEAR(depth, std::abs(c.depth), 1e-5f);
    }
}

TEST(GrabMath, ARayHitsEitherFaceWithinReach) {
    // The direction the turned rectangle faces along, so rays along it or against it meet the
    // rectangle squarely.
    const Vec3 normal = Turned * M::Forward;
    struct Case {
        const char* what;
        Vec3 origin, direction;
        bool hits;
        float distance;
    } cases[] = {
        {"at 10.0 m", Centre - normal * 10.0f, normal, true, 10.0f},
        {"at 10.01 m", Centre - normal * 10.01f, normal, false, 10.01f},
        {"from behind", Centre + normal * 2.0f, -normal, true, 2.0f},
        {"behind the origin", Centre + normal * 2.0f, normal, false, -2.0f},
        {"inside the margin", Local(0.109f, 0, -1), normal, true, 1.0f},
        {"outside the margin", Local(0.111f, 0, -1), normal, false, 1.0f},
        {"parallel", Local(0, 0, 0) - Turned * M::Right, Turned * M::Right, false, 0.0f},
    };
    for (const auto& c : cases) {
        // A start value that no case expects shows that the distance is written on a miss as well:
        // -2 for a rectangle behind the ray, 0 for a parallel ray. A caller must check the result
        // before using it.
        float distance = -99;
        // Pointing has a much tighter margin than touching: with the edge at 0.1, 0.109 hits and
        // 0.111 misses. The reach ends at 10 m, that distance included.
        EXPECT_EQ(GrabMath::TryRay({c.origin, c.direction}, Centre, Turned, Size, distance), c.hits) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-4f) << c.what;
    }
}

TEST(GrabMath, BoxesAreTouchedPointedAtAndAimedAt) {
    // The second vector holds half sizes, so the box reaches 0.1 to either side and stands on its
    // origin, from 0 to 0.1 in height.
    const engine::Bounds box{{0, 0.05f, 0}, {0.1f, 0.05f, 0.1f}};
    const Vec3 origin{0, 0.7f, 1.0f};
    float distance = 0;
    EXPECT_TRUE(GrabMath::TryTouchBox(origin + Turned * Vec3(0.139f, 0.05f, 0), origin, Turned, box, distance));
    // The distance is measured from the box's surface: 0.139 - 0.1 = 0.039, just within reach,
    // while 0.141 leaves 0.041 and misses.
    EXPECT_NEAR(distance, 0.039f, 1e-5f);
    EXPECT_FALSE(GrabMath::TryTouchBox(origin + Turned * Vec3(0.141f, 0.05f, 0), origin, Turned, box, distance));
    EXPECT_TRUE(GrabMath::TryTouchBox(origin + Vec3(0, 0.05f, 0), origin, Turned, box, distance));
    EXPECT_EQ(distance, 0);

    const Vec3 eye{0, 0.75f, -1.0f};
    EXPECT_TRUE(GrabMath::TryRayBox({eye, M::Forward}, origin, Turned, box, distance));
    // The eye is 2 m from the origin. Turned by 30 degrees, the near face is met 0.1 / cos 30 =
    // 0.115 before the middle, so the distance is about 1.885.
    EXPECT_GT(distance, 1.8f);
    EXPECT_LT(distance, 1.95f);
    EXPECT_TRUE(GrabMath::TryRayBox({origin + Vec3(0, 0.05f, 0), M::Forward}, origin, Turned, box, distance));
    EXPECT_EQ(distance, 0); // from inside
    EXPECT_FALSE(GrabMath::TryRayBox({eye, -M::Forward}, origin, Turned, box, distance));
    // From 9 m further back the near face is almost 10.9 m away, beyond the reach of a ray.
    EXPECT_FALSE(GrabMath::TryRayBox({eye - Vec3(0, 0, 9), M::Forward}, origin, Turned, box, distance));

    // Aim: a ray passing 5 degrees beside the box's edge, seen from 2 m.
    const Vec3 beside = M::AngleAxis(5, M::Up) * M::Forward;
    float aimed = GrabMath::AimAngle({eye + Vec3(0.15f, 0, 0), beside}, origin, M::Identity(), box);
    EXPECT_GT(aimed, 0.5f);
    EXPECT_LT(aimed, GrabMath::AimAssistDegrees);
    // A ray that meets the box needs no help and gets exactly 0. A box out of reach gets 180,
    // which is far above any assist limit, so it cannot be picked.
    EXPECT_EQ(GrabMath::AimAngle({eye, M::Forward}, origin, M::Identity(), box), 0);
    EXPECT_EQ(GrabMath::AimAngle({eye - Vec3(0, 0, 12), M::Forward}, origin, M::Identity(), box), 180);
}

// Turns the hands' frame by degrees about up, as two hands on a wheel would.
void TurnBothHands(float degrees, bool negatedDelta, Quat& rotation, Vec3& position) {
    const Vec3 mid{0, 1, 0.4f};
    const Quat startFrame = GrabMath::HandFrame(mid - Vec3(0.2f, 0, 0), mid + Vec3(0.2f, 0, 0));
    // The turn is applied on the left, so it goes about the world's up axis and not about an axis
    // of the hands.
    Quat frame = M::AngleAxis(degrees, M::Up) * startFrame;
    // The same frame as the opposite quaternion: the turn between the two then has w < 0.
    if (negatedDelta) frame = -frame;
    // The midpoint is the same before and after, so any change of position comes from the turn
    // alone. The object starts unturned, 0.3 m in front of the midpoint.
    GrabMath::TwoHands(mid, startFrame, mid + Vec3(0, 0, 0.3f), M::Identity(), mid, frame, 1, position, rotation);
}

TEST(GrabMath, TwoHandsIgnoreTheFirstTwoDegreesAndTurnTheShortWay) {
    struct Case {
        // The first two degrees are taken off the turn and not merely waited for: 12 gives 10 and
        // 90 gives 88. The object therefore starts from 0 when the limit is passed and does not
        // jump.
        float turn, expected;
    } cases[] = {{1.5f, 0}, {12, 10}, {-12, -10}, {90, 88}};
    // A quaternion and its negative are the same rotation. Taken as it stands, the negated one
    // would make a turn of 12 degrees look like 348 the other way.
    for (bool negated : {false, true}) {
        for (const auto& c : cases) {
            Quat rotation;
            Vec3 position;
            TurnBothHands(c.turn, negated, rotation, position);
            float yaw = GrabMath::SignedAngle(M::Forward, rotation * M::Forward, M::Up);
            EXPECT_NEAR(yaw, c.expected, 0.01f) << c.turn << (negated ? " negated" : "");
            EXPECT_NEAR(M::Angle(rotation, M::AngleAxis(c.expected, M::Up)), 0, 0.05f);
            // The held object swings about the midpoint with the hands.
            Vec3 expected = Vec3(0, 1, 0.4f) + M::AngleAxis(c.expected, M::Up) * Vec3(0, 0, 0.3f);
            EXPECT_NEAR(glm::length(position - expected), 0, 1e-4f);
        }
    }
    Quat unchanged;
    Vec3 position;
    TurnBothHands(1.5f, false, unchanged, position);
    // Inside the dead band the rotation must be exactly the starting one, so there is no tolerance
    // here.
    EXPECT_EQ(unchanged, M::Identity());
}

TEST(GrabMath, HandFrameRunsFromLeftToRightAndSurvivesHandsAboveEachOther) {
    Quat frame = GrabMath::HandFrame({0, 1, 0}, {0.4f, 1, 0});
    EXPECT_NEAR(glm::length(frame * M::Forward - M::Right), 0, 1e-5f);
    // Hands above each other make the frame's forward run along up, where up can no longer serve
    // to fix the roll; the frame must still point from the left hand to the right.
    Quat stacked = GrabMath::HandFrame({0, 1, 0}, {0, 1.4f, 0});
    EXPECT_NEAR(glm::length(stacked * M::Forward - M::Up), 0, 1e-5f);
    // With both hands at one point there is no direction at all, and the frame falls back to
    // pointing right.
    Quat together = GrabMath::HandFrame({0, 1, 0}, {0, 1, 0});
    EXPECT_NEAR(glm::length(together * M::Forward - M::Right), 0, 1e-5f);
}

// A layer lying face-up (its visible face looking up), tilted about x.
Quat FaceUpTilted(float degrees) {
    // The visible face looks along local -z, so pointing forward straight down turns that face up.
    // The tilt is applied afterwards, about the world's x axis.
    return M::AngleAxis(degrees, M::Right) * M::LookRotation(-M::Up, M::Forward);
}

TEST(GrabMath, SnapLaysNearlyFlatOrUprightLayersExactlyThere) {
    struct Case {
        const char* what;
        Quat rotation;
        Orientation result;
    } cases[] = {
        {"flat tilted 11", FaceUpTilted(11), Orientation::Flat},
        {"flat tilted 13", FaceUpTilted(13), Orientation::Free},
        {"upright leaning 10", M::AngleAxis(10, M::Right) * M::AngleAxis(40, M::Up), Orientation::Upright},
        {"upright leaning 13", M::AngleAxis(13, M::Right), Orientation::Free},
        {"face down", FaceUpTilted(180), Orientation::Free},
    };
    for (const auto& c : cases) {
        Quat snapped;
        // The snap limit lies between 11 and 13 degrees for flat and between 10 and 13 for
        // upright. A face-down layer is level too but stays free, since its visible face looks
        // down.
        EXPECT_EQ(GrabMath::SnapOrientation(c.rotation, snapped), c.result) << c.what;
        Vec3 face = snapped * Vec3(0, 0, -1);
        if (c.result == Orientation::Flat) {
            EXPECT_NEAR(glm::length(face - M::Up), 0, 1e-5f) << c.what;
        } else if (c.result == Orientation::Upright) {
            EXPECT_NEAR(face.y, 0, 1e-5f) << c.what;
        } else {
            // A free layer keeps its rotation bit for bit, so letting go of it does not nudge it.
            EXPECT_EQ(snapped, c.rotation) << c.what;
        }
    }
}

TEST(GrabMath, WorldGrabZoomsPastItsDeadBandAndTurnsOnlyWithHandsApart) {
    const Vec3 mid{0, 1, 0.5f};
    auto grab = [&](float startSpan, float span, float turnDegrees, Quat previous, Quat& turn, float& zoom) {
        Vec3 startMid, nowMid;
        // Both hands are placed evenly about the same midpoint, so only the span and the turn
        // differ from the start.
        Vec3 half = M::AngleAxis(turnDegrees, M::Up) * Vec3(span / 2, 0, 0);
        GrabMath::WorldGrab(mid - Vec3(startSpan / 2, 0, 0), mid + Vec3(startSpan / 2, 0, 0), mid - half, mid + half,
                            previous, startMid, nowMid, turn, zoom);
    };
    // The zoom is the ratio of the spans less a dead band of 0.05: 0.8 / 0.4 = 2 gives 1.95, and
    // 0.2 / 0.4 = 0.5 gives 0.55. Ratios of 1.05 and 0.95 stay at 1. A ratio of 100 is held at 20,
    // and hands brought together give 0.05 and not 0.
    struct Case {
        float startSpan, span, zoom;
    } zooms[] = {{0.4f, 0.42f, 1.0f}, {0.4f, 0.8f, 1.95f}, {0.4f, 0.38f, 1.0f}, {0.4f, 0.2f, 0.55f},
                 {0.4f, 40, 20},      {0.01f, 0, 0.05f}};
    for (const auto& c : zooms) {
        Quat turn;
        float zoom = 0;
        grab(c.startSpan, c.span, 0, M::Identity(), turn, zoom);
        if (c.zoom == 1.0f)
            EXPECT_EQ(zoom, 1.0f) << c.startSpan << " to " << c.span;
        else
            EXPECT_NEAR(zoom, c.zoom, 1e-5f) << c.startSpan << " to " << c.span;
    }

    // Hands turned 10 degrees clockwise seen from above turn the scene 7 degrees with them.
    Quat turn;
    float zoom = 0;
    grab(0.4f, 0.4f, 10, M::Identity(), turn, zoom);
    EXPECT_NEAR(M::Angle(turn, M::AngleAxis(7, M::Up)), 0, 0.01f);
    // The midpoint stays put and the span is unchanged, so the point one metre to the right moves
    // only by the turn.
    Vec3 moved = GrabMath::WorldPoint(mid + Vec3(1, 0, 0), mid, mid, turn, zoom);
    EXPECT_LT(moved.z, mid.z); // clockwise from above takes +x towards -z

    // Hands 0.05 m apart keep the previous turn.
    const Quat previous = M::AngleAxis(25, M::Up);
    grab(0.05f, 0.05f, 40, previous, turn, zoom);
    // So close together, a small movement of either hand would swing the direction widely. The 40
    // degrees are ignored and the earlier 25 come back unchanged.
    EXPECT_EQ(turn, previous);
}

TEST(GrabMath, GainAndSpeed) {
    EXPECT_EQ(GrabMath::FineGain(-1), 1);
    // The gain falls in a straight line from 1 at 0 to 0.25 at 1, so halfway it is 1 - 0.75 * 0.5
    // = 0.625. Inputs outside that range are held at its ends.
    EXPECT_EQ(GrabMath::FineGain(0.5f), 0.625f);
    EXPECT_EQ(GrabMath::FineGain(2), 0.25f);
    EXPECT_EQ(GrabMath::SizeSpeed(0.05f, 0.1f), 0.05f);
    // A small size keeps the base speed of 0.05, and 0.6 doubles it. The huge size in the next
    // check is held at a thousand times the base, which is 50.
    EXPECT_NEAR(GrabMath::SizeSpeed(0.05f, 0.6f), 0.1f, 1e-6f);
    EXPECT_NEAR(GrabMath::SizeSpeed(0.05f, 1e6f), 50, 1e-3f);
}

} // namespace
} // namespace qm
