#pragma once
// One answer to "may the user place, edit and undo now": the frame probe's snapshot, the head
// device's tracking and the tracking origin together. Ready means passthrough with correctly
// composed layers, in the floor-based STAGE room space, with a tracked head. The gate also moves
// the probe's diagnostic lines into the event log, keeps the floor origin requested, tells the
// alignment guard of interruptions and room changes, checks once more just before rendering,
// and says what blocks. Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Event.h"
#include "engine/xr/XrInputSubsystem.h"
#include "xr/FrameProbeFeature.h"

namespace qm {

class AlignmentGuard;
class Controllers;

class SessionGate {
public:
    static constexpr double OriginRetrySeconds = 1;

    // Where the snapshot and the lines come from: the frame probe unless a test says otherwise.
    struct ProbeSource {
        std::function<FrameProbeFeature::Snapshot()> capture = &FrameProbeFeature::Capture;
        std::function<bool(std::string&)> dequeue = &FrameProbeFeature::TryDequeueLog;
    };
    struct Options {
        // Inside the development editor the gate is never ready.
        bool insideEditor = false;
        ProbeSource probe;
    };

    explicit SessionGate(AlignmentGuard& guard);
    SessionGate(AlignmentGuard& guard, Options options);
    ~SessionGate();
    SessionGate(const SessionGate&) = delete;
    SessionGate& operator=(const SessionGate&) = delete;

    // Once per frame, after the controllers and the head device were read.
    void Update(const Controllers& controllers);
    // Just before the frame is rendered: hides the layers in the very frame a discontinuity
    // arises. The epochs are taken on by the next Update.
    void CheckBeforeRender();
    // What stops the user now; "" when nothing does.
    std::string Blocker(bool rightTracked, bool activeLocked, bool keepingPlacements) const;

    bool Ready() const { return ready_; }
    bool HeadTracked() const { return headTracked_; }
    std::int64_t RoomEpoch() const { return roomEpoch_; }
    bool FloorOrigin() const { return floorOrigin_; }
    const FrameProbeFeature::Snapshot& Probe() const { return probe_; }
    // Moves the probe's waiting lines into the event log as "openxr" (Update does it first;
    // the root component once more at closing, for the lines of the session's end).
    void DrainProbeLog();
    // Stops listening to the input subsystem.
    void Dispose();

private:
    void KeepFloorOrigin(double now);
    void Forget();
    // The subsystem in use still exists.
    bool InputAlive() const;
    void OnOriginUpdated(engine::xr::XrInputSubsystem& input);
    void RefreshSpaceTag();
    // The snapshot's room epoch moved because of the room itself, since the last look.
    bool RoomMoved(const FrameProbeFeature::Snapshot& snapshot) const;

    AlignmentGuard& guard_;
    Options options_;
    engine::xr::XrInputSubsystem* input_ = nullptr;
    engine::Event<engine::xr::XrInputSubsystem&>::Id listener_ = 0;
    FrameProbeFeature::Snapshot probe_;
    double nextOriginAttempt_ = -1e300;
    std::int64_t alignmentEpoch_ = -1;
    std::int64_t roomEpoch_ = -1;
    std::int64_t roomMoves_ = -1;
    bool wasHeadTracked_ = false;
    bool floorOrigin_ = false;
    bool headTracked_ = false;
    bool ready_ = false;
    std::string line_; // reused for every dequeued line
};

} // namespace qm
