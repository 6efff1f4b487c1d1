/*
 * Turns controller input into edits of the active layer: placing, locking, fading, resizing,
 * moving, stepping and deleting it. Update runs the frame in a fixed order: hiding, deleting and
 * stepping, then flicks and fading, then grips and face buttons, and last either the carry in
 * progress or the stick edits. A layer's Aligned and Locked flags choose what applies: a layer
 * that is not aligned can be placed, a locked one fades, an aligned unlocked one resizes and
 * moves. Edits write the layer's Data or Transform and schedule an autosave, while grab_ owns
 * whatever is held and is ended before a layer is removed or summoned.
 */
#include "input/editor/LayerEditor.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "common/Horizontal.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/scene/Node.h"
#include "input/Controllers.h"
#include "input/grab/GrabMath.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "ui/StatusCard.h"

namespace qm {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
namespace Math = engine::Math;
using engine::input::ControllerDevice;

namespace {

constexpr Vec3 Down{0, -1, 0};
constexpr float HidePulse = 0.2f;
constexpr float PlacePulse = 0.4f, PlacePulseSeconds = 0.05f;
constexpr float LockPulse = 0.5f, LockPulseSeconds = 0.08f;
constexpr float UnlockPulse = 0.3f, UnlockPulseSeconds = 0.04f;
constexpr float SummonPulse = 0.3f, SummonPulseSeconds = 0.04f;
constexpr float DeletePulse = 0.5f, DeletePulseSeconds = 0.08f;
constexpr float NotifyPulseSeconds = 0.02f;
constexpr float StepPulse = 0.25f, OnlyOnePulse = 0.1f;
constexpr float OpacityPulse = 0.1f, ImagePulse = 0.15f;
constexpr float ResizeDeadZone = 0.2f;
constexpr double SummonToastSeconds = 3, DeleteToastSeconds = 4;
// Closer to the head than this, the direction from head to layer is too short to derive a facing
// from.
constexpr float FreeFacingMinMetres = 0.01f;

// "(0.00, 1.00, 0.00)": a vector with the given decimals, components joined by ", ".
std::string Parenthesised(Vec3 v, int decimals) {
    return "(" + engine::Format::Fixed(v.x, decimals) + ", " + engine::Format::Fixed(v.y, decimals) + ", " +
           engine::Format::Fixed(v.z, decimals) + ")";
}

// Whole percent for messages, so 0.554 gives 55. Fade also compares these values to decide whether
// a new toast is due.
int Percent(float opacity) {
    return int(std::lround(opacity * 100.0f));
}

// Indexed by the enum's value, so the names must stand in the order of Orientation.
std::string_view OrientationName(Orientation orientation) {
    return LayerData::OrientationNames[std::size_t(orientation)];
}

} // namespace

// The grab gets Resize as a callback, so a layer resized while held obeys the same limits as one
// resized by the stick alone. The callback captures this, so the editor must stay at its address
// for as long as grab_ can call it.
LayerEditor::LayerEditor(LayerStack& layers, LayerContent& images, Project& project, Controllers& controllers,
                         LaserRouter& lasers, StatusCard& card, Autosave& autosave, engine::Node& head)
    : layers_(layers), images_(images), project_(project), controllers_(controllers), lasers_(lasers), card_(card),
      autosave_(autosave), head_(head),
      grab_(layers, images, project, controllers, lasers, card, autosave,
            [this](LayerView& view, float stick) { Resize(view, stick); }) {}

void LayerEditor::SetTourCompleted(std::function<void(std::string_view)> completed) {
    // Copied here before the next line moves it away; in the other order this member would be left
    // without the callback.
    tourCompleted_ = completed;
    grab_.TourCompleted = std::move(completed);
}

// [SECTION] Helpers

Vec3 LayerEditor::HeadPosition() const {
    // The head's local position is combined directly with the layers' local positions, so both
    // must be expressed in the same parent space.
    return head_.LocalPosition();
}

Quat LayerEditor::HeadRotation() const {
    return head_.LocalRotation();
}

Vec3 LayerEditor::Away(Vec3 point) const {
    return Horizontal::Away(HeadPosition(), HeadRotation(), point);
}

bool LayerEditor::LaserOverUi(Hand hand) const {
    return lasers_.IsOverUi(hand);
}

// A missing or untracked controller's stick reads zero, as does one whose laser is on a panel.
Vec2 LayerEditor::Stick(Hand hand) const {
    const ControllerDevice* c = controllers_[hand];
    if (!c || !controllers_.IsTracked(hand) || LaserOverUi(hand)) return Vec2(0);
    return c->thumbstick.ReadValue();
}

// One-based, as the log lines and messages number the layers.
int LayerEditor::IndexOf(const LayerView& view) const {
    return layers_.IndexOf(&view) + 1;
}

std::string LayerEditor::Describe() const {
    return layers_.DescribeActive();
}

void LayerEditor::Toast(const std::string& text, double seconds) {
    // Format replaces placeholders such as {Grab} with the label of the button bound now. Notify
    // hands its message to the card unformatted, so placeholders belong only in texts sent through
    // here.
    card_.Toast(controllers_.Bindings().Format(text), seconds);
}

// The common ending of a quick edit. Call it after the data has changed, because Describe logs the
// state as it is at this point.
void LayerEditor::Notify(std::string_view message, const ControllerDevice* controller, float amplitude) {
    card_.Toast(message, ToastSeconds);
    controllers_.Buzz(controller, amplitude, NotifyPulseSeconds);
    AppLog::Write("quick", std::string(message) + " | " + Describe());
    autosave_.Schedule();
}

void LayerEditor::ResetInteraction() {
    grab_.End();
    lasers_.CancelGizmo();
}

void LayerEditor::OnInterrupted() {
    deleteHoldSince_ = -1;
    deleteTarget_ = nullptr;
    grab_.End();
    // Keeps a button held across the interruption from acting afterwards: Update allows no
    // grabbing, placing or stick moves until the grab, place and peek buttons are up.
    releaseRequired_ = true;
}

// [SECTION] The frame step

void LayerEditor::Update(bool canEdit) {
    Bindings& bindings = controllers_.Bindings();
    ControllerDevice* right = controllers_.Right();
    ControllerDevice* left = controllers_.LeftTracked() ? controllers_.Left() : nullptr;

    // IsPressed is also false for a paused or untracked control, so the wait ends then as well,
    // not just on a real release.
    if (!bindings.IsPressed(InputCommand::Grab) && !bindings.IsPressed(InputCommand::PlaceOrLock) &&
        !bindings.IsPressed(InputCommand::Peek))
        releaseRequired_ = false;

    // Hiding, deleting and stepping change what the user sees and keeps: like every other edit
    // they wait until editing is possible, so a layer nobody can see is never deleted.
    LayerView* view = layers_.Active();
    if (canEdit) {
        if (view && view->Aligned && bindings.WasPressed(InputCommand::HideLayer)) {
            view->Data->visible = !view->Data->visible;
            Notify(view->Data->visible ? "Layer shown" : "Layer hidden", right, HidePulse);
        }
        // Hiding and deleting share one button: the press has already toggled visibility above,
        // and keeping it down leads on to deletion.
        HoldToDelete();
        if (bindings.WasPressed(InputCommand::NextLayer))
            StepLayer(+1, right);
        else if (bindings.WasPressed(InputCommand::PreviousLayer))
            StepLayer(-1, controllers_.Left());
    } else {
        // A hold does not survive a spell without editing, so the time spent waiting never counts
        // towards a deletion.
        deleteHoldSince_ = -1;
    }

    const Vec2 rightStick = Stick(Hand::Right);
    if (grab_.Holding() || !canEdit) {
        // A flick needs the stick centred first: one pushed while holding or while editing
        // waits must come back before it steps.
        if (grab_.Holding() || std::fabs(rightStick.x) >= FlickCentre) stickCentred_ = false;
        else stickCentred_ = true;
    } else {
        Flick(rightStick);
    }
    const float leftY = left ? Stick(Hand::Left).y : 0.0f;

    // Read again, because the deletion, step or flick above may have changed the active layer.
    view = layers_.Active();
    // This stands ahead of the canEdit check below, so a locked layer can still be faded while
    // other edits wait. An unlocked layer leaves the right stick to Manipulate.
    if (view && view->Aligned && view->Locked) Fade(*view, rightStick, leftY);

    if (!canEdit || releaseRequired_) {
        grab_.End();
        // The grips are still updated, with false, in frames where editing is not allowed, so this
        // call must not be dropped along with the rest.
        grab_.UpdateGrips(false);
        return;
    }
    grab_.UpdateGrips(true);

    if (!grab_.HoldingWorld()) FaceButtons(layers_.Active());

    if (grab_.Holding()) {
        grab_.UpdateHolding();
        return;
    }
    // FaceButtons may just have placed, locked or summoned the layer; a lock made in this frame
    // already keeps the sticks from moving it.
    view = layers_.Active();
    if (view && view->Aligned && !view->Locked) Manipulate(*view, rightStick);
}

// One button both places and locks, depending on Aligned. An aligned layer can therefore be placed
// anew only after PlaceAgain has cleared that flag.
void LayerEditor::FaceButtons(LayerView* view) {
    if (!view) return;
    Bindings& bindings = controllers_.Bindings();
    if (bindings.WasPressed(InputCommand::PlaceOrLock) && !LaserOverUi(Hand::Right)) {
        if (view->Aligned)
            ToggleLock(*view, controllers_.Right());
        else
            Place(*view);
    }
    if (bindings.WasPressed(InputCommand::BringToHand)) BringToHand(*view, controllers_.Right(), true);
}

// [SECTION] Hold-to-delete

void LayerEditor::HoldToDelete() {
    Bindings& bindings = controllers_.Bindings();
    const double now = engine::Time::UnscaledTime();
    const auto frame = std::int64_t(engine::Time::FrameCount());
    const LayerView* active = layers_.Active();
    if (bindings.WasPressed(InputCommand::HideLayer)) {
        deleteHoldSince_ = now;
        deleteTarget_ = active;
        deleteWarned_ = false;
    } else if (lastHoldFrame_ != frame - 1 || active != deleteTarget_) {
        deleteHoldSince_ = -1;
    }
    lastHoldFrame_ = frame;

    if (deleteHoldSince_ < 0) return;
    if (!bindings.IsPressed(InputCommand::HideLayer)) {
        deleteHoldSince_ = -1;
        return;
    }
    const double held = now - deleteHoldSince_;
    const int count = int(layers_.Views().size());
    // One-based for the messages and taken before the removal, so the texts below name the layer
    // that was deleted; Remove gets the zero-based index back.
    const int index = layers_.ActiveIndex() + 1;
    // Warns once per press. With a single layer the warning is all that happens, since the
    // deletion below needs at least two.
    if (held >= DeleteWarnSeconds && !deleteWarned_) {
        deleteWarned_ = true;
        if (count <= 1)
            Toast("The last layer can't be deleted");
        else
            Toast(fmt::format("Keep holding {{HideLayer}} to delete layer {0}", index));
        if (LayerView* view = layers_.Active()) layers_.Flash(*view);
    }
    // The hold is cleared before the removal, so one long press deletes one layer and does not go
    // on to the layer that becomes active next.
    if (held >= DeleteHoldSeconds && count > 1) {
        deleteHoldSince_ = -1;
        deleteTarget_ = nullptr;
        grab_.End();
        layers_.Remove(index - 1);
        controllers_.Buzz(controllers_.Right(), DeletePulse, DeletePulseSeconds);
        Toast(fmt::format("Layer {0} deleted. Undo ({{Undo}}) brings it back", index), DeleteToastSeconds);
        AppLog::Write("deleted", fmt::format("layer={0} by holding hide | {1}", index, Describe()));
        autosave_.Schedule();
    }
}

// [SECTION] Layer stepping and flicks

bool LayerEditor::StepLayer(int direction, const ControllerDevice* controller) {
    const int count = int(layers_.Views().size());
    if (count < 2) {
        Notify("Only one layer: add more in Menu > Layers", controller, OnlyOnePulse);
        return false;
    }
    // Whatever is held is let go before the selection changes, so the grab does not carry on with
    // a layer that is no longer active.
    grab_.End();
    // The remainder is taken non-negative, so going back from the first layer reaches the last.
    const int next = ((layers_.ActiveIndex() + direction) % count + count) % count;
    layers_.Select(next);
    LayerView* view = layers_.Active();
    if (view) layers_.Flash(*view);
    Notify(fmt::format("Layer {0} of {1}: {2}", next + 1, count, view ? images_.LabelOf(view->Data->imageFile) : ""),
           controller, StepPulse);
    return true;
}

void LayerEditor::Flick(Vec2 stick) {
    const float x = std::fabs(stick.x);
    if (x < FlickCentre) {
        stickCentred_ = true;
        return;
    }
    // One push makes one step: the stick must return below FlickCentre before it can step again.
    // Sideways travel must exceed vertical, so a push meant for fading or resizing does not change
    // the layer.
    if (!stickCentred_ || x <= FlickThreshold || x <= std::fabs(stick.y) || layers_.Views().size() < 2) return;
    stickCentred_ = false;
    StepLayer(stick.x > 0 ? +1 : -1, controllers_.Right());
}

// [SECTION] Fading, resizing and nudging

void LayerEditor::Fade(LayerView& view, Vec2 right, float leftY) {
    // The stronger vertical push wins. The right stick counts only if it is pushed more up or down
    // than sideways, since sideways is a flick: at (0.8, 0.5) with the left stick at rest, value
    // stays 0 and nothing fades.
    float value = 0;
    if (std::fabs(leftY) > std::fabs(right.y))
        value = leftY;
    else if (std::fabs(right.y) > std::fabs(right.x))
        value = right.y;
    if (std::max(std::fabs(leftY), std::fabs(right.y)) <= FadeDeadZone || value == 0) return;
    LayerData& data = *view.Data;
    const float before = data.opacity;
    data.opacity = std::clamp(before + value * FadePerSecond * engine::Time::UnscaledDeltaTime(),
                              LayerData::MinOpacity, 1.0f);
    // At either end of the range a further push changes nothing, so it causes no refresh, toast or
    // save.
    if (data.opacity == before) return;
    layers_.Refresh(view);
    Tour("Trace");
    // The opacity moves by fractions of a percent per frame; the toast is renewed only when the
    // shown number changes.
    if (Percent(data.opacity) != Percent(before)) card_.Toast(fmt::format("Opacity {0}%", Percent(data.opacity)));
    autosave_.Schedule();
}

void LayerEditor::Resize(LayerView& view, float stick) {
    LayerData& data = *view.Data;
    // Exponential growth makes the speed proportional to the size and independent of the frame
    // rate. A full push for one second multiplies the width by e, about 2.72, whether in one step
    // or ninety, and an equal push the other way undoes it unless a limit was reached.
    data.widthMM = std::clamp(data.widthMM * std::exp(engine::Time::UnscaledDeltaTime() * stick),
                              LayerData::MinWidthMM, LayerData::MaxWidthMM);
    // A width set by hand no longer matches a paper size.
    data.paper = Paper::Free;
    layers_.Refresh(view);
    Tour("Adjust");
    autosave_.Schedule();
}

void LayerEditor::Manipulate(LayerView& view, Vec2 right) {
    // Resizes only when the push is mainly vertical; a sideways push on the same stick belongs to
    // Flick.
    if (std::fabs(right.y) > ResizeDeadZone && std::fabs(right.y) > std::fabs(right.x)) Resize(view, right.y);
    Nudge(view);
}

void LayerEditor::Nudge(LayerView& view) {
    const ControllerDevice* left = controllers_.Left();
    if (!left || !controllers_.LeftTracked() || LaserOverUi(Hand::Left)) return;
    const Vec2 stick = left->thumbstick.ReadValue();
    if (glm::length(stick) < Sticks::DeadZone) return;
    // The squared response gives fine control near the centre: half a push moves at a quarter of
    // the speed, and -0.5 becomes -0.25.
    const float cx = Sticks::Curve(stick.x), cy = Sticks::Curve(stick.y);
    const Vec3 size = view.SizeMM() / 1000.0f;
    // The speed depends on the layer's largest side, taken in metres, and not on the stick alone.
    const float speed = GrabMath::SizeSpeed(Sticks::NudgeMetresPerSecond, std::max({size.x, size.y, size.z}));
    const float dt = engine::Time::UnscaledDeltaTime();
    engine::Node& anchor = *view.Transform;
    Vec3 position = anchor.LocalPosition();
    Quat rotation = anchor.LocalRotation();
    // Without the trigger the stick slides the layer in its own plane; with it, up and down move
    // the layer along its normal and sideways turns it. While the left laser drags a handle the
    // trigger belongs to that drag, so the stick keeps sliding.
    if (!left->triggerPressed.IsPressed() || lasers_.IsDraggingHandle(Hand::Left)) {
        position += rotation * Vec3(cx, cy, 0) * (dt * speed);
    } else {
        position += view.Normal() * (cy * speed * dt);
        // Pushing right turns the layer clockwise as seen from its front.
        rotation = rotation * Math::AngleAxis(-TurnDegreesPerSecond * cx * dt, {0, 0, 1});
    }
    anchor.SetLocalPose(position, rotation);
    autosave_.Schedule();
}

// [SECTION] Quick controls

void LayerEditor::UpdateQuickControls() {
    // Needs only a tracked left controller and does not look at Locked, so opacity and image can
    // be changed on a locked layer too.
    if (!controllers_.LeftTracked()) return;
    Bindings& bindings = controllers_.Bindings();
    LayerView* view = layers_.Active();
    const ControllerDevice* left = controllers_.Left();
    // Opacity repeats while its button is held; the image stepper below passes false and so moves
    // one image per press.
    const int opacityStep = opacityRepeater_.Step(bindings.Control(InputCommand::OpacityDown),
                                                  bindings.Control(InputCommand::OpacityUp), true);
    if (opacityStep != 0 && view) {
        LayerData& data = *view->Data;
        // Steps of a twentieth, halves rounded to even.
        data.opacity = std::clamp(std::nearbyint(data.opacity * OpacitySteps + float(opacityStep)) / OpacitySteps,
                                  LayerData::MinOpacity, 1.0f);
        layers_.Refresh(*view);
        Tour("Trace");
        Notify(fmt::format("Opacity {0}%", Percent(data.opacity)), left, OpacityPulse);
    }
    const int imageStep = imageRepeater_.Step(bindings.Control(InputCommand::PreviousImage),
                                              bindings.Control(InputCommand::NextImage), false);
    view = layers_.Active();
    if (imageStep != 0 && view) Notify(layers_.StepImage(*view, imageStep), left, ImagePulse);
}

// [SECTION] Placing

Quat LayerEditor::SnapRotation(const LayerView& view, Vec3 point) const {
    // The layer's front is its local -Z. A forward axis pointing away from the user therefore
    // turns the front towards them, and one pointing down turns the front up with the top edge
    // away. Both callers deal with Free themselves before coming here.
    if (view.Data->orientation == Orientation::Upright) return Math::LookRotation(Away(point), Math::Up);
    return Math::LookRotation(Down, Away(point));
}

void LayerEditor::Place(LayerView& view) {
    const ControllerDevice* right = controllers_.Right();
    if (!right) return;
    const Vec3 p = right->devicePosition.ReadValue();
    const Quat q = Math::Normalized(right->deviceRotation.ReadValue());
    LayerData& data = *view.Data;
    const float restMM = project_.settings.restHeightMM;
    // Cleared first, so a freely placed layer keeps no contact point from an earlier placement on
    // a surface.
    view.RestPoint.reset();
    if (data.orientation == Orientation::Free) {
        const Vec3 point = p + (q * Math::Forward) * FreePlacementMetres;
        // A model stands on its base, its top turned away from the user.
        const Quat rotation = view.IsModel() ? Math::LookRotation(Down, Away(point)) : q;
        view.Transform->SetLocalPose(point, rotation);
    } else {
        const Quat rotation = SnapRotation(view, p);
        // The direction the front looks; the layer is set back against it. A flat layer's face
        // points up, so with a rest height of 50 mm it lands 0.05 m below the grip.
        const Vec3 face = rotation * Vec3(0, 0, -1);
        // Down onto the paper, or into the wall, by the grip's height above it.
        view.Transform->SetLocalPose(p - face * (restMM / 1000.0f), rotation);
        // Keeps the grip's own position, not the lowered one. Its presence also triggers
        // PlacedOnSurface at the end, after the pose and flags are final.
        view.RestPoint = p;
    }
    view.Aligned = true;
    view.Locked = false;
    AppLog::Write("placed", fmt::format("layer={0} {1} rest={2}mm {3}", IndexOf(view), OrientationName(data.orientation),
                                        engine::Format::Fixed(restMM, 1), PoseText(view)));
    LogRestPose(p, q);
    controllers_.Buzz(right, PlacePulse, PlacePulseSeconds);
    layers_.Flash(view);
    autosave_.Schedule();
    Tour("Place");
    if (view.RestPoint) PlacedOnSurface(view);
}

// Logs world up and the pointer's offset in the grip's own axes by applying the inverse rotation,
// which shows how the controller lay whatever way the user was facing. The grip pose is passed in
// so that it is the one used for placing.
void LayerEditor::LogRestPose(Vec3 grip, Quat rotation) {
    const ControllerDevice* right = controllers_.Right();
    const Quat inverse = Math::Inverse(rotation);
    const Vec3 up = inverse * Math::Up;
    const Vec3 aim = right ? inverse * (right->pointerPosition.ReadValue() - grip) * 1000.0f : Vec3(0);
    AppLog::Write("rest_pose", "upInGripAxes=" + Parenthesised(up, 2) + " aimFromGripMM=" + Parenthesised(aim, 0) +
                                   " gripHeight=" + engine::Format::Fixed(grip.y, 3));
}

// [SECTION] Locking, placing again, bringing to hand

void LayerEditor::ToggleLock(LayerView& view, const ControllerDevice* controller) {
    if (!view.Aligned) return;
    view.Locked = !view.Locked;
    ResetInteraction();
    // Taken once, so the stored pose and the log line agree. Unlocking leaves lastLockedPose as it
    // was.
    const std::string pose = PoseText(view);
    if (view.Locked) view.Data->lastLockedPose = pose;
    // The tour's lock step teaches the toggle both ways: unlocking completes it too.
    Tour("Lock");
    AppLog::Write(view.Locked ? "locked" : "unlocked", fmt::format("layer={0} {1}", IndexOf(view), pose));
    if (view.Locked)
        controllers_.Buzz(controller, LockPulse, LockPulseSeconds);
    else
        controllers_.Buzz(controller, UnlockPulse, UnlockPulseSeconds);
    layers_.Flash(view);
    Toast(view.Locked ? "Locked - stick: opacity, {Grab}: peek" : "Unlocked - grab it with a grip");
    autosave_.Schedule();
}

void LayerEditor::PlaceAgain() {
    // Ends any grab or gizmo drag first, so nothing goes on moving the layer while it waits to be
    // placed.
    ResetInteraction();
    LayerView* view = layers_.Active();
    if (!view) return;
    view->Aligned = false;
    view->Locked = false;
    view->RestPoint.reset();
    view->SetVisible(false);
    view->Data->placed = false;
    autosave_.Schedule();
    Toast("Press {PlaceOrLock} to place the layer");
    AppLog::Write("place_again", "layer=" + std::to_string(IndexOf(*view)));
}

void LayerEditor::BringToHand(LayerView& view, const ControllerDevice* controller, bool carry) {
    if (!controller) return;
    // What was pending is saved before the layer moves, so that undo after the summon (and the
    // carry that may follow it) returns to where the layer was.
    grab_.End();
    autosave_.Checkpoint();
    const Vec3 p = controller->devicePosition.ReadValue();
    const Vec3 a = Away(p);
    const Vec3 size = view.SizeMM() / 1000.0f;
    const float w = size.x, h = size.y;
    Vec3 position;
    Quat rotation;
    const Orientation orientation = view.Data->orientation;
    if (orientation == Orientation::Flat) {
        // Face up, top edge away, the near edge a hand's gap beyond the hand.
        rotation = Math::LookRotation(Down, a);
        // The position is the layer's centre, hence half the height: a layer 300 mm high has its
        // centre 0.15 m plus the gap beyond the hand.
        position = p + a * (h / 2 + HandGapMetres);
    } else {
        // Half the larger side, but no less than the minimum, so a small layer does not end up
        // inside the hand. At 400 by 300 mm the half is 0.2 m.
        const float d = std::max(std::max(h, w) / 2, MinHandDistanceMetres);
        position = p + a * d;
        if (view.IsModel())
            rotation = Math::LookRotation(Down, a);
        else if (orientation == Orientation::Upright)
            rotation = Math::LookRotation(a, Math::Up);
        else
            rotation = Math::LookRotation(position - HeadPosition(), Math::Up);
    }
    view.Transform->SetLocalPose(position, rotation);
    view.RestPoint.reset();
    view.Aligned = true;
    view.Locked = false;
    // Summoning also shows a hidden layer, which would otherwise arrive unseen.
    view.Data->visible = true;
    AppLog::Write("summoned", fmt::format("layer={0} carry={1} {2}", IndexOf(view), engine::Format::Bool(carry),
                                          PoseText(view)));
    controllers_.Buzz(controller, SummonPulse, SummonPulseSeconds);
    // Only the right hand goes on to carry the layer. Another controller leaves it hanging in
    // place with a hint, even if carry was asked for.
    if (carry && controller == controllers_.Right())
        grab_.StartCarry(view);
    else
        Toast("Here it is: grab it with a grip, {PlaceOrLock} to lock", SummonToastSeconds);
    autosave_.Schedule();
}

// [SECTION] Reference board, orientation, model sides

void LayerEditor::PinReference(LayerView& view) {
    const Vec3 head = HeadPosition();
    const Vec3 facing = Horizontal::Facing(HeadRotation());
    // A quarter turn of the level facing: looking along (0, 0, 1) gives (1, 0, 0), the user's
    // right.
    const Vec3 right{facing.z, 0, -facing.x};
    const Vec3 point = head + facing * ReferenceDistanceMetres + right * ReferenceSideMetres;
    LayerData& data = *view.Data;
    data.paper = Paper::Free;
    data.orientation = Orientation::Upright;
    data.frame = FrameStyle::Wood;
    // 300 mm as shown; a large global scale would ask for less than the smallest width, which
    // would be saved below it and shown at another size after a reload.
    data.widthMM = std::clamp(ReferenceWidthMM / layers_.ScaleOf(view), LayerData::MinWidthMM, LayerData::MaxWidthMM);
    data.opacity = 1;
    view.Transform->SetLocalPose(point, Math::LookRotation(Away(point), Math::Up));
    view.RestPoint.reset();
    view.Aligned = true;
    view.Locked = false;
    layers_.Refresh(view);
}

void LayerEditor::SetOrientation(Orientation orientation) {
    LayerView* view = layers_.Active();
    if (!view) return;
    // A model has no upright placement, so the request becomes Flat before it is stored or logged.
    if (orientation == Orientation::Upright && view->IsModel()) orientation = Orientation::Flat;
    LayerData& data = *view->Data;
    // The contact point survives only when a flat layer is set to flat again; with another choice
    // it would no longer describe the placement.
    if (orientation != Orientation::Flat || data.orientation != Orientation::Flat) view->RestPoint.reset();
    data.orientation = orientation;
    // A locked or unplaced layer takes the new setting but keeps its pose.
    if (view->Aligned && !view->Locked) {
        engine::Node& anchor = *view->Transform;
        const Vec3 position = anchor.LocalPosition();
        if (orientation != Orientation::Free) {
            anchor.SetLocalRotation(SnapRotation(*view, position));
        } else if (!view->IsModel() && glm::distance(position, HeadPosition()) > FreeFacingMinMetres) {
            anchor.SetLocalRotation(Math::LookRotation(position - HeadPosition(), Math::Up));
        }
    }
    // The rotation may have changed while the layer is in the hand, so the grab is told after the
    // new pose is set; ShowModelSide does the same.
    grab_.Regrip();
    AppLog::Write("setting", "placement " + std::string(OrientationName(orientation)) + " | " + Describe());
    autosave_.Schedule();
}

// Sides 0 to 2 stand the model on its base, turned 0, 90 or 180 degrees about the vertical; side 3
// turns its front to the head. Other values, and a layer that is locked, unplaced or not a model,
// are ignored.
void LayerEditor::ShowModelSide(int side) {
    LayerView* view = layers_.Active();
    if (!view || !view->IsModel() || !view->Aligned || view->Locked || side < 0 || side > 3) return;
    engine::Node& anchor = *view->Transform;
    // Millimetres to metres and halved in one step: a depth of 80 mm gives 0.04 m.
    const float half = view->SizeMM().z / 2000.0f;
    const Vec3 middle = anchor.LocalPosition() + view->Normal() * half;
    Quat rotation;
    if (side == 3) {
        // With the head at the model's middle there is no direction to face, so nothing is
        // changed.
        if (glm::distance(middle, HeadPosition()) < 0.001f) return;
        rotation = Math::LookRotation(middle - HeadPosition(), Math::Up);
        // A model tilted towards the eyes no longer rests on a surface, so it becomes Free and
        // loses its contact point.
        view->Data->orientation = Orientation::Free;
        view->RestPoint.reset();
    } else {
        rotation = Math::LookRotation(Down, Away(middle)) * Math::AngleAxis(float(side) * 90.0f, {0, 0, 1});
    }
    view->Turntable = false;
    // The model turns about its middle.
    anchor.SetLocalPose(middle - (rotation * Vec3(0, 0, -1)) * half, rotation);
    grab_.Regrip();
    AppLog::Write("model_view", fmt::format("side={0} {1}", side, PoseText(*view)));
    autosave_.Schedule();
}

// [SECTION] The right controller's tracking

void LayerEditor::ObserveRightController() {
    // Acts only when tracking changes, so a long loss gives one log entry and not one per frame.
    // It only logs and leaves the layer and the grab alone.
    const bool tracked = controllers_.RightTracked();
    if (tracked == wasRightTracked_) return;
    wasRightTracked_ = tracked;
    AppLog::Write("controller_tracking", engine::Format::Bool(tracked));
    const LayerView* view = layers_.Active();
    if (!tracked && view && view->Aligned && !view->Locked)
        AppLog::Write("editing_stopped", "right controller lost");
}

} // namespace qm
