#pragma once
// Taking hold of layers with the controllers' grips: reach for a layer (or point at it) and
// hold a grip to move it with the hand; add the other grip to scale and turn it with both
// hands; hold both grips on empty space to move, turn and zoom the whole scene; hold one grip
// on empty space to peek at the drawing with the overlays hidden. While a layer is held the
// sticks reel, spin, resize and slide it, and the holding hand's trigger slows all motion for
// fine work. A layer on paper stays on the paper's plane unless pulled more than 5 cm off it,
// which lifts it into a free orientation; let go near level or upright, it snaps back.
// The layer editor owns it and calls UpdateGrips and UpdateHolding once a frame. Main thread.
//
// Contents: grips and hover, starting a grab, holding one-handed (fine control, sticks,
// following, turning in place, lifting), ending, two hands, the whole scene.
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "input/records/InputTypes.h"
#include "project/Enums.h"

namespace qm {

class Autosave;
class Controllers;
class LaserRouter;
class LayerContent;
class LayerStack;
class LayerView;
class Project;
class StatusCard;

class HandGrab {
public:
    enum class Mode { None = 0, OneHand = 1, Carry = 2, TwoHands = 3, World = 4 };
    enum class StickPush { None = 0, Reel = 1, Turn = 2 };

    static constexpr float SurfaceSnapMetres = 0.05f;
    static constexpr float MinTwoHandScale = 0.2f;
    static constexpr float MaxTwoHandScale = 5;
    static constexpr float MinTwoHandSpanMetres = 0.02f;
    static constexpr float HeldPushMetresPerSecond = 0.3f;
    static constexpr float MinReachMetres = 0.05f;
    static constexpr float NearHoldMetres = 0.15f;
    static constexpr double PeekDelaySeconds = 0.35;
    // A two-hand hold scales only once the hands' span has changed by this share, so turning
    // a layer with both hands keeps its paper size exactly.
    static constexpr float TwoHandScaleDeadBand = 0.02f;

    using Resize = std::function<void(LayerView&, float)>;

    HandGrab(LayerStack& layers, LayerContent& images, Project& project, Controllers& controllers,
             LaserRouter& lasers, StatusCard& card, Autosave& autosave, Resize resize);
    HandGrab(const HandGrab&) = delete;
    HandGrab& operator=(const HandGrab&) = delete;

    // The tour's Completed, with the step's name ("Trace", "Adjust"); absent until the tour is.
    std::function<void(std::string_view)> TourCompleted;

    bool Peeking() const { return peeking_; }
    void StopPeeking() { peeking_ = false; }
    Mode CurrentMode() const { return mode_; }
    bool Holding() const { return mode_ != Mode::None; }
    bool HoldingWorld() const { return mode_ == Mode::World; }
    LayerView* Held() const;

    // Grip presses, peeking and hover; canGrab is false while editing is not possible.
    void UpdateGrips(bool canGrab);
    // Moves what is held; the editor calls it every frame while Holding.
    void UpdateHolding();
    // Holds view in the right hand with the bring-to-hand button.
    void StartCarry(LayerView& view);
    void End();
    // Re-anchors the grab to the layer's present pose (after something else moved it).
    void Regrip();

    // The hand rotation used for a layer: the controller's own for a free layer, otherwise
    // only its heading (Heading), so a flat or upright layer never tilts with the wrist.
    static engine::Quat HandRotation(const LayerView& view, engine::Quat rotation);
    // The twist of the rotation about world up (a swing-twist split): steady when the
    // controller points straight down or up, where an Euler yaw flips by 180 degrees.
    static engine::Quat Heading(engine::Quat rotation);

private:
    struct WorldEntry {
        std::weak_ptr<LayerView> view;
        engine::Vec3 position;
        engine::Quat rotation;
        float effectiveScale;
        float storedScale;
    };

