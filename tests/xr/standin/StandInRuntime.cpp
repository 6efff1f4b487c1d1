/*
 * Answers OpenXR calls from one process-wide object whose fields a test sets beforehand.
 * GetInstanceProcAddr records the requested name and hands out one of the local functions. Those
 * that depend on test settings fetch the object through Get and hold its lock while they read or
 * change it. Events travel the other way: a test pushes them onto the queue and PollEvent removes
 * them oldest first. Blend modes and space types start out empty, so Reset has to run before those
 * lists have content.
 */
#include "tests/xr/standin/StandInRuntime.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qmtest {

namespace {

// Follows OpenXR's two-call pattern: ask for the size with capacity 0, then ask again with room
// for the data. With three values, capacity 0 gives count 3 and success, capacity 2 gives count 3
// and SIZE_INSUFFICIENT with nothing copied, and capacity 3 copies them all. The values are a
// reference into shared state, so callers keep the lock for the whole call.
template <typename T>
XrResult TwoCall(const std::vector<T>& values, std::uint32_t capacity, std::uint32_t* count, T* out) {
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = std::uint32_t(values.size());
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < values.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = values[i];
    return XR_SUCCESS;
}

XrResult XRAPI_CALL GetInstanceProperties(XrInstance, XrInstanceProperties* p) {
    if (!p) return XR_ERROR_VALIDATION_FAILURE;
    p->runtimeVersion = XR_MAKE_VERSION(1, 2, 3);
    std::snprintf(p->runtimeName, sizeof p->runtimeName, "Stand-in runtime");
    return XR_SUCCESS;
}

XrResult XRAPI_CALL EnumerateExtensions(const char*, std::uint32_t capacity, std::uint32_t* count,
                                        XrExtensionProperties* out) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = std::uint32_t(r.extensionCount);
    if (capacity == 0) return XR_SUCCESS;
    // Size queries have already returned, so only calls with a buffer use up a pending answer,
    // however large that buffer is. With three extensions and one answer pending, a call with
    // capacity 3 fails and reports 4; repeating it with capacity 4 succeeds. The longer list stays
    // until Reset.
    if (r.sizeInsufficientAnswers > 0) {
        --r.sizeInsufficientAnswers;
        ++r.extensionCount; // the list grew between the two calls
        *count = std::uint32_t(r.extensionCount);
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    if (capacity < std::uint32_t(r.extensionCount)) return XR_ERROR_SIZE_INSUFFICIENT;
    for (int i = 0; i < r.extensionCount; ++i) {
        std::snprintf(out[i].extensionName, sizeof out[i].extensionName, "XR_TEST_extension_%d", i);
        out[i].extensionVersion = std::uint32_t(i + 1);
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL EnumerateBlendModes(XrInstance, XrSystemId, XrViewConfigurationType, std::uint32_t capacity,
                                        std::uint32_t* count, XrEnvironmentBlendMode* out) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    return TwoCall(r.blendModes, capacity, count, out);
}

XrResult XRAPI_CALL EnumerateReferenceSpaces(XrSession, std::uint32_t capacity, std::uint32_t* count,
                                             XrReferenceSpaceType* out) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    return TwoCall(r.spaceTypes, capacity, count, out);
}

XrResult XRAPI_CALL PollEvent(XrInstance, XrEventDataBuffer* buffer) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
    // XR_EVENT_UNAVAILABLE is a success code, so a caller draining the queue must compare against
    // it and not just test for failure. The buffer is left as it was.
    if (r.events.empty()) return XR_EVENT_UNAVAILABLE;
    *buffer = r.events.front();
    r.events.pop_front();
    return XR_SUCCESS;
}

// Handles are plain numbers with no object behind them: 0x100 first after a Reset, then 0x101.
// Nothing may dereference them, and a Reset makes the same values come round again.
XrResult XRAPI_CALL CreateReferenceSpace(XrSession, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    if (!info || !space) return XR_ERROR_VALIDATION_FAILURE;
    *space = reinterpret_cast<XrSpace>(std::uintptr_t(r.nextSpace++));
    return XR_SUCCESS;
}

