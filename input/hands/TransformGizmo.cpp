/*
 * Draws move, spin, scale and plane handles around a layer and turns a laser ray plus trigger into
 * changes of the layer's pose or width. Each Update picks the handle under the ray, starts a drag
 * on a press, applies or ends it, and then draws the handles at the layer's resulting pose.
 * StartDrag stores the pose, width and grab point, and Drag works from those stored values, so
 * rounding does not build up from frame to frame. Positions are in metres and layer sizes in
 * millimetres, hence the divisions by 2000 that give half a side in metres.
 */
#include "input/hands/TransformGizmo.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "input/grab/GrabMath.h"
#include "layers/LayerView.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "project/LayerData.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::Quat;
using engine::Ray;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace Math = engine::Math;
using Handle = TransformGizmo::Handle;

namespace {

// The depth comparison that always passes: the gizmo is never hidden behind its layer.
constexpr float AlwaysPass = 8;
// Parts 0 to 5 are the three arrows, a shaft at 2 * i and its knob at 2 * i + 1, so these indices
// start after them.
constexpr int ScalePart = 6, RingPart = 7, CentrePart = 8;

Vec3 AxisOf(Handle handle, Quat rotation) {
    switch (handle) {
    case Handle::MoveX:
        return rotation * Math::Right;
    case Handle::MoveY:
        return rotation * Math::Up;
    default:
        return rotation * Vec3(0, 0, -1); // the face direction
    }
}

// Distance from the ray's line to the point, and whether the point lies ahead of the origin:
// a knob behind the controller is never picked.
bool AheadDistance(const Ray& ray, Vec3 point, float& distance) {
    // The ray's direction must have unit length, or the projection along it is wrong.
    Vec3 v = point - ray.origin;
    float along = glm::dot(v, ray.direction);
    distance = glm::length(v - ray.direction * along);
    return along > 0;
}

// Fails, leaving hit untouched, when the ray runs almost parallel to the plane or the plane lies
// behind the origin. The parallel test is scaled by both lengths, so neither vector needs to be
// normalized. It accepts hits from either side of the plane.
bool PlaneHit(const Ray& ray, Vec3 centre, Vec3 normal, Vec3& hit) {
    float denom = glm::dot(normal, ray.direction);
    float scale = glm::length(normal) * glm::length(ray.direction);
    if (std::abs(denom) <= 1e-6f * scale) return false;
    float t = glm::dot(normal, centre - ray.origin) / denom;
    // Written as a negation so that a NaN is rejected too.
    if (!(t >= 0)) return false;
    hit = ray.GetPoint(t);
    return true;
}

// The part of v that lies in the plane across n; n must have unit length.
Vec3 WithoutNormal(Vec3 v, Vec3 n) {
    return v - n * glm::dot(v, n);
}

} // namespace

TransformGizmo::TransformGizmo(engine::Node& parent) {
    material_ = std::make_shared<engine::Material>(Theme::ImageShader());
    material_->SetName("Gizmo");
    material_->SetRenderQueue(RenderQueues::Gizmo);
    material_->SetFloat(ShaderIds::ZTest, AlwaysPass);
    for (int i = 0; i < PartCount; ++i) {
        parts_[i] = &Quad::Create("Gizmo part " + std::to_string(i), parent);
        parts_[i]->SetMaterial(material_);
        parts_[i]->SetEnabled(false);
    }
}

std::string_view TransformGizmo::NameOf(Handle handle) {
    switch (handle) {
    case Handle::None:
        return "None";
    case Handle::MoveX:
        return "MoveX";
    case Handle::MoveY:
        return "MoveY";
    case Handle::MoveZ:
        return "MoveZ";
    case Handle::Plane:
        return "Plane";
    case Handle::Spin:
        return "Spin";
    case Handle::Scale:
        return "Scale";
    }
    return "None";
}

// Works from half the shorter side: a 210 x 297 mm layer gives 0.105 m times RingShare, before the
// clamp. Pick and Draw both use it, so the ring is hit where it is seen.
float TransformGizmo::RingRadius(Vec2 sizeMM) {
    return std::clamp(std::min(sizeMM.x, sizeMM.y) / 2000 * RingShare, MinRingRadius, MaxRingRadius);
}

// The gain is the pointer's speed over PrecisionSpeed, limited to MinGain at the bottom and 1 at
// the top: slow motion is scaled down for fine work, and fast motion is followed one to one. The
// floor of 1 ms on the frame time avoids a division by zero.
float TransformGizmo::DragGain(float stepMetres, float dtSeconds) {
    return std::clamp(stepMetres / std::max(dtSeconds, 0.001f) / PrecisionSpeed, MinGain, 1.0f);
}

