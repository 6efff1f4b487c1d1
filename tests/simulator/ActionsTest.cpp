// The action system as ordinary desktop programs use it: paths, an action set with input,
// pose and haptic actions, suggested bindings, attachment and syncing, on the simple controller
// profile that the simulated controllers answer to.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "simulator/ProfileAllowlist.h"
#include "tests/simulator/client/XrClient.h"

namespace qmtest {
namespace {

// Turns a path string into its handle. EXPECT is used because ASSERT cannot return from a function
// with a result; after a failure the caller goes on with whatever p holds, which starts as
// XR_NULL_PATH.
XrPath Path(XrInstance instance, const char* text) {
    XrPath p = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(instance, text, &p), XR_SUCCESS) << text;
    return p;
}

// Creates an action set, or checks that it is refused with the given result. Both names are copied
// into fixed arrays of the create info, so they must fit there with their terminating zero.
XrActionSet MakeSet(XrInstance instance, const char* name, const char* localized, XrResult expected = XR_SUCCESS) {
    XrActionSetCreateInfo info{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(info.actionSetName, name);
    std::strcpy(info.localizedActionSetName, localized);
    XrActionSet set = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSet(instance, &info, &set), expected) << name;
    return set;
}

// Creates an action or checks its refusal. The name also serves as the localized name, so using it
// again within a set repeats both. Without subaction paths the count is 0 and the action is not
// split by hand.
XrAction MakeAction(XrActionSet set, const char* name, XrActionType type, std::vector<XrPath> subactions = {},
                    XrResult expected = XR_SUCCESS) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::strcpy(info.actionName, name);
    std::strcpy(info.localizedActionName, name);
    info.actionType = type;
    info.countSubactionPaths = uint32_t(subactions.size());
    info.subactionPaths = subactions.data();
    XrAction action = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateAction(set, &info, &action), expected) << name;
    return action;
}