XrResult XRAPI_CALL DestroySpace(XrSpace space) {
    return space ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

XrResult XRAPI_CALL LocateViews(XrSession, const XrViewLocateInfo* info, XrViewState* state, std::uint32_t capacity,
                                std::uint32_t* count, XrView* views) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    // Counted before validation, so size queries and rejected calls show up in the total too.
    ++r.locates;
    if (!info || !state || !count) return XR_ERROR_VALIDATION_FAILURE;
    *count = 2;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < 2) return XR_ERROR_SIZE_INSUFFICIENT;
    state->viewStateFlags = r.viewFlags;
    // Null views skip the loop, yet the call still succeeds with the state filled in.
    for (std::uint32_t i = 0; i < 2 && views; ++i) {
        // No rotation, eyes 1.6 m up and 0.032 m either side of the centre, so 64 mm apart.
        views[i].pose = {{0, 0, 0, 1}, {i == 0 ? -0.032f : 0.032f, 1.6f, 0}};
        views[i].fov = {-0.8f, 0.8f, 0.8f, -0.8f};
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL EndFrame(XrSession, const XrFrameEndInfo* info) {
    auto& r = StandInRuntime::Get();
    std::lock_guard lock(r.lock);
    ++r.endFrames;
    if (!info) return XR_ERROR_VALIDATION_FAILURE;
    // A frame without layers may pass a null array; a positive count may not.
    if (info->layerCount > 0 && !info->layers) return XR_ERROR_VALIDATION_FAILURE;
    return r.endFrameResult;
}

} // namespace

// The static local is built on first use and lives until the process ends, so settings carry over
// from one test to the next unless Reset is called.
StandInRuntime& StandInRuntime::Get() {
    static StandInRuntime runtime;
    return runtime;
}

void StandInRuntime::Reset() {
    std::lock_guard l(lock);
    blendModes = {XR_ENVIRONMENT_BLEND_MODE_OPAQUE, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND};
    spaceTypes = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE};
    extensionCount = 3;
    sizeInsufficientAnswers = 0;
    events.clear();
    viewFlags = 15;
    endFrameResult = XR_SUCCESS;
    endFrames = locates = 0;
    nextSpace = 0x100;
    lookups.clear();
}

void StandInRuntime::PushReferenceChange(XrReferenceSpaceType type, XrTime changeTime) {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    // The generic buffer is large enough for every event type, so the specific event is written
    // over its start. Setting the type afterwards matters, since a reader uses it to decide how to
    // interpret the rest.
    auto& e = reinterpret_cast<XrEventDataReferenceSpaceChangePending&>(buffer);
    e.type = XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING;
    e.session = session;
    e.referenceSpaceType = type;
    e.changeTime = changeTime;
    e.poseValid = XR_TRUE;
    e.poseInPreviousSpace = {{0, 0, 0, 1}, {0.5f, 0, 0}};
    std::lock_guard l(lock);
    events.push_back(buffer);
}

void StandInRuntime::PushEventsLost() {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto& e = reinterpret_cast<XrEventDataEventsLost&>(buffer);
    e.type = XR_TYPE_EVENT_DATA_EVENTS_LOST;
    e.lostEventCount = 4;
    std::lock_guard l(lock);
    events.push_back(buffer);
}

XrResult XRAPI_CALL StandInRuntime::GetInstanceProcAddr(XrInstance, const char* name, PFN_xrVoidFunction* function) {
    if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
    {
        // The lock covers only the log entry, as the table below never changes. Names are logged
        // before the search, so unsupported ones appear in lookups as well.
        auto& r = Get();
        std::lock_guard l(r.lock);
        r.lookups.emplace_back(name);
    }
    struct Entry {
        const char* name;
        PFN_xrVoidFunction f;
    };
    static const Entry table[] = {
        {"xrGetInstanceProperties", reinterpret_cast<PFN_xrVoidFunction>(&GetInstanceProperties)},
        {"xrEnumerateInstanceExtensionProperties", reinterpret_cast<PFN_xrVoidFunction>(&EnumerateExtensions)},
        {"xrEnumerateEnvironmentBlendModes", reinterpret_cast<PFN_xrVoidFunction>(&EnumerateBlendModes)},
        {"xrEnumerateReferenceSpaces", reinterpret_cast<PFN_xrVoidFunction>(&EnumerateReferenceSpaces)},
        {"xrPollEvent", reinterpret_cast<PFN_xrVoidFunction>(&PollEvent)},
        {"xrCreateReferenceSpace", reinterpret_cast<PFN_xrVoidFunction>(&CreateReferenceSpace)},
        {"xrDestroySpace", reinterpret_cast<PFN_xrVoidFunction>(&DestroySpace)},
        {"xrLocateViews", reinterpret_cast<PFN_xrVoidFunction>(&LocateViews)},
        {"xrEndFrame", reinterpret_cast<PFN_xrVoidFunction>(&EndFrame)},
    };
    // Names must match exactly. An unknown one yields a null pointer along with the error, so no
    // stale pointer is left with the caller.
    for (const auto& e : table)
        if (std::strcmp(e.name, name) == 0) {
            *function = e.f;
            return XR_SUCCESS;
        }
    *function = nullptr;
    return XR_ERROR_FUNCTION_UNSUPPORTED;
}

} // namespace qmtest
