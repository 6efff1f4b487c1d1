/*
 * Once a frame, aims both hands' lasers at the panels and lends one of them to the transform
 * gizmo. Update refreshes the pointers first, because the choice of the active hand and of the
 * gizmo's hand reads their new rays and trigger presses. While a drag runs, gizmoHand_ ties the
 * gizmo to the hand that began it; otherwise the hand is chosen anew each frame. A frame in which
 * the gizmo cannot be used ends in CancelGizmo, which also cuts off a running drag.
 */
#include "input/hands/LaserRouter.h"

#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "input/Controllers.h"
#include "input/grab/GrabMath.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"

namespace qm {

using engine::Vec3;
using Handle = TransformGizmo::Handle;

LaserRouter::LaserRouter(engine::Node& root, Controllers& controllers, Project& project, LayerStack& layers,
                         Autosave* autosave)
    : controllers_(controllers), project_(project), layers_(layers), autosave_(autosave), gizmo_(root) {
    for (Hand hand : {Hand::Left, Hand::Right}) {
        int i = Index(hand);
        // The controller is looked up at each pulse, not kept, so the pulse goes to whatever
        // device the hand has then.
        buzz_[i] = [this, hand](float amplitude) {
            controllers_.Buzz(controllers_[hand], amplitude, HapticPulseSeconds);
        };
        pointers_[i] = std::make_unique<UiPointer>(root);
        pointers_[i]->Haptic = buzz_[i];
    }
    onGizmoChanged_ = [this](const std::string& change) { GizmoChanged(change); };
}

engine::input::ControllerDevice* LaserRouter::ActiveController() const {
    if (auto* active = controllers_[activeHand_]) return active;
    if (auto* right = controllers_.Right()) return right;
    return controllers_.Left();
}

void LaserRouter::Update(const std::vector<UiPanel*>& panels, bool gizmoAllowed, Vec3 head) {
    for (Hand hand : {Hand::Left, Hand::Right})
        UpdatePointer(hand, panels, gizmoAllowed, head);
    Hand other = Hands::Other(activeHand_);
    if (!Pointer(activeHand_).Active() && Pointer(other).Active()) activeHand_ = other;

    // A drag is lost once its own hand's pointer is inactive; it is then cancelled, not passed to
    // the other hand.
    bool lost = gizmo_.Dragging() && (!gizmoHand_ || !Pointer(*gizmoHand_).Active());
    if (gizmoAllowed && !lost && layers_.Active()) {
        std::optional<Hand> hand = gizmo_.Dragging() ? gizmoHand_ : ChooseGizmoHand();
        if (hand) {
            GizmoStep(*hand, head);
            return;
        }
    }
    CancelGizmo();
}

void LaserRouter::UpdatePointer(Hand hand, const std::vector<UiPanel*>& panels, bool gizmoAllowed,
                                Vec3 head) {
    UiPointer& pointer = Pointer(hand);
    PointerHands mode = project_.settings.pointerMode;
    // With a mode other than Both or Right the first comparison is false, which matches the left
    // hand only.
    bool allowed = mode == PointerHands::Both || (mode == PointerHands::Right) == (hand == Hand::Right);
    engine::input::ControllerDevice* controller = controllers_[hand];
    if (!controller || !controllers_.IsTracked(hand) || !allowed || (panels.empty() && !gizmoAllowed)) {
        pointer.Hide();
        return;
    }
    Bindings& bindings = controllers_.Bindings();
    bool extraClick =
        Bindings::HandOf(InputCommand::PlaceOrLock) == hand && bindings.WasPressed(InputCommand::PlaceOrLock);
    pointer.Update(controller->pointerPosition.ReadValue(), controller->pointerRotation.ReadValue(), head,
                   controller->trigger.ReadValue(), extraClick, panels, gizmoAllowed && hand == activeHand_);
    // The left hand is updated first, so when both triggers are pressed in one frame the right
    // hand ends up active.
    if (pointer.TriggerPressed() || (extraClick && pointer.OverUi())) activeHand_ = hand;
}

std::optional<Hand> LaserRouter::ChooseGizmoHand() const {
    const LayerView& view = *layers_.Active();
    std::optional<Hand> chosen;
    for (Hand hand : {Hand::Left, Hand::Right}) {
        const UiPointer& pointer = Pointer(hand);
        if (!pointer.Active() || pointer.OverUi()) continue;
        if (gizmo_.PickAt(pointer.Ray(), view) == Handle::None) continue;
        // The left hand is tried first; a right pointer also on a handle replaces it only if its
        // trigger was pressed this frame.
        if (chosen && !pointer.TriggerPressed()) continue;
        chosen = hand;
    }
    if (chosen) return chosen;
    const UiPointer& active = Pointer(activeHand_);
    // With no handle under either laser the active hand still drives the gizmo, which keeps it
    // drawn.
    if (active.Active() && !active.OverUi()) return activeHand_;
    return std::nullopt;
}

void LaserRouter::GizmoStep(Hand hand, Vec3 head) {
    LayerView& view = *layers_.Active();
    UiPointer& pointer = Pointer(hand);
    gizmo_.SpinSnapDegrees = project_.settings.snapRotation ? GrabMath::SnapSpinStepDegrees : 0;
    // A drag about to start saves what is pending first, so that undo after the drag returns
    // to the pose before it (a grab does the same).
    if (autosave_ && !gizmo_.Dragging() && pointer.TriggerPressed() &&
        gizmo_.PickAt(pointer.Ray(), view) != Handle::None)
        autosave_->Checkpoint();
    float hit = 0;
    bool shown = gizmo_.Update(pointer.Ray(), pointer.TriggerPressed(), pointer.TriggerHeld(), view, head,
                               onGizmoChanged_, buzz_[Index(hand)], hit);
    // Read again after the update, which may itself have started or ended the drag.
    if (gizmo_.Dragging()) {
        gizmoHand_ = hand;
        activeHand_ = hand;
        layers_.Refresh(view);
    } else {
        gizmoHand_.reset();
    }
    if (shown) pointer.ShowHit(hit);
}

void LaserRouter::CancelGizmo() {
    // Hide has already cleared the drag here, so listeners to the event find DraggingGizmo false.
    if (gizmo_.Hide()) GizmoChanged("gizmo drag ended early");
    gizmoHand_.reset();
}

} // namespace qm
