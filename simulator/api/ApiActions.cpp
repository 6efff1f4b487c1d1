// Entry points: paths and actions. The states come from the simulated controllers
// (simulator/Controllers.*), taken at each xrSyncActions.
#include <algorithm>
#include <cstring>

#include "simulator/ProfileAllowlist.h"
#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// Find is given both the handle's value and the kind expected of it. Callers must test the result
// for null, which they report as XR_ERROR_HANDLE_INVALID.
ActionSet* FindSet(XrActionSet h) { return Runtime::Get().Find<ActionSet>(uint64_t(h), HandleKind::ActionSet); }
Action* FindAction(XrAction h) { return Runtime::Get().Find<Action>(uint64_t(h), HandleKind::Action); }

// Vibration is the one output type and is left out here, so CreateAction tests for it separately.
// A value that passes neither test is refused there.
bool IsInput(XrActionType t) {
    return t == XR_ACTION_TYPE_BOOLEAN_INPUT || t == XR_ACTION_TYPE_FLOAT_INPUT || t == XR_ACTION_TYPE_VECTOR2F_INPUT ||
           t == XR_ACTION_TYPE_POSE_INPUT;
}

// The instance an action set belongs to.
Instance* OwnerOf(const ActionSet* set) {
    // The set is matched by address against the sets each instance owns, so a match also shows
    // that the set is still held by a live instance. The cost grows with the number of instances
    // and sets.
    for (auto& i : Runtime::Get().instances)
        for (auto& s : i->actions.sets)
            if (s.get() == set) return i.get();
    // Callers either test for null or compare the result with their own instance, so a set without
    // an owner ends as XR_ERROR_HANDLE_INVALID in both cases.
    return nullptr;
}

// The name people know the current profile's controller by.
std::string ProfileTitle(const std::string* profile) {
    // The pointer is null when the current profile's path is not in the path table, so it is
    // tested before the allowlist is searched.
    if (profile)
        for (const AllowedProfile& allowed : ProfileAllowlist())
            if (*profile == allowed.name) return allowed.title;
    // Reached for a null profile as well as for one the allowlist does not hold, so the caller
    // always has a title to show.
    return "Quillmaren controller";
}

// A subaction path given with an action: none, or one of the action's own.
XrResult CheckSubaction(const Instance& instance, const Action& action, XrPath subaction) {
    // The null path means no restriction to one device, so it passes even for an action that was
    // created without subaction paths.
    if (subaction == XR_NULL_PATH) return XR_SUCCESS;
    // A path the instance never interned is invalid, while a known path the action did not declare
    // is unsupported. An action created with only /user/hand/left therefore answers
    // XR_ERROR_PATH_UNSUPPORTED for an interned /user/hand/right.
    if (!instance.paths.Find(subaction)) return XR_ERROR_PATH_INVALID;
    if (std::find(action.subactionPaths.begin(), action.subactionPaths.end(), subaction) == action.subactionPaths.end())
        return XR_ERROR_PATH_UNSUPPORTED;
    return XR_SUCCESS;
}

// The top-level user paths an action may name as subaction paths.
bool TopLevelUserPath(const std::string& path) {
    // The whole string must match, so a longer path such as /user/hand/left/input/trigger is not
    // taken for its top-level part.
    for (const char* p : {"/user/hand/left", "/user/hand/right", "/user/head", "/user/gamepad", "/user/treadmill"})
        if (path == p) return true;
    return false;
}

// Action and action set names: empty is no name; otherwise a well-formed path component.
XrResult CheckName(const char* name, std::size_t capacity) {
    // The scan is bounded by the array's size, so a name without a terminator is not read past its
    // end. A result equal to the capacity means that no terminator was found.
    std::size_t n = strnlen(name, capacity);
    if (n == 0 || n == capacity) return XR_ERROR_NAME_INVALID;
    // Only a name that is present and terminated gets this far, so what remains to report is a
    // character or form that a path component may not have.
    return WellFormedName(name, capacity) ? XR_SUCCESS : XR_ERROR_PATH_FORMAT_INVALID;
}

