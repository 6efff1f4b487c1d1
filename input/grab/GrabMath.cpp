/*
 * Works out touch, ray and grab geometry from the values passed in, keeping no state of its own,
 * so a caller has to carry the start pose, last frame or last turn from one call to the next. Hit
 * tests bring the hand or ray into the target's local frame with the inverse rotation, then
 * compare against a rectangle or box there. The grab functions compare present hand positions with
 * those at the start and take a dead band off the turn, and off the whole-scene zoom, so small
 * tremors do nothing and motion starts smoothly at its edge.
 */
#include "input/grab/GrabMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
namespace M = engine::Math;

namespace {

constexpr float RadToDeg = 57.29577951308232f;

Vec3 NearestInBox(Vec3 p, const engine::Bounds& box) {
    return glm::clamp(p, box.Min(), box.Max());
}

// Degrees between two directions (0 when either is zero).
float AngleBetween(Vec3 a, Vec3 b) {
    float denominator = std::sqrt(M::SqrMagnitude(a) * M::SqrMagnitude(b));
    // Avoids dividing by zero; the clamp below keeps rounding just past 1 from turning acos into
    // NaN.
    if (denominator < 1e-15f) return 0;
    return std::acos(std::clamp(glm::dot(a, b) / denominator, -1.0f, 1.0f)) * RadToDeg;
}

float Sign(float v) {
    return v < 0 ? -1.0f : 1.0f;
}

} // namespace

bool GrabMath::Within(Vec3 local, Vec2 size, float margin) {
    return std::abs(local.x) <= size.x / 2 + margin && std::abs(local.y) <= size.y / 2 + margin;
}

bool GrabMath::TryTouch(Vec3 hand, Vec3 centre, Quat rotation, Vec2 size, float& depth) {
    Vec3 local = M::Inverse(rotation) * (hand - centre);
    depth = std::abs(local.z);
    return depth <= TouchDepthMetres && Within(local, size, TouchMarginMetres);
}

bool GrabMath::TryRay(const Ray& ray, Vec3 centre, Quat rotation, Vec2 size, float& distance) {
    distance = 0;
    Vec3 normal = rotation * M::Forward;
    float d = glm::dot(normal, ray.direction);
    // A ray nearly parallel to the plane has no usable crossing, and dividing by d would give a
    // huge t.
    if (std::abs(d) < 0.0001f) return false;
    float t = glm::dot(normal, centre - ray.origin) / d;
    distance = t;
    // Written as a negation so that a NaN t is refused too. By now distance holds t even on a
    // miss, so it means something only when the result is true.
    if (!(t > 0 && t <= MaxRayMetres)) return false;
    Vec3 local = M::Inverse(rotation) * (ray.GetPoint(t) - centre);
    return Within(local, size, RayMarginMetres);
}

bool GrabMath::TryTouchBox(Vec3 hand, Vec3 origin, Quat rotation, const engine::Bounds& box, float& distance) {
    Vec3 local = M::Inverse(rotation) * (hand - origin);
    distance = glm::length(local - NearestInBox(local, box));
    return distance <= TouchMarginMetres;
}

bool GrabMath::TryRayBox(const Ray& ray, Vec3 origin, Quat rotation, const engine::Bounds& box, float& distance) {
    distance = 0;
    Quat inverse = M::Inverse(rotation);
    Vec3 o = inverse * (ray.origin - origin);
    Vec3 d = inverse * ray.direction;
    float length = glm::length(d);
    d = length < 0.00001f ? Vec3(0) : d / length;

    // Slab test.
    float enter = -std::numeric_limits<float>::infinity();
    float leave = std::numeric_limits<float>::infinity();
    Vec3 lo = box.Min(), hi = box.Max();
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces can't cross them: it misses if it starts outside
        // them, otherwise this axis sets no limit.
        if (std::abs(d[axis]) < 1e-12f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
            continue;
        }
        float t1 = (lo[axis] - o[axis]) / d[axis];
        float t2 = (hi[axis] - o[axis]) / d[axis];
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) return false;
    }
    // The whole box lies behind the ray's origin.
    if (leave < 0) return false;
    // From inside the box the ray hits at once.
    distance = std::max(enter, 0.0f);
    return distance <= MaxRayMetres;
}

float GrabMath::AimAngle(const Ray& ray, Vec3 origin, Quat rotation, const engine::Bounds& box) {
    Quat inverse = M::Inverse(rotation);
    Vec3 o = inverse * (ray.origin - origin);
    Vec3 d = inverse * ray.direction;
    // Takes the point of the ray closest to the box centre, held at the origin when the centre is
    // behind, and clamps that point into the box. The angle is then measured from the ray to the
    // clamped point.
    float t = std::max(glm::dot(d, box.center - o), 0.0f);
    Vec3 p = o + d * t;
    Vec3 v = NearestInBox(p, box) - o;
    if (glm::length(v) > MaxRayMetres) return 180;
    // The origin is practically at that point, so there is no direction to measure and it counts
    // as a direct hit.
    if (M::SqrMagnitude(v) < 1e-8f) return 0;
    return AngleBetween(d, v);
}

Quat GrabMath::HandFrame(Vec3 left, Vec3 right) {
    return HandFrame(left, right, M::Up);
}

