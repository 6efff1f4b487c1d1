/*
 * Moves, turns and resizes placed layers with the tracked controllers: one layer in one hand or
 * both, or all unlocked placed layers together as a scene. A grip press first tries to take the
 * layer under the hand; a press that finds none counts as a peek, and two such grips held together
 * start the scene grab. Starting stores the pose relative to the hands, and the holding step
 * rebuilds the pose from that, so a change of hand or orientation must store it anew. mode_
 * selects the path, and holdButton_ remembers which button keeps each hand holding. Autosave takes
 * a checkpoint at the start and is scheduled at the end.
 */
#include "input/hands/HandGrab.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "input/Controllers.h"
#include "input/Steppers.h"
#include "input/grab/GrabMath.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "ui/StatusCard.h"

namespace qm {

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;
using Mode = HandGrab::Mode;

namespace {

constexpr double ToastSeconds = 1.8;
constexpr float GrabPulse = 0.3f, GrabPulseSeconds = 0.03f;
constexpr float HoverPulse = 0.08f, HoverPulseSeconds = 0.01f;
constexpr float LiftPulse = 0.25f;
// The gaps between these give hysteresis. A spin begins at 0.5 of sideways travel but lasts until
// the stick falls below 0.3, so a stick resting near one limit does not start and stop it
// repeatedly.
constexpr float StickEngage = 0.3f, StickDead = 0.2f, SpinStart = 0.5f;

const char* HandName(Hand hand) {
    return hand == Hand::Right ? "Right" : "Left";
}

float Sign(float v) {
    return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f);
}

// The part of v that lies in the plane with normal n; n must have unit length, or the wrong amount
// is taken away.
Vec3 Flatten(Vec3 v, Vec3 n) {
    return v - n * glm::dot(v, n);
}

} // namespace

HandGrab::HandGrab(LayerStack& layers, LayerContent& images, Project& project, Controllers& controllers,
                   LaserRouter& lasers, StatusCard& card, Autosave& autosave, Resize resize)
    : layers_(layers), images_(images), project_(project), controllers_(controllers), lasers_(lasers),
      card_(card), autosave_(autosave), resize_(std::move(resize)) {}

// [SECTION] Helpers

LayerView* HandGrab::Held() const {
    // held_ is a weak reference, so a grab does not keep a removed layer alive. The stack check
    // also gives null for a layer that something else still owns after it left the stack.
    auto view = held_.lock();
    return view && InStack(view.get()) ? view.get() : nullptr;
}

bool HandGrab::InStack(const LayerView* view) const {
    return view && layers_.IndexOf(view) >= 0;
}

bool HandGrab::Tracked(Hand hand) const {
    return controllers_[hand] && controllers_.IsTracked(hand);
}

Vec3 HandGrab::DevicePosition(Hand hand) const {
    auto* c = controllers_[hand];
    return c ? c->devicePosition.ReadValue() : Vec3(0);
}

Quat HandGrab::DeviceRotation(Hand hand) const {
    auto* c = controllers_[hand];
    return c ? Math::Normalized(c->deviceRotation.ReadValue()) : Math::Identity();
}

void HandGrab::Pulse(Hand hand, float amplitude, float seconds) const {
    controllers_.Buzz(controllers_[hand], amplitude, seconds);
}

void HandGrab::Toast(std::string_view text) const {
    card_.Toast(text, ToastSeconds);
}

// Keeps only the turn about up. A pure 90 degree turn about up (w and y both 0.707) comes back
// unchanged, while a pure 90 degree pitch (w 0.707, y 0) gives the identity.
Quat HandGrab::Heading(Quat rotation) {
    // Swing-twist about up: the twist keeps the rotation's w and its component along up.
    Quat twist(rotation.w, 0, rotation.y, 0);
    float length = glm::length(twist);
    if (length > 1e-4f) return twist / length;
    // Half a turn about a level axis: the twist is undefined; take the heading of where the
    // controller's top points instead.
    Vec3 top = rotation * Math::Up;
    Vec3 flat{top.x, 0, top.z};
    if (Math::SqrMagnitude(flat) < 1e-8f) return Math::Identity();
    return Math::LookRotation(glm::normalize(flat), Math::Up);
}

// A layer on a surface sees only the hand's heading, so tilting the wrist cannot tilt it off its
// plane; a free layer gets the whole rotation. The result changes with the orientation, so a
// stored grab must be rebased when that changes.
Quat HandGrab::HandRotation(const LayerView& view, Quat rotation) {
    if (view.Data->orientation == Orientation::Free) return rotation;
    return Heading(rotation);
}

