#pragma once
// Pure geometry of touching, pointing and grabbing: rectangles (a picture layer, in its local
// x-y plane, centred, normal along local z) and boxes (a model, in its node's local frame),
// the two-hand and whole-scene grabs, snapping to flat or upright, speed by size. Positions
// in metres in the tracking space, angles in degrees, rotations unit quaternions. The
// constants are also the tuning values of grabbing and of layer picking.
#include "engine/core/Math.h"
#include "engine/scene/Mesh.h"
#include "project/Enums.h"

namespace qm {

using engine::Ray;

class GrabMath {
public:
    static constexpr float TouchMarginMetres = 0.04f;
    static constexpr float TouchDepthMetres = 0.08f;
    static constexpr float MaxRayMetres = 10;
    static constexpr float RayMarginMetres = 0.01f;
    static constexpr float AimAssistDegrees = 7;
    static constexpr float SnapToSurfaceDegrees = 12;
    static constexpr float TwoHandDeadBandDegrees = 2;
    static constexpr float SpinStepDegrees = 45;
    static constexpr float SnapSpinStepDegrees = 15;
    static constexpr float SpinDegreesPerSecond = 180;
    static constexpr float MinWorldZoom = 0.05f;
    static constexpr float MaxWorldZoom = 20;
    static constexpr float WorldZoomDeadBand = 0.05f;
    static constexpr float WorldTurnDeadBandDegrees = 3;
    static constexpr float MinTurnSpanMetres = 0.08f;

    // A hand point touches a rectangle of size (width, height in metres) within the margin
    // around its edges and the depth either side of its plane; depth is |distance to the plane|.
    static bool TryTouch(engine::Vec3 hand, engine::Vec3 centre, engine::Quat rotation, engine::Vec2 size,
                         float& depth);
    // The ray hits either face of the rectangle within MaxRayMetres; distance along the ray.
    static bool TryRay(const Ray& ray, engine::Vec3 centre, engine::Quat rotation, engine::Vec2 size,
                       float& distance);
    // The same for a box in the local frame of a node at origin with rotation.
    static bool TryTouchBox(engine::Vec3 hand, engine::Vec3 origin, engine::Quat rotation,
                            const engine::Bounds& box, float& distance);
    static bool TryRayBox(const Ray& ray, engine::Vec3 origin, engine::Quat rotation, const engine::Bounds& box,
                          float& distance);
    // Degrees between the ray and the nearest point of the box; 180 beyond reach.
    static float AimAngle(const Ray& ray, engine::Vec3 origin, engine::Quat rotation, const engine::Bounds& box);

    // The frame spanned by the hands: forward from left to right; previousUp keeps it from
    // flipping as the hands roll.
    static engine::Quat HandFrame(engine::Vec3 left, engine::Vec3 right);
    static engine::Quat HandFrame(engine::Vec3 left, engine::Vec3 right, engine::Vec3 previousUp);
    // The pose of an object held with both hands: the hands' turn since the start, less a
    // dead band, and their midpoint; scale is the ratio of hand spans, already clamped.
    static void TwoHands(engine::Vec3 startMidpoint, engine::Quat startFrame, engine::Vec3 startPosition,
                         engine::Quat startRotation, engine::Vec3 midpoint, engine::Quat frame, float scale,
                         engine::Vec3& position, engine::Quat& rotation);
    // 1 with the trigger released, 0.25 at full pull.
    static float FineGain(float trigger);
    // Flat or upright when the visible face is within SnapToSurfaceDegrees of up or of level
    // (snapped then turns it exactly there); otherwise Free with the rotation unchanged.
    static Orientation SnapOrientation(engine::Quat rotation, engine::Quat& snapped);
    // The whole-scene grab: turn about up and zoom from the hands' start and present places.
    static void WorldGrab(engine::Vec3 startLeft, engine::Vec3 startRight, engine::Vec3 left, engine::Vec3 right,
                          engine::Quat previousTurn, engine::Vec3& startMidpoint, engine::Vec3& midpoint,
                          engine::Quat& turn, float& zoom);
    // Where a point that was at point when the grab began goes now.
    static engine::Vec3 WorldPoint(engine::Vec3 point, engine::Vec3 startMidpoint, engine::Vec3 midpoint,
                                   engine::Quat turn, float zoom);
    // Objects up to 0.3 m move at the base speed, larger ones proportionally faster.
    static float SizeSpeed(float baseSpeed, float sizeMetres);

    // Degrees from `from` to `to` about axis, positive when turning clockwise seen from the
    // axis's tip (the left-handed sense).
    static float SignedAngle(engine::Vec3 from, engine::Vec3 to, engine::Vec3 axis);

private:
    static bool Within(engine::Vec3 local, engine::Vec2 size, float margin);
};

} // namespace qm