// Keeps the last snapped angle until raw is more than half a step plus SnapHysteresis away, so a
// hand resting midway between two steps does not make the layer flicker. The remainder measures
// the short way round: snapped 180 and raw -179 differ by 1 degree, not 359, and the angle stays
// at 180.
float TransformGizmo::SnapSpin(float raw, float snapped, float step) {
    float difference = std::remainder(raw - snapped, 360.0f);
    if (std::abs(difference) > step / 2 + SnapHysteresis) return std::nearbyint(raw / step) * step;
    return snapped;
}

Quat TransformGizmo::Facing(Vec3 forward, Vec3 up) {
    // A head position right at the knob gives a zero vector, which cannot be normalized, so a
    // fixed direction stands in.
    Vec3 f = glm::length(forward) > 1e-6f ? glm::normalize(forward) : Math::Forward;
    Vec3 u = up - f * glm::dot(up, f);
    if (glm::length(u) < 1e-4f) {
        // Forward and up are parallel: any perpendicular will do; keep it steady.
        u = glm::cross(f, std::abs(f.x) < 0.9f ? Math::Right : Math::Forward);
    }
    return Math::LookRotation(f, glm::normalize(u));
}

// Returns whether a drag was cut off, so the caller can report it. The layer keeps the pose it had
// been dragged to.
bool TransformGizmo::Hide() {
    bool wasDragging = Dragging();
    for (auto* part : parts_)
        part->SetEnabled(false);
    hovered_ = Handle::None;
    dragging_ = Handle::None;
    return wasDragging;
}

// Leaves the hover and drag state alone, so the router can test both hands' rays before it chooses
// one.
Handle TransformGizmo::PickAt(const Ray& ray, const LayerView& view) const {
    float distance = 0;
    Vec3 size = view.SizeMM();
    return Pick(ray, view.Transform->LocalPosition(), view.Transform->LocalRotation(), {size.x, size.y},
                distance);
}

// Scores each handle as its distance from the ray over its own tolerance, so that 0 is a direct
// hit and 1 the limit, and knobs and ring can be compared. The distance returned runs from the
// ray's origin to the knob's centre, or to the point hit on the layer's plane; StartDrag uses it
// as the length of the grab.
Handle TransformGizmo::Pick(const Ray& ray, Vec3 c, Quat r, Vec2 sizeMM, float& distance) {
    float best = 1;
    Handle result = Handle::None;
    distance = 0;
    // Arrows, then the scale knob: the lowest score within tolerance wins, ties keep the earlier.
    for (Handle axis : Axes) {
        Vec3 tip = c + AxisOf(axis, r) * ArrowLength;
        float d = 0;
        if (!AheadDistance(ray, tip, d)) continue;
        float score = d / PickTolerance;
        if (score < best) {
            best = score;
            result = axis;
            distance = glm::length(ray.origin - tip);
        }
    }
    Vec3 corner = c + r * Vec3(sizeMM.x / 2000, sizeMM.y / 2000, 0);
    float d = 0;
    if (AheadDistance(ray, corner, d) && d / PickTolerance < best) {
        best = d / PickTolerance;
        result = Handle::Scale;
        distance = glm::length(ray.origin - corner);
    }
    Vec3 p;
    if (PlaneHit(ray, c, AxisOf(Handle::MoveZ, r), p)) {
        float reach = glm::length(ray.origin - p);
        // Beyond ArmsLength the ring's tolerance grows with the reach, as a hand's tremor does at
        // the end of a long ray: at twice that length it is doubled. Nearer than that it stays at
        // RingTolerance.
        float lever = reach / ArmsLength;
        float score =
            std::abs(glm::length(p - c) - RingRadius(sizeMM)) / (std::max(lever, 1.0f) * RingTolerance);
        if (score < best) {
            result = Handle::Spin;
            distance = reach;
        }
        Vec3 local = Math::Inverse(r) * (p - c);
        // The centre square counts only if no arrow, scale knob or ring was hit, so it cannot take
        // a press from them on a small layer.
        if (result == Handle::None && std::abs(local.x) < CentreHalfSize &&
            std::abs(local.y) < CentreHalfSize) {
            distance = reach;
            result = Handle::Plane;
        }
    }
    return result;
}