// Checks an action state query: XR_SUCCESS and the action when it may be answered.
XrResult CheckStateQuery(Session& s, const XrActionStateGetInfo* info, XrActionType type, Action*& action) {
    // The tests run from the structure to the handle, the type, the attachment and the subaction
    // path, and the first that fails decides the error. The action is written before the later
    // tests, so callers may use it only when the result is a success.
    if (!Typed(info, XR_TYPE_ACTION_STATE_GET_INFO)) return XR_ERROR_VALIDATION_FAILURE;
    action = FindAction(info->action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    if (action->type != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
    // Both flags are needed. The set's flag records that an attach call named it, and the
    // session's flag records that this session has made its own attach call.
    if (!action->set->attached || !s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    return CheckSubaction(s.instance, *action, info->subactionPath);
}


} // namespace

XrResult StringToPath(XrInstance instance, const char* text, XrPath* path) {
    // Call supplies the lock and the exception guard. Scripted results are applied in OnSession,
    // so they reach the session calls below but not the calls here that go through Call directly.
    return Call("xrStringToPath", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (!text || !path) return XR_ERROR_VALIDATION_FAILURE;
        // The limit counts the terminator, so the longest text accepted has XR_MAX_PATH_LENGTH - 1
        // characters. The length test must come first, because it is what shows that the text
        // ended within the limit.
        std::size_t n = strnlen(text, XR_MAX_PATH_LENGTH);
        if (n == XR_MAX_PATH_LENGTH || !PathTable::WellFormed(std::string_view(text, n)))
            return XR_ERROR_PATH_FORMAT_INVALID;
        *path = inst->paths.Intern(std::string(text, n));
        return XR_SUCCESS;
    });
}

XrResult PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer) {
    return Call("xrPathToString", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        // The table's own string is used without a copy. The lock held by Call covers the whole
        // body, so the other entry points cannot change the table meanwhile.
        const std::string* text = inst->paths.Find(path);
        if (!text) return XR_ERROR_PATH_INVALID;
        // Sizes include the terminator. For /user/head, which has 10 characters, a capacity of 0
        // succeeds and reports 11, while a capacity of 5 reports 11 with
        // XR_ERROR_SIZE_INSUFFICIENT and leaves the buffer untouched.
        if (XrResult r = CheckCapacity(capacity, count, buffer, text->size() + 1); XR_FAILED(r)) return r;
        *count = uint32_t(text->size() + 1);
        // The extra byte copies the terminator that c_str() guarantees.
        if (capacity > 0) std::memcpy(buffer, text->c_str(), text->size() + 1);
        return XR_SUCCESS;
    });
}

XrResult CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* set) {
    return Call("xrCreateActionSet", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (!Typed(info, XR_TYPE_ACTION_SET_CREATE_INFO) || !set) return XR_ERROR_VALIDATION_FAILURE;
        // This also proves that the name is terminated, which the plain assignment from the array
        // further down relies on.
        if (XrResult r = CheckName(info->actionSetName, XR_MAX_ACTION_SET_NAME_SIZE); XR_FAILED(r)) return r;
        // The localized name is text for people, so it is held only to being present and
        // terminated, not to the path character rules.
        std::size_t localized = strnlen(info->localizedActionSetName, XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE);
        if (localized == 0 || localized == XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE)
            return XR_ERROR_LOCALIZED_NAME_INVALID;
        // The new set stays owned by this local until the end, so a return on a duplicate name
        // frees it and leaves the instance unchanged.
        auto created = std::make_unique<ActionSet>();
        created->name = info->actionSetName;
        created->localizedName = std::string(info->localizedActionSetName, localized);
        created->priority = info->priority;
        bool localizedTaken = false;
        // One call answers for both names: the return value speaks for the plain name and the flag
        // for the localized one. A set that clashes on both is reported as
        // XR_ERROR_NAME_DUPLICATED.
        if (inst->actions.SetNameTaken(created->name, created->localizedName, localizedTaken))
            return XR_ERROR_NAME_DUPLICATED;
        if (localizedTaken) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
        // The handle is registered only after every check has passed, so a refused set never gets
        // one. Moving the unique_ptr into the list afterwards does not move the object, so the
        // registered address stays right.
        created->handle = Runtime::Get().Add(HandleKind::ActionSet, created.get());
        *set = XrActionSet(created->handle);
        inst->actions.sets.push_back(std::move(created));
        return XR_SUCCESS;
    });
}