// [SECTION] Grips and hover

void HandGrab::UpdateGrips(bool canGrab) {
    Bindings& bindings = controllers_.Bindings();
    double now = engine::Time::UnscaledTime();
    for (Hand hand : {Hand::Left, Hand::Right}) {
        int i = Index(hand);
        InputCommand grip = GripOf(hand);
        // Releasing the grip drops the peek at once. A new press becomes a peek only if it is off
        // the UI and TryGrab did not consume it.
        if (!bindings.IsPressed(grip)) peekGrip_[i] = false;
        if (bindings.WasPressed(grip) && !lasers_.IsOverUi(hand) && (!canGrab || !TryGrab(hand))) {
            peekGrip_[i] = true;
            peekSince_[i] = now;
            // The scene grab needs both grips to have missed a layer. With both pressed in one
            // frame, the left is handled first, so the right finds its flag already set.
            if (canGrab && peekGrip_[Index(Hands::Other(hand))]) StartWorld(hand);
        }
    }
    // Runs after the grips so that a grab started in this frame already suppresses the hover.
    UpdateHover(canGrab);

    bool peek = false;
    // Peeking needs a placed layer, no running grab and a grip held for PeekDelaySeconds, so a
    // short press on empty space hides nothing. The log and the tour step below run only when
    // peeking begins.
    if (mode_ == Mode::None && layers_.AnyAligned())
        for (int i = 0; i < 2; ++i)
            peek |= peekGrip_[i] && now - peekSince_[i] >= PeekDelaySeconds;
    if (peek && !peeking_) {
        AppLog::Write("peek", "overlays hidden while grip is held");
        Tour("Trace");
    }
    peeking_ = peek;
}

void HandGrab::UpdateHover(bool canGrab) {
    // An empty grip in either hand turns hovering off for both, so no layer is highlighted during
    // a peek.
    bool free = canGrab && mode_ == Mode::None && !peekGrip_[0] && !peekGrip_[1];
    for (Hand hand : {Hand::Left, Hand::Right}) {
        int i = Index(hand);
        LayerView* hover = free ? Pick(hand) : nullptr;
        // The pulse comes on entering a layer, including straight from another one, but not on
        // leaving or while staying on it.
        if (hover && hover != hover_[i]) Pulse(hand, HoverPulse, HoverPulseSeconds);
        hover_[i] = hover;
    }
    // One layer can be highlighted at a time; the right hand wins when both point at something.
    LayerView* shown = hover_[1] ? hover_[1] : hover_[0];
    if (layers_.Hovered() != shown) layers_.SetHovered(shown);
}

LayerView* HandGrab::Pick(Hand hand) const {
    auto* c = controllers_[hand];
    if (!c || !controllers_.IsTracked(hand) || lasers_.IsOverUi(hand)) return nullptr;
    Vec3 direction = c->pointerRotation.ReadValue() * Math::Forward;
    float length = glm::length(direction);
    // The pointer rotation is not normalised when read, so the direction is normalised here, and a
    // zero length falls back to forward instead of dividing by zero. Touch is judged from the
    // device position, the ray from the pointer position.
    engine::Ray ray{c->pointerPosition.ReadValue(), length > 0 ? direction / length : Math::Forward};
    return layers_.Pick(c->devicePosition.ReadValue(), &ray);
}

// [SECTION] Starting a grab

bool HandGrab::TryGrab(Hand hand) {
    // True means the press is used up, even when nothing changes, so that UpdateGrips does not
    // also count it as a peek. Only a press with no grab running and no layer picked returns
    // false.
    switch (mode_) {
    case Mode::OneHand:
    case Mode::Carry: {
        LayerView* view = Held();
        if (hand == grabHand_ || !Tracked(Hand::Left) || !Tracked(Hand::Right) || !view) return true;
        // grabHand_ stays the first hand, and its own hold button is kept. If the second hand lets
        // go later, ContinueWith can still tell a carry from a grip.
        holdButton_[Index(hand)] = GripOf(hand);
        mode_ = Mode::TwoHands;
        StartTwoHands(*view);
        Pulse(hand, GrabPulse, GrabPulseSeconds);
        return true;
    }
    case Mode::TwoHands:
    case Mode::World:
        return true;
    case Mode::None:
        break;
    }
    LayerView* view = Pick(hand);
    if (!view) return false;
    // The grabbed layer must be the active one, because UpdateHolding ends a grab whose layer is
    // not. The toast counts from one: index 2 reads as layer 3.
    if (view != layers_.Active()) {
        int index = layers_.IndexOf(view);
        layers_.Select(index);
        Toast(fmt::format("Layer {}: {}", index + 1, images_.LabelOf(view->Data->imageFile)));
    }
    BeginGrab(*view, hand, GripOf(hand));
    Pulse(hand, GrabPulse, GrabPulseSeconds);
    return true;
}