bool TransformGizmo::Update(const Ray& ray, bool triggerPressed, bool triggerHeld, LayerView& view, Vec3 head,
                            const std::function<void(const std::string&)>& changed,
                            const std::function<void(float)>& buzz, float& hitDistance) {
    hitDistance = 0;
    if (!Dragging()) {
        float distance = 0;
        Vec3 size = view.SizeMM();
        Handle picked = Pick(ray, view.Transform->LocalPosition(), view.Transform->LocalRotation(),
                             {size.x, size.y}, distance);
        // Buzzes on entering a handle, not on each frame spent over it.
        if (picked != Handle::None && picked != hovered_ && buzz) buzz(HoverAmplitude);
        hovered_ = picked;
        if (hovered_ != Handle::None && triggerPressed) {
            StartDrag(ray, view, distance);
            if (buzz) buzz(GrabAmplitude);
        }
    }
    // Not an else: a drag begun just above takes its first step in this same call, with zero
    // travel because lastPoint_ is the present point.
    if (Dragging()) {
        if (triggerHeld) {
            Drag(ray, view);
            hitDistance = grabDistance_;
        } else {
            Handle ended = dragging_;
            // Cleared before the callback, so whoever is told of the change finds the drag
            // finished.
            dragging_ = Handle::None;
            if (changed) changed("gizmo " + std::string(NameOf(ended)));
        }
    }
    Draw(view, head);
    return hovered_ != Handle::None || Dragging();
}

void TransformGizmo::StartDrag(const Ray& ray, const LayerView& view, float pickDistance) {
    snappedSpin_ = 0;
    dragging_ = hovered_;
    startCentre_ = view.Transform->LocalPosition();
    startRotation_ = view.Transform->LocalRotation();
    startWidth_ = view.Data->widthMM;
    // A floor on the length keeps the grabbed point clear of the controller, where turning the
    // wrist would hardly move it.
    grabDistance_ = std::max(pickDistance, MinGrabDistance);
    grabPoint_ = lastPoint_ = ray.GetPoint(grabDistance_);
    travel_ = Vec3(0);
}

// Follows a point at a fixed distance along the ray and adds up its steps in travel_, each scaled
// by its speed. The move, plane and scale handles use that sum; spin reads the ray directly, so
// the gain does not slow it.
void TransformGizmo::Drag(const Ray& ray, LayerView& view) {
    Vec3 point = ray.GetPoint(grabDistance_);
    Vec3 step = point - lastPoint_;
    lastPoint_ = point;
    travel_ += step * DragGain(glm::length(step), engine::Time::UnscaledDeltaTime());
    Vec3 n = AxisOf(Handle::MoveZ, startRotation_);
    engine::Node& node = *view.Transform;
    switch (dragging_) {
    case Handle::MoveX:
    case Handle::MoveY:
    case Handle::MoveZ: {
        Vec3 a = AxisOf(dragging_, startRotation_);
        // Only the part of the travel along the starting axis counts; sideways motion is dropped.
        node.SetLocalPosition(startCentre_ + a * glm::dot(a, travel_));
        break;
    }
    case Handle::Plane:
        node.SetLocalPosition(startCentre_ + WithoutNormal(travel_, n));
        break;
    case Handle::Spin: {
        Vec3 hit;
        if (!PlaneHit(ray, startCentre_, n, hit)) break;
        Vec3 g = WithoutNormal(grabPoint_ - startCentre_, n);
        Vec3 h = WithoutNormal(hit - startCentre_, n);
        // Within 1 mm of the centre (1e-6 is a squared length) the direction is too uncertain to
        // give an angle, so the layer keeps its last rotation.
        if (Math::SqrMagnitude(g) <= 1e-6f || Math::SqrMagnitude(h) <= 1e-6f) break;
        float angle = GrabMath::SignedAngle(g, h, n);
        if (SpinSnapDegrees > 0) {
            // Steps are counted from the rotation at the start of the drag, not from an upright
            // layer, since snappedSpin_ starts at 0.
            snappedSpin_ = SnapSpin(angle, snappedSpin_, SpinSnapDegrees);
            angle = snappedSpin_;
        }
        // The turn is multiplied on the left because n is in the parent's space, not the layer's
        // own.
        node.SetLocalRotation(Math::AngleAxis(angle, n) * startRotation_);
        break;
    }
    case Handle::Scale: {
        Vec3 a = WithoutNormal(grabPoint_ - startCentre_, n);
        Vec3 b = WithoutNormal(grabPoint_ + travel_ - startCentre_, n);
        view.Data->paper = Paper::Free;
        // The width follows the ratio of the in-plane distances from the centre. Grabbed 0.15 m
        // out and pulled to 0.225 m, a 210 mm layer becomes 315 mm, if the limits allow.
        // MinScaleLever keeps a grab close to the centre from dividing by almost nothing.
        view.Data->widthMM =
            std::clamp(glm::length(b) / std::max(glm::length(a), MinScaleLever) * startWidth_,
                       LayerData::MinWidthMM, LayerData::MaxWidthMM);
        break;
    }
    default:
        break;
    }
}