XrResult DestroyActionSet(XrActionSet handle) {
    return Call("xrDestroyActionSet", [&](Lock&) {
        ActionSet* set = FindSet(handle);
        // The owner is needed to reach the controllers, the session's spaces and the list that
        // holds the set.
        Instance* inst = set ? OwnerOf(set) : nullptr;
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        // Everything that refers to an action by handle or pointer is cut loose while the action
        // still exists. The erase at the end frees the set together with the actions it owns, so
        // this loop must stay ahead of it.
        for (auto& a : set->actions) {
            Runtime::Get().Remove(a->handle);
            inst->controllers.Forget(*a);
            // Spaces made from its actions stay valid handles and report no location.
            if (inst->session)
                for (auto& s : inst->session->spaces)
                    if (s->action == a.get()) s->action = nullptr;
        }
        Runtime::Get().Remove(set->handle);
        // This frees the set, so neither it nor its actions may be touched afterwards. The
        // predicate compares addresses only and does not read through the captured pointer.
        std::erase_if(inst->actions.sets, [set](const auto& s) { return s.get() == set; });
        return XR_SUCCESS;
    });
}

// An action is checked in full, then built in a local, and only then registered and handed to its
// set. An early return therefore leaves the set as it was.
XrResult CreateAction(XrActionSet setHandle, const XrActionCreateInfo* info, XrAction* action) {
    return Call("xrCreateAction", [&](Lock&) {
        ActionSet* set = FindSet(setHandle);
        Instance* inst = set ? OwnerOf(set) : nullptr;
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (!Typed(info, XR_TYPE_ACTION_CREATE_INFO) || !action) return XR_ERROR_VALIDATION_FAILURE;
        // A null array is accepted when the count is 0, which creates an action without subaction
        // paths.
        if (info->countSubactionPaths > 0 && !info->subactionPaths) return XR_ERROR_VALIDATION_FAILURE;
        if (!IsInput(info->actionType) && info->actionType != XR_ACTION_TYPE_VIBRATION_OUTPUT)
            return XR_ERROR_VALIDATION_FAILURE;
        // A set's list of actions is frozen once the set is attached.
        if (set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
        // It must run before the duplicate search, which reads the name as a C string and so needs
        // its terminator.
        if (XrResult r = CheckName(info->actionName, XR_MAX_ACTION_NAME_SIZE); XR_FAILED(r)) return r;
        std::size_t localized = strnlen(info->localizedActionName, XR_MAX_LOCALIZED_ACTION_NAME_SIZE);
        if (localized == 0 || localized == XR_MAX_LOCALIZED_ACTION_NAME_SIZE) return XR_ERROR_LOCALIZED_NAME_INVALID;
        // Names need to be unique only within their own set, so two sets may each hold an action
        // of the same name.
        for (const auto& a : set->actions) {
            if (a->name == info->actionName) return XR_ERROR_NAME_DUPLICATED;
            if (a->localizedName == std::string(info->localizedActionName, localized))
                return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
        }
        auto created = std::make_unique<Action>();
        // Paths are added one at a time so that the ones already accepted serve as the record for
        // the duplicate test. Listing /user/hand/left twice passes for i = 0 and fails for i = 1.
        for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
            const std::string* path = inst->paths.Find(info->subactionPaths[i]);
            if (!path) return XR_ERROR_PATH_INVALID;
            if (!TopLevelUserPath(*path)) return XR_ERROR_PATH_UNSUPPORTED;
            if (std::find(created->subactionPaths.begin(), created->subactionPaths.end(), info->subactionPaths[i]) !=
                created->subactionPaths.end())
                return XR_ERROR_PATH_UNSUPPORTED;
            created->subactionPaths.push_back(info->subactionPaths[i]);
        }
        // This is a plain back pointer. The set owns the action through its list, so it outlives
        // the action and the pointer needs no clearing.
        created->set = set;
        created->name = info->actionName;
        created->localizedName = std::string(info->localizedActionName, localized);
        created->type = info->actionType;
        created->handle = Runtime::Get().Add(HandleKind::Action, created.get());
        *action = XrAction(created->handle);
        set->actions.push_back(std::move(created));
        return XR_SUCCESS;
    });
}

