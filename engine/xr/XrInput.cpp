/*
 * Feeds the engine's input devices, a head and two hand controllers, from OpenXR actions and view
 * poses. Instance creation loads the functions, creates one action set shared by both hands and
 * suggests bindings for several controller profiles; session creation then attaches the set and
 * makes the pose spaces. After that, Sync is the per-frame entry: it syncs the actions, then
 * copies the head and each hand into the devices, adding or removing a controller as its grip pose
 * becomes active or inactive. A hook on xrPollEvent notices profile changes and leaves a flag for
 * Sync to pick up. Arrays with one entry per hand hold the left hand at 0 and the right at 1.
 */
#include "engine/xr/XrInput.h"

#include <cstring>

#include "engine/xr/XrFunctions.h"

namespace engine::xr {

namespace {

// OpenXR is right-handed with -z ahead; the scene is left-handed with +z ahead.
Vec3 ScenePosition(const XrVector3f& p) {
    // Mirroring z changes the handedness: a point three metres ahead, (1, 2, -3), becomes (1, 2,
    // 3).
    return {p.x, p.y, -p.z};
}
// A mirror in z flips the sense of turns about x and y but not about z, so x and y change sign and
// z and w stay. A quarter turn to the left is about (0, 0.707, 0, 0.707) in OpenXR and (0, -0.707,
// 0, 0.707) here; both turn "ahead" to -x.
Quat SceneRotation(const XrQuaternionf& q) {
    return Math::Normalized(Math::Q(-q.x, -q.y, q.z, q.w));
}

// The hooks are plain C functions with no user pointer, so what they need sits at file scope.
// There is one slot, so the last XrInput to hook is the one told of profile changes.
std::atomic<XrInput*> hooked{nullptr};
std::atomic<PFN_xrGetInstanceProcAddr> nextGetInstanceProcAddr{nullptr};
std::atomic<PFN_xrPollEvent> nextPollEvent{nullptr};

// Stands in for the runtime's xrPollEvent. The event is only looked at and stays in the buffer, so
// the caller handles it as usual.
XRAPI_ATTR XrResult XRAPI_CALL PollEvent(XrInstance instance, XrEventDataBuffer* event) {
    PFN_xrPollEvent next = nextPollEvent.load();
    if (!next) return XR_ERROR_FUNCTION_UNSUPPORTED;
    XrResult r = next(instance, event);
    // The test is for XR_SUCCESS exactly: XR_EVENT_UNAVAILABLE also counts as a success code, but
    // then the buffer holds no new event and its type may be left from an earlier one.
    if (r == XR_SUCCESS && event && event->type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED)
        if (XrInput* input = hooked.load()) input->NoteProfileChanged();
    return r;
}

// Passes each lookup down the chain and swaps the answer for xrPollEvent alone. The real pointer
// is stored before ours is handed out, so PollEvent has somewhere to forward to by the time it can
// be called.
XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
    PFN_xrGetInstanceProcAddr next = nextGetInstanceProcAddr.load();
    if (!next) return XR_ERROR_FUNCTION_UNSUPPORTED;
    XrResult r = next(instance, name, function);
    if (XR_SUCCEEDED(r) && name && function && *function && std::strcmp(name, "xrPollEvent") == 0) {
        nextPollEvent.store(reinterpret_cast<PFN_xrPollEvent>(*function));
        *function = reinterpret_cast<PFN_xrVoidFunction>(&PollEvent);
    }
    return r;
}

// Also used by ReadHead on view state flags, which works because OpenXR gives the view state's
// valid bits the same values as the space location's. Valid means the pose may be used, even if it
// is inferred; whether it is truly tracked is kept apart in isTracked.
int TrackingBits(XrSpaceLocationFlags flags) {
    int bits = input::TrackingNone;
    if (flags & XR_SPACE_LOCATION_POSITION_VALID_BIT) bits |= input::TrackingPosition;
    if (flags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT) bits |= input::TrackingRotation;
    return bits;
}

} // namespace

