#pragma once
// The OpenXR entry points of the simulated headset. Each one checks its handles, structure
// types and pointers, and returns the error a conformant runtime returns, before it calls the
// logic in simulator/Runtime.h. Entry points never throw: an exception becomes
// XR_ERROR_RUNTIME_FAILURE with a message on stderr.
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "simulator/Runtime.h"

namespace simulator::api {

using Lock = std::unique_lock<std::mutex>;

// Runs an entry point's body under the runtime's lock, catching everything.
template <class F> XrResult Call(const char* name, F&& body) {
    try {
        Lock lock(Runtime::Get().Mutex());
        return body(lock);
    } catch (const std::exception& e) {
        Log(std::string(name) + ": " + e.what());
    } catch (...) {
        Log(std::string(name) + ": unexpected failure");
    }
    return XR_ERROR_RUNTIME_FAILURE;
}

// A result the script forces on this call: failures replace the work, success codes replace
// the work's success code.
template <class F> XrResult WithForced(Instance& instance, const char* name, F&& work) {
    // Past an announced loss time the instance is lost; only destroying things still works.
    if (instance.lossTime > 0 && instance.displayTime >= instance.lossTime && std::strncmp(name, "xrDestroy", 9) != 0)
        return XR_ERROR_INSTANCE_LOST;
    std::optional<XrResult> forced = instance.TakeForced(name);
    if (forced && XR_FAILED(*forced)) return *forced;
    XrResult result = work();
    return forced && XR_SUCCEEDED(result) ? *forced : result;
}

inline Instance* FindInstance(XrInstance h) {
    return Runtime::Get().Find<Instance>(uint64_t(h), HandleKind::Instance);
}
inline Session* FindSession(XrSession h) { return Runtime::Get().Find<Session>(uint64_t(h), HandleKind::Session); }
inline Space* FindSpace(XrSpace h) { return Runtime::Get().Find<Space>(uint64_t(h), HandleKind::Space); }
inline Swapchain* FindSwapchain(XrSwapchain h) {
    return Runtime::Get().Find<Swapchain>(uint64_t(h), HandleKind::Swapchain);
}

// A call on a session: the handle's check, then a forced result, then the work.
template <class F> XrResult OnSession(const char* name, XrSession handle, F&& work) {
    return Call(name, [&](Lock& lock) {
        Session* session = FindSession(handle);
        if (!session) return XR_ERROR_HANDLE_INVALID;
        return WithForced(session->instance, name, [&] { return work(*session, lock); });
    });
}

template <class T> bool Typed(const T* p, XrStructureType type) { return p != nullptr && p->type == type; }

inline bool ValidViewConfiguration(XrViewConfigurationType t) {
    // Extensions' configurations are valid only with their extension, and none is offered.
    return t == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO || t == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
}

// The two-call idiom's checks: XR_SUCCESS when the caller's array (if any) may be filled.
inline XrResult CheckCapacity(uint32_t capacity, uint32_t* countOutput, const void* array, std::size_t needed) {
    if (!countOutput || (capacity > 0 && !array)) return XR_ERROR_VALIDATION_FAILURE;
    if (capacity > 0 && capacity < needed) {
        // Too small an array still learns the size it needs.
        *countOutput = uint32_t(needed);
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    return XR_SUCCESS;
}

// Copies a NUL-terminated name into a fixed buffer.
inline void CopyName(char* out, std::size_t size, const std::string& name) {
    std::strncpy(out, name.c_str(), size - 1);
    out[size - 1] = '\0';
}

// The entry points, by the area they serve (one file each).
// Instance, system, events, views.
XrResult EnumerateApiLayerProperties(uint32_t, uint32_t*, XrApiLayerProperties*);
XrResult EnumerateInstanceExtensionProperties(const char*, uint32_t, uint32_t*, XrExtensionProperties*);
XrResult CreateInstance(const XrInstanceCreateInfo*, XrInstance*);
XrResult DestroyInstance(XrInstance);
XrResult GetInstanceProperties(XrInstance, XrInstanceProperties*);
XrResult PollEvent(XrInstance, XrEventDataBuffer*);
XrResult ResultToString(XrInstance, XrResult, char[XR_MAX_RESULT_STRING_SIZE]);
XrResult StructureTypeToString(XrInstance, XrStructureType, char[XR_MAX_STRUCTURE_NAME_SIZE]);
XrResult GetSystem(XrInstance, const XrSystemGetInfo*, XrSystemId*);
XrResult GetSystemProperties(XrInstance, XrSystemId, XrSystemProperties*);
XrResult EnumerateEnvironmentBlendModes(XrInstance, XrSystemId, XrViewConfigurationType, uint32_t, uint32_t*,
                                        XrEnvironmentBlendMode*);
XrResult EnumerateViewConfigurations(XrInstance, XrSystemId, uint32_t, uint32_t*, XrViewConfigurationType*);
XrResult GetViewConfigurationProperties(XrInstance, XrSystemId, XrViewConfigurationType,
                                        XrViewConfigurationProperties*);
XrResult EnumerateViewConfigurationViews(XrInstance, XrSystemId, XrViewConfigurationType, uint32_t, uint32_t*,
                                         XrViewConfigurationView*);
XrResult GetOpenGLESGraphicsRequirementsKHR(XrInstance, XrSystemId, XrGraphicsRequirementsOpenGLESKHR*);
XrResult GetOpenGLGraphicsRequirementsKHR(XrInstance, XrSystemId, XrGraphicsRequirementsOpenGLKHR*);
// Sessions and the display refresh rate.
XrResult CreateSession(XrInstance, const XrSessionCreateInfo*, XrSession*);
XrResult DestroySession(XrSession);
XrResult BeginSession(XrSession, const XrSessionBeginInfo*);
XrResult EndSession(XrSession);
XrResult RequestExitSession(XrSession);
XrResult EnumerateDisplayRefreshRatesFB(XrSession, uint32_t, uint32_t*, float*);
XrResult GetDisplayRefreshRateFB(XrSession, float*);
XrResult RequestDisplayRefreshRateFB(XrSession, float);
// The window's status line (XR_QM_simulator_window).
XrResult SetSimulatorStatusTextQM(XrSession, const char*);
// Spaces and views.
XrResult EnumerateReferenceSpaces(XrSession, uint32_t, uint32_t*, XrReferenceSpaceType*);
XrResult CreateReferenceSpace(XrSession, const XrReferenceSpaceCreateInfo*, XrSpace*);
XrResult GetReferenceSpaceBoundsRect(XrSession, XrReferenceSpaceType, XrExtent2Df*);
XrResult LocateSpace(XrSpace, XrSpace, XrTime, XrSpaceLocation*);
XrResult DestroySpace(XrSpace);
XrResult LocateViews(XrSession, const XrViewLocateInfo*, XrViewState*, uint32_t, uint32_t*, XrView*);
// Swapchains.
XrResult EnumerateSwapchainFormats(XrSession, uint32_t, uint32_t*, int64_t*);
XrResult CreateSwapchain(XrSession, const XrSwapchainCreateInfo*, XrSwapchain*);
XrResult DestroySwapchain(XrSwapchain);
XrResult EnumerateSwapchainImages(XrSwapchain, uint32_t, uint32_t*, XrSwapchainImageBaseHeader*);
XrResult AcquireSwapchainImage(XrSwapchain, const XrSwapchainImageAcquireInfo*, uint32_t*);
XrResult WaitSwapchainImage(XrSwapchain, const XrSwapchainImageWaitInfo*);
XrResult ReleaseSwapchainImage(XrSwapchain, const XrSwapchainImageReleaseInfo*);
// Paths and actions.
XrResult StringToPath(XrInstance, const char*, XrPath*);
XrResult PathToString(XrInstance, XrPath, uint32_t, uint32_t*, char*);
XrResult CreateActionSet(XrInstance, const XrActionSetCreateInfo*, XrActionSet*);
XrResult DestroyActionSet(XrActionSet);
XrResult CreateAction(XrActionSet, const XrActionCreateInfo*, XrAction*);
XrResult DestroyAction(XrAction);
XrResult SuggestInteractionProfileBindings(XrInstance, const XrInteractionProfileSuggestedBinding*);
XrResult AttachSessionActionSets(XrSession, const XrSessionActionSetsAttachInfo*);
XrResult GetCurrentInteractionProfile(XrSession, XrPath, XrInteractionProfileState*);
XrResult SyncActions(XrSession, const XrActionsSyncInfo*);
XrResult GetActionStateBoolean(XrSession, const XrActionStateGetInfo*, XrActionStateBoolean*);
XrResult GetActionStateFloat(XrSession, const XrActionStateGetInfo*, XrActionStateFloat*);
XrResult GetActionStateVector2f(XrSession, const XrActionStateGetInfo*, XrActionStateVector2f*);
XrResult GetActionStatePose(XrSession, const XrActionStateGetInfo*, XrActionStatePose*);
XrResult EnumerateBoundSourcesForAction(XrSession, const XrBoundSourcesForActionEnumerateInfo*, uint32_t, uint32_t*,
                                        XrPath*);
XrResult GetInputSourceLocalizedName(XrSession, const XrInputSourceLocalizedNameGetInfo*, uint32_t, uint32_t*, char*);
XrResult CreateActionSpace(XrSession, const XrActionSpaceCreateInfo*, XrSpace*);
XrResult ApplyHapticFeedback(XrSession, const XrHapticActionInfo*, const XrHapticBaseHeader*);
XrResult StopHapticFeedback(XrSession, const XrHapticActionInfo*);
// Frames.
XrResult WaitFrame(XrSession, const XrFrameWaitInfo*, XrFrameState*);
XrResult BeginFrame(XrSession, const XrFrameBeginInfo*);
XrResult EndFrame(XrSession, const XrFrameEndInfo*);

// Destroys the instance's session (and its spaces and swapchains), writing the end-of-session
// screenshot if the session did not end first.
void DropSession(Instance& instance);

// The table xrGetInstanceProcAddr answers from.
XrResult GetInstanceProcAddr(XrInstance, const char*, PFN_xrVoidFunction*);

} // namespace simulator::api