XrResult DestroyAction(XrAction handle) {
    return Call("xrDestroyAction", [&](Lock&) {
        Action* action = FindAction(handle);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        // Removing the handle first uses the action while it is still alive. Once it is gone, a
        // lookup of the same handle fails the test above.
        Runtime::Get().Remove(action->handle);
        if (Instance* inst = OwnerOf(action->set)) inst->controllers.Forget(*action);
        // Spaces made from it stay valid handles and report no location.
        if (Instance* inst = OwnerOf(action->set))
            if (inst->session)
                for (auto& s : inst->session->spaces)
                    if (s->action == action) s->action = nullptr;
        // This frees the action, so it comes after the controllers and the spaces have dropped
        // their pointers to it.
        std::erase_if(action->set->actions, [action](const auto& a) { return a.get() == action; });
        return XR_SUCCESS;
    });
}

XrResult SuggestInteractionProfileBindings(XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
    return Call("xrSuggestInteractionProfileBindings", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (!Typed(info, XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING) || info->countSuggestedBindings == 0 ||
            !info->suggestedBindings)
            return XR_ERROR_VALIDATION_FAILURE;
        // The profile arrives as a path handle, and its text is needed for the checks of the
        // profile and of each binding below.
        const std::string* profile = inst->paths.Find(info->interactionProfile);
        if (!profile) return XR_ERROR_PATH_INVALID;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Whether a profile counts as known also depends on the extension being enabled on
        // this instance.
        if (profile->rfind("/interaction_profiles/", 0) != 0 ||
            !SimulatedControllers::KnownProfile(*profile, inst->Enabled(profiles::Extension)))
            return XR_ERROR_PATH_UNSUPPORTED;
        // All entries are checked before anything is stored, so one bad entry leaves the earlier
        // suggestions for this profile in force.
        for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
            Action* a = FindAction(info->suggestedBindings[i].action);
            // An action that exists but belongs to another instance is treated like an unknown
            // handle.
            if (!a || OwnerOf(a->set) != inst) return XR_ERROR_HANDLE_INVALID;
            const std::string* binding = inst->paths.Find(info->suggestedBindings[i].binding);
            if (!binding) return XR_ERROR_PATH_INVALID;
            // Every binding must name a component of that profile.
            if (!SimulatedControllers::AcceptsBinding(*profile, *binding)) return XR_ERROR_PATH_UNSUPPORTED;
            if (a->set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
        }
        // The new list replaces the whole earlier one for this profile, while other profiles keep
        // theirs. The entries are copied, so the caller's array is not needed after the call.
        inst->actions.suggested[info->interactionProfile].assign(info->suggestedBindings,
                                                                 info->suggestedBindings + info->countSuggestedBindings);
        return XR_SUCCESS;
    });
}

XrResult AttachSessionActionSets(XrSession handle, const XrSessionActionSetsAttachInfo* info) {
    return OnSession("xrAttachSessionActionSets", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO) || info->countActionSets == 0 || !info->actionSets)
            return XR_ERROR_VALIDATION_FAILURE;
        // A session can attach only once, so an application has to name all the sets it wants in
        // that single call.
        if (s.actionSetsAttached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
        // The first pass only checks and the second marks, so an invalid handle anywhere in the
        // list leaves no set attached.
        for (uint32_t i = 0; i < info->countActionSets; ++i) {
            ActionSet* set = FindSet(info->actionSets[i]);
            if (!set || OwnerOf(set) != &s.instance) return XR_ERROR_HANDLE_INVALID;
        }
        // The handles were found just above and the lock is still held, so the lookup cannot come
        // back null here. A set listed twice is simply marked twice.
        for (uint32_t i = 0; i < info->countActionSets; ++i) FindSet(info->actionSets[i])->attached = true;
        s.actionSetsAttached = true;
        s.instance.controllers.Attach(s.instance);
        return s.SessionResult();
    });
}