// The one list of functions used here. It is expanded twice, into the members of Functions and
// into the loading code of OnInstanceCreate, so a name added here is declared and loaded, and also
// becomes required.
#define QM_XR_INPUT_FUNCTIONS(_)                                                                                \
    _(xrStringToPath)                                                                                          \
    _(xrPathToString)                                                                                          \
    _(xrCreateActionSet)                                                                                       \
    _(xrCreateAction)                                                                                          \
    _(xrSuggestInteractionProfileBindings)                                                                     \
    _(xrAttachSessionActionSets)                                                                               \
    _(xrGetCurrentInteractionProfile)                                                                          \
    _(xrSyncActions)                                                                                           \
    _(xrGetActionStateBoolean)                                                                                 \
    _(xrGetActionStateFloat)                                                                                   \
    _(xrGetActionStateVector2f)                                                                                \
    _(xrGetActionStatePose)                                                                                    \
    _(xrCreateActionSpace)                                                                                     \
    _(xrLocateSpace)                                                                                           \
    _(xrApplyHapticFeedback)

// The pointers belong to one instance and are null until OnInstanceCreate fills them in.
struct XrInput::Functions {
#define QM_XR_MEMBER(name) PFN_##name name = nullptr;
    QM_XR_INPUT_FUNCTIONS(QM_XR_MEMBER)
#undef QM_XR_MEMBER
};

// The controllers get this object as their haptic output; SendImpulse later tells the hands apart
// by the device's address in controllers_.
XrInput::XrInput() : fn_(std::make_unique<Functions>()) {
    controllers_[0].SetUsage(input::Usage::LeftHand);
    controllers_[1].SetUsage(input::Usage::RightHand);
    for (auto& c : controllers_)
        c.SetHapticOutput(this);
}

// Has to run before xrPollEvent is looked up, since a pointer fetched without going through the
// returned function bypasses the hook.
PFN_xrGetInstanceProcAddr XrInput::HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) {
    nextGetInstanceProcAddr.store(next);
    hooked.store(this);
    return &GetInstanceProcAddr;
}

XrInput::~XrInput() {
    XrInput* self = this;
    // Clears the slot only if it still points here, so an XrInput hooked later keeps its events.
    // The next pointers stay, and calls still arriving through the hooks are passed on.
    hooked.compare_exchange_strong(self, nullptr);
    // The devices are members, so they are taken out of the input system before they go away with
    // this object.
    input::InputSystem::Remove(head_);
    for (auto& c : controllers_)
        input::InputSystem::Remove(c);
}

// Gives XR_NULL_PATH when the text is refused or when xrStringToPath has not been loaded.
XrPath XrInput::Path(const std::string& text) const {
    XrPath path = XR_NULL_PATH;
    if (fn_->xrStringToPath && XR_FAILED(fn_->xrStringToPath(instance_, text.c_str(), &path))) return XR_NULL_PATH;
    return path;
}