void TransformGizmo::Paint(engine::MeshRenderer& part, Vec4 colour, float opacity, Vec2 sizeMM, float radius,
                           float border, float borderOpacity) {
    Theme::PaintSolid(part, block_, colour, opacity, sizeMM, radius, border,
                      {colour.r, colour.g, colour.b, borderOpacity});
}

void TransformGizmo::DrawKnob(engine::MeshRenderer& part, Vec3 at, float radius, Vec4 colour, bool hot,
                              Vec3 head) {
    engine::Node& node = part.GetNode();
    node.SetLocalPosition(at);
    // Forward points away from the head because a part's face looks along its local -Z, as in
    // AxisOf; the knob thus faces the viewer.
    node.SetLocalRotation(Facing(at - head, Math::Up));
    node.SetLocalScale(Vec3(radius * 2, radius * 2, 1));
    part.SetEnabled(true);
    // The node's scale is in metres and the painted size in millimetres, so both must describe the
    // same disc. A corner radius of half the side makes the square quad round.
    Paint(part, colour, 1, {radius * 2000, radius * 2000}, radius * 1000, hot ? 1.5f : 0, 1);
}

void TransformGizmo::Draw(const LayerView& view, Vec3 head) {
    Vec3 c = view.Transform->LocalPosition();
    Quat r = view.Transform->LocalRotation();
    Vec3 size = view.SizeMM();
    Vec3 face = AxisOf(Handle::MoveZ, r);
    for (std::size_t i = 0; i < Axes.size(); ++i) {
        Handle axis = Axes[i];
        bool hot = Hot(axis);
        Vec4 colour = Theme::Hex(AxisColours[i]);
        Vec3 a = AxisOf(axis, r);
        Vec3 mid = c + a * (ArrowLength / 2);
        // The shaft turns about its axis to face the head; on the axis line it faces along
        // axis x up, and where that vanishes too (a vertical axis) along another perpendicular.
        Vec3 offset = mid - head;
        Vec3 normal = WithoutNormal(offset, a);
        if (glm::length(normal) < 1e-4f) normal = glm::cross(a, Math::Up);
        if (glm::length(normal) < 1e-4f) normal = glm::cross(a, Math::Right);
        float width = hot ? 0.0048f : ShaftWidth;
        engine::MeshRenderer& shaft = *parts_[2 * i];
        shaft.GetNode().SetLocalPosition(mid);
        // The shaft's long side is its local Y, so the axis is passed as up; normal is already
        // perpendicular to it.
        shaft.GetNode().SetLocalRotation(Math::LookRotation(glm::normalize(normal), a));
        shaft.GetNode().SetLocalScale(Vec3(width, ArrowLength, 1));
        shaft.SetEnabled(true);
        Paint(shaft, colour, hot ? 1.0f : 0.85f, {width * 1000, ArrowLength * 1000}, width * 500, 0, 1);
        DrawKnob(*parts_[2 * i + 1], c + a * ArrowLength, hot ? 0.0162f : KnobRadius, colour, hot, head);
    }
    bool scaleHot = Hot(Handle::Scale);
    DrawKnob(*parts_[ScalePart], c + r * Vec3(size.x / 2000, size.y / 2000, 0), scaleHot ? 0.0156f : 0.0108f,
             Theme::Ink(), scaleHot, head);

    float ring = RingRadius({size.x, size.y});
    bool spinHot = Hot(Handle::Spin);
    engine::MeshRenderer& ringPart = *parts_[RingPart];
    ringPart.GetNode().SetLocalPosition(c + face * 0.001f);
    ringPart.GetNode().SetLocalRotation(r);
    ringPart.GetNode().SetLocalScale(Vec3(ring * 2, ring * 2, 1));
    ringPart.SetEnabled(true);
    // A fill opacity of 0 leaves only the border visible, which makes the disc a ring.
    Paint(ringPart, Theme::Warm(), 0, {ring * 2000, ring * 2000}, ring * 1000, spinHot ? 3.5f : 2.2f,
          spinHot ? 1.0f : 0.75f);

    bool planeHot = Hot(Handle::Plane);
    engine::MeshRenderer& centre = *parts_[CentrePart];
    centre.GetNode().SetLocalPosition(c + face * 0.0015f);
    centre.GetNode().SetLocalRotation(r);
    // 0.032 m is the 32 mm painted below; change the two together.
    centre.GetNode().SetLocalScale(Vec3(0.032f, 0.032f, 1));
    centre.SetEnabled(true);
    Paint(centre, Theme::Accent(), planeHot ? 0.45f : 0.2f, {32, 32}, 6, 2, planeHot ? 1.0f : 0.8f);
}

} // namespace qm