XrResult GetCurrentInteractionProfile(XrSession handle, XrPath topLevelUserPath, XrInteractionProfileState* state) {
    return OnSession("xrGetCurrentInteractionProfile", handle, [&](Session& s, Lock&) {
        if (!Typed(state, XR_TYPE_INTERACTION_PROFILE_STATE)) return XR_ERROR_VALIDATION_FAILURE;
        // An unknown path is reported ahead of a missing attachment, and a path that is known but
        // not served here comes last.
        if (!s.instance.paths.Find(topLevelUserPath)) return XR_ERROR_PATH_INVALID;
        if (!s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        const std::string* top = s.instance.paths.Find(topLevelUserPath);
        if (*top != "/user/hand/left" && *top != "/user/hand/right" && *top != "/user/head" &&
            *top != "/user/gamepad")
            return XR_ERROR_PATH_UNSUPPORTED;
        state->interactionProfile = s.instance.controllers.CurrentProfileFor(s.instance, topLevelUserPath);
        return s.SessionResult();
    });
}

XrResult SyncActions(XrSession handle, const XrActionsSyncInfo* info) {
    return OnSession("xrSyncActions", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_ACTIONS_SYNC_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        if (info->countActiveActionSets > 0 && !info->activeActionSets) return XR_ERROR_VALIDATION_FAILURE;
        // The two lists run in parallel: entry i of one belongs to entry i of the other. They must
        // be extended together.
        std::vector<const ActionSet*> active;
        std::vector<XrPath> subactions;
        // A bad entry returns before the controllers are asked to sync, so the states from the
        // previous sync remain. A count of 0 skips the loop and still syncs, with empty lists.
        for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
            ActionSet* set = FindSet(info->activeActionSets[i].actionSet);
            if (!set) return XR_ERROR_HANDLE_INVALID;
            if (!set->attached || !s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
            active.push_back(set);
            subactions.push_back(info->activeActionSets[i].subactionPath);
        }
        // The controllers are synced even without focus and are told so through this flag.
        const bool focused = s.state == XR_SESSION_STATE_FOCUSED;
        // States are taken at the time of the frame last waited for.
        s.instance.controllers.Sync(s.instance, active, subactions, s.instance.displayTime, focused);
        // XR_SESSION_NOT_FOCUSED is a success code, so a caller that tests only for failure does
        // not see the difference.
        return s.SessionResult(focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED);
    });
}

XrResult GetActionStateBoolean(XrSession handle, const XrActionStateGetInfo* info, XrActionStateBoolean* state) {
    return OnSession("xrGetActionStateBoolean", handle, [&](Session& s, Lock&) {
        Action* action = nullptr;
        // Nothing is written to the output structure until its type and the whole query have been
        // checked, so a failed call leaves it unchanged.
        if (!Typed(state, XR_TYPE_ACTION_STATE_BOOLEAN)) return XR_ERROR_VALIDATION_FAILURE;
        if (XrResult r = CheckStateQuery(s, info, XR_ACTION_TYPE_BOOLEAN_INPUT, action); XR_FAILED(r)) return r;
        auto f = s.instance.controllers.StateOf(*action, info->subactionPath);
        // The comparison is strict: a value of 0.5 reads as false and 0.51 as true. An analog
        // source bound to a boolean action is turned into a button at this point.
        state->currentState = f.value > 0.5f ? XR_TRUE : XR_FALSE;
        state->changedSinceLastSync = f.changed ? XR_TRUE : XR_FALSE;
        state->lastChangeTime = f.lastChange;
        state->isActive = f.active ? XR_TRUE : XR_FALSE;
        return s.SessionResult();
    });
}

XrResult GetActionStateFloat(XrSession handle, const XrActionStateGetInfo* info, XrActionStateFloat* state) {
    return OnSession("xrGetActionStateFloat", handle, [&](Session& s, Lock&) {
        Action* action = nullptr;
        if (!Typed(state, XR_TYPE_ACTION_STATE_FLOAT)) return XR_ERROR_VALIDATION_FAILURE;
        if (XrResult r = CheckStateQuery(s, info, XR_ACTION_TYPE_FLOAT_INPUT, action); XR_FAILED(r)) return r;
        auto f = s.instance.controllers.StateOf(*action, info->subactionPath);
        // The value is passed on without a threshold or range check, unlike in the boolean query.
        state->currentState = f.value;
        state->changedSinceLastSync = f.changed ? XR_TRUE : XR_FALSE;
        state->lastChangeTime = f.lastChange;
        state->isActive = f.active ? XR_TRUE : XR_FALSE;
        return s.SessionResult();
    });
}