// The order matters: paths need the loaded functions, actions need the hand paths, and bindings
// need the actions. Suggestions must also be made before OnSessionCreate attaches the set, as
// OpenXR refuses them afterwards. A missing function or a failed action returns false; a refused
// profile does not.
bool XrInput::OnInstanceCreate(const XrInstanceInfo& info) {
    instance_ = info.instance;
    refused_.clear();
#define QM_XR_LOAD(name)                                                                                          \
    fn_->name = Lookup<PFN_##name>(info.getInstanceProcAddr, info.instance, #name);                            \
    if (!fn_->name) return false;
    QM_XR_INPUT_FUNCTIONS(QM_XR_LOAD)
#undef QM_XR_LOAD
    handPaths_ = {Path("/user/hand/left"), Path("/user/hand/right")};
    std::string error;
    if (!CreateActions(error)) return false;

    using B = std::vector<std::pair<Act, std::string>>;
    // Bound for both hands in every profile below: the grip pose also decides whether a controller
    // is present, and the haptic output is what SendImpulse drives.
    const B poses{{GripPose, "input/grip/pose"}, {AimPose, "input/aim/pose"}, {Haptic, "output/haptic"}};
    // Works on a copy, so each profile starts from the same common bindings.
    auto with = [&](B extra) {
        B all = poses;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // Left out of the simple controller's bindings, as that profile has no thumbstick or squeeze
    // and a single unsupported path makes the runtime refuse the whole suggestion.
    const B stick{{Thumbstick, "input/thumbstick"}, {ThumbstickClick, "input/thumbstick/click"},
                  {Trigger, "input/trigger/value"}, {Grip, "input/squeeze/value"}};
    // A profile that comes from an extension may be named only when that extension is enabled;
    // otherwise the runtime rejects its paths.
    if (info.ExtensionEnabled(OwnProfileExtension)) {
        B own = with(stick);
        own.insert(own.end(), {{TriggerClick, "input/trigger/click"},
                               {GripClick, "input/squeeze/click"},
                               {FaceBottom, "input/face_bottom/click"},
                               {FaceTop, "input/face_top/click"},
                               {FaceOutside, "input/face_outside/click"},
                               {FaceInside, "input/face_inside/click"},
                               {Shoulder, "input/shoulder/click"}});
        // One Menu action covers two differently named buttons, view on the left hand and menu on
        // the right.
        Suggest(OwnProfile, own, {{Menu, "input/view/click"}}, {{Menu, "input/menu/click"}});
    }
    // Index: A is the bottom face button; B the outside one on the right, the top one on the
    // left; a firm press on the trackpad opens the menu. The grip clicks on a firm squeeze.
    {
        // GripClick is a boolean action on an analogue input, the same one Grip reads as a number.
        // The runtime picks the threshold at which it turns true.
        B index = with(stick);
        index.insert(index.end(), {{TriggerClick, "input/trigger/click"},
                                   {GripClick, "input/squeeze/value"},
                                   {FaceBottom, "input/a/click"},
                                   {Menu, "input/trackpad/force"}});
        Suggest("/interaction_profiles/valve/index_controller", index, {{FaceTop, "input/b/click"}},
                {{FaceOutside, "input/b/click"}});
    }
    // Touch: the lower buttons (X, A) are the bottom face buttons, Y the left's top one, B the
    // right's outside one; the left menu button is the view button (the right one is the system's).
    {
        // The trigger and squeeze each feed two actions, one as a value and one as a click, with
        // the runtime's threshold making the click.
        B touch = with(stick);
        touch.insert(touch.end(), {{TriggerClick, "input/trigger/value"}, {GripClick, "input/squeeze/value"}});
        Suggest("/interaction_profiles/oculus/touch_controller", touch,
                {{FaceBottom, "input/x/click"}, {FaceTop, "input/y/click"}, {Menu, "input/menu/click"}},
                {{FaceBottom, "input/a/click"}, {FaceOutside, "input/b/click"}});
    }
    // Simple: select is the trigger's click and, read as a value (0 or 1), the trigger the
    // laser reads, which is all that points and clicks there; and the menu button.
    Suggest("/interaction_profiles/khr/simple_controller",
            with({{TriggerClick, "input/select/click"}, {Trigger, "input/select/click"}, {Menu, "input/menu/click"}}),
            {}, {});
    return true;
}

// Needs handPaths_ filled in, because the actions are created with them. On failure the error
// names the call and, for an action, which one; actions made before it stay in the set.
bool XrInput::CreateActions(std::string& error) {
    XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(setInfo.actionSetName, "quillmaren");
    std::strcpy(setInfo.localizedActionSetName, "Quillmaren");
    if (XR_FAILED(fn_->xrCreateActionSet(instance_, &setInfo, &set_))) {
        error = "xrCreateActionSet";
        return false;
    }
    struct Def {
        const char* name;
        const char* localized;
        XrActionType type;
    };
    // Row i creates actions_[i], and the rest of the code indexes actions_ by Act, so the rows
    // must keep the order of the enumerators. A missing row would leave null names for strcpy.
    // Names must also fit OpenXR's fixed arrays, and the first column is limited to its lower-case
    // path characters.
    static constexpr Def defs[ActCount] = {
        {"grip_pose", "Grip pose", XR_ACTION_TYPE_POSE_INPUT},
        {"aim_pose", "Aim pose", XR_ACTION_TYPE_POSE_INPUT},
        {"thumbstick", "Thumbstick", XR_ACTION_TYPE_VECTOR2F_INPUT},
        {"thumbstick_click", "Thumbstick click", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"trigger", "Trigger", XR_ACTION_TYPE_FLOAT_INPUT},
        {"trigger_click", "Trigger click", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"grip", "Grip", XR_ACTION_TYPE_FLOAT_INPUT},
        {"grip_click", "Grip click", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"face_bottom", "Face button bottom", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"face_top", "Face button top", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"face_outside", "Face button outside", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"face_inside", "Face button inside", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"shoulder", "Shoulder button", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"menu", "Menu or view button", XR_ACTION_TYPE_BOOLEAN_INPUT},
        {"haptic", "Haptic output", XR_ACTION_TYPE_VIBRATION_OUTPUT},
    };
    for (int i = 0; i < ActCount; ++i) {
        XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
        std::strcpy(info.actionName, defs[i].name);
        std::strcpy(info.localizedActionName, defs[i].localized);
        info.actionType = defs[i].type;
        // Both hands share each action, so a state query has to name the hand's path to read one
        // of them; without it the runtime would combine the two.
        info.countSubactionPaths = 2;
        info.subactionPaths = handPaths_.data();
        if (XR_FAILED(fn_->xrCreateAction(set_, &info, &actions_[std::size_t(i)]))) {
            error = std::string("xrCreateAction ") + defs[i].name;
            return false;
        }
    }
    return true;
}

// Joins each hand's prefix and component, for example "/user/hand/left/" and "input/x/click". Both
// hands go into a single call because a second suggestion for the same profile replaces the first.
void XrInput::Suggest(const char* profile, const std::vector<std::pair<Act, std::string>>& perHand,
                      const std::vector<std::pair<Act, std::string>>& leftOnly,
                      const std::vector<std::pair<Act, std::string>>& rightOnly) {
    std::vector<XrActionSuggestedBinding> bindings;
    const char* hands[2] = {"/user/hand/left/", "/user/hand/right/"};
    for (int h = 0; h < 2; ++h) {
        for (const auto& [act, component] : perHand)
            bindings.push_back({actions_[std::size_t(act)], Path(hands[h] + component)});
        for (const auto& [act, component] : h == 0 ? leftOnly : rightOnly)
            bindings.push_back({actions_[std::size_t(act)], Path(hands[h] + component)});
    }
    XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    info.interactionProfile = Path(profile);
    info.countSuggestedBindings = std::uint32_t(bindings.size());
    info.suggestedBindings = bindings.data();
    XrResult r = fn_->xrSuggestInteractionProfileBindings(instance_, &info);
    if (XR_SUCCEEDED(r)) return;
    // A refusal costs only this profile; the others are still suggested. The text is kept in
    // refused_ until the next instance is created, and the callback, if set, hears of it at once.
    refused_.push_back(std::string(profile) + ": " + ResultText(r));
    if (Refused) Refused(refused_.back());
}

// Attaching fixes the action set and its bindings for the life of the session. If it fails,
// attached_ stays false, so Sync reads no actions and SendImpulse does nothing.
void XrInput::OnSessionCreate(XrSession session) {
    session_ = session;
    // There is no set when OnInstanceCreate gave up before creating it.
    if (set_ == XR_NULL_HANDLE) return;
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    attach.countActionSets = 1;
    attach.actionSets = &set_;
    attached_ = XR_SUCCEEDED(fn_->xrAttachSessionActionSets(session, &attach));
    if (!attached_) return;
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 2; ++p) {
            XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
            // Index 0 is the grip and 1 the aim; ReadController relies on the same order.
            info.action = actions_[p == 0 ? GripPose : AimPose];
            info.subactionPath = handPaths_[std::size_t(h)];
            // The zeroed struct holds an all-zero quaternion, which is no valid rotation; w = 1
            // makes it the identity, so the space sits exactly on the pose.
            info.poseInActionSpace.orientation.w = 1;
            if (XR_FAILED(fn_->xrCreateActionSpace(session, &info, &spaces_[std::size_t(h)][std::size_t(p)])))
                spaces_[std::size_t(h)][std::size_t(p)] = XR_NULL_HANDLE;
        }
    // The head is present for the whole session, while the controllers wait until ReadController
    // sees an active grip pose.
    input::InputSystem::Add(head_);
}