void HandGrab::StartCarry(LayerView& view) {
    BeginGrab(view, Hand::Right, InputCommand::BringToHand);
    // Must follow BeginGrab, which sets the mode to OneHand.
    mode_ = Mode::Carry;
}

void HandGrab::BeginGrab(LayerView& view, Hand hand, InputCommand button) {
    // What was pending is saved first, so that undo after the grab returns to before it.
    autosave_.Checkpoint();
    lasers_.CancelGizmo();
    // Finds the stack's own shared pointer for the view, since a weak reference cannot be made
    // from the plain reference passed in.
    for (const auto& v : layers_.Views())
        if (v.get() == &view) held_ = v;
    grabHand_ = hand;
    lifted_ = false;
    holdButton_[Index(hand)] = button;
    mode_ = Mode::OneHand;
    pendingSpin_ = 0;
    stickPush_ = StickPush::None;
    hover_ = {};
    layers_.SetHovered(nullptr);
    Rebase(view);
    AppLog::Write("grab", fmt::format("started hand={} layer={} {}", HandName(hand),
                                      layers_.IndexOf(&view) + 1, PoseText(view)));
}

// Makes the present hand and layer poses the new zero. With the hand at (0, 1, 0), unrotated, and
// the layer at (0, 1, 0.5), the offset is (0, 0, 0.5); Follow adds it back to the hand, so the
// layer does not jump. The plane point and normal kept here are what lifting and tilting are later
// measured against.
void HandGrab::Rebase(LayerView& view) {
    Vec3 p = DevicePosition(grabHand_);
    Quat r = HandRotation(view, DeviceRotation(grabHand_));
    fineHand_ = lastHand_ = p;
    fineTurn_ = lastTurn_ = r;
    spinSince_ = -1;
    Vec3 position = view.Transform->LocalPosition();
    Quat rotation = view.Transform->LocalRotation();
    Quat inverse = Math::Inverse(r);
    grabOffset_ = inverse * (position - p);
    grabRotation_ = inverse * rotation;
    grabPlanePoint_ = position;
    grabNormal_ = view.Normal();
    grabHandRotation_ = r;
    turnCentreLocal_ = view.GrabBounds().center;
    turnCentre_ = position + rotation * turnCentreLocal_;
}

void HandGrab::ContinueWith(LayerView& view, Hand hand) {
    grabHand_ = hand;
    // The button that still holds decides the mode: bring-to-hand goes on as a carry, a grip as an
    // ordinary grab. The offsets belong to an earlier hand pose, hence the rebase.
    mode_ = holdButton_[Index(hand)] == InputCommand::BringToHand ? Mode::Carry : Mode::OneHand;
    Rebase(view);
}

// [SECTION] Holding one-handed

void HandGrab::UpdateHolding() {
    // Comes first because a scene grab has no single held layer, and the check on Held() below
    // would end it.
    if (mode_ == Mode::World) {
        WorldFrame();
        return;
    }
    LayerView* view = Held();
    // The grab ends as soon as its layer is removed, deselected, unplaced, locked or hidden,
    // whoever caused that.
    if (!view || view != layers_.Active() || !view->Aligned || view->Locked || !view->Data->visible) {
        End();
        return;
    }
    Bindings& bindings = controllers_.Bindings();
    if (mode_ == Mode::TwoHands) {
        Hand other = Hands::Other(grabHand_);
        // A hand holds only while its button is down and it is tracked, so losing tracking counts
        // as letting go. With one hand left, the grab goes on one-handed from the present pose.
        bool a = bindings.IsPressed(holdButton_[Index(grabHand_)]) && Tracked(grabHand_);
        bool b = bindings.IsPressed(holdButton_[Index(other)]) && Tracked(other);
        if (a && b) {
            TwoHandGrab(*view);
            return;
        }
        AppLog::Write("two_hand_grab", "ended " + PoseText(*view));
        Tour("Adjust");
        if (!a && !b)
            EndGrab(*view);
        else
            ContinueWith(*view, a ? grabHand_ : other);
        return;
    }
    if (!bindings.IsPressed(holdButton_[Index(grabHand_)]) || !Tracked(grabHand_)) {
        // Letting go of bring-to-hand while the right grip is down passes the layer to the grip
        // instead of dropping it. The hold button is replaced first because ContinueWith reads it
        // to choose the mode.
        if (mode_ == Mode::Carry && bindings.IsPressed(InputCommand::Grab) && Tracked(Hand::Right)) {
            holdButton_[Index(Hand::Right)] = InputCommand::Grab;
            ContinueWith(*view, Hand::Right);
        } else {
            EndGrab(*view);
        }
        return;
    }
    HoldOneHand(*view);
}

