// Rules of the OpenXR API that applications rely on, through the real loader: every two-call
// array learns its size, a destroyed session leaves no events behind, a loss-pending session
// reports nothing else, and views and paths refuse what is not theirs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/simulator/client/XrClient.h"

namespace qmtest {
namespace {

// Gives a test a client whose session has started. Validation stays off because some tests pass
// bad arguments on purpose, such as a made-up path or view type, and expect the runtime's own
// error code; a validation layer sits in front of the runtime and could answer first.
std::unique_ptr<XrClient> Started(const std::string& script = "") {
    XrClientOptions options;
    options.validation = false;
    options.script = script;
    auto client = std::make_unique<XrClient>(options);
    client->StartSession();
    return client;
}

// Path atoms belong to one instance, so it is passed along with the text. A failed conversion is
// recorded as a test failure and XR_NULL_PATH comes back.
XrPath Path(XrInstance instance, const char* text) {
    XrPath p = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(instance, text, &p), XR_SUCCESS) << text;
    return p;
}

// An action set "input" with a boolean (both hands) and a haptic action on the simple controller, attached.
struct AttachedInput {
    XrActionSet set = XR_NULL_HANDLE;
    XrAction press = XR_NULL_HANDLE, buzz = XR_NULL_HANDLE;

    // Needs a client whose session exists, as the last step attaches to it. OpenXR fixes the
    // order: actions are created and bindings suggested before the attachment, which freezes the
    // set. A session accepts one attachment, so build one of these per session. Failures are
    // recorded and construction goes on, since ASSERT cannot return from a constructor.
    explicit AttachedInput(XrClient& client) {
        XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
        std::strcpy(setInfo.actionSetName, "input");
        std::strcpy(setInfo.localizedActionSetName, "Input");
        EXPECT_EQ(xrCreateActionSet(client.instance, &setInfo, &set), XR_SUCCESS);
        // Creates an action without subaction paths, so neither press nor buzz can be addressed by
        // hand; HapticsCheckTheirSubactionPath depends on that.
        auto make = [&](const char* name, XrActionType type) {
            XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
            std::strcpy(info.actionName, name);
            std::strcpy(info.localizedActionName, name);
            info.actionType = type;
            XrAction a = XR_NULL_HANDLE;
            EXPECT_EQ(xrCreateAction(set, &info, &a), XR_SUCCESS);
            return a;
        };
        press = make("press", XR_ACTION_TYPE_BOOLEAN_INPUT);
        buzz = make("buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT);
        // press gets two sources, one per hand, because TooSmallAnArrayLearnsTheCountItNeeds asks
        // for its bound sources and must find more than one. buzz has a single source, on the
        // right.
        XrActionSuggestedBinding bindings[] = {
            {press, Path(client.instance, "/user/hand/right/input/select/click")},
            {press, Path(client.instance, "/user/hand/left/input/select/click")},
            {buzz, Path(client.instance, "/user/hand/right/output/haptic")},
        };
        XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
        suggested.interactionProfile = Path(client.instance, "/interaction_profiles/khr/simple_controller");
        suggested.countSuggestedBindings = 3;
        suggested.suggestedBindings = bindings;
        EXPECT_EQ(xrSuggestInteractionProfileBindings(client.instance, &suggested), XR_SUCCESS);
        XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
        attach.countActionSets = 1;
        attach.actionSets = &set;
        EXPECT_EQ(xrAttachSessionActionSets(client.session, &attach), XR_SUCCESS);
    }

    // The null subaction path means no restriction to one hand. The raw result goes back to the
    // caller to compare.
    XrResult Sync(XrClient& client) const {
        XrActiveActionSet active{set, XR_NULL_PATH};
        XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
        sync.countActiveActionSets = 1;
        sync.activeActionSets = &active;
        return xrSyncActions(client.session, &sync);
    }
};

// An OpenXR 1.0 runtime: any 1.0 patch level, but not 1.1, which asks for more than it has.
TEST(SimulatorConformance, TheRuntimeOffersOpenXr10Only) {
    // Major and minor decide, the patch number does not: 1.0.41 is accepted like 1.0.0, while
    // 1.1.0 is refused.
    const std::pair<XrVersion, XrResult> cases[] = {
        {XR_MAKE_VERSION(1, 0, 0), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 0, 41), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 1, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
        {XR_MAKE_VERSION(2, 0, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
    };
    for (const auto& [version, result] : cases) {
        XrClientOptions options;
        options.validation = false;
        options.apiVersion = version;
        // A new client per version, since the version is fixed when an instance is created. No
        // session is needed for that.
        XrClient client(options);
        EXPECT_EQ(client.CreateInstance(), result) << XR_VERSION_MAJOR(version) << "." << XR_VERSION_MINOR(version);
    }
}

// Each enumeration, asked with room for one where it has more, says SIZE_INSUFFICIENT and how
// many it needs.
TEST(SimulatorConformance, TooSmallAnArrayLearnsTheCountItNeeds) {
    auto client = Started();
    ASSERT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    XrClient& c = *client;
    AttachedInput input(c);
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    // Supplies a valid display time for the xrLocateViews case. The frame is waited for but not
    // begun or ended.
    ASSERT_EQ(xrWaitFrame(c.session, nullptr, &frame), XR_SUCCESS);
    auto rates = c.Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    ASSERT_TRUE(rates);
    using Enumerate = std::function<XrResult(uint32_t capacity, uint32_t* count)>;
    // Hides a call's array type and other arguments behind one signature. The lambdas size their
    // arrays to exactly the capacity they report, so 0 gives an empty vector and 1 a single
    // element.
    struct Case {
        const char* what;
        Enumerate call;
    };
    // The text has 15 characters and xrPathToString counts the terminating zero too, so that case
    // needs 16.
    const XrPath left = Path(c.instance, "/user/hand/left");
    const Case cases[] = {
        {"xrEnumerateInstanceExtensionProperties",
         [](uint32_t n, uint32_t* count) {
             // OpenXR output structures must carry their type before the call, so the vector is
             // filled with copies of a typed element. Arrays of plain values further down need no
             // such start.
             std::vector<XrExtensionProperties> out(n, {XR_TYPE_EXTENSION_PROPERTIES});
             return xrEnumerateInstanceExtensionProperties(nullptr, n, count, out.data());
         }},
        {"xrEnumerateViewConfigurationViews",
         [&](uint32_t n, uint32_t* count) {
             std::vector<XrViewConfigurationView> out(n, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
             return xrEnumerateViewConfigurationViews(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                      n, count, out.data());
         }},
        {"xrEnumerateEnvironmentBlendModes",
         [&](uint32_t n, uint32_t* count) {
             std::vector<XrEnvironmentBlendMode> out(n);
             return xrEnumerateEnvironmentBlendModes(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                     n, count, out.data());
         }},
        {"xrEnumerateReferenceSpaces",
         [&](uint32_t n, uint32_t* count) {
             std::vector<XrReferenceSpaceType> out(n);
             return xrEnumerateReferenceSpaces(c.session, n, count, out.data());
         }},
        {"xrEnumerateSwapchainFormats",
         [&](uint32_t n, uint32_t* count) {
             std::vector<int64_t> out(n);
             return xrEnumerateSwapchainFormats(c.session, n, count, out.data());
         }},
        {"xrEnumerateSwapchainImages",
         [&](uint32_t n, uint32_t* count) {
             // The element type has to fit the session's graphics binding: the cast to the base
             // header passes on no element size.
             std::vector<XrSwapchainImageOpenGLESKHR> out(n, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR});
             return xrEnumerateSwapchainImages(c.swapchains[0], n, count,
                                               reinterpret_cast<XrSwapchainImageBaseHeader*>(out.data()));
         }},
        {"xrEnumerateDisplayRefreshRatesFB",
         [&](uint32_t n, uint32_t* count) {
             std::vector<float> out(n);
             return rates(c.session, n, count, out.data());
         }},
        {"xrLocateViews",
         [&](uint32_t n, uint32_t* count) {
             XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
             info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
             info.displayTime = frame.predictedDisplayTime;
             info.space = c.stage;
             XrViewState state{XR_TYPE_VIEW_STATE};
             std::vector<XrView> out(n, {XR_TYPE_VIEW});
             return xrLocateViews(c.session, &info, &state, n, count, out.data());
         }},
        {"xrPathToString",
         [&](uint32_t n, uint32_t* count) {
             std::vector<char> out(n);
             return xrPathToString(c.instance, left, n, count, out.data());
         }},
        {"xrEnumerateBoundSourcesForAction",
         [&](uint32_t n, uint32_t* count) {
             XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
             info.action = input.press;
             std::vector<XrPath> out(n);
             return xrEnumerateBoundSourcesForAction(c.session, &info, n, count, out.data());
         }},
    };
    XrActiveActionSet active{input.set, XR_NULL_PATH};
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    // The lambdas have not run yet, so this sync still comes before them. It puts the bindings
    // into effect that the bound-sources case counts.
    ASSERT_EQ(xrSyncActions(c.session, &sync), XR_SUCCESS);
    for (const Case& k : cases) {
        uint32_t needed = 0;
        ASSERT_EQ(k.call(0, &needed), XR_SUCCESS) << k.what;
        // If one element were enough, the call with room for one would rightly succeed and the
        // case would prove nothing.
        ASSERT_GT(needed, 1u) << k.what;
        // A start value unlike the expected counts: if the failing call leaves count untouched, or
        // writes the capacity 1 into it, the comparison with needed fails.
        uint32_t count = 12345;
        EXPECT_EQ(k.call(1, &count), XR_ERROR_SIZE_INSUFFICIENT) << k.what;
        EXPECT_EQ(count, needed) << k.what;
    }
}

// Events of a session go with it: destroying it leaves none that names the dead handle (its
// state changes, a pending space change, the interaction-profile change of attaching).
TEST(SimulatorConformance, DestroyingASessionDiscardsItsEvents) {
    auto client = Started("at 1 space-change STAGE\nat 1 session VISIBLE\n");
    ASSERT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
    AttachedInput input(*client);
    // This sync announces the profile chosen by the attachment, one more event of the session. The
    // test does not poll before the destruction, since reading the queue would leave less to
    // discard.
    input.Sync(*client);
    // Taken by reference so that the null lands in the client itself. Swapchains go before the
    // session that owns them, while their handles are still valid.
    for (XrSwapchain& s : client->swapchains) {
        EXPECT_EQ(xrDestroySwapchain(s), XR_SUCCESS);
        s = XR_NULL_HANDLE;
    }
    ASSERT_EQ(xrDestroySession(client->session), XR_SUCCESS);
    client->session = XR_NULL_HANDLE;
    // The stage space is a child of the session and went with it, so its handle is dropped without
    // xrDestroySpace.
    client->stage = XR_NULL_HANDLE;
    // Events are queued per instance, not per session, which is why polling still works here and a
    // leftover could surface.
    for (const XrEventDataBuffer& e : client->PollEvents())
        ADD_FAILURE() << "an event of type " << e.type << " outlived its session";
}

// The interaction profile an attachment chose is announced by the next xrSyncActions, the only
// call that may change what the actions are bound to.
TEST(SimulatorConformance, TheProfileChangeComesWithTheNextSync) {
    auto client = Started();
    client->Frame(EyePaint{});
    // Empties the queue of what came before the attachment, so that the single event expected
    // below is the profile change alone.
    client->PollEvents();
    AttachedInput input(*client);
    EXPECT_TRUE(client->PollEvents().empty());
    EXPECT_EQ(input.Sync(*client), XR_SUCCESS);
    auto events = client->PollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
    EXPECT_EQ(input.Sync(*client), XR_SUCCESS);
    EXPECT_TRUE(client->PollEvents().empty());
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    ASSERT_EQ(xrGetCurrentInteractionProfile(client->session, Path(client->instance, "/user/hand/right"), &state),
              XR_SUCCESS);
    EXPECT_EQ(state.interactionProfile, Path(client->instance, "/interaction_profiles/khr/simple_controller"));
    // Sources are named by that profile's controller.
    XrInputSourceLocalizedNameGetInfo name{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
    name.sourcePath = Path(client->instance, "/user/hand/right/input/select/click");
    // The bits choose the parts of the text, joined by spaces: "Right hand" for the user path,
    // "Khronos Simple Controller" for the profile, "select/click" for the component. That makes 49
    // characters, 50 with the zero, so the 128 of text suffice in one call.
    name.whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT |
                           XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT | XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
    char text[128];
    uint32_t n = 0;
    ASSERT_EQ(xrGetInputSourceLocalizedName(client->session, &name, sizeof text, &n, text), XR_SUCCESS);
    EXPECT_STREQ(text, "Right hand Khronos Simple Controller select/click");
}

// While the session is loss-pending, no call says anything else: not "not focused" for input and
// haptics, not "bounds unavailable" for a space without bounds.
TEST(SimulatorConformance, ALossPendingSessionReportsOnlyItsLoss) {
    auto client = Started("at 2 session LOSS_PENDING\n");
    AttachedInput input(*client);
    client->Frame(EyePaint{});
    // The loss is due at 2, so the second frame meets it. XR_SESSION_LOSS_PENDING is a positive
    // code, which XR_SUCCEEDED accepts, so the checks here compare for the exact value.
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SESSION_LOSS_PENDING);
    XrActiveActionSet active{input.set, XR_NULL_PATH};
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    EXPECT_EQ(xrSyncActions(client->session, &sync), XR_SESSION_LOSS_PENDING);
    XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
    haptic.action = input.buzz;
    // A valid request, so that no argument error competes with the loss: amplitude runs from 0 to
    // 1, and the frequency left at 0 means unspecified.
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.amplitude = 1;
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    EXPECT_EQ(xrApplyHapticFeedback(client->session, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)),
              XR_SESSION_LOSS_PENDING);
    EXPECT_EQ(xrStopHapticFeedback(client->session, &haptic), XR_SESSION_LOSS_PENDING);
    XrExtent2Df bounds;
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(client->session, XR_REFERENCE_SPACE_TYPE_LOCAL, &bounds),
              XR_SESSION_LOSS_PENDING);
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(client->session, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds),
              XR_SESSION_LOSS_PENDING);
    // Destroying the session is the way out of a pending loss and still reports plain success.
    ASSERT_EQ(xrDestroySession(client->session), XR_SUCCESS);
    client->session = XR_NULL_HANDLE;
}

// Haptics name their hand as state queries do: a path that is none, or one the action lacks.
TEST(SimulatorConformance, HapticsCheckTheirSubactionPath) {
    auto client = Started();
    AttachedInput input(*client);
    client->Frame(EyePaint{});
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.amplitude = 1;
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    const auto* buzz = reinterpret_cast<XrHapticBaseHeader*>(&vibration);
    XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
    haptic.action = input.buzz;
    // A real path, but buzz was created without subaction paths, so naming a hand is unsupported
    // rather than invalid.
    haptic.subactionPath = Path(client->instance, "/user/hand/left");
    EXPECT_EQ(xrApplyHapticFeedback(client->session, &haptic, buzz), XR_ERROR_PATH_UNSUPPORTED);
    EXPECT_EQ(xrStopHapticFeedback(client->session, &haptic), XR_ERROR_PATH_UNSUPPORTED);
    // A number that did not come from xrStringToPath. It names no path, so the answer is invalid,
    // not unsupported.
    haptic.subactionPath = 0x1234;
    EXPECT_EQ(xrApplyHapticFeedback(client->session, &haptic, buzz), XR_ERROR_PATH_INVALID);
    EXPECT_EQ(xrStopHapticFeedback(client->session, &haptic), XR_ERROR_PATH_INVALID);
    haptic.subactionPath = XR_NULL_PATH;
    EXPECT_EQ(xrApplyHapticFeedback(client->session, &haptic, buzz), XR_SUCCESS);
    EXPECT_EQ(xrStopHapticFeedback(client->session, &haptic), XR_SUCCESS);
}

TEST(SimulatorConformance, ViewsAndPathsRefuseWhatIsNotTheirs) {
    auto client = Started();
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    // xrLocateViews refuses a time that is not positive, so the cases below use a predicted one
    // and differ in the view type alone.
    ASSERT_EQ(xrWaitFrame(client->session, nullptr, &frame), XR_SUCCESS);
    struct Case {
        XrViewConfigurationType type;
        XrResult result;
    };
    // A configuration the system has but the session did not begin with cannot exist here (it
    // has stereo only): others are unsupported, and values no configuration has are invalid.
    const Case cases[] = {
        {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, XR_SUCCESS},
        {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED},
        // An extension's configuration, without that extension (none is offered).
        {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO, XR_ERROR_VALIDATION_FAILURE},
        {XrViewConfigurationType(42), XR_ERROR_VALIDATION_FAILURE},
        {XrViewConfigurationType(0), XR_ERROR_VALIDATION_FAILURE},
    };
    for (const Case& k : cases) {
        XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
        info.viewConfigurationType = k.type;
        info.displayTime = frame.predictedDisplayTime;
        info.space = client->stage;
        XrViewState state{XR_TYPE_VIEW_STATE};
        XrView views[2]{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
        uint32_t count = 0;
        EXPECT_EQ(xrLocateViews(client->session, &info, &state, 2, &count, views), k.result) << int(k.type);
    }
    XrPath path;
    // A component made of dots alone is refused, be it one, two or three, and whether it stands
    // first, in the middle or last.
    for (const char* bad : {"/user/.../hand", "/user/hand/...", "/.../user", "/user/../hand", "/user/hand/."})
        EXPECT_EQ(xrStringToPath(client->instance, bad, &path), XR_ERROR_PATH_FORMAT_INVALID) << bad;
    // One other character makes a component valid, wherever its dots are: "a.b", "..a" and
    // "hand..." pass.
    for (const char* good : {"/user/hand/left", "/user/a.b", "/user/..a", "/user/hand.../x"})
        EXPECT_EQ(xrStringToPath(client->instance, good, &path), XR_SUCCESS) << good;
}

} // namespace
} // namespace qmtest