Quat GrabMath::HandFrame(Vec3 left, Vec3 right, Vec3 previousUp) {
    Vec3 span = right - left;
    // Hands less than 0.1 mm apart give no direction, so a fixed one stands in.
    if (M::SqrMagnitude(span) < 1e-8f) span = M::Right;
    // An up hint parallel to the span can't fix the roll, so forward serves as the hint.
    if (M::SqrMagnitude(glm::cross(span, previousUp)) < 1e-6f) return M::LookRotation(span, M::Forward);
    return M::LookRotation(span, previousUp);
}

void GrabMath::TwoHands(Vec3 startMidpoint, Quat startFrame, Vec3 startPosition, Quat startRotation,
                        Vec3 midpoint, Quat frame, float scale, Vec3& position, Quat& rotation) {
    Quat delta = frame * M::Inverse(startFrame);
    // q and -q are the same turn; interpolating towards the one with negative w would go the
    // long way round (a 12 degree turn would come out near -70).
    if (delta.w < 0) delta = -delta;
    // The absolute w, capped at 1, gives the turn angle as 2 * acos(w). A 12 degree turn less the
    // 2 degree band is interpolated by 10/12 and comes out as 10 degrees.
    float c = std::min(std::abs(delta.w), 1.0f);
    if (c > 0.999999f) {
        delta = M::Identity();
    } else {
        float angle = 2 * std::acos(c) * RadToDeg;
        if (angle <= TwoHandDeadBandDegrees)
            delta = M::Identity();
        else
            delta = M::Slerp(M::Identity(), delta, (angle - TwoHandDeadBandDegrees) / angle);
    }
    rotation = delta * startRotation;
    // The offset from the starting midpoint is turned and scaled, then hung on the present
    // midpoint, so the object swings and grows about the point between the hands.
    position = midpoint + (delta * (startPosition - startMidpoint)) * scale;
}

float GrabMath::FineGain(float trigger) {
    // Half a pull gives 1 - 0.75 * 0.5 = 0.625.
    return 1 - 0.75f * std::clamp(trigger, 0.0f, 1.0f);
}

Orientation GrabMath::SnapOrientation(Quat rotation, Quat& snapped) {
    snapped = rotation;
    Vec3 face = rotation * Vec3(0, 0, -1);
    Vec3 target;
    Orientation result;
    if (M::SqrMagnitude(face) == 0 || AngleBetween(face, M::Up) <= SnapToSurfaceDegrees) {
        target = M::Up;
        result = Orientation::Flat;
    } else {
        Vec3 h(face.x, 0, face.z);
        // A face pointing straight down has no level direction to snap to.
        if (M::SqrMagnitude(h) <= 0.000001f) return Orientation::Free;
        if (AngleBetween(face, h) > SnapToSurfaceDegrees) return Orientation::Free;
        float length = glm::length(h);
        target = length <= 0.00001f ? Vec3(0) : h / length;
        result = Orientation::Upright;
    }
    // The correction is applied in world space by the shortest turn, so it removes just the tilt
    // and keeps the rest of the rotation.
    snapped = M::Normalized(M::FromToRotation(face, target) * rotation);
    return result;
}

float GrabMath::SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    float angle = AngleBetween(from, to);
    // From +z to +x about +y the cross product points along +y, which gives +90; the reverse gives
    // -90.
    return glm::dot(axis, glm::cross(from, to)) < 0 ? -angle : angle;
}

void GrabMath::WorldGrab(Vec3 startLeft, Vec3 startRight, Vec3 left, Vec3 right, Quat previousTurn,
                         Vec3& startMidpoint, Vec3& midpoint, Quat& turn, float& zoom) {
    startMidpoint = (startLeft + startRight) / 2.0f;
    midpoint = (left + right) / 2.0f;
    Vec3 startSpan = startRight - startLeft;
    Vec3 span = right - left;
    Vec3 startFlat(startSpan.x, 0, startSpan.z);
    Vec3 flat(span.x, 0, span.z);
    // With the hands nearly above one another, or close together, the level span swings wildly, so
    // the last turn is kept.
    if (glm::length(startFlat) >= MinTurnSpanMetres && glm::length(flat) >= MinTurnSpanMetres) {
        float a = SignedAngle(startFlat, flat, M::Up);
        // A turn of 10 degrees comes out as 7, and one of 2 degrees as 0.
        turn = M::AngleAxis(Sign(a) * std::max(std::abs(a) - WorldTurnDeadBandDegrees, 0.0f), M::Up);
    } else {
        turn = previousTurn;
    }
    // In double, so that a change of exactly the dead band gives exactly 1.
    double r = double(glm::length(span)) / std::max(double(glm::length(startSpan)), 0.02) - 1;
    // Hands going from 0.30 m to 0.36 m apart change by 0.2, which gives a zoom of 1.15; going to
    // 0.27 m gives 0.95.
    double z = 1 + (r < 0 ? -1 : 1) * std::max(std::abs(r) - double(WorldZoomDeadBand), 0.0);
    zoom = std::clamp(static_cast<float>(z), MinWorldZoom, MaxWorldZoom);
}

Vec3 GrabMath::WorldPoint(Vec3 point, Vec3 startMidpoint, Vec3 midpoint, Quat turn, float zoom) {
    return midpoint + turn * ((point - startMidpoint) * zoom);
}

float GrabMath::SizeSpeed(float baseSpeed, float sizeMetres) {
    // A 0.6 m object moves at twice the base speed.
    return baseSpeed * std::clamp(sizeMetres / 0.3f, 1.0f, 1000.0f);
}

} // namespace qm
