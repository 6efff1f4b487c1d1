// Entry points: reference spaces, locating spaces and views.
#include <algorithm>

#include "simulator/SimulatedRoom.h"
#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// The three core types this code handles. Space types from extensions and the MAX_ENUM value,
// which marks action spaces inside the runtime, fall outside.
bool KnownReferenceSpace(XrReferenceSpaceType t) {
    return t == XR_REFERENCE_SPACE_TYPE_VIEW || t == XR_REFERENCE_SPACE_TYPE_LOCAL || t == XR_REFERENCE_SPACE_TYPE_STAGE;
}

// Location flags of one space in the room at a time: an action space follows its hand (nothing
// while its action is inactive or the hand is not tracked), VIEW the head's tracking state.
XrSpaceLocationFlags FlagsOf(const Space& space, XrTime time) {
    // MAX_ENUM is the mark of an action space, which has no reference space type of its own.
    // CreateReferenceSpace cannot produce it, because KnownReferenceSpace turns it down.
    if (space.type == XR_REFERENCE_SPACE_TYPE_MAX_ENUM) {
        if (!space.action) return 0; // its action was destroyed
        bool tracked = false;
        // Two ways to end with no flags: PoseOf returns false when there is no pose to give, or it
        // returns true with tracked left false.
        if (!space.session.instance.controllers.PoseOf(space.session.instance, *space.action, space.subactionPath, time,
                                                       tracked))
            return 0;
        // 15 is the four location bits together: orientation valid (1), position valid (2),
        // orientation tracked (4) and position tracked (8).
        return tracked ? XrSpaceLocationFlags(15) : 0;
    }
    // The view-state bits have the same values as the space-location bits.
    if (space.type == XR_REFERENCE_SPACE_TYPE_VIEW) return XrSpaceLocationFlags(space.session.instance.viewFlags);
    // LOCAL and STAGE do not depend on a tracked device, so they are fully valid and tracked.
    return 15;
}

// A relation between two spaces is only as good as the weaker of them, so a bit survives only if
// both have it. A tracked hand (15) against a VIEW whose flags are 3 gives 3: valid but not
// tracked. If either side is 0, the result is 0.
XrSpaceLocationFlags LocationFlags(const Space& a, const Space& b, XrTime time) { return FlagsOf(a, time) & FlagsOf(b, time); }

} // namespace

XrResult EnumerateReferenceSpaces(XrSession handle, uint32_t capacity, uint32_t* count, XrReferenceSpaceType* types) {
    return OnSession("xrEnumerateReferenceSpaces", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        // The list comes from the instance, so the set of offered spaces can differ between
        // instances.
        const auto& offered = s->instance.referenceSpaces;
        if (XrResult r = CheckCapacity(capacity, count, types, offered.size()); XR_FAILED(r)) return r;
        *count = uint32_t(offered.size());
        if (capacity > 0) std::copy(offered.begin(), offered.end(), types);
        return s->SessionResult();
    });
}

XrResult CreateReferenceSpace(XrSession handle, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    return OnSession("xrCreateReferenceSpace", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        if (!Typed(info, XR_TYPE_REFERENCE_SPACE_CREATE_INFO) || !space) return XR_ERROR_VALIDATION_FAILURE;
        // Three reasons share one error: a type this code does not know, a type the instance does
        // not list, and a type it is set to refuse.
        if (!KnownReferenceSpace(info->referenceSpaceType) || !s->instance.Offers(info->referenceSpaceType) ||
            s->instance.Refused(info->referenceSpaceType))
            return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
        // Checked on the application's raw numbers. The normalising below would hide a quaternion
        // that is far from unit length and would divide by zero for an all-zero one.
        if (!IsUnitQuaternion(info->poseInReferenceSpace.orientation)) return XR_ERROR_POSE_INVALID;
        auto created = std::make_unique<Space>(*s, info->referenceSpaceType, Pose::From(info->poseInReferenceSpace));
        // The check above leaves room for rounding; normalising removes the rest, so it does not
        // scale the poses computed from this offset.
        created->offset.orientation = glm::normalize(created->offset.orientation);
        created->handle = Runtime::Get().Add(HandleKind::Space, created.get());
        *space = XrSpace(created->handle);
        // The session owns the space, and the registered pointer stays valid because only the
        // unique_ptr moves.
        s->spaces.push_back(std::move(created));
        return s->SessionResult();
    });
}

XrResult GetReferenceSpaceBoundsRect(XrSession handle, XrReferenceSpaceType type, XrExtent2Df* bounds) {
    return OnSession("xrGetReferenceSpaceBoundsRect", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        if (!bounds) return XR_ERROR_VALIDATION_FAILURE;
        // A value no space type has (or an extension's, none of which is offered) is invalid here,
        // where creating such a space is only unsupported (as the conformance suite expects).
        if (!KnownReferenceSpace(type)) return XR_ERROR_VALIDATION_FAILURE;
        if (!s->instance.Offers(type)) return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
        // Only STAGE has a known floor area. The others get a zero extent and
        // XR_SPACE_BOUNDS_UNAVAILABLE, which is a success code.
        if (type != XR_REFERENCE_SPACE_TYPE_STAGE) {
            *bounds = {0, 0};
            return s->SessionResult(XR_SPACE_BOUNDS_UNAVAILABLE);
        }
        *bounds = {room::StageBoundsWidth, room::StageBoundsDepth};
        return s->SessionResult();
    });
}