void HandGrab::HoldOneHand(LayerView& view) {
    Vec3 p = DevicePosition(grabHand_);
    Quat r = HandRotation(view, DeviceRotation(grabHand_));
    Vec3 P;
    Quat R;
    float gain = 1;
    FineControl(p, r, P, R, gain);
    GrabMotion motion = mode_ == Mode::Carry ? GrabMotion::Both : project_.settings.grabMotion;
    // Moving only: the rotation is pinned to the one at the start of the grab, so the layer keeps
    // its angle. A carry ignores the setting and follows in both ways.
    if (motion == GrabMotion::Move) R = grabHandRotation_;
    AdjustHeld(view, P, R, motion, gain);
    if (motion == GrabMotion::Turn)
        TurnInPlace(view, R);
    else
        Follow(view, P, R);
}

// Adds up scaled steps instead of scaling the total movement, so changing the trigger mid-grab
// does not make the layer jump. At a gain of 0.25, 40 mm of hand movement carries the layer 10 mm.
// In a carry or over the UI the trigger has no effect here and the gain is 1.
void HandGrab::FineControl(Vec3 p, Quat r, Vec3& P, Quat& R, float& gain) {
    auto* c = controllers_[grabHand_];
    bool full = mode_ == Mode::Carry || lasers_.IsOverUi(grabHand_);
    gain = full || !c ? 1 : GrabMath::FineGain(c->trigger.ReadValue());
    fineHand_ += (p - lastHand_) * gain;
    Quat step = r * Math::Inverse(lastTurn_);
    // Takes the gain's share of this frame's turn. The step is in tracking space, so it multiplies
    // from the left; normalising keeps rounding errors from building up.
    fineTurn_ = Math::Normalized(Math::Slerp(Math::Identity(), step, gain) * fineTurn_);
    lastHand_ = p;
    lastTurn_ = r;
    P = fineHand_;
    R = fineTurn_;
}