XrResult GetActionStateVector2f(XrSession handle, const XrActionStateGetInfo* info, XrActionStateVector2f* state) {
    return OnSession("xrGetActionStateVector2f", handle, [&](Session& s, Lock&) {
        Action* action = nullptr;
        if (!Typed(state, XR_TYPE_ACTION_STATE_VECTOR2F)) return XR_ERROR_VALIDATION_FAILURE;
        if (XrResult r = CheckStateQuery(s, info, XR_ACTION_TYPE_VECTOR2F_INPUT, action); XR_FAILED(r)) return r;
        auto f = s.instance.controllers.StateOf(*action, info->subactionPath);
        // Two-axis input has its own field in the controller state, so both axes come from the
        // same lookup.
        state->currentState = f.vector;
        state->changedSinceLastSync = f.changed ? XR_TRUE : XR_FALSE;
        state->lastChangeTime = f.lastChange;
        state->isActive = f.active ? XR_TRUE : XR_FALSE;
        return s.SessionResult();
    });
}

XrResult GetActionStatePose(XrSession handle, const XrActionStateGetInfo* info, XrActionStatePose* state) {
    return OnSession("xrGetActionStatePose", handle, [&](Session& s, Lock&) {
        Action* action = nullptr;
        if (!Typed(state, XR_TYPE_ACTION_STATE_POSE)) return XR_ERROR_VALIDATION_FAILURE;
        if (XrResult r = CheckStateQuery(s, info, XR_ACTION_TYPE_POSE_INPUT, action); XR_FAILED(r)) return r;
        // The structure carries only whether the pose is active. The pose itself is located
        // through a space made by CreateActionSpace.
        state->isActive = s.instance.controllers.StateOf(*action, info->subactionPath).active ? XR_TRUE : XR_FALSE;
        return s.SessionResult();
    });
}

XrResult EnumerateBoundSourcesForAction(XrSession handle, const XrBoundSourcesForActionEnumerateInfo* info,
                                        uint32_t capacity, uint32_t* count, XrPath* sources) {
    return OnSession("xrEnumerateBoundSourcesForAction", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        Action* action = FindAction(info->action);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        if (!action->set->attached || !s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        // The sources are gathered before the capacity check because their number is the size the
        // caller must provide. With nothing bound, any valid call succeeds with a count of 0.
        std::vector<XrPath> bound = s.instance.controllers.BoundPaths(*action);
        if (XrResult r = CheckCapacity(capacity, count, sources, bound.size()); XR_FAILED(r)) return r;
        *count = uint32_t(bound.size());
        if (capacity > 0) std::copy(bound.begin(), bound.end(), sources);
        return s.SessionResult();
    });
}

XrResult GetInputSourceLocalizedName(XrSession handle, const XrInputSourceLocalizedNameGetInfo* info,
                                     uint32_t capacity, uint32_t* count, char* buffer) {
    return OnSession("xrGetInputSourceLocalizedName", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        if (!s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        const std::string* source = s.instance.paths.Find(info->sourcePath);
        if (!source) return XR_ERROR_PATH_INVALID;
        // A request for no components has no name to answer with, so it is refused instead of
        // returning an empty string.
        if (info->whichComponents == 0) return XR_ERROR_VALIDATION_FAILURE;
        std::string name;
        // Joins the parts with single spaces. An empty part adds nothing, so no stray space
        // appears at the front or between parts.
        auto add = [&](const std::string& part) {
            if (!part.empty()) name += (name.empty() ? "" : " ") + part;
        };
        std::string rest = *source;
        // Only the start of the path is compared, so /user/hand/left/input/trigger/value counts as
        // the left hand. Sources outside the two hands are refused on the next line.
        std::string hand = rest.rfind("/user/hand/left", 0) == 0 ? "Left hand" : rest.rfind("/user/hand/right", 0) == 0 ? "Right hand" : "";
        if (hand.empty()) return XR_ERROR_PATH_UNSUPPORTED;
        // The order of these three tests fixes the order of the words: hand, then controller, then
        // component, however the caller combined the bits.
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT) add(hand);
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT)
            add(ProfileTitle(s.instance.paths.Find(s.instance.controllers.CurrentProfile())));
        if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) {
            // Keeps what follows /input/ or /output/. In /user/hand/left/input/trigger/value the
            // match is at 15 and the next slash at 21, so the part is trigger/value. A bare
            // /user/hand/left has no such part and adds nothing.
            std::size_t at = rest.find("/input/");
            if (at == std::string::npos) at = rest.find("/output/");
            add(at == std::string::npos ? std::string() : rest.substr(rest.find('/', at + 1) + 1));
        }
        // With the hand and component bits, that example gives "Left hand trigger/value", 23
        // characters, and a reported size of 24 with the terminator.
        if (XrResult r = CheckCapacity(capacity, count, buffer, name.size() + 1); XR_FAILED(r)) return r;
        *count = uint32_t(name.size() + 1);
        if (capacity > 0) std::memcpy(buffer, name.c_str(), name.size() + 1);
        return s.SessionResult();
    });
}