// Controller poses are located relative to this space; while it is null, ReadController leaves
// them as they were.
void XrInput::OnAppSpaceChange(XrSpace space) {
    appSpace_ = space;
}

// Shared by the end of the session and of the instance, and may run for both in turn: the second
// pass finds the handles already null. Removing the devices here keeps them from lingering with
// their last values.
void XrInput::Forget() {
    // The session's destruction took its action spaces with it; the instance's its actions.
    spaces_ = {};
    attached_ = false;
    synced_ = false;
    session_ = XR_NULL_HANDLE;
    appSpace_ = XR_NULL_HANDLE;
    input::InputSystem::Remove(head_);
    for (int h = 0; h < 2; ++h) {
        input::InputSystem::Remove(controllers_[std::size_t(h)]);
        profiles_[std::size_t(h)].clear();
    }
}

void XrInput::OnSessionDestroy(XrSession) {
    Forget();
}

// With set_ null, a session created without a successful new OnInstanceCreate is not given actions
// from the old instance.
void XrInput::OnInstanceDestroy(XrInstance) {
    Forget();
    set_ = XR_NULL_HANDLE;
    actions_ = {};
    instance_ = XR_NULL_HANDLE;
}

// Call once per frame, after the views are located. Syncing comes first because the state queries
// return what the latest sync captured, and profiles come last so that Added() reflects this
// frame.
void XrInput::Sync(const XrFrame& frame) {
    synced_ = false;
    if (attached_) {
        // A null subaction path makes the set active for both hands.
        XrActiveActionSet active{set_, XR_NULL_PATH};
        XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
        info.countActiveActionSets = 1;
        info.activeActionSets = &active;
        // XR_SESSION_NOT_FOCUSED is a success code too, but no input arrives then. Treating it as
        // not synced makes the buttons read as released and removes the controllers until focus
        // returns.
        synced_ = fn_->xrSyncActions(session_, &info) == XR_SUCCESS;
    }
    ReadHead(frame);
    for (int h = 0; h < 2; ++h)
        ReadController(h, frame);
    // Taking and clearing the flag in one step means a change noted while the profiles are being
    // read is kept for the next Sync. A controller that is not added is skipped, since its profile
    // is read when it is.
    if (profileChanged_.exchange(false))
        for (int h = 0; h < 2; ++h)
            if (controllers_[std::size_t(h)].Added()) ReadProfile(h);
}

