/*
 * Runs the OpenXR frame probe against a fake runtime and checks its snapshot, its log lines and
 * the results its wrappers pass back. The rig starts a session up to a chosen stage, then locates
 * views and ends frames through the hooked functions, while Capture reads the state they leave
 * behind. That state is reached through static calls, so tests begin by starting the rig anew. Two
 * counters carry the meaning of most changes: the alignment epoch rises when continuity is in
 * doubt, the room epoch when the origin itself may have moved. Reading the lines empties the
 * queue, so a test reads once to discard old lines and again to see new ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/xr/ProbeRig.h"

using qmtest::ProbeRig;
using Probe = qm::FrameProbeFeature;
using Until = ProbeRig::Until;

namespace {

class FrameProbe : public ::testing::Test {
protected:
    // The fake runtime keeps the answers a test scripted, so they are put back to the defaults
    // before the next one.
    void SetUp() override { rig.Runtime().Reset(); }
    ProbeRig rig;
};

TEST_F(FrameProbe, RuntimeWithoutAlphaBlendIsNeverAskedForIt) {
    rig.Runtime().blendModes = {XR_ENVIRONMENT_BLEND_MODE_OPAQUE, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE};
    rig.Start();
    rig.Frames(3);
    auto s = Probe::Capture();
    // Ready means that the capabilities were fully listed, not that they suffice; the missing
    // blend mode shows up as the block reason instead.
    EXPECT_TRUE(s.CapabilityReady);
    EXPECT_FALSE(s.AlphaBlendSupported);
    EXPECT_FALSE(s.BlendRequested);
    EXPECT_EQ(s.BlockReason, "Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND");
    EXPECT_EQ(rig.settings->EnvironmentBlendMode(), XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    auto lines = rig.Lines();
    EXPECT_TRUE(ProbeRig::Has(lines, "BLEND PRIMARY_STEREO mode=1 (OPAQUE)"));
    EXPECT_TRUE(ProbeRig::Has(lines, "BLEND PRIMARY_STEREO mode=2 (ADDITIVE)"));
    EXPECT_TRUE(ProbeRig::Has(lines, "alphaAdvertised=False"));
    EXPECT_FALSE(ProbeRig::Has(lines, "BLEND requested"));
}

TEST_F(FrameProbe, HealthySessionAcceptsEveryFrameAndLogsItsStart) {
    rig.Start();
    EXPECT_EQ(rig.settings->EnvironmentBlendMode(), XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    EXPECT_FALSE(rig.settings->AllowRecentering());
    rig.Frames(600);
    auto s = Probe::Capture();
    EXPECT_EQ(s.BlockReason, "");
    EXPECT_TRUE(s.CapabilityReady);
    EXPECT_TRUE(s.AppSpaceIsStage);
    EXPECT_TRUE(s.ViewTracked);
    EXPECT_EQ(s.SuccessfulAlphaFrames, 600u);
    // 3 is the OpenXR value of ALPHA_BLEND.
    EXPECT_EQ(s.LastSubmittedBlendMode, 3);

    auto lines = rig.Lines();
    ASSERT_FALSE(lines.empty());
    // The first five lines come in a fixed order and are checked by index; the later ones are
    // looked up anywhere in the list.
    EXPECT_EQ(lines.front(), "HOOK installed");
    EXPECT_EQ(lines[1], "RUNTIME name=Stand-in runtime version=1.2.3 instance=0x11");
    EXPECT_EQ(lines[2], "RECENTER allowRecentering was=True now=False; Floor origin stays on STAGE");
    EXPECT_EQ(lines[3], "EXTENSIONS availableCount=3 queryLayer=NULL");
    EXPECT_EQ(lines[4], "EXTENSION XR_TEST_extension_0 version=1");
    EXPECT_TRUE(ProbeRig::Has(lines, "SYSTEM id=0x7 alphaAdvertised=True"));
    EXPECT_TRUE(ProbeRig::Has(lines, "REFERENCE_SPACE supported=3 (STAGE)"));
    EXPECT_TRUE(ProbeRig::Has(lines, "SESSION created=0x22"));
    EXPECT_TRUE(ProbeRig::Has(lines, "SPACE_CREATED handle=0x100 type=STAGE origin=q(0,0,0,1) p(0,0,0)"));
    EXPECT_TRUE(ProbeRig::Has(lines, "APP_SPACE handle=0x100 verifiedStage=True"));
    EXPECT_TRUE(ProbeRig::Has(
        lines, "BLEND requested=ALPHA_BLEND KorvaneSelected=ALPHA_BLEND; xrEndFrame observation follows"));
    EXPECT_TRUE(ProbeRig::Has(lines, "SESSION_STATE old=4 new=5 focused=True"));
    // 0xf sets all four view state bits: orientation and position, each both valid and tracked.
    EXPECT_TRUE(ProbeRig::Has(lines, "VIEW_STATE flags=0xf trackedAndValid=True result=0 space=0x100 time=1000"));
    // Flags 0x6 are source alpha (2) plus unpremultiplied alpha (4). The space after the frame
    // number keeps the search from matching frame 10 or 100.
    EXPECT_EQ(ProbeRig::Find(lines, "END_FRAME frame=1 "),
              "END_FRAME frame=1 mode=3 layers=1 projectionSeen=True projectionSpace=0x100 mismatchedSpace=0x0 "
              "appSpace=0x100 allProjectionsUseAppSpace=True flags=0x6 straightSourceAlpha=True result=0 "
              "acceptedAlphaFrames=1");
    // Then only every 300th frame.
    int endFrames = 0;
    for (const auto& l : lines)
        endFrames += l.rfind("END_FRAME", 0) == 0;
    // Frames 1, 300 and 600.
    EXPECT_EQ(endFrames, 3);
    EXPECT_TRUE(ProbeRig::Has(lines, "END_FRAME frame=600 "));
}

// The blockers are ranked, and each step below clears the one being reported so that the next in
// rank appears. Moving a check within the probe changes what the user is told first.
TEST_F(FrameProbe, BlockersFollowTheSessionThroughItsStart) {
    rig.Start(Until::Session);
    EXPECT_EQ(Probe::Capture().BlockReason, "Korvane has not selected ALPHA_BLEND");
    rig.probe.OnSessionBegin(rig.Session());
    EXPECT_EQ(Probe::Capture().BlockReason, "OpenXR session is not focused");
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED);
    EXPECT_EQ(Probe::Capture().BlockReason, "Head view is not both valid and actively tracked");
    rig.Runtime().viewFlags = 3; // valid but not tracked
    rig.Locate();
    EXPECT_EQ(Probe::Capture().BlockReason, "Head view is not both valid and actively tracked");
    rig.Runtime().viewFlags = 15;
    rig.Locate();
    EXPECT_EQ(Probe::Capture().BlockReason, "Waiting to inspect Korvane projection-layer submission");
    // The projection layer itself is fine here, so only the blend mode can be the reason.
    rig.End({ProbeRig::Layer{}}, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    EXPECT_EQ(Probe::Capture().BlockReason, "Korvane submitted a mode other than ALPHA_BLEND");
    rig.Runtime().endFrameResult = XR_ERROR_TIME_INVALID;
    rig.End();
    EXPECT_EQ(Probe::Capture().BlockReason, "xrEndFrame did not return XR_SUCCESS");
    // Neither the opaque frame nor the failed one counts as accepted; -30 is
    // XR_ERROR_TIME_INVALID.
    EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "result=-30 acceptedAlphaFrames=0"));
}

TEST_F(FrameProbe, SubmittedLayersDecideTheBlocker) {
    struct Case {
        const char* name;
        std::vector<ProbeRig::Layer> layers;
        const char* blocker;
        std::uint64_t accepted; // of 4 frames
    };
    rig.Start();
    // Created after the stage space 0x100, this one gets handle 0x101, which the log check at the
    // end relies on.
    XrSpace local = rig.CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
    // Acceptance and blocking are judged apart. A second layer in LOCAL blocks, yet all 4 frames
    // count since mode and alpha were right; flags 2 without the 4 for straight alpha count for
    // nothing. A quad is not a projection layer, so it leaves the probe waiting just as an empty
    // list does.
    const Case cases[] = {
        {"source alpha only", {{XR_TYPE_COMPOSITION_LAYER_PROJECTION, 2}},
         "Korvane projection layer lacks source alpha or is not unpremultiplied (straight) alpha", 0},
        {"second layer in LOCAL", {{}, {XR_TYPE_COMPOSITION_LAYER_PROJECTION, 6, local}},
         "Submitted projection layer space does not match the verified STAGE app space", 4},
        {"no projection layer", {{XR_TYPE_COMPOSITION_LAYER_QUAD, 6}},
         "Waiting to inspect Korvane projection-layer submission", 0},
        {"no layers at all", {}, "Waiting to inspect Korvane projection-layer submission", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a fresh session, so accepted frames count from zero.
        rig.probe.OnSessionBegin(rig.Session());
        rig.Lines();
        for (int i = 0; i < 4; ++i) {
            rig.Locate();
            rig.End(c.layers);
        }
        auto s = Probe::Capture();
        EXPECT_EQ(s.BlockReason, c.blocker);
        EXPECT_EQ(s.SuccessfulAlphaFrames, c.accepted);
    }
    // The mismatched space is named.
    rig.probe.OnSessionBegin(rig.Session());
    // Beginning the session again makes the next submission frame 1, which is among the frames
    // that get logged.
    rig.Lines();
    rig.Locate();
    rig.End({{}, {XR_TYPE_COMPOSITION_LAYER_PROJECTION, 6, local}});
    EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "projectionSpace=0x100 mismatchedSpace=0x101 appSpace=0x100 "
                                           "allProjectionsUseAppSpace=False"));
}

TEST_F(FrameProbe, StageChangeRaisesTheRoomEpochWhenAnnouncedAndWhenItTakesEffect) {
    rig.Start();
    rig.Frames(2);
    auto before = Probe::Capture();
    // Times are in nanoseconds, and 11,111,111 is one frame at 90 Hz, so the change falls two
    // frames ahead.
    XrTime changeAt = rig.time + 2 * 11'111'111;
    rig.Runtime().PushReferenceChange(XR_REFERENCE_SPACE_TYPE_STAGE, changeAt);
    rig.PollAll();
    auto announced = Probe::Capture();
    EXPECT_FALSE(announced.SpaceStable);
    // The epochs rise on the announcement and again when the change takes effect, so anything
    // measured between the two is outdated as well.
    EXPECT_EQ(announced.RoomEpoch, before.RoomEpoch + 1);
    EXPECT_EQ(announced.AlignmentEpoch, before.AlignmentEpoch + 1);
    EXPECT_EQ(announced.BlockReason, "Reference-space change is pending or space validity is unknown");
    rig.Frames(1); // display time before the change
    EXPECT_FALSE(Probe::Capture().SpaceStable);
    // Views are located before the time advances: the earlier frame looked at the old time, these
    // look one and then two frames later, the last exactly at the change.
    rig.Frames(2); // the second locate is at the change time
    auto effective = Probe::Capture();
    EXPECT_TRUE(effective.SpaceStable);
    EXPECT_EQ(effective.RoomEpoch, before.RoomEpoch + 2);
    EXPECT_EQ(effective.AlignmentEpoch, before.AlignmentEpoch + 2);
    auto lines = rig.Lines();
    EXPECT_TRUE(ProbeRig::Has(lines, "REFERENCE_CHANGE session=0x22 type=STAGE changeTime=" +
                                         std::to_string(changeAt) + " poseValid=True pose=q(0,0,0,1) p(0.5,0,0)"));
    EXPECT_TRUE(ProbeRig::Has(lines, "REFERENCE_CHANGE effectiveAtObservedTime=" + std::to_string(changeAt)));

    // A LOCAL change leaves the room alone.
    rig.Runtime().PushReferenceChange(XR_REFERENCE_SPACE_TYPE_LOCAL, rig.time);
    rig.PollAll();
    rig.Frames(1);
    auto local = Probe::Capture();
    EXPECT_TRUE(local.SpaceStable);
    EXPECT_EQ(local.RoomEpoch, effective.RoomEpoch);
    // Due at the current time, the LOCAL change is announced and takes effect within one frame,
    // giving both alignment steps but no room step.
    EXPECT_EQ(local.AlignmentEpoch, effective.AlignmentEpoch + 2);
}

// Zero and negative values are not valid OpenXR times, so there is no moment to wait for. The next
// located view must settle the change, or the space would stay unstable for good.
TEST_F(FrameProbe, ChangeWithoutATimeTakesEffectAtTheNextObservation) {
    for (XrTime changeTime : {XrTime(0), XrTime(-5)}) {
        SCOPED_TRACE(changeTime);
        rig.Start();
        rig.Runtime().PushReferenceChange(XR_REFERENCE_SPACE_TYPE_STAGE, changeTime);
        rig.PollAll();
        auto announced = Probe::Capture();
        EXPECT_FALSE(announced.SpaceStable);
        rig.Locate();
        auto after = Probe::Capture();
        EXPECT_TRUE(after.SpaceStable);
        EXPECT_EQ(after.RoomEpoch, announced.RoomEpoch + 1);
    }
}

// Losing focus leaves the origin where it was, so only the alignment is in doubt. A stopping
// session gives up the room too: over both steps the alignment epoch rises by 2 and the room epoch
// by 1.
TEST_F(FrameProbe, FocusLossRaisesOnlyTheAlignmentEpochAndStoppingBoth) {
    rig.Start();
    rig.Frames(1);
    auto a = Probe::Capture();
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_FOCUSED, XR_SESSION_STATE_VISIBLE);
    auto b = Probe::Capture();
    EXPECT_EQ(b.AlignmentEpoch, a.AlignmentEpoch + 1);
    EXPECT_EQ(b.RoomEpoch, a.RoomEpoch);
    EXPECT_EQ(b.BlockReason, "OpenXR session is not focused");
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_STOPPING);
    auto c = Probe::Capture();
    EXPECT_EQ(c.AlignmentEpoch, b.AlignmentEpoch + 1);
    EXPECT_EQ(c.RoomEpoch, b.RoomEpoch + 1);
    // The session counts as stopped from the STOPPING state on, before OnSessionEnd is called.
    EXPECT_FALSE(c.SessionRunning);
    EXPECT_EQ(c.BlockReason, "OpenXR session is not running");
}

TEST_F(FrameProbe, FaultsAreStickyAndBlock) {
    rig.Start();
    rig.Frames(1);
    auto a = Probe::Capture();
    rig.Runtime().PushEventsLost();
    rig.PollAll();
    rig.probe.OnInstanceLossPending(rig.Runtime().instance); // a second fault does not replace the first
    // Healthy frames must not clear the fault.
    rig.Frames(5);
    auto s = Probe::Capture();
    const std::string lost = "XR_TYPE_EVENT_DATA_EVENTS_LOST; cannot guarantee reference continuity; restart required";
    EXPECT_FALSE(s.CapabilityReady);
    EXPECT_EQ(s.BlockReason, lost);
    // One step in all, although two faults were reported: the second changes neither the message
    // nor the epochs.
    EXPECT_EQ(s.AlignmentEpoch, a.AlignmentEpoch + 1);
    EXPECT_EQ(s.RoomEpoch, a.RoomEpoch + 1);
    EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "BLOCKED " + lost));
    // Only a new hook (the next instance) clears it.
    rig.Start();
    rig.Frames(1);
    EXPECT_EQ(Probe::Capture().BlockReason, "");
}

TEST_F(FrameProbe, ExtensionListThatKeepsChangingIsAFault) {
    for (int answers : {1, 2, 3}) {
        SCOPED_TRACE(answers);
        rig.Runtime().Reset();
        // OpenXR lists are read in two calls, a count and then a fill, and the list may grow in
        // between. Each such answer here adds one extension, so after 1 or 2 of them the retry
        // succeeds with 4 or 5, while the third ends in a fault.
        rig.Runtime().sizeInsufficientAnswers = answers;
        rig.Start(Until::Instance);
        auto s = Probe::Capture();
        if (answers < 3) {
            EXPECT_EQ(s.BlockReason, "Waiting for complete OpenXR capability enumeration");
            EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "EXTENSIONS availableCount=" + std::to_string(3 + answers)));
        } else {
            EXPECT_EQ(s.BlockReason, "Instance diagnostics: Extension list changed repeatedly");
            EXPECT_FALSE(ProbeRig::Has(rig.Lines(), "EXTENSIONS availableCount"));
        }
    }
    rig.Runtime().Reset();
    // A count this large is refused with a message of its own, apart from the retry fault.
    rig.Runtime().extensionCount = 4097;
    rig.Start(Until::Instance);
    EXPECT_EQ(Probe::Capture().BlockReason, "Instance diagnostics: Unreasonable extension count");
}

TEST_F(FrameProbe, LineQueueKeepsTheNewest2048) {
    rig.Start();
    // Discards the lines logged at the start, so the queue holds only those made by the loop.
    rig.Lines();
    // Each change of the view flags logs one line.
    for (int i = 0; i < 2049; ++i) {
        rig.Runtime().viewFlags = i % 2 ? 15 : 3;
        rig.Locate();
    }
    auto lines = rig.Lines();
    ASSERT_EQ(lines.size(), Probe::MaxLogLines);
    // 2049 changes overflow the queue by one. The line of i = 0 is lost, i = 1 with flags 15
    // becomes the front, and i = 2048, being even, ends the queue with flags 3.
    EXPECT_EQ(lines.front().substr(0, 24), "VIEW_STATE flags=0xf tra"); // the first (0x3) was dropped
    EXPECT_EQ(lines.back().substr(0, 24), "VIEW_STATE flags=0x3 tra");
}

TEST_F(FrameProbe, SessionBegunAgainCountsItsOwnFrames) {
    rig.Start();
    rig.Frames(10);
    EXPECT_EQ(Probe::Capture().SuccessfulAlphaFrames, 10u);
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_FOCUSED, XR_SESSION_STATE_STOPPING);
    rig.probe.OnSessionEnd(rig.Session());
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY);
    rig.probe.OnSessionBegin(rig.Session());
    rig.probe.OnSessionStateChange(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED);
    auto s = Probe::Capture();
    EXPECT_EQ(s.SuccessfulAlphaFrames, 0u);
    // Beginning again also forgets the tracked view of the earlier session, so a new locate is
    // needed before frames can be unblocked.
    EXPECT_EQ(s.BlockReason, "Head view is not both valid and actively tracked");
    rig.Lines();
    rig.Frames(2);
    EXPECT_EQ(Probe::Capture().SuccessfulAlphaFrames, 2u);
    EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "END_FRAME frame=1 "));
}

// The wrappers have to test each pointer before they look inside, then forward the call unchanged,
// so that the caller gets the runtime's own error. A malformed call is neither a fault of the
// probe nor a change of epoch.
TEST_F(FrameProbe, MissingStructuresGoToTheRuntime) {
    rig.Start();
    rig.Frames(1);
    auto before = Probe::Capture();
    EXPECT_EQ(rig.endFrame(rig.Session(), nullptr), XR_ERROR_VALIDATION_FAILURE);
    XrFrameEndInfo noLayers{XR_TYPE_FRAME_END_INFO};
    noLayers.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
    // Two layers are announced but the pointer to them is null, so the count alone must not lead
    // the probe to read them.
    noLayers.layerCount = 2;
    EXPECT_EQ(rig.endFrame(rig.Session(), &noLayers), XR_ERROR_VALIDATION_FAILURE);
    XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.space = rig.stage;
    std::uint32_t count = 0;
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    EXPECT_EQ(rig.locateViews(rig.Session(), &info, nullptr, 2, &count, views), XR_ERROR_VALIDATION_FAILURE);
    XrViewState state{XR_TYPE_VIEW_STATE};
    EXPECT_EQ(rig.locateViews(rig.Session(), nullptr, &state, 2, &count, views), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(rig.createSpace(rig.Session(), nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(rig.pollEvent(rig.Runtime().instance, nullptr), XR_ERROR_VALIDATION_FAILURE);
    auto after = Probe::Capture();
    EXPECT_EQ(after.BlockReason, "");
    EXPECT_EQ(after.SuccessfulAlphaFrames, before.SuccessfulAlphaFrames);
    EXPECT_EQ(after.AlignmentEpoch, before.AlignmentEpoch);
    // One good frame plus the two malformed ones: all three reached the runtime.
    EXPECT_EQ(rig.Runtime().endFrames, 3u);
}

TEST_F(FrameProbe, ViewsLocatedInAnotherSpaceLeaveTrackingAlone) {
    rig.Start();
    rig.Frames(1);
    XrSpace view = rig.CreateSpace(XR_REFERENCE_SPACE_TYPE_VIEW);
    auto before = Probe::Capture();
    rig.Runtime().viewFlags = 0;
    // Flags of 0 would mean lost tracking, but these views are relative to VIEW and say nothing
    // about the head in the room.
    rig.Locate(view);
    auto after = Probe::Capture();
    EXPECT_TRUE(after.ViewTracked);
    EXPECT_EQ(after.AlignmentEpoch, before.AlignmentEpoch);
    // In the app space the same flags do count.
    rig.Locate();
    EXPECT_FALSE(Probe::Capture().ViewTracked);
    EXPECT_EQ(Probe::Capture().AlignmentEpoch, before.AlignmentEpoch + 1);
}

TEST_F(FrameProbe, DestroyingTheAppSpaceUnverifiesIt) {
    rig.Start();
    rig.Frames(1);
    auto a = Probe::Capture();
    EXPECT_EQ(rig.destroySpace(rig.stage), XR_SUCCESS);
    auto b = Probe::Capture();
    EXPECT_FALSE(b.AppSpaceIsStage);
    // Without its space the probe can no longer tell which origin the layers refer to, so the room
    // epoch rises.
    EXPECT_EQ(b.RoomEpoch, a.RoomEpoch + 1);
    EXPECT_EQ(b.BlockReason, "Korvane app-space handle has not been verified as STAGE");
    // A LOCAL app space is never verified.
    XrSpace local = rig.CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
    rig.probe.OnAppSpaceChange(local);
    EXPECT_TRUE(ProbeRig::Has(rig.Lines(), "APP_SPACE handle=0x101 verifiedStage=False"));
}

TEST_F(FrameProbe, TooManyLayersIsAFaultButTheRuntimeAnswerStands) {
    rig.Start();
    // 129 layers are more than the probe will inspect. It records a fault but still forwards the
    // call, and the runtime's result comes back untouched.
    std::vector<ProbeRig::Layer> layers(129);
    rig.Runtime().endFrameResult = XR_ERROR_LAYER_LIMIT_EXCEEDED;
    EXPECT_EQ(rig.End(layers), XR_ERROR_LAYER_LIMIT_EXCEEDED);
    EXPECT_EQ(Probe::Capture().BlockReason, "xrEndFrame observer: Unexpected layer count");
}

// The engine may hold its own lock around xrEndFrame while the probe's wrapper takes the
// probe's lock; Capture must therefore read the engine's blend selection before it locks.
class EngineLockedSettings : public engine::xr::XrSettings {
public:
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here for tests that leave early.
    ~EngineLockedSettings() override {
        if (other.joinable()) other.join();
    }
    XrEnvironmentBlendMode EnvironmentBlendMode() const override {
        // Acts only while watched, and only once: a thread that has been started stays joinable
        // until the test joins it.
        if (watch && !other.joinable()) {
            // Another thread tries the probe's lock; it only gets it while we do not hold it.
            other = std::thread([this] {
                std::string line;
                Probe::TryDequeueLog(line);
                got = true;
            });
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            // The wait is bounded. If the caller holds the lock, the other thread cannot finish,
            // the 500 ms run out and the flag below is set; the caller then goes on and releases
            // the lock, so the test fails instead of hanging.
            while (!got && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            calledUnderProbeLock = !got;
        }
        return XrSettings::EnvironmentBlendMode();
    }
    // The members are mutable because the overridden getter is const.
    mutable bool watch = false;
    mutable std::thread other;
    mutable std::atomic<bool> got{false}, calledUnderProbeLock{false};
};

TEST_F(FrameProbe, CaptureReadsTheBlendSelectionOutsideItsLock) {
    EngineLockedSettings settings;
    // Set before the start, so that the probe is given these settings from the beginning.
    rig.settings = &settings;
    rig.Start(Until::Session);
    settings.watch = true;
    Probe::Capture();
    settings.watch = false;
    // join throws if no thread was started, so the test also fails when Capture does not read the
    // blend selection at all.
    settings.other.join();
    EXPECT_TRUE(settings.got);
    EXPECT_FALSE(settings.calledUnderProbeLock);
}

// One thread plays the render loop while this one captures and drains the queue, so the shared
// state is read and written at the same time. The accepted count may lag but must not go
// backwards.
TEST_F(FrameProbe, FrameCallsOnAnotherThreadWhileTheMainThreadCaptures) {
    rig.Start();
    constexpr int Frames = 3000;
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < Frames; ++i) {
            // Six frames, i = 0, 500 and so on to 2500, are valid but untracked. Each one changes
            // the flags and the next changes them back, giving 12 view lines.
            rig.Runtime().viewFlags = i % 500 == 0 ? 3 : 15;
            rig.Locate();
            rig.End();
        }
        done = true;
    });
    std::uint64_t lastAccepted = 0;
    std::size_t lines = 0;
    while (!done) {
        auto s = Probe::Capture();
        EXPECT_GE(s.SuccessfulAlphaFrames, lastAccepted);
        lastAccepted = s.SuccessfulAlphaFrames;
        std::string line;
        while (Probe::TryDequeueLog(line))
            ++lines;
    }
    frames.join();
    // Untracked frames count too: acceptance depends on the submission and not on the head view.
    EXPECT_EQ(Probe::Capture().SuccessfulAlphaFrames, std::uint64_t(Frames));
    // Lines still queued when the loop ended are added to those already drained.
    EXPECT_GT(lines + rig.Lines().size(), 10u);
}

} // namespace