XrResult CreateActionSpace(XrSession handle, const XrActionSpaceCreateInfo* info, XrSpace* space) {
    return OnSession("xrCreateActionSpace", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_ACTION_SPACE_CREATE_INFO) || !space) return XR_ERROR_VALIDATION_FAILURE;
        Action* action = FindAction(info->action);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        // Only pose actions have something to locate. There is no attachment test here, so a space
        // can be created before its action's set is attached.
        if (action->type != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
        if (XrResult r = CheckSubaction(s.instance, *action, info->subactionPath); XR_FAILED(r)) return r;
        // The offset's orientation must be a unit quaternion, since anything else is not a pure
        // rotation and would distort the poses built on it.
        if (!IsUnitQuaternion(info->poseInActionSpace.orientation)) return XR_ERROR_POSE_INVALID;
        // The MAX_ENUM value is no real reference space type. It fills the constructor's argument,
        // and the action set on the next line is what the space follows.
        auto created = std::make_unique<Space>(s, XR_REFERENCE_SPACE_TYPE_MAX_ENUM, Pose::From(info->poseInActionSpace));
        // The space does not own the action. DestroyAction and DestroyActionSet reset this pointer
        // to null, and other code that frees an action must do the same or the pointer would
        // dangle.
        created->action = action;
        created->subactionPath = info->subactionPath;
        created->handle = Runtime::Get().Add(HandleKind::Space, created.get());
        *space = XrSpace(created->handle);
        // The session owns the space from here on, while the runtime's handle table refers to it
        // by address.
        s.spaces.push_back(std::move(created));
        return s.SessionResult();
    });
}

XrResult ApplyHapticFeedback(XrSession handle, const XrHapticActionInfo* info, const XrHapticBaseHeader* haptic) {
    return OnSession("xrApplyHapticFeedback", handle, [&](Session& s, Lock&) {
        // The type test on the haptic structure is what makes the cast to XrHapticVibration below
        // valid, so the two must change together.
        if (!Typed(info, XR_TYPE_HAPTIC_ACTION_INFO) || !Typed(haptic, XR_TYPE_HAPTIC_VIBRATION))
            return XR_ERROR_VALIDATION_FAILURE;
        Action* action = FindAction(info->action);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        if (action->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
        if (!action->set->attached || !s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        if (XrResult r = CheckSubaction(s.instance, *action, info->subactionPath); XR_FAILED(r)) return r;
        // The focus test follows all the argument checks, so a wrong handle or path is reported
        // even without focus. A correct call without focus vibrates nothing and still returns a
        // success code.
        if (s.state != XR_SESSION_STATE_FOCUSED) return s.SessionResult(XR_SESSION_NOT_FOCUSED);
        // The current frame number goes along with the vibration, next to the action and the
        // subaction path it was requested for.
        s.instance.controllers.Vibrate(s.instance, *action, info->subactionPath,
                                       *reinterpret_cast<const XrHapticVibration*>(haptic), s.instance.frame);
        return s.SessionResult();
    });
}

XrResult StopHapticFeedback(XrSession handle, const XrHapticActionInfo* info) {
    return OnSession("xrStopHapticFeedback", handle, [&](Session& s, Lock&) {
        // The arguments are checked in the same order as in ApplyHapticFeedback, so the same
        // mistake gives the same error from both calls.
        if (!Typed(info, XR_TYPE_HAPTIC_ACTION_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        Action* action = FindAction(info->action);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        if (action->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
        if (!action->set->attached || !s.actionSetsAttached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        if (XrResult r = CheckSubaction(s.instance, *action, info->subactionPath); XR_FAILED(r)) return r;
        return s.SessionResult(s.state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED);
    });
}

} // namespace simulator::api