void HandGrab::AdjustHeld(LayerView& view, Vec3 P, Quat R, GrabMotion motion, float gain) {
    // The fine gain also scales time, so the trigger slows the sticks as well as the hand.
    float dt = engine::Time::UnscaledDeltaTime() * gain;
    Vec3 sizeMM = view.SizeMM();
    float size = std::max({sizeMM.x, sizeMM.y, sizeMM.z}) / 1000;
    // Speed factor by size: a 0.6 m layer gets 2, and anything up to 0.3 m gets 1.
    float k = std::clamp(size / 0.3f, 1.0f, 1000.0f);
    Quat inverseR = Math::Inverse(R);
    bool onSurface = mode_ != Mode::Carry && view.Data->orientation != Orientation::Free;

    // 1-3. The holding hand's stick locks to reeling or turning until it comes back.
    auto* holder = controllers_[grabHand_];
    engine::Vec2 s =
        holder && !lasers_.IsOverUi(grabHand_) ? holder->thumbstick.ReadValue() : engine::Vec2(0);
    // When only turning, the layer does not follow the hand, so the offset is taken afresh to the
    // turning centre; otherwise reeling would use a direction that is out of date.
    if (motion == GrabMotion::Turn) grabOffset_ = inverseR * (turnCentre_ - P);
    // The choice holds until the stick is back below 0.3. A push to (0.5, 0.4) picks turning, and
    // drifting to (0.3, 0.8) does not switch to reeling. Equal parts pick reeling.
    if (glm::length(s) < StickEngage)
        stickPush_ = StickPush::None;
    else if (stickPush_ == StickPush::None)
        stickPush_ = std::abs(s.y) >= std::abs(s.x) ? StickPush::Reel : StickPush::Turn;

    // 4. Reel nearer or farther along the hand-to-layer line (on the surface for a placed layer).
    if (stickPush_ == StickPush::Reel && std::abs(s.y) > StickDead) {
        float reach = glm::length(grabOffset_);
        // Very near the hand the offset gives no steady direction, so the hand's forward is used.
        Vec3 u = reach > NearHoldMetres ? grabOffset_ / reach : Math::Forward;
        if (onSurface) {
            // The normal is brought into the hand's frame, where the offset lives, so that reeling
            // slides along the surface instead of lifting the layer. If neither direction has a
            // usable part in the plane, u is zero and nothing moves.
            Vec3 m = inverseR * grabNormal_;
            u = Flatten(u, m);
            if (glm::length(u) < 0.01f) u = Flatten(Math::Forward, m);
            float lu = glm::length(u);
            u = lu > 0.00001f ? u / lu : Vec3(0);
        }
        // The larger factor wins, they do not multiply: at 3 m reach with a size factor of 2 the
        // speed is three times the base.
        float speed = std::max(HeldPushMetresPerSecond * std::max(reach, 1.0f), HeldPushMetresPerSecond * k);
        Vec3 next = grabOffset_ + u * (dt * Sticks::Curve(s.y) * speed);
        // Pulling stops at MinReachMetres, but pushing away is allowed at any distance, so a layer
        // that is already too near can still be moved out.
        if (s.y > 0 || glm::dot(next, u) > MinReachMetres) {
            if (motion == GrabMotion::Turn) turnCentre_ += R * (next - grabOffset_);
            grabOffset_ = next;
        }
    }

    // 5.
    Spin(view, stickPush_ == StickPush::Turn ? s.x : 0, R, dt);

    // 6. The other hand's stick resizes (up and down) or slides the layer along its own x.
    Hand other = Hands::Other(grabHand_);
    auto* second = controllers_[other];
    if (!second || !Tracked(other) || lasers_.IsOverUi(other)) return;
    engine::Vec2 v = second->thumbstick.ReadValue();
    if (std::abs(v.y) > StickDead && std::abs(v.y) >= std::abs(v.x)) {
        // Resizing can move the centre of the bounds, so the turning centre is taken again from
        // the present pose below; the old one would shift the layer when it is next turned.
        if (resize_) resize_(view, v.y);
        if (motion == GrabMotion::Turn) {
            turnCentreLocal_ = view.GrabBounds().center;
            turnCentre_ =
                view.Transform->LocalPosition() + view.Transform->LocalRotation() * turnCentreLocal_;
        }
    } else if (std::abs(v.x) > StickDead) {
        // grabRotation_ turns the layer's x axis into the hand's frame, to match the offset. The
        // turning centre is in tracking space, so the same step is rotated by R for it.
        Vec3 delta =
            (grabRotation_ * Math::Right) * (dt * Sticks::NudgeMetresPerSecond * k * Sticks::Curve(v.x));
        if (motion == GrabMotion::Turn) turnCentre_ += R * delta;
        grabOffset_ += delta;
    }
}

// A push past 0.5 gives one step at once, 15 degrees with snapping or 45 without. Holding it for
// PeekDelaySeconds then starts a continuous turn, and falling below 0.3 arms the next step.
void HandGrab::Spin(LayerView& view, float x, Quat R, float dt) {
    if (std::abs(x) < StickEngage) {
        spinSince_ = -1;
        return;
    }
    bool snap = project_.settings.snapRotation;
    double now = engine::Time::UnscaledTime();
    if (spinSince_ < 0) {
        if (std::abs(x) < SpinStart) return;
        spinSince_ = now;
        pendingSpin_ = 0;
        ApplySpin(view, -Sign(x) * (snap ? GrabMath::SnapSpinStepDegrees : GrabMath::SpinStepDegrees), R);
        return;
    }
    if (now - spinSince_ < PeekDelaySeconds) return;
    // Squared response that keeps the sign: half stick turns at 45 degrees per second, full stick
    // at 180.
    float degrees = -x * std::abs(x) * GrabMath::SpinDegreesPerSecond * dt;
    if (!snap) {
        ApplySpin(view, degrees, R);
        return;
    }
    // With snapping, the turn is saved up and given out in whole steps of 15 degrees; whatever
    // exceeds the step is dropped.
    pendingSpin_ += degrees;
    if (std::abs(pendingSpin_) < GrabMath::SnapSpinStepDegrees) return;
    ApplySpin(view, Sign(pendingSpin_) * GrabMath::SnapSpinStepDegrees, R);
    pendingSpin_ = 0;
}

