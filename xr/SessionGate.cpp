/*
 * Folds the probe's snapshot, head tracking and the origin mode into one ready flag, and turns
 * changes in them into calls on the alignment guard. Update does this in a fixed order: it keeps
 * the origin requested, captures a snapshot, compares its counters with those stored last time,
 * and then computes readiness. CheckBeforeRender compares a fresh snapshot with the same stored
 * counters but stores nothing, while Blocker explains the state left by the last Update.
 * Throughout, Clear goes with a moved room or a stopped input subsystem, Interrupt with a
 * disturbance that leaves the room where it was.
 */
#include "xr/SessionGate.h"

#include <algorithm>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "xr/AlignmentGuard.h"
#include "input/Controllers.h"

namespace qm {

using engine::xr::TrackingOriginMode;
using engine::xr::XrInputSubsystem;

SessionGate::SessionGate(AlignmentGuard& guard) : SessionGate(guard, Options{}) {}

SessionGate::SessionGate(AlignmentGuard& guard, Options options) : guard_(guard), options_(std::move(options)) {}

SessionGate::~SessionGate() {
    Dispose();
}

bool SessionGate::InputAlive() const {
    const auto& all = XrInputSubsystem::Instances();
    // The pointer is only looked up in the live list, never dereferenced, so this may be asked of
    // a subsystem that is already gone. Null gives false.
    return input_ && std::find(all.begin(), all.end(), input_) != all.end();
}

void SessionGate::Dispose() {
    // A subsystem that went away took its listeners with it.
    if (InputAlive()) input_->TrackingOriginUpdated.Remove(listener_);
    // Clearing both makes a second call do nothing, as when the destructor runs after an explicit
    // Dispose.
    input_ = nullptr;
    listener_ = 0;
}

void SessionGate::DrainProbeLog() {
    while (options_.probe.dequeue(line_))
        AppLog::Write("openxr", line_);
}

void SessionGate::Forget() {
    Dispose();
}

bool SessionGate::RoomMoved(const FrameProbeFeature::Snapshot& snapshot) const {
    // Until the first Update has stored a count, roomMoves_ is -1 and nothing counts as a move.
    // Later, an epoch going from 3 to 4 with the count still 1 is an interruption; with the count
    // going from 1 to 2 the room moved.
    return roomMoves_ >= 0 && snapshot.RoomMoves != roomMoves_;
}

void SessionGate::RefreshSpaceTag() {
    AppLog::SpaceTag = "space=STAGE room=" + std::to_string(roomEpoch_) + " epoch=" + std::to_string(alignmentEpoch_);
}

void SessionGate::OnOriginUpdated(XrInputSubsystem& input) {
    AppLog::Write("origin_changed", engine::xr::TrackingOriginName(input.GetTrackingOriginMode()));
    guard_.Interrupt("tracking origin changed");
}

void SessionGate::KeepFloorOrigin(double now) {
    // The start value of -1e300 lets the first call through. After an attempt at 10.0 s, calls
    // before 11.0 s return here.
    if (now < nextOriginAttempt_) return;
    nextOriginAttempt_ = now + OriginRetrySeconds;
    // InputAlive must be asked before Running, which would otherwise be called on a subsystem that
    // no longer exists.
    if (input_ && (!InputAlive() || !input_->Running())) {
        Forget();
        guard_.Clear("XR input subsystem stopped");
    }
    // Also reached right after Forget above, so a replacement that is already running is picked up
    // in the same attempt.
    if (!input_) {
        for (XrInputSubsystem* candidate : XrInputSubsystem::Instances())
            if (candidate->Running()) {
                input_ = candidate;
                break;
            }
        if (!input_) return;
        // The listener captures this, so it has to be removed before the gate is destroyed;
        // Dispose does that through the stored id.
        listener_ = input_->TrackingOriginUpdated.Add([this](XrInputSubsystem& input) { OnOriginUpdated(input); });
        std::string modes;
        for (TrackingOriginMode mode : input_->GetSupportedTrackingOriginModes()) {
            if (!modes.empty()) modes += ", ";
            modes += engine::xr::TrackingOriginName(mode);
        }
        AppLog::Write("origin_modes", modes);
    }
    if (input_->GetTrackingOriginMode() == TrackingOriginMode::Floor) return;
    bool accepted = input_->TrySetTrackingOriginMode(TrackingOriginMode::Floor);
    AppLog::Write("origin_request", "Floor accepted=" + engine::Format::Bool(accepted) + " actual=" +
                                        std::string(engine::xr::TrackingOriginName(input_->GetTrackingOriginMode())));
}

void SessionGate::Update(const Controllers& controllers) {
    // 1. The probe's lines into the event log.
    DrainProbeLog();

    // 2.
    KeepFloorOrigin(engine::Time::UnscaledTime());

    // 3.
    probe_ = options_.probe.capture();

    // 4. A room epoch step from the room itself starts a recovery; one from the session's own
    // lifecycle (stopped, ended, begun again) leaves the room where it was: an interruption.
    // The first look at the epochs is no change either: placements restored at start-up are
    // in the room as it is.
    if (probe_.RoomEpoch != roomEpoch_) {
        roomEpoch_ = probe_.RoomEpoch;
        RefreshSpaceTag();
        if (RoomMoved(probe_))
            guard_.Clear("OpenXR room reference epoch=" + std::to_string(roomEpoch_));
        else
            guard_.Interrupt("OpenXR session interrupted, room kept: epoch=" + std::to_string(roomEpoch_));
    }
    // Must stay after the epoch check, since RoomMoved compares against the count of the previous
    // Update.
    roomMoves_ = probe_.RoomMoves;

    // 5.
    if (probe_.AlignmentEpoch != alignmentEpoch_) {
        alignmentEpoch_ = probe_.AlignmentEpoch;
        RefreshSpaceTag();
        guard_.Interrupt("OpenXR focus/tracking epoch=" + std::to_string(alignmentEpoch_));
    }

    // 6.
    headTracked_ = controllers.HeadDeviceTracked() && probe_.ViewTracked;
    // Acts on changes only. As the previous value starts false, a head untracked from the start
    // logs nothing here.
    if (headTracked_ != wasHeadTracked_) {
        AppLog::Write("head_tracking", engine::Format::Bool(headTracked_));
        wasHeadTracked_ = headTracked_;
        if (!headTracked_) guard_.Interrupt("head tracking lost");
    }

    // 7.
    if (input_ && !InputAlive()) Forget();
    // Read on every Update, because KeepFloorOrigin mostly returns early between its attempts. The
    // check above has dropped a vanished subsystem, so the pointer can be used.
    floorOrigin_ = input_ && input_->Running() && input_->GetTrackingOriginMode() == TrackingOriginMode::Floor;

    // 8.
    ready_ = !options_.insideEditor && probe_.BlockReason.empty() && probe_.SuccessfulAlphaFrames > 0 &&
             headTracked_ && floorOrigin_;

    // 9.
    if (ready_)
        guard_.Resume();
    else
        guard_.Interrupt("probe or tracking unavailable");
}

void SessionGate::CheckBeforeRender() {
    FrameProbeFeature::Snapshot now = options_.probe.capture();
    if (now.RoomEpoch != roomEpoch_) {
        if (RoomMoved(now))
            guard_.Clear("before-render room reference change");
        else
            guard_.Interrupt("before-render session interruption, room kept");
        // One report to the guard is enough. The stored epoch stays old, so the next Update still
        // sees the difference and handles it in full.
        return;
    }
    // The head is looked up anew, because headTracked_ dates from the last Update and tracking may
    // have been lost since.
    if (!Controllers::IsTracked(Controllers::FindHead()) || now.AlignmentEpoch != alignmentEpoch_ || !now.BlockReason.empty())
        guard_.Interrupt("before-render tracking or origin discontinuity");
}

std::string SessionGate::Blocker(bool rightTracked, bool activeLocked, bool keepingPlacements) const {
    if (options_.insideEditor) return "Editor: needs a Steam Frame";
    const auto& p = probe_;
    // With capability and alpha blending confirmed, the first failing check names the obstacle,
    // from room space through tracking to accepted frames; without them the probe's own reason is
    // passed on.
    if (p.CapabilityReady && p.AlphaBlendSupported) {
        if (!p.AppSpaceIsStage || !floorOrigin_) return "need confirmed STAGE room space";
        if (!p.SpaceStable) return "Room origin changed: wait, then place again";
        if (!p.SessionFocused || !headTracked_)
            return keepingPlacements ? "Paused: images return where they were when tracking is back"
                                     : "Tracking / session unavailable: place again on recovery";
        if (!p.SeenProjectionFrame || !p.ProjectionAlphaEligible || p.SuccessfulAlphaFrames == 0)
            return "Waiting for accepted alpha projection: " + p.BlockReason;
        // A missing right controller is reported last, and an active lock makes up for it.
        if (p.BlockReason.empty()) return rightTracked || activeLocked ? "" : "Need tracked right Frame controller";
        // Something the checks above do not name still blocks: say what, never "nothing".
        return p.BlockReason;
    }
    return p.BlockReason;
}

} // namespace qm
