// The loader's way in: xrNegotiateLoaderRuntimeInterface (the library's only export) and
// xrGetInstanceProcAddr, which answers from the table of entry points below.
#include <cstring>

#include "simulator/SimulatorWindowExtension.h"
#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// Connects the OpenXR loader to this runtime in two steps. Negotiation checks that both sides
// agree on structure layouts and versions, then hands over the address of GetInstanceProcAddr.
// That function looks names up in one constant table, which pairs each name with its
// implementation and, for extension functions, with the extension that must be enabled. The
// instance handle decides what may be asked: with a null handle only the three functions needed to
// reach a first instance resolve.
struct Entry {
    const char* name;
    PFN_xrVoidFunction function;
    const char* extension; // null for core functions
};

// The entry points have different signatures, so the table stores them under one generic type. The
// cast drops type checking: callers must cast back to the type matching the name, and a row naming
// the wrong function still compiles.
template <class F> PFN_xrVoidFunction Fn(F f) { return reinterpret_cast<PFN_xrVoidFunction>(f); }

// A new entry point needs a row here before GetInstanceProcAddr can return it. Names are compared
// exactly and the first match wins, so keep them unique. An extension function must carry its
// extension name; with null it would resolve for every instance.
const Entry Table[] = {
    {"xrGetInstanceProcAddr", Fn(GetInstanceProcAddr), nullptr},
    {"xrEnumerateApiLayerProperties", Fn(EnumerateApiLayerProperties), nullptr},
    {"xrEnumerateInstanceExtensionProperties", Fn(EnumerateInstanceExtensionProperties), nullptr},
    {"xrCreateInstance", Fn(CreateInstance), nullptr},
    {"xrDestroyInstance", Fn(DestroyInstance), nullptr},
    {"xrGetInstanceProperties", Fn(GetInstanceProperties), nullptr},
    {"xrPollEvent", Fn(PollEvent), nullptr},
    {"xrResultToString", Fn(ResultToString), nullptr},
    {"xrStructureTypeToString", Fn(StructureTypeToString), nullptr},
    {"xrGetSystem", Fn(GetSystem), nullptr},
    {"xrGetSystemProperties", Fn(GetSystemProperties), nullptr},
    {"xrEnumerateEnvironmentBlendModes", Fn(EnumerateEnvironmentBlendModes), nullptr},
    {"xrEnumerateViewConfigurations", Fn(EnumerateViewConfigurations), nullptr},
    {"xrGetViewConfigurationProperties", Fn(GetViewConfigurationProperties), nullptr},
    {"xrEnumerateViewConfigurationViews", Fn(EnumerateViewConfigurationViews), nullptr},
    {"xrCreateSession", Fn(CreateSession), nullptr},
    {"xrDestroySession", Fn(DestroySession), nullptr},
    {"xrBeginSession", Fn(BeginSession), nullptr},
    {"xrEndSession", Fn(EndSession), nullptr},
    {"xrRequestExitSession", Fn(RequestExitSession), nullptr},
    {"xrEnumerateReferenceSpaces", Fn(EnumerateReferenceSpaces), nullptr},
    {"xrCreateReferenceSpace", Fn(CreateReferenceSpace), nullptr},
    {"xrGetReferenceSpaceBoundsRect", Fn(GetReferenceSpaceBoundsRect), nullptr},
    {"xrLocateSpace", Fn(LocateSpace), nullptr},
    {"xrDestroySpace", Fn(DestroySpace), nullptr},
    {"xrLocateViews", Fn(LocateViews), nullptr},
    {"xrEnumerateSwapchainFormats", Fn(EnumerateSwapchainFormats), nullptr},
    {"xrCreateSwapchain", Fn(CreateSwapchain), nullptr},
    {"xrDestroySwapchain", Fn(DestroySwapchain), nullptr},
    {"xrEnumerateSwapchainImages", Fn(EnumerateSwapchainImages), nullptr},
    {"xrAcquireSwapchainImage", Fn(AcquireSwapchainImage), nullptr},
    {"xrWaitSwapchainImage", Fn(WaitSwapchainImage), nullptr},
    {"xrReleaseSwapchainImage", Fn(ReleaseSwapchainImage), nullptr},
    {"xrStringToPath", Fn(StringToPath), nullptr},
    {"xrPathToString", Fn(PathToString), nullptr},
    {"xrCreateActionSet", Fn(CreateActionSet), nullptr},
    {"xrDestroyActionSet", Fn(DestroyActionSet), nullptr},
    {"xrCreateAction", Fn(CreateAction), nullptr},
    {"xrDestroyAction", Fn(DestroyAction), nullptr},
    {"xrSuggestInteractionProfileBindings", Fn(SuggestInteractionProfileBindings), nullptr},
    {"xrAttachSessionActionSets", Fn(AttachSessionActionSets), nullptr},
    {"xrGetCurrentInteractionProfile", Fn(GetCurrentInteractionProfile), nullptr},
    {"xrSyncActions", Fn(SyncActions), nullptr},
    {"xrGetActionStateBoolean", Fn(GetActionStateBoolean), nullptr},
    {"xrGetActionStateFloat", Fn(GetActionStateFloat), nullptr},
    {"xrGetActionStateVector2f", Fn(GetActionStateVector2f), nullptr},
    {"xrGetActionStatePose", Fn(GetActionStatePose), nullptr},
    {"xrEnumerateBoundSourcesForAction", Fn(EnumerateBoundSourcesForAction), nullptr},
    {"xrGetInputSourceLocalizedName", Fn(GetInputSourceLocalizedName), nullptr},
    {"xrCreateActionSpace", Fn(CreateActionSpace), nullptr},
    {"xrApplyHapticFeedback", Fn(ApplyHapticFeedback), nullptr},
    {"xrStopHapticFeedback", Fn(StopHapticFeedback), nullptr},
    {"xrWaitFrame", Fn(WaitFrame), nullptr},
    {"xrBeginFrame", Fn(BeginFrame), nullptr},
    {"xrEndFrame", Fn(EndFrame), nullptr},
    {"xrGetOpenGLESGraphicsRequirementsKHR", Fn(GetOpenGLESGraphicsRequirementsKHR), XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME},
    {"xrGetOpenGLGraphicsRequirementsKHR", Fn(GetOpenGLGraphicsRequirementsKHR), XR_KHR_OPENGL_ENABLE_EXTENSION_NAME},
    {"xrEnumerateDisplayRefreshRatesFB", Fn(EnumerateDisplayRefreshRatesFB), XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME},
    {"xrGetDisplayRefreshRateFB", Fn(GetDisplayRefreshRateFB), XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME},
    {"xrRequestDisplayRefreshRateFB", Fn(RequestDisplayRefreshRateFB), XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME},
    {"xrSetSimulatorStatusTextQM", Fn(SetSimulatorStatusTextQM), XR_QM_SIMULATOR_WINDOW_EXTENSION_NAME},
};