// Leaves the entry empty when no profile is bound to the hand or a call fails, so an old name
// never outlasts a change.
void XrInput::ReadProfile(int hand) {
    profiles_[std::size_t(hand)].clear();
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    char text[XR_MAX_PATH_LENGTH] = {};
    std::uint32_t n = 0;
    if (XR_SUCCEEDED(fn_->xrGetCurrentInteractionProfile(session_, handPaths_[std::size_t(hand)], &state)) &&
        state.interactionProfile != XR_NULL_PATH &&
        XR_SUCCEEDED(fn_->xrPathToString(instance_, state.interactionProfile, sizeof text, &n, text)))
        profiles_[std::size_t(hand)] = text;
}

// When the frame has no usable views, the flags count as zero: the head reports no tracking and
// keeps its last pose.
void XrInput::ReadHead(const XrFrame& frame) {
    const XrViewStateFlags flags = frame.render ? frame.viewState : 0;
    head_.trackingState.Update(TrackingBits(flags));
    head_.isTracked.Update((flags & (XR_VIEW_STATE_POSITION_TRACKED_BIT | XR_VIEW_STATE_ORIENTATION_TRACKED_BIT)) != 0);
    if (!frame.render) return;
    const auto& l = frame.eyes[0].pose;
    const auto& r = frame.eyes[1].pose;
    // The head is taken midway between the eyes: with the eyes at x = -0.03 and 0.03 it lies at 0.
    // Halfway by slerp does the same for the rotation, which matters on headsets whose displays
    // are angled outwards.
    head_.centreEyePosition.Update((ScenePosition(l.position) + ScenePosition(r.position)) * 0.5f);
    head_.centreEyeRotation.Update(Math::Slerp(SceneRotation(l.orientation), SceneRotation(r.orientation), 0.5f));
}

