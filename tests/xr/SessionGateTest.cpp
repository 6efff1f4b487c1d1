// Readiness and the blocker text from the probe's snapshot, the head and the tracking origin;
// what the gate tells the guard; the floor origin kept requested; the probe's lines in the log.
#include <gmock/gmock.h>

#include <deque>

#include "app/log/AppLog.h"
#include "input/Controllers.h"
#include "tests/xr/GuardFixture.h"
#include "tests/xr/ReadyHeadset.h"
#include "xr/SessionGate.h"

namespace qm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Snapshot = FrameProbeFeature::Snapshot;

// Everything a healthy session shows the probe.
Snapshot Healthy() {
    // The two epochs, RoomMoves and BlockReason keep their defaults, so a test that steps a
    // counter or names a reason changes exactly that one thing.
    Snapshot s;
    s.CapabilityReady = s.AlphaBlendSupported = s.BlendRequested = s.SessionRunning = s.SessionFocused = true;
    s.AppSpaceIsStage = s.SpaceStable = s.SeenProjectionFrame = s.ProjectionAlphaEligible = true;
    s.ProjectionUsesAppSpace = s.ViewTracked = true;
    s.AppSpace = 0x51030;
    // A count above zero stands for accepted frames; the table below sets it to 0 to show the gate
    // waiting.
    s.SuccessfulAlphaFrames = 40;
    s.LastSubmittedBlendMode = FrameProbeFeature::BlendAlpha;
    return s;
}

// The gate under test reads the probe through two lambdas bound to `snapshot` and `lines`, so a
// test edits those members and then calls Step, or CheckBeforeRender, to let the gate see the
// change. Head and origin are test devices registered with the engine; guard, project and log come
// from the base fixture.
class SessionGateTest : public qmtest::GuardFixture {
public:
    void SetUp() override {
        // The base goes first: the controllers need its project and the gate its guard.
        GuardFixture::SetUp();
        engine::input::InputSystem::Add(head);
        Track(true);
        controllers = std::make_unique<Controllers>(project);
        MakeGate(false);
    }
    void TearDown() override {
        // Reverse order of SetUp: the gate refers to the base fixture's guard, so it goes before
        // the base is torn down, and the head leaves the input system before this member is
        // destroyed.
        gate.reset();
        engine::input::InputSystem::Remove(head);
        GuardFixture::TearDown();
    }
    // Replaces the gate, so whatever the earlier one remembered is dropped. The new gate is built
    // before the old one is destroyed, so both exist for a moment on the same guard.
    void MakeGate(bool editor) {
        SessionGate::Options options;
        options.insideEditor = editor;
        // Returns a copy of the member as it stands at the call, so an edit made after MakeGate
        // still reaches the gate.
        options.probe.capture = [this] { return snapshot; };
        // Hands out the oldest line first; false means the queue is empty and leaves `line`
        // untouched.
        options.probe.dequeue = [this](std::string& line) {
            if (lines.empty()) return false;
            line = lines.front();
            lines.pop_front();
            return true;
        };
        gate = std::make_unique<SessionGate>(*guard, options);
    }
    // The origin outlives the gates made during a test, so a refusal set for one case would carry
    // into the next. `requests` is not cleared; tests compare it before and after a step.
    void ResetOrigin() {
        origin.mode = engine::xr::TrackingOriginMode::Floor;
        origin.refuseFloor = false;
        origin.running = true;
    }
    void Track(bool tracked) {
        head.isTracked.Update(tracked);
        // Flag and state bits change together, so a lost head reports neither position nor
        // rotation as valid.
        head.trackingState.Update(tracked ? Controllers::PositionAndRotation : 0);
    }
    // One frame of the application's order: controllers, gate, guard expiry.
    void Step(double seconds = 1.0 / 90) {
        // The clock moves first so that all three calls see the same time. The controllers are
        // refreshed before the gate reads them, and the guard expires last, after the gate has
        // told it of this frame's changes.
        engine::Time::BeginFrame(seconds);
        controllers->Refresh();
        gate->Update(*controllers);
        guard->Expire();
    }