// Functions that may be asked for before there is an instance.
bool BeforeInstance(const char* name) {
    return std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0 ||
           std::strcmp(name, "xrEnumerateApiLayerProperties") == 0 || std::strcmp(name, "xrCreateInstance") == 0;
}

} // namespace

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
    return Call("xrGetInstanceProcAddr", [&](Lock&) {
        // Past this check the output is cleared first, so every later failure leaves null there
        // and not a stale pointer.
        if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
        *function = nullptr;
        Instance* inst = nullptr;
        // With a null handle any other name, known or not, is answered with
        // XR_ERROR_HANDLE_INVALID before the table is searched.
        if (instance == XR_NULL_HANDLE) {
            if (!BeforeInstance(name)) return XR_ERROR_HANDLE_INVALID;
        } else if (!(inst = FindInstance(instance))) {
            return XR_ERROR_HANDLE_INVALID;
        }
        for (const Entry& e : Table) {
            if (std::strcmp(e.name, name) != 0) continue;
            // Asking for xrGetDisplayRefreshRateFB on an instance that did not enable its
            // extension gives the same result as an unknown name. The null test comes first so
            // that Enabled is never called without an instance.
            if (e.extension && (!inst || !inst->Enabled(e.extension))) return XR_ERROR_FUNCTION_UNSUPPORTED;
            *function = e.function;
            return XR_SUCCESS;
        }
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    });
}

} // namespace simulator::api

// C linkage keeps the symbol unmangled, because the loader looks it up by this exact name; default
// visibility exports it even if the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) XrResult
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo, XrNegotiateRuntimeRequest* request) {
    // Type, version and size must match exactly before the remaining fields are used, since
    // another layout could place them elsewhere. The request is written only after every check has
    // passed, so a failure leaves it as the loader sent it.
    if (!loaderInfo || !request || loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
        loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo) ||
        request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        request->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION || request->structSize != sizeof(XrNegotiateRuntimeRequest))
        return XR_ERROR_INITIALIZATION_FAILED;
    // We speak interface version 1 and OpenXR 1.0.
    if (loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION ||
        loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION)
        return XR_ERROR_INITIALIZATION_FAILED;
    const XrVersion api = XR_MAKE_VERSION(1, 0, 0);
    // Only major versions are compared: a loader accepting 1.0 to 1.1 passes, one whose minimum is
    // 2.0 or whose maximum is below 1.0 is refused.
    if (XR_VERSION_MAJOR(loaderInfo->minApiVersion) > 1 || XR_VERSION_MAJOR(loaderInfo->maxApiVersion) < 1)
        return XR_ERROR_INITIALIZATION_FAILED;
    request->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
    request->runtimeApiVersion = api;
    request->getInstanceProcAddr = simulator::api::GetInstanceProcAddr;
    return XR_SUCCESS;
}