// Walks through the calls in the order OpenXR needs: create the actions, suggest bindings, attach
// the set, run a frame, sync, and then read the states. The validation layer listens throughout,
// and its messages are checked at the end.
TEST(SimulatorActions, ADesktopProgramsInputRunsCleanUnderTheValidationLayer) {
    XrClient client(ValidatedOptions());
    client.StartSession();
    // If the session did not start, the calls below would work on missing handles; stopping here
    // shows the layer's own messages instead.
    if (::testing::Test::HasFailure()) FAIL() << client.ValidationMessages();
    XrInstance inst = client.instance;
    XrPath hands[2] = {Path(inst, "/user/hand/left"), Path(inst, "/user/hand/right")};
    char text[64];
    uint32_t n = 0;
    ASSERT_EQ(xrPathToString(inst, hands[1], sizeof text, &n, text), XR_SUCCESS);
    EXPECT_STREQ(text, "/user/hand/right");
    // Asking for the same string again must give the same handle, which is why paths can be
    // compared as numbers.
    EXPECT_EQ(Path(inst, "/user/hand/left"), hands[0]);

    XrActionSet set = MakeSet(inst, "gameplay", "Gameplay");
    XrAction grab = MakeAction(set, "grab", XR_ACTION_TYPE_FLOAT_INPUT, {hands[0], hands[1]});
    XrAction pose = MakeAction(set, "hand_pose", XR_ACTION_TYPE_POSE_INPUT, {hands[0], hands[1]});
    XrAction quit = MakeAction(set, "quit", XR_ACTION_TYPE_BOOLEAN_INPUT);
    XrAction buzz = MakeAction(set, "vibrate", XR_ACTION_TYPE_VIBRATION_OUTPUT, {hands[0], hands[1]});
    // The bindings are for the left hand alone, although three of the actions also accept the
    // right. That is why the float state, the space and the profile are asked for with hands[0].
    XrActionSuggestedBinding bindings[] = {
        {grab, Path(inst, "/user/hand/left/input/select/click")},
        {pose, Path(inst, "/user/hand/left/input/grip/pose")},
        {quit, Path(inst, "/user/hand/left/input/menu/click")},
        {buzz, Path(inst, "/user/hand/left/output/haptic")},
    };
    XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    suggested.interactionProfile = Path(inst, "/interaction_profiles/khr/simple_controller");
    suggested.countSuggestedBindings = 4;
    suggested.suggestedBindings = bindings;
    ASSERT_EQ(xrSuggestInteractionProfileBindings(inst, &suggested), XR_SUCCESS);
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    attach.countActionSets = 1;
    attach.actionSets = &set;
    // Attaching comes after the suggestions because it fixes the bindings: OpenXR refuses new
    // suggestions once a set is attached.
    ASSERT_EQ(xrAttachSessionActionSets(client.session, &attach), XR_SUCCESS);
    XrActionSpaceCreateInfo spaceInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    spaceInfo.action = pose;
    spaceInfo.subactionPath = hands[0];
    // The zeroed structure would hold a quaternion of length 0, which is no rotation; w = 1 makes
    // it the identity.
    spaceInfo.poseInActionSpace.orientation.w = 1;
    XrSpace handSpace;
    ASSERT_EQ(xrCreateActionSpace(client.session, &spaceInfo, &handSpace), XR_SUCCESS);

    // The frame comes before the sync, and its predicted display time is the moment for which the
    // hand is located below.
    auto frame = client.Frame(EyePaint{});
    ASSERT_EQ(frame.end, XR_SUCCESS);
    XrActiveActionSet active{set, XR_NULL_PATH};
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    // A session without focus answers XR_SESSION_NOT_FOCUSED, which is no error code but would
    // still fail here, so this also checks that the session has focus.
    ASSERT_EQ(xrSyncActions(client.session, &sync), XR_SUCCESS);
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = grab;
    get.subactionPath = hands[0];
    XrActionStateFloat value{XR_TYPE_ACTION_STATE_FLOAT};
    ASSERT_EQ(xrGetActionStateFloat(client.session, &get, &value), XR_SUCCESS);
    // Active and 0 together mean that a control is bound but not pressed. The action is a float on
    // a click control, so the runtime converts the button's off state to 0.0.
    EXPECT_TRUE(value.isActive);
    EXPECT_EQ(value.currentState, 0.0f);
    get.action = quit;
    // quit was created without subaction paths, so it has to be asked for without one; the pose
    // query below keeps this null path as well.
    get.subactionPath = XR_NULL_PATH;
    XrActionStateBoolean pressed{XR_TYPE_ACTION_STATE_BOOLEAN};
    ASSERT_EQ(xrGetActionStateBoolean(client.session, &get, &pressed), XR_SUCCESS);
    EXPECT_TRUE(pressed.isActive);
    EXPECT_FALSE(pressed.currentState);
    get.action = pose;
    XrActionStatePose tracked{XR_TYPE_ACTION_STATE_POSE};
    ASSERT_EQ(xrGetActionStatePose(client.session, &get, &tracked), XR_SUCCESS);
    EXPECT_TRUE(tracked.isActive);
    XrSpaceLocation hand{XR_TYPE_SPACE_LOCATION};
    ASSERT_EQ(xrLocateSpace(handSpace, client.stage, frame.state.predictedDisplayTime, &hand), XR_SUCCESS);
    // 15 is 1 + 2 + 4 + 8, the four location flags: orientation and position are both valid and
    // both tracked.
    EXPECT_EQ(hand.locationFlags, 15u);
    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    ASSERT_EQ(xrGetCurrentInteractionProfile(client.session, hands[0], &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, suggested.interactionProfile);
    XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
    haptic.action = buzz;
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
    vibration.amplitude = 0.5f;
    // The call takes a pointer to the common header; the type field at the front tells the runtime
    // which kind of haptic structure follows.
    EXPECT_EQ(xrApplyHapticFeedback(client.session, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)),
              XR_SUCCESS);
    EXPECT_EQ(xrStopHapticFeedback(client.session, &haptic), XR_SUCCESS);
    // The space belongs to the session and must go before Stop, while the action set belongs to
    // the instance and can be destroyed afterwards.
    EXPECT_EQ(xrDestroySpace(handSpace), XR_SUCCESS);
    client.Stop();
    EXPECT_EQ(xrDestroyActionSet(set), XR_SUCCESS);
    // Compared after the clean-up, so complaints about the destroy calls count as well.
    EXPECT_EQ(client.ValidationMessages(), "");
}

