#pragma once
// Keeps placed layers on their paper through tracking interruptions and room changes. An
// interruption (headset off, focus lost, pause) hides the layers and shows them again at their
// kept pose. A room change (the runtime recentred or redefined the room's origin) moves every
// placement by one rigid move: the guard remembers the placed layers, waits until tracking has
// settled, measures the move from the head's trail (OriginRecovery) and carries the layers over,
// or gives up and asks for them to be placed again. Main thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "xr/HeadTrail.h"

namespace qm {

class Autosave;
class LayerStack;
class LayerView;
class Project;
class StatusCard;

class AlignmentGuard {
public:
    // A carry-over waits this long after the last room change, and for this long of
    // uninterrupted readiness.
    static constexpr double SettleSeconds = 0.5;
    // The head's trail is read from this long before the first change.
    static constexpr double LeadSeconds = 0.3;
    static constexpr double GiveUpSeconds = 15;
    static constexpr double ResumedToastSeconds = 4;
    static constexpr double RecoveryToastSeconds = 5;

    // card may be null (no toasts); autosave may be null (nothing saved).
    AlignmentGuard(LayerStack& layers, Project& project, StatusCard* card, HeadTrail& trail, Autosave* autosave);

    // Tracking is interrupted; the room is assumed unchanged.
    void Interrupt(std::string_view reason);
    // The room's reference changed.
    void Clear(std::string_view reason);
    // Tracking and the session are ready (every ready frame).
    void Resume();
    // Every frame: a recovery that has not settled in GiveUpSeconds ends.
    void Expire();

    // Placed layers are waiting for a room change to be measured.
    bool Recovering() const { return !moved_.empty(); }
    // A room change has not been measured or given up yet (with or without placed layers):
    // points taken now may belong to either room.
    bool RoomChanging() const { return !moved_.empty() || pendingMarks_; }
    bool Suspended() const { return suspended_; }

    engine::Event<> Interrupted;
    // The move that takes old room coordinates to new ones: p_new = turn * p_old + shift.
    // Raised before the layers are carried over.
    engine::Event<engine::Vec3, engine::Quat> RoomMoved;
    // The room may have moved by a move that was never measured (a gap, lost events, a give-up).
    // The layers stay unplaced; their saved place stays in the file for Restore place.
    engine::Event<> RoomLost;

    static constexpr std::string_view UnmeasuredToast =
        "The room origin may have moved: Menu > Quick > Restore place, then check it lines up";

    // "(0.100, 0.000, -0.020)" and "(0.0, 90.0, 0.0)" for the "alignment_recovery" line.
    static std::string ShiftText(engine::Vec3 shift);
    static std::string TurnText(engine::Quat turn);

private:
    struct Moved {
        std::weak_ptr<LayerView> view;
        engine::Vec3 position;
        engine::Quat rotation;
        bool locked;
    };
    bool AnyPlaced() const;
    void ClearPlacements(std::string_view reason);
    void CarryOver();
    // The saved places of the layers not shown (kept for Restore place) move with the room;
    // returns how many.
    int MoveSavedPlaces(engine::Vec3 shift, engine::Quat turn);
    void Toast(std::string_view text, double seconds);

    LayerStack& layers_;
    Project& project_;
    StatusCard* card_;
    HeadTrail& trail_;
    Autosave* autosave_;
    std::vector<Moved> moved_;
    std::vector<HeadSample> samples_; // reused by every carry-over
    bool suspended_ = false;
    double firstChange_ = 0;
    double lastChange_ = 0;
    bool pendingMarks_ = false;
    bool lostRaised_ = false;
    // Since when the guard has been resumed without an interruption; < 0: not now.
    double readySince_ = -1;
};

} // namespace qm