    static int Index(Hand hand) { return hand == Hand::Right ? 1 : 0; }
    static InputCommand GripOf(Hand hand) {
        return hand == Hand::Right ? InputCommand::Grab : InputCommand::Peek;
    }
    bool Tracked(Hand hand) const;
    engine::Vec3 DevicePosition(Hand hand) const;
    engine::Quat DeviceRotation(Hand hand) const;
    void Pulse(Hand hand, float amplitude, float seconds) const;
    void Toast(std::string_view text) const;
    void Tour(std::string_view step) const {
        if (TourCompleted) TourCompleted(step);
    }
    bool InStack(const LayerView* view) const;

    void UpdateHover(bool canGrab);
    LayerView* Pick(Hand hand) const;
    bool TryGrab(Hand hand);
    void BeginGrab(LayerView& view, Hand hand, InputCommand button);
    void Rebase(LayerView& view);
    void ContinueWith(LayerView& view, Hand hand);

    void HoldOneHand(LayerView& view);
    void FineControl(engine::Vec3 p, engine::Quat r, engine::Vec3& P, engine::Quat& R, float& gain);
    void AdjustHeld(LayerView& view, engine::Vec3 P, engine::Quat R, GrabMotion motion, float gain);
    void Spin(LayerView& view, float x, engine::Quat R, float dt);
    void ApplySpin(LayerView& view, float degrees, engine::Quat R);
    void Follow(LayerView& view, engine::Vec3 P, engine::Quat R);
    void TurnInPlace(LayerView& view, engine::Quat R);
    void ClearRestIfTurned(LayerView& view);
    void LiftOff(LayerView& view);
    void EndGrab(LayerView& view);

    void StartTwoHands(LayerView& view);
    void TwoHandGrab(LayerView& view);

    void StartWorld(Hand hand);
    void WorldFrame();
    void EndWorld();

    LayerStack& layers_;
    LayerContent& images_;
    Project& project_;
    Controllers& controllers_;
    LaserRouter& lasers_;
    StatusCard& card_;
    Autosave& autosave_;
    Resize resize_;

    std::array<InputCommand, 2> holdButton_{InputCommand::Peek, InputCommand::Grab};
    std::array<bool, 2> peekGrip_{};
    std::array<double, 2> peekSince_{};
    std::array<LayerView*, 2> hover_{};

    Mode mode_ = Mode::None;
    Hand grabHand_ = Hand::Right;
    std::weak_ptr<LayerView> held_;
    bool lifted_ = false;
    bool peeking_ = false;
    engine::Vec3 grabOffset_{0};
    engine::Quat grabRotation_{1, 0, 0, 0};
    engine::Vec3 grabPlanePoint_{0};
    engine::Vec3 grabNormal_{0, 0, -1};
    engine::Quat grabHandRotation_{1, 0, 0, 0};
    engine::Vec3 turnCentreLocal_{0};
    engine::Vec3 turnCentre_{0};
    engine::Vec3 fineHand_{0}, lastHand_{0};
    engine::Quat fineTurn_{1, 0, 0, 0}, lastTurn_{1, 0, 0, 0};
    double spinSince_ = -1;
    float pendingSpin_ = 0;
    StickPush stickPush_ = StickPush::None;

    engine::Vec3 twoStartMidpoint_{0};
    engine::Vec3 twoStartSpan_{0};
    engine::Vec3 twoStartPosition_{0};
    engine::Quat twoStartRotation_{1, 0, 0, 0};
    engine::Quat twoStartFrame_{1, 0, 0, 0};
    engine::Quat twoFrame_{1, 0, 0, 0};
    engine::Quat twoTurn_{1, 0, 0, 0};
    float twoStartWidth_ = 0;
    Paper twoStartPaper_ = Paper::A4;

    std::vector<WorldEntry> worldStart_;
    engine::Vec3 worldLeft_{0}, worldRight_{0};
    engine::Quat worldTurn_{1, 0, 0, 0};
};

} // namespace qm