    engine::input::HeadDevice head{"Test head"};
    qmtest::TestOrigin origin;
    std::unique_ptr<Controllers> controllers;
    Snapshot snapshot = Healthy();
    std::deque<std::string> lines;
    std::unique_ptr<SessionGate> gate;
};

// Each row spoils one aspect of a healthy session and gives the exact blocker text, which shows
// which reason wins when the probe names one too.
TEST_F(SessionGateTest, ReadinessAndWhatBlocks) {
    struct Case {
        const char* name;
        std::function<void(SessionGateTest&)> change;
        bool ready;
        const char* blocker; // with the right controller tracked
    };
    const Case cases[] = {
        {"healthy", [](SessionGateTest&) {}, true, ""},
        {"no accepted frame yet",
         [](SessionGateTest& t) { t.snapshot.SuccessfulAlphaFrames = 0; }, false,
         "Waiting for accepted alpha projection: "},
        {"floor refused",
         [](SessionGateTest& t) {
             // Mode and refusal are both needed: with Device alone the gate would ask for Floor,
             // the origin would grant it, and the case would turn ready within the step.
             t.origin.mode = engine::xr::TrackingOriginMode::Device;
             t.origin.refuseFloor = true;
         },
         false, "need confirmed STAGE room space"},
        {"app space not STAGE",
         [](SessionGateTest& t) {
             // The probe's reason is filled in as well, yet the gate's own advice on room space is
             // expected in its place.
             t.snapshot.AppSpaceIsStage = false;
             t.snapshot.BlockReason = "Korvane app-space handle has not been verified as STAGE";
         },
         false, "need confirmed STAGE room space"},
        {"space change pending",
         [](SessionGateTest& t) {
             // Again the gate's wording wins over the probe's, as it tells the user to wait and
             // place again.
             t.snapshot.SpaceStable = false;
             t.snapshot.BlockReason = "Reference-space change is pending or space validity is unknown";
         },
         false, "Room origin changed: wait, then place again"},
        {"head untracked", [](SessionGateTest& t) { t.Track(false); }, false,
         "Tracking / session unavailable: place again on recovery"},
        // Every condition the blocker lists holds, yet the probe still names a blocker.
        {"probe blocks for another reason",
         [](SessionGateTest& t) {
             t.snapshot.LastEndFrameResult = -2;
             t.snapshot.BlockReason = "xrEndFrame did not return XR_SUCCESS";
         },
         false, "xrEndFrame did not return XR_SUCCESS"},
        {"no alpha blending",
         [](SessionGateTest& t) {
             // The gate has no wording of its own here, so the probe's reason comes through
             // unchanged.
             t.snapshot.AlphaBlendSupported = false;
             t.snapshot.BlockReason = "Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND";
         },
         false, "Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot, origin and head are put back before the change is applied, so no row depends
        // on the one before it. The new gate also starts without the earlier row's memory.
        snapshot = Healthy();
        ResetOrigin();
        Track(true);
        c.change(*this);
        MakeGate(false);
        Step();
        EXPECT_EQ(gate->Ready(), c.ready);
        EXPECT_EQ(gate->Blocker(true, false, false), c.blocker);
        // The gate never says that nothing blocks while it is not ready.
        if (!c.ready) {
            // Without a tracked right controller the wording is left open, but it must not be
            // empty.
            EXPECT_NE(gate->Blocker(false, false, false), "");
        }
    }
    // Ready, but the right controller is not tracked and the active layer is not locked.
    snapshot = Healthy();
    // The last table row left its own changes behind, so the healthy state is set up again.
    ResetOrigin();
    Track(true);
    MakeGate(false);
    Step();
    ASSERT_TRUE(gate->Ready());
    // The controller is demanded while the layer is not locked; the next line passes true for
    // locked and the blocker goes away.
    EXPECT_EQ(gate->Blocker(false, false, false), "Need tracked right Frame controller");
    EXPECT_EQ(gate->Blocker(false, true, false), "");
    Track(false);
    Step();
    // The same lost head gave "place again on recovery" in the table, where the third argument was
    // false; with true the text promises that the images come back.
    EXPECT_EQ(gate->Blocker(true, false, true), "Paused: images return where they were when tracking is back");
    // Inside the editor nothing is ever ready.
    Track(true);
    MakeGate(true);
    Step();
    EXPECT_FALSE(gate->Ready());
    // The editor text wins even though head, probe and origin are healthy and both the controller
    // and the lock are passed as true.
    EXPECT_EQ(gate->Blocker(true, true, false), "Editor: needs a Steam Frame");
}

// The gate can ask only when a frame runs, so the requests fall on the first frame at least a
// second after the last one. After 0.0 the frame at 0.6 is too early and 1.2 asks; 1.8 is 0.6 s
// later and is skipped, and 2.4 asks again.
TEST_F(SessionGateTest, TheFloorOriginIsAskedForOnceASecondUntilItIsGiven) {
    origin.mode = engine::xr::TrackingOriginMode::Device;
    origin.refuseFloor = true;
    std::vector<double> asked;
    for (int i = 0; i < 5; ++i) {
        // The origin counts refused requests too, so a rise during the step means the gate asked
        // in that frame.
        int before = origin.requests;
        Step(i == 0 ? 0 : 0.6); // frames at 0.0, 0.6, 1.2, 1.8 and 2.4 s
        if (origin.requests > before) asked.push_back(engine::Time::UnscaledTime());
        EXPECT_FALSE(gate->Ready());
        EXPECT_EQ(gate->Blocker(true, false, false), "need confirmed STAGE room space");
    }
    // An ASSERT, since the lines below index three elements.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NEAR(asked[0], 0.0, 1e-9);
    EXPECT_NEAR(asked[1], 1.2, 1e-9);
    EXPECT_NEAR(asked[2], 2.4, 1e-9);
    EXPECT_THAT(log.Messages("origin_request"), ElementsAre("Floor accepted=False actual=Device",
                                                            "Floor accepted=False actual=Device",
                                                            "Floor accepted=False actual=Device"));
    // One entry after three requests: the supported modes are logged once, not with each request.
    EXPECT_THAT(log.Messages("origin_modes"), ElementsAre("Device, Floor"));
    origin.refuseFloor = false;
    // Moves the clock to 3.4 s, a full second after the request at 2.4, so the gate asks again.
    // The granted floor counts within the same step, which is why Ready is true right after it.
    Step(1.0);
    EXPECT_THAT(log.Messages("origin_request").back(), "Floor accepted=True actual=Floor");
    EXPECT_TRUE(gate->Ready());
    // The origin's notification interrupts the guard.
    int interrupted = 0;
    guard->Interrupted.Add([&] { ++interrupted; });
    // The test origin does not raise this by itself when its mode changes, so the test calls it by
    // hand, and one interruption and one log entry are expected.
    origin.TrackingOriginUpdated(origin);
    EXPECT_EQ(interrupted, 1);
    EXPECT_THAT(log.Messages("origin_changed"), ElementsAre("Floor"));
}

TEST_F(SessionGateTest, ProbeLinesGoToTheLogAndEpochsToTheSpaceTag) {
    // Both lines are queued before one step, which has to drain the queue and keep the order.
    lines = {"RUNTIME name=sim", "SESSION created=0x1"};
    snapshot.AlignmentEpoch = 4;
    snapshot.RoomEpoch = 2;
    Step();
    EXPECT_THAT(log.Messages("openxr"), ElementsAre("RUNTIME name=sim", "SESSION created=0x1"));
    EXPECT_EQ(AppLog::SpaceTag, "space=STAGE room=2 epoch=4");
    // Only the alignment epoch moves, so the tag's room number stays at 2.
    ++snapshot.AlignmentEpoch;
    Step();
    EXPECT_EQ(AppLog::SpaceTag, "space=STAGE room=2 epoch=5");
    Place(0, {0.1f, 0.75f, 0.4f});
    EXPECT_THAT(PoseText(View(0)), HasSubstr("space=STAGE room=2 epoch=5 position="));
}

TEST_F(SessionGateTest, ARoomChangeRecoversWhileASessionPauseKeepsThePlace) {
    // Sixty frames of 1/90 s, about 0.67 s, give the gate a snapshot to compare with before
    // anything changes.
    for (int i = 0; i < 60; ++i)
        Step();
    Place(0, {0.1f, 0.75f, 0.4f});
    // The session stopped and began again: both epochs step, the room stays where it was.
    snapshot.RoomEpoch += 1;
    snapshot.AlignmentEpoch += 1;
    Step();
    EXPECT_FALSE(guard->Recovering());
    EXPECT_TRUE(View(0).Aligned);
    EXPECT_TRUE(log.Messages("alignment_invalidated").empty());
    // Another 60 frames, so that a delayed reaction to the pause would show as well.
    for (int i = 0; i < 60; ++i)
        Step();
    EXPECT_TRUE(View(0).Aligned);

    // A STAGE change announced by the runtime: a recovery, once per epoch step.
    snapshot.RoomEpoch += 1;
    // With RoomMoves stepping too, the gate treats the epoch step as a moved room. The log names
    // epoch 2 because the pause above had already taken the first step.
    snapshot.RoomMoves += 1;
    Step();
    EXPECT_TRUE(guard->Recovering());
    EXPECT_THAT(log.Messages("alignment_invalidated"), ElementsAre("OpenXR room reference epoch=2"));
}

TEST_F(SessionGateTest, PlacesRestoredBeforeTheFirstFrameStayPlaced) {
    snapshot.RoomEpoch = 3; // whatever the session went through before the gate first looked
    snapshot.RoomMoves = 1;
    // Placed before any Step, as a restored layout is. The first snapshot has to serve as the
    // baseline, so epoch 3 and one move are not taken for a change.
    Place(0, {0.1f, 0.75f, 0.4f});
    for (int i = 0; i < 90; ++i)
        Step();
    EXPECT_FALSE(guard->Recovering());
    EXPECT_TRUE(View(0).Aligned);
    EXPECT_TRUE(log.Messages("alignment_recovery").empty());
}

TEST_F(SessionGateTest, HeadTrackingLostForAFrameHidesAndComesBack) {
    for (int i = 0; i < 60; ++i)
        Step();
    Place(0, {0.1f, 0.75f, 0.4f});
    Track(false);
    Step();
    Track(true);
    Step();
    // The first True comes from the opening frames. Sixty tracked steps add no more, so the log
    // records changes, not frames.
    EXPECT_THAT(log.Messages("head_tracking"), ElementsAre("True", "False", "True"));
    EXPECT_THAT(log.Messages("alignment_kept"), ElementsAre("head tracking lost"));
    EXPECT_EQ(log.Messages("alignment_resumed").size(), 1u);
    EXPECT_TRUE(View(0).Aligned);
}

TEST_F(SessionGateTest, BeforeRenderHidesTheLayersInTheFrameTheDiscontinuityArises) {
    for (int i = 0; i < 60; ++i)
        Step();
    Place(0, {0.1f, 0.75f, 0.4f});
    View(0).SetVisible(true);
    // No Step runs from here on, so what follows is noticed by this call alone, as a change
    // between update and rendering would be.
    gate->CheckBeforeRender();
    EXPECT_TRUE(View(0).Visible()); // nothing changed
    // The alignment epoch alone hides the layer but keeps its place, hence "alignment_kept" in the
    // log.
    ++snapshot.AlignmentEpoch;
    gate->CheckBeforeRender();
    EXPECT_FALSE(View(0).Visible());
    EXPECT_THAT(log.Messages("alignment_kept"), ElementsAre("before-render tracking or origin discontinuity"));
    // A room change just before rendering starts the recovery at once.
    ++snapshot.RoomEpoch;
    ++snapshot.RoomMoves;
    gate->CheckBeforeRender();
    EXPECT_TRUE(guard->Recovering());
}

} // namespace
} // namespace qm