// Presence is settled first, then poses, then buttons. The values are updated even for an absent
// controller, so that buttons held when it vanished go back to released.
void XrInput::ReadController(int hand, const XrFrame& frame) {
    input::ControllerDevice& c = controllers_[std::size_t(hand)];
    const XrPath sub = handPaths_[std::size_t(hand)];
    // False without a sync, on a failed query or for an action with no active input, so a button
    // cannot stay stuck down.
    auto boolean = [&](Act act) {
        XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, actions_[std::size_t(act)], sub};
        XrActionStateBoolean s{XR_TYPE_ACTION_STATE_BOOLEAN};
        return synced_ && XR_SUCCEEDED(fn_->xrGetActionStateBoolean(session_, &get, &s)) && s.isActive &&
               s.currentState;
    };
    auto value = [&](Act act) {
        XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, actions_[std::size_t(act)], sub};
        XrActionStateFloat s{XR_TYPE_ACTION_STATE_FLOAT};
        return synced_ && XR_SUCCEEDED(fn_->xrGetActionStateFloat(session_, &get, &s)) && s.isActive ? s.currentState
                                                                                                   : 0.0f;
    };

    // An active grip pose is what counts as a connected controller; losing position tracking alone
    // does not remove it.
    bool present = false;
    if (synced_) {
        XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, actions_[GripPose], sub};
        XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
        present = XR_SUCCEEDED(fn_->xrGetActionStatePose(session_, &get, &pose)) && pose.isActive;
    }
    if (present && !c.Added()) {
        input::InputSystem::Add(c);
        ReadProfile(hand);
    } else if (!present && c.Added()) {
        input::InputSystem::Remove(c);
        profiles_[std::size_t(hand)].clear();
    }

    // Stays zero when the grip is not located, which reports no tracking below. The aim pose has
    // no say in it.
    XrSpaceLocationFlags gripFlags = 0;
    for (int p = 0; p < 2; ++p) {
        XrSpace space = spaces_[std::size_t(hand)][std::size_t(p)];
        if (!present || space == XR_NULL_HANDLE || appSpace_ == XR_NULL_HANDLE) continue;
        XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
        // Located at the predicted display time, so the hands match the moment the eyes are drawn
        // for.
        if (XR_FAILED(fn_->xrLocateSpace(space, appSpace_, frame.displayTime, &location))) continue;
        if (p == 0) gripFlags = location.locationFlags;
        // Position and rotation are taken separately: a part that is not valid holds undefined
        // numbers, so the device keeps its last good one.
        if (location.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT)
            (p == 0 ? c.devicePosition : c.pointerPosition).Update(ScenePosition(location.pose.position));
        if (location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT)
            (p == 0 ? c.deviceRotation : c.pointerRotation).Update(SceneRotation(location.pose.orientation));
    }
    c.trackingState.Update(TrackingBits(gripFlags));
    c.isTracked.Update(
        (gripFlags & (XR_SPACE_LOCATION_POSITION_TRACKED_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT)) != 0);

    // Centred unless an active value is read, so a lost controller does not go on steering.
    XrVector2f stick{0, 0};
    if (synced_) {
        XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, actions_[Thumbstick], sub};
        XrActionStateVector2f s{XR_TYPE_ACTION_STATE_VECTOR2F};
        if (XR_SUCCEEDED(fn_->xrGetActionStateVector2f(session_, &get, &s)) && s.isActive) stick = s.currentState;
    }
    c.thumbstick.Update({stick.x, stick.y});
    c.thumbstickClicked.Update(boolean(ThumbstickClick));
    c.trigger.Update(value(Trigger));
    c.triggerPressed.Update(boolean(TriggerClick));
    c.grip.Update(value(Grip));
    c.gripPressed.Update(boolean(GripClick));
    c.faceBottom.Update(boolean(FaceBottom));
    c.faceTop.Update(boolean(FaceTop));
    c.faceOutside.Update(boolean(FaceOutside));
    c.faceInside.Update(boolean(FaceInside));
    c.shoulder.Update(boolean(Shoulder));
    c.menu.Update(boolean(Menu));
}

// The controllers call this through the output set in the constructor. A device that is neither of
// the two is ignored, and so is a call without an attached session.
void XrInput::SendImpulse(const input::ControllerDevice& device, float amplitude, float durationSeconds) {
    if (!attached_) return;
    int hand = &device == &controllers_[1] ? 1 : (&device == &controllers_[0] ? 0 : -1);
    if (hand < 0) return;
    XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, actions_[Haptic], handPaths_[std::size_t(hand)]};
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    // OpenXR takes amplitudes from 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
    vibration.amplitude = amplitude < 0 ? 0 : (amplitude > 1 ? 1 : amplitude);
    // Seconds become nanoseconds, 0.25 giving 250,000,000. Zero or less asks for the shortest
    // pulse the runtime can make, as OpenXR has no zero-length vibration.
    vibration.duration = durationSeconds > 0 ? XrDuration(double(durationSeconds) * 1e9) : XR_MIN_HAPTIC_DURATION;
    vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
    fn_->xrApplyHapticFeedback(session_, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
}

} // namespace engine::xr