XrResult LocateSpace(XrSpace spaceHandle, XrSpace baseHandle, XrTime time, XrSpaceLocation* location) {
    return Call("xrLocateSpace", [&](Lock&) {
        // Both handles are resolved before WithForced, which takes its instance from the space.
        Space* space = FindSpace(spaceHandle);
        Space* base = FindSpace(baseHandle);
        if (!space || !base) return XR_ERROR_HANDLE_INVALID;
        return WithForced(space->session.instance, "xrLocateSpace", [&] {
            if (!Typed(location, XR_TYPE_SPACE_LOCATION)) return XR_ERROR_VALIDATION_FAILURE;
            // Spaces of different sessions cannot be related to each other, so this is refused
            // before a pose is computed.
            if (&space->session != &base->session) return XR_ERROR_VALIDATION_FAILURE;
            if (time <= 0) return XR_ERROR_TIME_INVALID;
            // Both poses are taken in the room at the same time, and the base is then undone. With
            // no rotation, a base at x = 1 and a space at x = 3 give a relative x of 2.
            Pose relative = base->InRoom(time).Inverse() * space->InRoom(time);
            // The pose below is written even when the flags are 0, so the application has to look
            // at the flags before it uses the pose.
            location->locationFlags = LocationFlags(*space, *base, time);
            location->pose = relative.ToXr();
            // An application may chain further output structures here; those of other types are
            // passed over unchanged.
            for (auto* n = static_cast<XrBaseOutStructure*>(location->next); n; n = n->next)
                if (n->type == XR_TYPE_SPACE_VELOCITY) {
                    auto* v = reinterpret_cast<XrSpaceVelocity*>(n);
                    // Velocities are not simulated; reported as known zero only when at rest.
                    v->velocityFlags = 0;
                    v->linearVelocity = {0, 0, 0};
                    v->angularVelocity = {0, 0, 0};
                }
            return space->session.SessionResult();
        });
    });
}

XrResult DestroySpace(XrSpace handle) {
    return Call("xrDestroySpace", [&](Lock&) {
        Space* space = FindSpace(handle);
        if (!space) return XR_ERROR_HANDLE_INVALID;
        return WithForced(space->session.instance, "xrDestroySpace", [&] {
            // The session destroys the space it owns, so neither the pointer nor the handle may be
            // used afterwards.
            space->session.DestroySpace(space);
            return XR_SUCCESS;
        });
    });
}

XrResult LocateViews(XrSession handle, const XrViewLocateInfo* info, XrViewState* state, uint32_t capacity,
                     uint32_t* count, XrView* views) {
    return OnSession("xrLocateViews", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        if (!Typed(info, XR_TYPE_VIEW_LOCATE_INFO) || !Typed(state, XR_TYPE_VIEW_STATE))
            return XR_ERROR_VALIDATION_FAILURE;
        // The session begins only with stereo views, so any other configuration is not its own.
        if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
            return ValidViewConfiguration(info->viewConfigurationType) ? XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED
                                                                       : XR_ERROR_VALIDATION_FAILURE;
        // This handle comes from inside the info structure, so it is looked up here and not by
        // OnSession, which resolves the session alone.
        Space* space = FindSpace(info->space);
        if (!space) return XR_ERROR_HANDLE_INVALID;
        if (&space->session != s) return XR_ERROR_VALIDATION_FAILURE;
        if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
        if (XrResult r = CheckCapacity(capacity, count, views, 2); XR_FAILED(r)) return r;
        *count = 2;
        // Filled in before the capacity test, so a call that only asks for the count still learns
        // the tracking state.
        state->viewStateFlags = s->instance.viewFlags;
        if (capacity == 0) return s->SessionResult();
        for (int i = 0; i < 2; ++i)
            if (views[i].type != XR_TYPE_VIEW) return XR_ERROR_VALIDATION_FAILURE;
        // The head and the target space are taken at the same display time, so the result is
        // consistent even when the space itself moves, as VIEW and action spaces do.
        Pose head = s->instance.head.PoseAt(info->displayTime);
        Pose toSpace = space->InRoom(info->displayTime).Inverse();
        for (int i = 0; i < 2; ++i) {
            // Half the distance to either side: with an InterpupillaryDistance of 0.06, view 0
            // (left) gets -0.03 and view 1 (right) gets 0.03.
            float x = (i == 0 ? -0.5f : 0.5f) * room::InterpupillaryDistance;
            // Read from right to left: the eye's sideways offset within the head, the head within
            // the room, and the room seen from the requested space. The quaternion is the identity
            // with w first, so both eyes look straight ahead, in parallel.
            views[i].pose = (toSpace * head * Pose{{1, 0, 0, 0}, {x, 0, 0}}).ToXr();
            views[i].fov = Device::EyeFov(i);
        }
        return s->SessionResult();
    });
}

} // namespace simulator::api