// Changes only the stored rotation; Follow or TurnInPlace writes the pose afterwards. A free model
// turns about the room's up, so that step is converted into the hand's frame and back. Other
// layers turn about their own z axis, which keeps a placed one on its surface.
void HandGrab::ApplySpin(LayerView& view, float degrees, Quat R) {
    if (view.IsModel() && view.Data->orientation == Orientation::Free)
        grabRotation_ = Math::Inverse(R) * Math::AngleAxis(-degrees, Math::Up) * R * grabRotation_;
    else
        grabRotation_ = grabRotation_ * Math::AngleAxis(degrees, Math::Forward);
}

void HandGrab::Follow(LayerView& view, Vec3 P, Quat R) {
    Vec3 target = P + R * grabOffset_;
    if (mode_ != Mode::Carry && view.Data->orientation != Orientation::Free) {
        // Distance of the target from the surface. Up to SurfaceSnapMetres it is taken out again,
        // so small hand movements do not lift the layer; beyond that the layer comes free.
        float d = glm::dot(target - grabPlanePoint_, grabNormal_);
        if (std::abs(d) > SurfaceSnapMetres) {
            LiftOff(view);
            // Once the layer is free, the hand's full rotation counts, so offsets stored against
            // its heading alone would make it jump. The pose stays as it is for this frame.
            Rebase(view);
            return;
        }
        target -= grabNormal_ * d;
    }
    view.Transform->SetLocalPose(target, Math::Normalized(R * grabRotation_));
    ClearRestIfTurned(view);
}

void HandGrab::TurnInPlace(LayerView& view, Quat R) {
    Quat rotation = Math::Normalized(R * grabRotation_);
    // Sets the origin so that the centre of the bounds stays put. With a local centre of (0, 0.1,
    // 0) held at (0, 1, 0), the origin is at height 0.9 unrotated and at 1.1 after half a turn
    // about z.
    view.Transform->SetLocalPose(turnCentre_ - rotation * turnCentreLocal_, rotation);
    ClearRestIfTurned(view);
}

// Turning about the normal keeps the rest point; a tilt of more than one degree since the last
// rebase drops it.
void HandGrab::ClearRestIfTurned(LayerView& view) {
    float cosine = glm::dot(glm::normalize(view.Normal()), glm::normalize(grabNormal_));
    if (cosine < std::cos(glm::radians(1.0f))) view.RestPoint.reset();
}

// The caller must store its start again afterwards, since the orientation decides how the hand's
// rotation is read. lifted_ lets EndGrab offer the snap back to flat or upright.
void HandGrab::LiftOff(LayerView& view) {
    view.Data->orientation = Orientation::Free;
    view.RestPoint.reset();
    lifted_ = true;
    Toast("Lifted: it turns with your hand. Let go near level or upright to snap");
    Pulse(grabHand_, LiftPulse, GrabPulseSeconds);
    AppLog::Write("lifted", PoseText(view));
}

// [SECTION] Ending

void HandGrab::EndGrab(LayerView& view) {
    // Only a layer lifted during this grab may snap; one that was free from the start keeps the
    // angle it is let go at. An orientation the layer does not allow leaves it free.
    if (lifted_ && view.Data->orientation == Orientation::Free) {
        Quat snapped;
        Orientation o = GrabMath::SnapOrientation(view.Transform->LocalRotation(), snapped);
        if (o != Orientation::Free && view.Allows(o)) {
            view.Transform->SetLocalRotation(snapped);
            view.Data->orientation = o;
            Toast(o == Orientation::Upright ? "Stood upright" : (view.IsModel() ? "Stood up" : "Laid flat"));
            AppLog::Write("snapped", std::string(LayerData::OrientationNames[static_cast<int>(o)]) + " " +
                                         PoseText(view));
        }
    }
    lifted_ = false;
    mode_ = Mode::None;
    held_.reset();
    Tour("Adjust");
    std::optional<float> gap = view.RestGapMM();
    AppLog::Write("grab", "ended restGap=" + (gap ? fmt::format("{:.1f}mm", *gap) : std::string("none")) +
                              " " + PoseText(view));
    autosave_.Schedule();
}