// Goes through refused calls and compares the exact error for each. The order matters: the checks
// before the attachment need a session without action sets, and those after it need the same set
// attached.
TEST(SimulatorActions, BadCalls) {
    XrClientOptions options;
    // Without the validation layer in between, the bad calls reach the simulator, and the results
    // are its own.
    options.validation = false;
    XrClient client(options);
    client.StartSession();
    XrInstance inst = client.instance;
    XrPath p;
    for (const char* bad : {"", "user", "/user/", "//user", "/user//hand", "/User", "/user/./hand", "/a b"})
        EXPECT_EQ(xrStringToPath(inst, bad, &p), XR_ERROR_PATH_FORMAT_INVALID) << bad;
    char text[4];
    uint32_t n;
    EXPECT_EQ(xrPathToString(inst, 999, sizeof text, &n, text), XR_ERROR_PATH_INVALID);
    XrPath left = Path(inst, "/user/hand/left");
    // The text has 15 characters and a terminating zero, so it needs 16 bytes where the buffer
    // offers 4.
    EXPECT_EQ(xrPathToString(inst, left, sizeof text, &n, text), XR_ERROR_SIZE_INSUFFICIENT);

    // A name is a path component: empty is no name, capitals or spaces are ill-formed.
    MakeSet(inst, "", "Gameplay", XR_ERROR_NAME_INVALID);
    MakeSet(inst, "Gameplay", "Gameplay", XR_ERROR_PATH_FORMAT_INVALID);
    MakeSet(inst, "gameplay", "", XR_ERROR_LOCALIZED_NAME_INVALID);
    // This must succeed although the refused calls above used the same names: a failed creation
    // reserves neither of them.
    XrActionSet set = MakeSet(inst, "gameplay", "Gameplay");
    MakeSet(inst, "gameplay", "Other", XR_ERROR_NAME_DUPLICATED);
    MakeSet(inst, "other", "Gameplay", XR_ERROR_LOCALIZED_NAME_DUPLICATED);
    XrAction grab = MakeAction(set, "grab", XR_ACTION_TYPE_FLOAT_INPUT, {left});
    MakeAction(set, "grab", XR_ACTION_TYPE_FLOAT_INPUT, {}, XR_ERROR_NAME_DUPLICATED);
    MakeAction(set, "twice", XR_ACTION_TYPE_FLOAT_INPUT, {left, left}, XR_ERROR_PATH_UNSUPPORTED);
    // 4242 is a number the instance has given to no path, unlike the next case, where the path is
    // well formed and known but is not one of the top-level user paths.
    MakeAction(set, "unknown_path", XR_ACTION_TYPE_FLOAT_INPUT, {4242}, XR_ERROR_PATH_INVALID);
    MakeAction(set, "not_top_level", XR_ACTION_TYPE_FLOAT_INPUT, {Path(inst, "/user/invalid")},
               XR_ERROR_PATH_UNSUPPORTED);
    MakeAction(set, "Two Words", XR_ACTION_TYPE_FLOAT_INPUT, {}, XR_ERROR_PATH_FORMAT_INVALID);
    MakeAction(set, "odd_type", XrActionType(77), {}, XR_ERROR_VALIDATION_FAILURE);
    MakeAction(reinterpret_cast<XrActionSet>(uintptr_t(0x77)), "lost", XR_ACTION_TYPE_FLOAT_INPUT, {},
               XR_ERROR_HANDLE_INVALID);

    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = grab;
    XrActionStateFloat value{XR_TYPE_ACTION_STATE_FLOAT};
    EXPECT_EQ(xrGetActionStateFloat(client.session, &get, &value), XR_ERROR_ACTIONSET_NOT_ATTACHED);
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    attach.countActionSets = 1;
    attach.actionSets = &set;
    ASSERT_EQ(xrAttachSessionActionSets(client.session, &attach), XR_SUCCESS);
    EXPECT_EQ(xrAttachSessionActionSets(client.session, &attach), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    // Attaching freezes the set, so no action can be added to it any more.
    MakeAction(set, "late", XR_ACTION_TYPE_FLOAT_INPUT, {}, XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    XrActionStateBoolean wrongKind{XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(client.session, &get, &wrongKind), XR_ERROR_ACTION_TYPE_MISMATCH);
    // The right hand is a valid path, but grab was created for the left one alone. Asking for it
    // is therefore unsupported, not invalid.
    get.subactionPath = Path(inst, "/user/hand/right");
    EXPECT_EQ(xrGetActionStateFloat(client.session, &get, &value), XR_ERROR_PATH_UNSUPPORTED);
    get.subactionPath = 0x1234; // no path at all
    EXPECT_EQ(xrGetActionStateFloat(client.session, &get, &value), XR_ERROR_PATH_INVALID);
    get.subactionPath = XR_NULL_PATH;
    XrActionSpaceCreateInfo spaceInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    spaceInfo.action = grab;
    spaceInfo.poseInActionSpace.orientation.w = 1;
    XrSpace space;
    // grab is a float action, and a space can be made from a pose action only.
    EXPECT_EQ(xrCreateActionSpace(client.session, &spaceInfo, &space), XR_ERROR_ACTION_TYPE_MISMATCH);
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    // A count of 1 with no array behind it has to be refused before the pointer is read.
    sync.activeActionSets = nullptr;
    EXPECT_EQ(xrSyncActions(client.session, &sync), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrDestroyAction(grab), XR_SUCCESS);
    // The second call uses the handle just destroyed, which must be recognised as dead and not be
    // followed.
    EXPECT_EQ(xrDestroyAction(grab), XR_ERROR_HANDLE_INVALID);
}

// Every binding an OpenXR 1.0 profile allows is accepted, whether or not a simulated control
// serves it; paths outside a profile's list are refused.
TEST(SimulatorActions, EveryBindingTheProfilesAllowIsAccepted) {
    XrClientOptions options;
    options.validation = false;
    XrClient client(options);
    // An instance is enough, since suggestions are made to it and not to a session. With nothing
    // attached, suggestions can be repeated as often as the loops below need.
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    XrInstance inst = client.instance;
    XrActionSet set = MakeSet(inst, "all", "All");
    // One action for each type, so that each path can be bound to an action of the type its
    // component asks for.
    std::map<XrActionType, XrAction> byType;
    for (XrActionType type : {XR_ACTION_TYPE_BOOLEAN_INPUT, XR_ACTION_TYPE_FLOAT_INPUT, XR_ACTION_TYPE_VECTOR2F_INPUT,
                              XR_ACTION_TYPE_POSE_INPUT, XR_ACTION_TYPE_VIBRATION_OUTPUT})
        byType[type] = MakeAction(set, ("type_" + std::to_string(int(type))).c_str(), type);
    // Sends all the given paths for one profile in a single call and returns its result. One path
    // outside the profile's list is enough to have the whole call refused.
    auto suggest = [&](const char* profile, std::vector<std::pair<const char*, XrActionType>> paths) {
        std::vector<XrActionSuggestedBinding> bindings;
        for (const auto& [path, type] : paths) bindings.push_back({byType[type], Path(inst, path)});
        XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
        suggested.interactionProfile = Path(inst, profile);
        suggested.countSuggestedBindings = uint32_t(bindings.size());
        suggested.suggestedBindings = bindings.data();
        return xrSuggestInteractionProfileBindings(inst, &suggested);
    };
    // Fixes the number of profiles, since the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(simulator::ProfileAllowlist().size(), 9u);
    for (const simulator::AllowedProfile& profile : simulator::ProfileAllowlist()) {
        std::vector<std::pair<const char*, XrActionType>> all;
        for (const auto& c : profile.components) all.push_back({c.path, c.type});
        EXPECT_EQ(suggest(profile.name, all), XR_SUCCESS) << profile.name;
    }
    struct Case {
        const char* profile;
        const char* path;
        XrResult result;
    };
    // The refused cases fail for different reasons: the x button is on the left Touch controller,
    // the Vive controller has no thumbstick, the gamepad's buttons are not under a hand, and the
    // last profile does not exist.
    const Case cases[] = {
        // What Khronos' sample program suggests.
        {"/interaction_profiles/htc/vive_controller", "/user/hand/left/input/squeeze/click", XR_SUCCESS},
        {"/interaction_profiles/microsoft/motion_controller", "/user/hand/right/input/squeeze/click", XR_SUCCESS},
        {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/thumbrest/touch", XR_SUCCESS},
        {"/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/input/dpad_up/click", XR_SUCCESS},
        {"/interaction_profiles/htc/vive_pro", "/user/head/input/volume_up/click", XR_SUCCESS},
        // A component named without its last part.
        {"/interaction_profiles/valve/index_controller", "/user/hand/left/input/trigger", XR_SUCCESS},
        {"/interaction_profiles/oculus/touch_controller", "/user/hand/right/input/x/click",
         XR_ERROR_PATH_UNSUPPORTED},
        {"/interaction_profiles/htc/vive_controller", "/user/hand/left/input/thumbstick", XR_ERROR_PATH_UNSUPPORTED},
        {"/interaction_profiles/microsoft/xbox_controller", "/user/hand/left/input/a/click",
         XR_ERROR_PATH_UNSUPPORTED},
        {"/interaction_profiles/acme/wand", "/user/hand/left/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
    };
    // Each case is a call with a single binding, so the result belongs to that path and no other.
    for (const Case& c : cases)
        EXPECT_EQ(suggest(c.profile, {{c.path, XR_ACTION_TYPE_BOOLEAN_INPUT}}), c.result) << c.profile << " " << c.path;
}

} // namespace
} // namespace qmtest
