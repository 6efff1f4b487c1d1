/*
 * Turns one controller's pose and trigger into hover, clicks, slider drags and panel carrying, and
 * draws the beam and dot for them. Update settles things in a fixed order: ray, nearest panel,
 * element, trigger, then the actions and the drawing, because the later steps read what the
 * earlier ones stored. The hovered element, dragged slider and carried panel are remembered
 * between frames, and Hide drops them together. ShowHit reuses the ray of the last Update, so it
 * has to come after it in the frame.
 */
#include "ui/UiPointer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"
#include "ui/UiElement.h"
#include "ui/UiPanel.h"

namespace qm {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace Math = engine::Math;
using Kind = UiElement::Kind;

// Both quads share one material and differ by the property block painted in Style. Hide touches
// both quads, so it runs once they exist.
UiPointer::UiPointer(engine::Node& parent) {
    material_ = std::make_shared<engine::Material>(Theme::ImageShader());
    material_->SetName("Pointer");
    material_->SetRenderQueue(RenderQueues::Pointer);
    beam_ = &Quad::Create("Pointer beam", parent);
    dot_ = &Quad::Create("Pointer dot", parent);
    beam_->SetMaterial(material_);
    dot_->SetMaterial(material_);
    Hide();
}

void UiPointer::Update(Vec3 origin, Quat rotation, Vec3 head, float trigger, bool extraClick,
                       const std::vector<UiPanel*>& panels, bool keepBeam) {
    // 1. The smoothed ray; the first update after Hide starts where the controller is.
    float k = smoothed_ ? 1 - std::exp(-SmoothingRate * engine::Time::UnscaledDeltaTime()) : 1;
    // The exponential keeps the smoothing alike at different frame rates: a frame of 1/72 s gives
    // 1 - exp(-25 / 72), about 0.29 of the way to the new pose, while k = 1 takes the pose whole.
    k = Math::Clamp01(k);
    smoothOrigin_ += (origin - smoothOrigin_) * k;
    smoothRotation_ = Math::Slerp(smoothRotation_, rotation, k);
    smoothed_ = true;
    ray_.origin = smoothOrigin_;
    Vec3 direction = smoothRotation_ * Math::Forward;
    float length = glm::length(direction);
    ray_.direction = length > 0 ? direction / length : Math::Forward;
    rawOrigin_ = origin;
    active_ = true;
    lastHead_ = head;

    // 2. The nearest panel; a later one must be strictly nearer.
    UiPanel* hitPanel = nullptr;
    Vec2 hitMM{0};
    float hitDistance = 0;
    for (UiPanel* panel : panels) {
        Vec2 mm;
        float distance = 0;
        if (!panel || !panel->Raycast(ray_, mm, distance)) continue;
        // Written as a negation so that a NaN distance is passed over too once some panel has been
        // hit.
        if (hitPanel && !(distance < hitDistance)) continue;
        hitPanel = panel;
        hitMM = mm;
        hitDistance = distance;
    }
    overUi_ = hitPanel != nullptr;

    // 3-4. The element under the dot, or the hovered one while the dot stays near it.
    UiElement* candidate = nullptr;
    if (hitPanel) {
        hitPanel->NotePointer(hitMM);
        candidate = hitPanel->HitTest(hitMM);
        // The old element wins even over a neighbour the dot has already reached, so hover does
        // not flicker across a narrow gap. It must belong to the panel that was hit, since hitMM
        // is in that panel's millimetres.
        if (hovered_ && &hovered_->Panel() == hitPanel && hovered_ != candidate && hovered_->Enabled() &&
            hovered_->IsShown()) {
            UiRect sticky = hovered_->Box.Grown(StickyHoverMM);
            if (sticky.Contains(hitMM)) candidate = hovered_;
        }
    }
    // 5.
    SetHovered(candidate, true);

    // 6. A slider or panel that went out of sight is let go.
    if (dragging_ && !dragging_->IsShown()) dragging_ = nullptr;
    if (movingPanel_ && !movingPanel_->Root().ActiveInHierarchy()) movingPanel_ = nullptr;

    // 7. The trigger, with hysteresis.
    triggerPressed_ = false;
    if (adoptTrigger_) {
        // Shown again: a held trigger needs a release before it can press.
        triggerDown_ = trigger > PressThreshold;
        adoptTrigger_ = false;
    } else if (trigger > PressThreshold && !triggerDown_) {
        // The gap between the thresholds stops a trembling finger from pressing twice: 0.6
        // presses, easing to 0.4 still holds, and 0.25 releases.
        triggerDown_ = true;
        triggerPressed_ = true;
    } else if (trigger < ReleaseThreshold && triggerDown_) {
        triggerDown_ = false;
    }

    // 8. Carrying a panel by its handle.
    float drawDistance = hitDistance;
    // This comes before Activate, so a handle grabbed in this frame starts to move in the next
    // one. While carrying, the dot is drawn at the grab distance, because the hit distance was
    // measured before the panel moved.
    if (movingPanel_) {
        if (triggerDown_) {
            Carry();
            drawDistance = moveDistance_;
        } else {
            movingPanel_ = nullptr;
        }
    }

    // 9-10.
    if (hovered_ && hitPanel && (triggerPressed_ || extraClick) && hovered_->Enabled())
        Activate(*hovered_, *hitPanel, hitMM, hitDistance);
    if (dragging_) DragSlider();

    // 11-12. The beam runs from the controller to the dot, so the two never part while the
    // smoothed ray catches up with a fast hand.
    bool beamShown = !panels.empty() || keepBeam;
    beam_->SetEnabled(beamShown);
    dot_->SetEnabled(overUi_);
    if (overUi_) {
        Vec3 point = ray_.GetPoint(drawDistance);
        if (beamShown) DrawBeam(rawOrigin_, point, BeamOpacity);
        DrawDot(point, ray_.direction, triggerDown_ ? PressedDotMM : DotMM,
                hovered_ ? Theme::Warm() : Theme::Ink());
    } else if (beamShown) {
        DrawBeam(rawOrigin_, rawOrigin_ + ray_.direction * StubLength, StubOpacity);
    }
}

// HoverCount is a count because two pointers can rest on one element: each adds one on entering
// and takes back its own on leaving. An unchanged candidate returns early, so resting on a control
// neither counts nor buzzes again.
void UiPointer::SetHovered(UiElement* candidate, bool buzz) {
    if (candidate == hovered_) return;
    if (hovered_) {
        hovered_->HoverCount = std::max(0, hovered_->HoverCount - 1);
        hovered_->Panel().MarkDirty();
    }
    hovered_ = candidate;
    if (hovered_) {
        ++hovered_->HoverCount;
        hovered_->Panel().MarkDirty();
        if (buzz) Buzz(HoverBuzz);
    }
}

void UiPointer::Activate(UiElement& element, UiPanel& panel, Vec2 mm, float distance) {
    switch (element.Type) {
    case Kind::Slider:
        element.Drag(mm);
        // A click by the other button only sets the value.
        if (triggerDown_) {
            dragging_ = &element;
            dragPanel_ = &panel;
        }
        break;
    case Kind::Handle:
        // A carry lasts while the trigger is held, so an extra click cannot start one.
        if (!triggerPressed_) break;
        movingPanel_ = &panel;
        moveDistance_ = distance;
        // The offset from the grabbed point to the panel's root; without it the root would jump to
        // the dot on the first Carry.
        moveOffset_ = panel.Root().Position() - ray_.GetPoint(distance);
        Buzz(GrabBuzz);
        break;
    case Kind::Button:
    case Kind::Tile:
        if (element.Clicked) element.Clicked();
        element.FlashUntil = engine::Time::UnscaledTime() + ClickFlashSeconds;
        Buzz(ClickBuzz);
        break;
    default:
        break;
    }
    element.Panel().MarkDirty();
}

void UiPointer::DragSlider() {
    if (!triggerDown_) {
        dragging_ = nullptr;
        return;
    }
    Vec2 mm;
    float distance = 0;
    // Off the panel's edge the drag goes on; off its plane it waits.
    if (!dragPanel_->Raycast(ray_, mm, distance, true)) return;
    dragging_->Drag(mm);
    dragPanel_->MarkDirty();
}

// Keeps the grab distance along the ray, so turning the hand swings the panel round the
// controller. The root's +z is turned away from the head, which makes the front, on -z, face the
// user; within 1 cm of the head there is no usable direction and the old rotation stays.
void UiPointer::Carry() {
    engine::Node& root = movingPanel_->Root();
    Vec3 position = ray_.GetPoint(moveDistance_) + moveOffset_;
    root.SetPosition(position);
    Vec3 away = position - lastHead_;
    if (glm::length(away) > 0.01f) root.SetRotation(Math::LookRotation(away, Math::Up));
}

void UiPointer::DrawBeam(Vec3 from, Vec3 to, float opacity) {
    Vec3 span = to - from;
    float length = glm::length(span);
    Vec3 direction = length > 1e-6f ? span / length : ray_.direction;
    Vec3 centre = from + span * 0.5f;
    // Turned about its own length to face the head.
    Vec3 offset = centre - lastHead_;
    // The part of the head-to-beam offset that is at right angles to the beam. It vanishes when
    // the head lies on the beam's line, and another perpendicular is taken then.
    Vec3 normal = offset - direction * glm::dot(offset, direction);
    if (glm::length(normal) < 0.001f) normal = glm::cross(direction, Math::Up);
    engine::Node& node = beam_->GetNode();
    // World points are written as local ones here and in DrawDot, so the quads' parent must share
    // the ray's space.
    node.SetLocalPosition(centre);
    node.SetLocalRotation(Math::LookRotation(normal, direction));
    node.SetLocalScale(Vec3(BeamWidth, length, 1));
    // Style takes millimetres: a beam 0.0015 m wide is 1.5 mm, and the radius of 0.75 mm rounds
    // its ends fully.
    Style(*beam_, Theme::Accent(), opacity, {BeamWidth * 1000, length * 1000}, BeamWidth * 1000 / 2);
}

void UiPointer::DrawDot(Vec3 point, Vec3 direction, float sizeMM, Vec4 colour) {
    engine::Node& node = dot_->GetNode();
    node.SetLocalPosition(point - direction * DotLift);
    node.SetLocalRotation(Math::LookRotation(direction, Math::Up));
    node.SetLocalScale(Vec3(sizeMM / 1000, sizeMM / 1000, 1));
    Style(*dot_, colour, DotOpacity, {sizeMM, sizeMM}, sizeMM / 2);
}

void UiPointer::Style(engine::MeshRenderer& quad, Vec4 colour, float opacity, Vec2 sizeMM, float radius) {
    Theme::PaintSolid(quad, block_, colour, opacity, sizeMM, radius, 0, colour);
}

// Zero, negative and NaN distances are refused, and a panel under the ray keeps its own beam and
// dot.
void UiPointer::ShowHit(float distance) {
    if (!(distance > 0) || overUi_) return;
    beam_->SetEnabled(true);
    dot_->SetEnabled(true);
    Vec3 point = ray_.GetPoint(distance);
    DrawBeam(rawOrigin_, point, HandleBeamOpacity);
    DrawDot(point, ray_.direction, HandleDotMM, Theme::Warm());
}

void UiPointer::Hide() {
    beam_->SetEnabled(false);
    dot_->SetEnabled(false);
    triggerPressed_ = false;
    active_ = false;
    overUi_ = false;
    // Goes through SetHovered so that the element gets its hover count back; simply clearing the
    // pointer would leave it lit.
    SetHovered(nullptr, false);
    dragging_ = nullptr;
    dragPanel_ = nullptr;
    movingPanel_ = nullptr;
    smoothed_ = false;
    triggerDown_ = false;
    adoptTrigger_ = true;
}

} // namespace qm