void HandGrab::End() {
    if (mode_ == Mode::World) {
        EndWorld();
        return;
    }
    // With the layer still in the stack the normal ending runs, including snapping and saving.
    // Otherwise only the grab's own state is cleared.
    if (LayerView* view = Held()) {
        EndGrab(*view);
        return;
    }
    mode_ = Mode::None;
    held_.reset();
    lifted_ = false;
    hover_ = {};
    layers_.SetHovered(nullptr);
}

// Takes the present pose as the new start, so that a change made from elsewhere during a grab is
// not overwritten from the old offsets on the next frame.
void HandGrab::Regrip() {
    LayerView* view = Held();
    if (!view || mode_ == Mode::World || mode_ == Mode::None) return;
    if (mode_ == Mode::TwoHands)
        StartTwoHands(*view);
    else
        Rebase(*view);
}

// [SECTION] Two hands

void HandGrab::StartTwoHands(LayerView& view) {
    Vec3 L = DevicePosition(Hand::Left), R = DevicePosition(Hand::Right);
    if (view.Data->orientation == Orientation::Free) view.RestPoint.reset();
    // Each two-hand frame is worked out from this start, not from the frame before, so errors do
    // not add up and returning the hands returns the layer.
    twoStartMidpoint_ = (L + R) * 0.5f;
    twoStartSpan_ = R - L;
    twoStartFrame_ = twoFrame_ = GrabMath::HandFrame(L, R);
    twoStartPosition_ = view.Transform->LocalPosition();
    twoStartRotation_ = view.Transform->LocalRotation();
    twoStartWidth_ = view.Data->widthMM;
    twoStartPaper_ = view.Data->paper;
    twoTurn_ = Math::Identity();
    AppLog::Write("two_hand_grab", "started " + PoseText(view));
}

void HandGrab::TwoHandGrab(LayerView& view) {
    Vec3 L = DevicePosition(Hand::Left), Rt = DevicePosition(Hand::Right);
    Vec3 span = Rt - L;
    // The floor on the starting span avoids a division by zero or a huge ratio when the hands
    // begin close together. Hands going from 0.4 m to 0.6 m apart give 1.5, which takes a 200 mm
    // layer to 300 mm if no limit clamps it.
    float ratio = glm::length(span) / std::max(glm::length(twoStartSpan_), MinTwoHandSpanMetres);
    // The hands scale while the span differs from the start by the dead band or more, and then
    // exactly; judged afresh each frame, so a turn whose straight hand paths bring the hands a
    // little nearer on the way keeps the paper and the exact width once the span is back.
    const bool scaling = std::abs(ratio - 1) >= TwoHandScaleDeadBand;
    float scale = scaling ? std::clamp(ratio, MinTwoHandScale, MaxTwoHandScale) : 1.0f;
    Vec3 M = (L + Rt) * 0.5f;
    Vec3 position;
    Quat rotation;
    if (view.Data->orientation == Orientation::Free) {
        // The up direction of the previous frame is passed on, which keeps the frame from flipping
        // as the hands roll.
        twoFrame_ = GrabMath::HandFrame(L, Rt, twoFrame_ * Math::Up);
        GrabMath::TwoHands(twoStartMidpoint_, twoStartFrame_, twoStartPosition_, twoStartRotation_, M,
                           twoFrame_, scale, position, rotation);
    } else {
        // On its surface: the hands turn it about its normal, frozen while either span seen
        // along the normal is too short to give a steady direction.
        Vec3 n = twoStartRotation_ * Vec3(0, 0, -1);
        Vec3 a = Flatten(twoStartSpan_, n), b = Flatten(span, n);
        if (glm::length(a) >= GrabMath::MinTurnSpanMetres && glm::length(b) >= GrabMath::MinTurnSpanMetres)
            twoTurn_ = Math::AngleAxis(GrabMath::SignedAngle(a, b, n), n);
        // The offset from the hands' midpoint is split: only the part across the surface turns and
        // scales, while the part along the normal stays, so spreading the hands does not itself
        // lift the layer.
        Vec3 o = twoStartPosition_ - twoStartMidpoint_;
        Vec3 along = n * glm::dot(o, n);
        Vec3 across = o - along;
        position = M + along + (twoTurn_ * across) * scale;
        float w = glm::dot(position - twoStartPosition_, n);
        if (std::abs(w) > SurfaceSnapMetres) {
            LiftOff(view);
            // Starts again from the present hands, pose and width, now as a free layer; the next
            // frame moves it.
            StartTwoHands(view);
            return;
        }
        position -= n * w;
        rotation = twoTurn_ * twoStartRotation_;
    }
    view.Transform->SetLocalPose(position, Math::Normalized(rotation));
    // A scaled layer no longer matches its paper size, so the paper becomes free. Back inside the
    // dead band, the starting paper and exact width return.
    if (scaling) {
        view.Data->paper = Paper::Free;
        view.Data->widthMM = std::clamp(scale * twoStartWidth_, LayerData::MinWidthMM, LayerData::MaxWidthMM);
    } else {
        view.Data->paper = twoStartPaper_;
        view.Data->widthMM = twoStartWidth_;
    }
    layers_.Refresh(view);
}

