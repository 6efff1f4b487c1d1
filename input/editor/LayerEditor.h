#pragma once
// Turns controller input into changes of the active layer while no special tool runs: places a
// layer on the paper from the resting right controller, locks and unlocks it, hides and deletes
// it, steps between layers and pictures, fades a locked layer, resizes and nudges an unlocked
// one with the sticks, brings a lost layer to the hand, and owns the hand grab. The root
// component calls it once a frame and for its menu and hand-bar actions. Main thread.
//
// Placing: the right controller lies on the centre of the sheet; its grip point, lowered by the
// rest height, becomes the layer's centre. The heading comes from where the user stands: a flat
// layer's top edge points away from them, an upright layer faces them.
//
// Contents: the frame step (buttons, hold-to-delete, stepping, flicks, fading, grips, sticks),
// quick controls, placing, locking, bringing to hand, the reference board, orientation and
// model sides, the right controller's tracking log.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "input/Steppers.h"
#include "input/hands/HandGrab.h"
#include "input/records/InputTypes.h"
#include "project/Enums.h"

namespace engine {
class Node;
namespace input {
class ControllerDevice;
}
} // namespace engine

namespace qm {

class Autosave;
class Controllers;
class LaserRouter;
class LayerContent;
class LayerStack;
class LayerView;
class Project;
class StatusCard;

class LayerEditor {
public:
    static constexpr float TurnDegreesPerSecond = 30;
    static constexpr float FadePerSecond = 0.5f;
    static constexpr float FreePlacementMetres = 0.5f;
    static constexpr float HandGapMetres = 0.04f;
    static constexpr float MinHandDistanceMetres = 0.15f;
    static constexpr float FadeDeadZone = 0.25f;
    static constexpr int OpacitySteps = 20;
    static constexpr float ReferenceDistanceMetres = 0.6f;
    static constexpr float ReferenceSideMetres = 0.4f;
    static constexpr float ReferenceWidthMM = 300;
    static constexpr float FlickCentre = 0.3f;
    static constexpr float FlickThreshold = 0.75f;
    static constexpr double DeleteWarnSeconds = 0.45;
    static constexpr double DeleteHoldSeconds = 1.3;
    static constexpr double ToastSeconds = 1.8;

    // head is the eye node, whose local pose the root component sets each frame.
    LayerEditor(LayerStack& layers, LayerContent& images, Project& project, Controllers& controllers,
                LaserRouter& lasers, StatusCard& card, Autosave& autosave, engine::Node& head);
    LayerEditor(const LayerEditor&) = delete;
    LayerEditor& operator=(const LayerEditor&) = delete;

    // The tour's Completed with the step's name ("Place", "Lock", "Trace", "Adjust"); the
    // root component sets it once the tour exists. Also given to the hand grab.
    void SetTourCompleted(std::function<void(std::string_view)> completed);

    // Raised after a flat or upright placement, which records where the controller rested.
    engine::Event<LayerView&> PlacedOnSurface;

    // The frame step; canEdit: the session is ready and the right controller tracked.
    void Update(bool canEdit);
    // The left controller's opacity and picture buttons; every frame, also while tools run.
    void UpdateQuickControls();
    // Logs the right controller's tracking changes; every frame.
    void ObserveRightController();

    bool Peeking() const { return grab_.Peeking(); }
    bool Holding() const { return grab_.Holding(); }
    LayerView* Held() const { return grab_.Held(); }
    void StopPeeking() { grab_.StopPeeking(); }
    void Regrip() { grab_.Regrip(); }
    HandGrab& Grab() { return grab_; }

    // Ends any grab and cancels the gizmo.
    void ResetInteraction();
    // Tracking was interrupted: no delete hold, no grab, and the grips must be let go first.
    void OnInterrupted();
    // A press that something else took: nothing is placed, locked or grabbed until the grip,
    // place and peek buttons have all been let go.
    void RequireRelease() { releaseRequired_ = true; }

    void ToggleLock(LayerView& view, const engine::input::ControllerDevice* controller);
    // The active layer loses its place until it is placed again.
    void PlaceAgain();
    // Puts the layer just beyond the controller, facing the user; with carry and the right
    // controller it stays in the hand while the bring-to-hand button is held.
    void BringToHand(LayerView& view, const engine::input::ControllerDevice* controller, bool carry);
    // A 300 mm upright board with a wood frame, ahead and to the right of the head.
    void PinReference(LayerView& view);
    void SetOrientation(Orientation orientation);
    // Sides 0 to 3: front, side, back, top of a placed, unlocked model.
    void ShowModelSide(int side);
    // The width changes by a factor e per second at full stick (also the grab's resize).
    void Resize(LayerView& view, float stick);

    // Puts the view on the paper under the right controller (or ahead of it, free).
    void Place(LayerView& view);
    // Next (+1) or previous (-1) layer, wrapping; false with fewer than two layers.
    bool StepLayer(int direction, const engine::input::ControllerDevice* controller);

private:
    // The rotation for a point as a placement gives it, without the rest-height shift.
    engine::Quat SnapRotation(const LayerView& view, engine::Vec3 point) const;
    engine::Vec3 HeadPosition() const;
    engine::Quat HeadRotation() const;
    engine::Vec3 Away(engine::Vec3 point) const;
    bool LaserOverUi(Hand hand) const;
    engine::Vec2 Stick(Hand hand) const;

    void HoldToDelete();
    void Flick(engine::Vec2 stick);
    void Fade(LayerView& view, engine::Vec2 right, float leftY);
    void FaceButtons(LayerView* view);
    void Manipulate(LayerView& view, engine::Vec2 right);
    void Nudge(LayerView& view);
    void LogRestPose(engine::Vec3 grip, engine::Quat rotation);
    void Notify(std::string_view message, const engine::input::ControllerDevice* controller, float amplitude);
    void Toast(const std::string& text, double seconds = ToastSeconds);
    void Tour(std::string_view step) const {
        if (tourCompleted_) tourCompleted_(step);
    }
    std::string Describe() const;
    int IndexOf(const LayerView& view) const;

    LayerStack& layers_;
    LayerContent& images_;
    Project& project_;
    Controllers& controllers_;
    LaserRouter& lasers_;
    StatusCard& card_;
    Autosave& autosave_;
    engine::Node& head_;
    ButtonRepeater opacityRepeater_;
    ButtonRepeater imageRepeater_;
    HandGrab grab_;
    std::function<void(std::string_view)> tourCompleted_;

    bool releaseRequired_ = true;
    bool stickCentred_ = true;
    bool wasRightTracked_ = false;
    bool deleteWarned_ = false;
    double deleteHoldSince_ = -1;
    const LayerView* deleteTarget_ = nullptr;
    std::int64_t lastHoldFrame_ = -10;
};

} // namespace qm
