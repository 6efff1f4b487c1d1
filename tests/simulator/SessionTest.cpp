// The runtime's behaviour as an application meets it through the loader: session states and
// their events, the display clock, the refresh rate, the head and views, and what scripts change.
#include <gtest/gtest.h>

#include <cmath>

#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"
#include "tests/simulator/client/XrClient.h"

namespace qmtest {
namespace {

using States = std::vector<XrSessionState>;
// One second over 90 is 11111111.1 ns, cut to whole nanoseconds. The clock tests compare with it
// exactly, so rounding it another way would break them.
constexpr XrDuration Period90 = 11111111;

// Hands back a client whose session StartSession has already begun, so the first Frame call is
// frame 1 of the script. Nothing is asserted here; a failed start shows only in the calling test.
// With refreshRate false the whole extension list is replaced, not just trimmed by one name.
std::unique_ptr<XrClient> Started(const std::string& script = "", bool refreshRate = true) {
    XrClientOptions options = ValidatedOptions();
    options.script = script;
    if (!refreshRate) options.extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME};
    auto client = std::make_unique<XrClient>(options);
    client->StartSession();
    return client;
}

// Picks the events of one type out of a polled batch, in their order, as copies. The cast relies
// on the OpenXR event structs sharing the buffer's leading type and next fields, and nothing
// checks that T matches the type passed, so the caller must pair them correctly. The batch itself
// is left alone and can be filtered again for another type.
template <class T> std::vector<T> EventsOf(const std::vector<XrEventDataBuffer>& events, XrStructureType type) {
    std::vector<T> out;
    for (const auto& e : events)
        if (e.type == type) out.push_back(reinterpret_cast<const T&>(e));
    return out;
}

// Makes each call by hand instead of through Started, because the states have to be polled between
// the steps.
TEST(SimulatorSession, StatesFollowTheLifecycleAndExit) {
    XrClientOptions options = ValidatedOptions();
    XrClient client(options);
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    ASSERT_EQ(client.GetSystem(), XR_SUCCESS);
    ASSERT_EQ(client.CreateSession(), XR_SUCCESS);
    // Both states are queued by the creation of the session alone, before any frame.
    EXPECT_EQ(client.PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    ASSERT_EQ(client.BeginSession(), XR_SUCCESS);
    // A begun session stays READY until its frame loop first waits; that frame is shown.
    EXPECT_EQ(client.PollStates(), States{});
    ASSERT_EQ(client.CreateSpace(XR_REFERENCE_SPACE_TYPE_STAGE, client.stage), XR_SUCCESS);
    ASSERT_EQ(client.CreateSwapchains(), XR_SUCCESS);
    // The wait inside this first frame takes the session from READY up to FOCUSED, which the next
    // poll sees as three separate events.
    auto frame = client.Frame(EyePaint{});
    EXPECT_TRUE(frame.state.shouldRender);
    EXPECT_EQ(client.PollStates(),
              (States{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));
    // An exit request walks down one state at a time from FOCUSED, and no further frame is needed
    // to reach STOPPING.
    ASSERT_EQ(xrRequestExitSession(client.session), XR_SUCCESS);
    EXPECT_EQ(client.PollStates(),
              (States{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    // Because the application asked to exit, the end leads to EXITING and not back to READY. That
    // is why the begin and the wait after it are both refused.
    ASSERT_EQ(xrEndSession(client.session), XR_SUCCESS);
    EXPECT_EQ(client.PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    EXPECT_EQ(client.BeginSession(), XR_ERROR_SESSION_NOT_READY);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(client.session, nullptr, &state), XR_ERROR_SESSION_NOT_RUNNING);
}

TEST(SimulatorSession, ScriptedStatesLoseFocusAndStopForARestart) {
    // The number after "at" is a frame, counted from 1. Nothing is set for frame 1, so the session
    // reaches FOCUSED undisturbed before the script starts to change it.
    auto client = Started("at 2 session VISIBLE\nat 3 session FOCUSED\nat 4 session STOPPING\n");
    client->Frame(EyePaint{});
    EXPECT_EQ(client->PollStates(),
              (States{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));
    auto second = client->Frame(EyePaint{});
    EXPECT_EQ(client->PollStates(), States{XR_SESSION_STATE_VISIBLE});
    EXPECT_TRUE(second.state.shouldRender); // visible, only not focused
    client->Frame(EyePaint{});
    EXPECT_EQ(client->PollStates(), States{XR_SESSION_STATE_FOCUSED});
    // STOPPING is scripted from FOCUSED, so the two states between are passed through and reported
    // in this one frame, and the frame is already not to be rendered.
    auto fourth = client->Frame(EyePaint{});
    EXPECT_FALSE(fourth.state.shouldRender);
    EXPECT_EQ(client->PollStates(),
              (States{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    ASSERT_EQ(xrEndSession(client->session), XR_SUCCESS);
    // Here the script stopped the session and no exit was requested, so ending it gives READY
    // again and the same session can begin a second time.
    EXPECT_EQ(client->PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    ASSERT_EQ(client->BeginSession(), XR_SUCCESS);
    EXPECT_EQ(client->PollStates(), States{});
    // The second run climbs from READY through the same three states as the first, again on its
    // first frame.
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    EXPECT_EQ(client->PollStates(),
              (States{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));
}

TEST(SimulatorSession, LossPendingAndLostEventsAndInstanceLoss) {
    // Two lines share frame 1, so both of their events arrive in one poll. The state change waits
    // for frame 2, which keeps it apart from them.
    auto client = Started("at 1 events-lost 3\nat 1 instance-loss-pending in 2\nat 2 session LOSS_PENDING\n");
    auto first = client->Frame(EyePaint{});
    auto events = client->PollEvents();
    auto lost = EventsOf<XrEventDataEventsLost>(events, XR_TYPE_EVENT_DATA_EVENTS_LOST);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].lostEventCount, 3u);
    auto loss = EventsOf<XrEventDataInstanceLossPending>(events, XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING);
    ASSERT_EQ(loss.size(), 1u);
    // The script counts in seconds from the display time of the frame the line belongs to: "in 2"
    // is that time plus 2,000,000,000 ns.
    EXPECT_EQ(loss[0].lossTime, first.state.predictedDisplayTime + 2'000'000'000);
    auto second = client->Frame(EyePaint{});
    EXPECT_EQ(client->PollStates(), States{XR_SESSION_STATE_LOSS_PENDING});
    // XR_SESSION_LOSS_PENDING is a success code, so the frame did end; XR_FAILED would be false
    // for it.
    EXPECT_EQ(second.end, XR_SESSION_LOSS_PENDING);
    EXPECT_EQ(xrDestroySession(client->session), XR_SUCCESS);
    // The test destroyed the session behind the client's back, so the client's handle is cleared
    // to keep the dead one from being used again.
    client->session = XR_NULL_HANDLE;
}

TEST(SimulatorSession, AnInstanceIsLostAtItsAnnouncedLossTime) {
    // Loss 20 ms after frame 1: frame 2 (11 ms later) still runs, frame 3 is past it.
    auto client = Started("at 1 instance-loss-pending in 0.02\n");
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    // Frame 3 is made with raw calls to see each result alone. With frame 1 at T the loss is due
    // at T + 20 ms; this wait moves the clock from T + 11.1 to T + 22.2 ms and still succeeds, and
    // the next call is the first to report the loss.
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(client->session, nullptr, &state), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(client->session, nullptr), XR_ERROR_INSTANCE_LOST);
    EXPECT_EQ(client->CreateSpace(XR_REFERENCE_SPACE_TYPE_VIEW, client->stage), XR_ERROR_INSTANCE_LOST);
    // Destroying handles must still work on a lost instance, or an application could not clean up.
    // The refused CreateSpace was given this same variable, so the check also needs its old handle
    // to be still in place.
    EXPECT_EQ(xrDestroySpace(client->stage), XR_SUCCESS);
}

// 64 events fit. A full queue drops its oldest other events, never a state change: 70 space
// changes and then an exit still end with STOPPING, and one events-lost event where the first
// dropped event was counts the rest.
TEST(SimulatorSession, AFullEventQueueKeepsEveryStateChangeAndCountsWhatItDropped) {
    std::string script;
    // With the three states of the start and the three of the exit, 76 events compete for 64
    // places. The six states and the marker take 7, which leaves room for 57 space changes and 13
    // dropped ones.
    for (int i = 0; i < 70; ++i) script += "at 1 space-change STAGE\n";
    script += "at 1 session EXITING\n";
    auto client = Started(script);
    client->Frame(EyePaint{});
    auto events = client->PollEvents();
    std::size_t states = 0, spaces = 0;
    for (const auto& e : events) {
        // The comparison adds 0 or 1.
        states += e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
        spaces += e.type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING;
    }
    auto lost = EventsOf<XrEventDataEventsLost>(events, XR_TYPE_EVENT_DATA_EVENTS_LOST);
    ASSERT_EQ(lost.size(), 1u);
    // EXITING from FOCUSED: VISIBLE, SYNCHRONIZED, STOPPING.
    auto stateEvents = EventsOf<XrEventDataSessionStateChanged>(events, XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED);
    ASSERT_FALSE(stateEvents.empty());
    EXPECT_EQ(stateEvents.back().state, XR_SESSION_STATE_STOPPING);
    // Each of the 70 space changes was either delivered or counted as lost: 57 + 13.
    EXPECT_EQ(spaces + lost[0].lostEventCount, 70u);
    EXPECT_EQ(events.size(), std::size_t(simulator::Device::EventQueueCapacity));
    // The start's three states come first, then the marker where the first space change was.
    EXPECT_EQ(events[3].type, XR_TYPE_EVENT_DATA_EVENTS_LOST);
    // The 1 is the events-lost marker, so no event of another type is in the queue.
    EXPECT_EQ(states + spaces + 1, events.size());
    // A scripted EXITING ends like an exit the application requested, unlike the scripted
    // STOPPING, which allows a restart.
    ASSERT_EQ(xrEndSession(client->session), XR_SUCCESS);
    EXPECT_EQ(client->PollStates(), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
}

TEST(SimulatorSession, TheClockAdvancesOnePeriodPerWaitAndFollowsTheRefreshRate) {
    auto client = Started();
    // These are extension functions, so they are looked up at run time through the instance and
    // are not linked.
    auto enumerate = client->Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    auto request = client->Proc<PFN_xrRequestDisplayRefreshRateFB>("xrRequestDisplayRefreshRateFB");
    auto current = client->Proc<PFN_xrGetDisplayRefreshRateFB>("xrGetDisplayRefreshRateFB");
    ASSERT_TRUE(enumerate && request && current);
    uint32_t n = 0;
    float rates[8];
    ASSERT_EQ(enumerate(client->session, 8, &n, rates), XR_SUCCESS);
    EXPECT_EQ(std::vector<float>(rates, rates + n), (std::vector<float>{72, 90, 120}));
    auto a = client->Frame(EyePaint{});
    auto b = client->Frame(EyePaint{});
    // The clock starts at 1,000,000,000 ns and the wait adds its period before reporting, so frame
    // 1 is shown at 1,011,111,111.
    EXPECT_EQ(a.state.predictedDisplayTime, 1'000'000'000 + Period90);
    EXPECT_EQ(b.state.predictedDisplayTime - a.state.predictedDisplayTime, Period90);
    EXPECT_EQ(b.state.predictedDisplayPeriod, Period90);
    // 100 is not among the offered rates. The refusal must leave the rate alone, which the change
    // event below confirms by naming 90 as the old rate.
    EXPECT_EQ(request(client->session, 100), XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB);
    ASSERT_EQ(request(client->session, 120), XR_SUCCESS);
    // The event is there right after the request, with no frame between. The poll also returns the
    // state changes of the earlier frames, hence the filter.
    auto changed = EventsOf<XrEventDataDisplayRefreshRateChangedFB>(client->PollEvents(),
                                                                     XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].fromDisplayRefreshRate, 90);
    EXPECT_EQ(changed[0].toDisplayRefreshRate, 120);
    float rate = 0;
    ASSERT_EQ(current(client->session, &rate), XR_SUCCESS);
    EXPECT_EQ(rate, 120);
    auto c = client->Frame(EyePaint{});
    // The new period counts from the very next wait: one second over 120 is 8333333.3 ns, cut to
    // 8333333.
    EXPECT_EQ(c.state.predictedDisplayTime - b.state.predictedDisplayTime, 8333333);
}

TEST(SimulatorSession, ScriptsSetWhatIsOffered) {
    XrClientOptions options = ValidatedOptions();
    // A setting without "at" holds from the start. The bare refresh-rates line offers an empty
    // list, which is not the same as leaving the line out.
    options.script = "blend-modes OPAQUE ADDITIVE\nreference-spaces LOCAL\nrefresh-rates\n";
    XrClient client(options);
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    ASSERT_EQ(client.GetSystem(), XR_SUCCESS);
    ASSERT_EQ(client.CreateSession(), XR_SUCCESS);
    ASSERT_EQ(client.BeginSession(), XR_SUCCESS);
    uint32_t n = 0;
    XrEnvironmentBlendMode modes[4];
    ASSERT_EQ(xrEnumerateEnvironmentBlendModes(client.instance, client.system,
                                               XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 4, &n, modes),
              XR_SUCCESS);
    EXPECT_EQ(std::vector<XrEnvironmentBlendMode>(modes, modes + n),
              (std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE}));
    XrReferenceSpaceType types[4];
    ASSERT_EQ(xrEnumerateReferenceSpaces(client.session, 4, &n, types), XR_SUCCESS);
    // VIEW is offered although the script names only LOCAL.
    EXPECT_EQ(std::vector<XrReferenceSpaceType>(types, types + n),
              (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL}));
    XrSpace space;
    EXPECT_EQ(client.CreateSpace(XR_REFERENCE_SPACE_TYPE_STAGE, space), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
    XrExtent2Df bounds;
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(client.session, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds),
              XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
    // LOCAL is supported but has no bounds, which is a success code, whereas the unsupported STAGE
    // above is an error.
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(client.session, XR_REFERENCE_SPACE_TYPE_LOCAL, &bounds),
              XR_SPACE_BOUNDS_UNAVAILABLE);
    auto enumerate = client.Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    // A capacity of 0 asks only for the count, so no array is needed.
    ASSERT_EQ(enumerate(client.session, 0, &n, nullptr), XR_SUCCESS);
    EXPECT_EQ(n, 0u);
    // The script leaves no STAGE to create, so a LOCAL space goes into the client's stage slot.
    ASSERT_EQ(client.CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, client.stage), XR_SUCCESS);
    ASSERT_EQ(client.CreateSwapchains(), XR_SUCCESS);
    // The client's frame asks for a blend mode outside the two offered, and that is found only
    // when the frame ends.
    EXPECT_EQ(client.Frame(EyePaint{}).end, XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
}

TEST(SimulatorSession, StageBoundsAreTheRoomsFloor) {
    auto client = Started();
    XrExtent2Df bounds;
    ASSERT_EQ(xrGetReferenceSpaceBoundsRect(client->session, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds), XR_SUCCESS);
    EXPECT_EQ(bounds.width, simulator::room::StageBoundsWidth);
    // The bounds lie flat on the floor, so the extent's height is a length along z, not upwards.
    EXPECT_EQ(bounds.height, simulator::room::StageBoundsDepth);
}

TEST(SimulatorSession, ViewsFollowTheHeadAndTheScriptedViewState) {
    // Both lines of frame 4 apply in order: the head is first placed at z -0.2, then starts its
    // 0.1 s move to -0.4 from there.
    auto client = Started("at 2 view-flags orientation-valid position-valid\nat 3 view-flags all\n"
                          "at 4 head 0.5 1.5 -0.2 yaw 90\nat 4 move-head 0.5 1.5 -0.4 yaw 90 over 0.1\n");
    auto first = client->Frame(EyePaint{});
    // 15 is all four flags: orientation valid 1, position valid 2, orientation tracked 4, position
    // tracked 8. The 3 expected in frame 2 is valid but not tracked.
    EXPECT_EQ(first.viewState.viewStateFlags, 15u);
    // The default head, seated, looking down at the sheet; the eyes an IPD apart.
    const XrVector3f& l = first.views[0].pose.position;
    const XrVector3f& r = first.views[1].pose.position;
    EXPECT_NEAR(l.x, -simulator::room::InterpupillaryDistance / 2, 1e-5);
    EXPECT_NEAR(r.x, simulator::room::InterpupillaryDistance / 2, 1e-5);
    EXPECT_NEAR(l.y, simulator::room::DefaultHeadPosition.y, 1e-5);
    EXPECT_LT(first.views[0].fov.angleLeft, 0);
    EXPECT_GT(first.views[0].fov.angleRight, 0);
    EXPECT_EQ(client->Frame(EyePaint{}).viewState.viewStateFlags, 3u);
    EXPECT_EQ(client->Frame(EyePaint{}).viewState.viewStateFlags, 15u);
    auto turned = client->Frame(EyePaint{});
    // Turned left by 90 degrees: the left eye is now behind the head (+z), the right in front.
    EXPECT_NEAR(turned.views[0].pose.position.z, -0.2f + simulator::room::InterpupillaryDistance / 2, 1e-4);
    EXPECT_NEAR(turned.views[0].pose.position.x, 0.5f, 1e-4);
    // Halfway through the move, 0.1 s after frame 4, the head is 0.1 m further on.
    for (int i = 0; i < 4; ++i) client->Frame(EyePaint{});
    XrSpace view;
    ASSERT_EQ(client->CreateSpace(XR_REFERENCE_SPACE_TYPE_VIEW, view), XR_SUCCESS);
    XrSpaceLocation at{XR_TYPE_SPACE_LOCATION};
    // Four more frames put the clock 44.4 ms after frame 4, so this time, 50 ms after it, is
    // slightly ahead of the latest frame. Half of the 0.1 s move is done by then, and z is midway
    // between -0.2 and -0.4.
    ASSERT_EQ(xrLocateSpace(view, client->stage, turned.state.predictedDisplayTime + 50'000'000, &at), XR_SUCCESS);
    EXPECT_NEAR(at.pose.position.z, -0.3f, 1e-4);
    EXPECT_EQ(at.locationFlags, XrSpaceLocationFlags(15));
}

TEST(SimulatorSession, AReferenceSpaceChangeTakesEffectAtItsChangeTime) {
    // A change time with a plus sign is in seconds after the frame's display time. Without one,
    // the number goes into the event as it stands, which lets a script send 0 or a negative time.
    auto client = Started("at 2 space-change STAGE change-time +0.05 pose 0 0 0.1\n"
                          "at 3 space-change LOCAL change-time 0\nat 4 space-change STAGE change-time -5\n");
    XrSpace local;
    ASSERT_EQ(client->CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, local), XR_SUCCESS);
    client->Frame(EyePaint{});
    auto second = client->Frame(EyePaint{});
    auto changes = EventsOf<XrEventDataReferenceSpaceChangePending>(
        client->PollEvents(), XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session, client->session);
    EXPECT_EQ(changes[0].referenceSpaceType, XR_REFERENCE_SPACE_TYPE_STAGE);
    XrTime when = second.state.predictedDisplayTime + 50'000'000;
    EXPECT_EQ(changes[0].changeTime, when);
    EXPECT_TRUE(changes[0].poseValid);
    EXPECT_NEAR(changes[0].poseInPreviousSpace.position.z, 0.1f, 1e-6);
    // Locates the stage space in the LOCAL one, which this change does not move, so a shift of the
    // stage shows as a step in z.
    auto stageIn = [&](XrTime t) {
        XrSpaceLocation at{XR_TYPE_SPACE_LOCATION};
        EXPECT_EQ(xrLocateSpace(client->stage, local, t, &at), XR_SUCCESS);
        return at.pose.position.z;
    };
    // One nanosecond before the change the old origin still holds, and at the change time itself
    // the new one does. Both times lie ahead of the latest frame, so locating must already take
    // the pending change into account.
    float before = stageIn(when - 1);
    EXPECT_NEAR(stageIn(when) - before, 0.1f, 1e-5);
    client->Frame(EyePaint{});
    client->Frame(EyePaint{});
    changes = EventsOf<XrEventDataReferenceSpaceChangePending>(client->PollEvents(),
                                                                XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].changeTime, 0);
    // The line gave no pose, so the event must say that it has none.
    EXPECT_FALSE(changes[0].poseValid);
    EXPECT_EQ(changes[1].changeTime, -5);
}

TEST(SimulatorSession, ForcedResultsReplaceAFailedCallOrItsSuccessCode) {
    // A result without a count applies to one call, "times 2" to two, and "always" to every later
    // call.
    auto client = Started("at 2 result xrEndFrame XR_ERROR_RUNTIME_FAILURE\n"
                          "at 3 result xrLocateViews XR_SESSION_LOSS_PENDING times 2\n"
                          "at 3 result xrPollEvent -1 always\n");
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    auto second = client->Frame(EyePaint{});
    // A forced error takes the place of the call, so the frame stays open, and the next begin
    // discards it.
    EXPECT_EQ(second.end, XR_ERROR_RUNTIME_FAILURE);
    auto third = client->Frame(EyePaint{}); // begins again after the failed end: discarded
    EXPECT_EQ(third.begin, XR_FRAME_DISCARDED);
    // A forced success code only replaces the returned value: the call still runs and fills in the
    // views.
    EXPECT_EQ(third.locate, XR_SESSION_LOSS_PENDING);
    EXPECT_NEAR(third.views[0].pose.position.y, simulator::room::DefaultHeadPosition.y, 1e-4); // work was done
    EXPECT_EQ(third.end, XR_SUCCESS);
    EXPECT_EQ(client->Frame(EyePaint{}).locate, XR_SESSION_LOSS_PENDING);
    // The two forced results were used up by frames 3 and 4, so the third call gives its own
    // result again.
    EXPECT_EQ(client->Frame(EyePaint{}).locate, XR_SUCCESS);
    XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
    // -1 is the value of XR_ERROR_VALIDATION_FAILURE. Events cannot be polled from frame 3 on, so
    // the test checks everything else through the results of its frames.
    EXPECT_EQ(xrPollEvent(client->instance, &e), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrPollEvent(client->instance, &e), XR_ERROR_VALIDATION_FAILURE);
}

} // namespace
} // namespace qmtest

namespace qmtest {
namespace {

TEST(SimulatorSession, HeadNoiseIsSmallAndTheSameOnEveryRun) {
    // Each run has a client of its own, destroyed on return, so the second run starts from a fresh
    // session and not from the noise of the first.
    auto run = [] {
        auto client = Started("head-noise 1 0.1\n");
        std::vector<XrPosef> poses;
        for (int i = 0; i < 6; ++i)
            poses.push_back(client->Frame(EyePaint{}).views[0].pose);
        return poses;
    };
    const auto a = run(), b = run();
    bool moved = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const XrVector3f& p = a[i].position;
        // Within 1 mm of the still head's left eye on each axis (the turn adds a little more).
        EXPECT_NEAR(p.x, -simulator::room::InterpupillaryDistance / 2, 0.0012f);
        EXPECT_NEAR(p.y, simulator::room::DefaultHeadPosition.y, 0.0012f);
        // Compared exactly, not within a tolerance: the noise has to repeat to the last bit.
        EXPECT_EQ(p.x, b[i].position.x);
        EXPECT_EQ(a[i].orientation.w, b[i].orientation.w);
        // Without this a head that never moved would pass every check above. Frame 0 has no
        // earlier pose to compare with.
        if (i > 0 && p.x != a[i - 1].position.x) moved = true;
    }
    EXPECT_TRUE(moved);
}

TEST(SimulatorSession, ARefusedSpaceIsRefusedForItsTime) {
    // The refusal starts at frame 2 and lasts 30 ms on the display clock, not in real time.
    auto client = Started("at 2 refuse-space LOCAL for 0.03\n");
    XrSpace local;
    client->Frame(EyePaint{});
    client->Frame(EyePaint{});
    EXPECT_EQ(client->CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, local), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
    // Three frames of 11.1 ms bring the clock to 33.3 ms after frame 2, just past the 30 ms; two
    // would reach only 22.2 ms and the space would still be refused.
    client->Frame(EyePaint{});
    client->Frame(EyePaint{});
    client->Frame(EyePaint{});
    EXPECT_EQ(client->CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, local), XR_SUCCESS);
}

} // namespace
} // namespace qmtest