// [SECTION] The whole scene

void HandGrab::StartWorld(Hand hand) {
    if (mode_ != Mode::None || !Tracked(Hand::Left) || !Tracked(Hand::Right)) return;
    worldStart_.clear();
    for (const auto& view : layers_.Views()) {
        // Locked and unplaced layers stay where they are. If none is left, no scene grab starts
        // and both grips remain peeks.
        if (!view->Aligned || view->Locked) continue;
        worldStart_.push_back({view, view->Transform->LocalPosition(), view->Transform->LocalRotation(),
                               layers_.ScaleOf(*view), view->Data->scale});
    }
    if (worldStart_.empty()) return;
    autosave_.Checkpoint();
    lasers_.CancelGizmo();
    mode_ = Mode::World;
    worldTurn_ = Math::Identity();
    // The grips now hold the scene, so they must not hide the overlays as well; EndWorld gives the
    // flag back to a grip that is still down.
    peekGrip_ = {};
    peeking_ = false;
    hover_ = {};
    layers_.SetHovered(nullptr);
    worldLeft_ = DevicePosition(Hand::Left);
    worldRight_ = DevicePosition(Hand::Right);
    Pulse(hand, GrabPulse, GrabPulseSeconds);
    Toast("Moving the scene: pull to move, twist to turn, spread to zoom");
    AppLog::Write("world_grab", "started layers=" + std::to_string(worldStart_.size()));
}

void HandGrab::WorldFrame() {
    Bindings& bindings = controllers_.Bindings();
    if (!bindings.IsPressed(InputCommand::Peek) || !bindings.IsPressed(InputCommand::Grab) ||
        !Tracked(Hand::Left) || !Tracked(Hand::Right)) {
        EndWorld();
        return;
    }
    Vec3 S, M;
    Quat turn;
    float zoom = 1;
    GrabMath::WorldGrab(worldLeft_, worldRight_, DevicePosition(Hand::Left), DevicePosition(Hand::Right),
                        worldTurn_, S, M, turn, zoom);
    // Fed back in on the next frame as the previous turn, while the layer poses are still worked
    // out from their starts.
    worldTurn_ = turn;
    for (const WorldEntry& entry : worldStart_) {
        auto view = entry.view.lock();
        // Layers removed since the start are skipped; the rest go on moving.
        if (!view || !InStack(view.get())) continue;
        view->Transform->SetLocalPose(GrabMath::WorldPoint(entry.position, S, M, turn, zoom),
                                      Math::Normalized(turn * entry.rotation));
        view->RestPoint.reset();
        // At a zoom of exactly 1 the stored scale is put back unchanged, so only moving or turning
        // the scene does not alter it. Otherwise the effective scale counts: 2 at a zoom of 1.5
        // becomes 3, within the limits.
        view->Data->scale =
            zoom != 1 ? std::clamp(entry.effectiveScale * zoom, LayerData::MinScale, LayerData::MaxScale)
                      : entry.storedScale;
        layers_.Refresh(*view);
    }
}

void HandGrab::EndWorld() {
    mode_ = Mode::None;
    worldStart_.clear();
    Bindings& bindings = controllers_.Bindings();
    double now = engine::Time::UnscaledTime();
    for (Hand hand : {Hand::Left, Hand::Right}) {
        // A grip still held gives no new press event, so it is made a peek here. Its time starts
        // now, so the overlays hide only after the full delay.
        if (!bindings.IsPressed(GripOf(hand))) continue;
        peekGrip_[Index(hand)] = true;
        peekSince_[Index(hand)] = now;
    }
    AppLog::Write("world_grab", "ended");
    autosave_.Schedule();
}

} // namespace qm
