/*
 * Keeps a table of OpenXR entry points that is generated from two name lists, so a function is
 * declared, looked up and checked from a single mention of its name. The lists are split by what
 * the lookup needs: the global ones resolve with a null instance, the others need a created one.
 * The order of use is therefore LoadGlobal, then xrCreateInstance through the table, then
 * LoadInstance, and a pointer is null until its pass has reached it.
 */
#pragma once
// The OpenXR functions the host calls, each looked up through one xrGetInstanceProcAddr (the
// hooked one, so that features in the chain see every call).
#include "engine/xr/OpenXr.h"

#include <string>

namespace engine::xr {

// OpenXR answers for these with XR_NULL_HANDLE as the instance; a function that needs an instance
// would fail LoadGlobal if listed here.
#define QM_XR_GLOBAL_FUNCTIONS(_)                                                                       \
    _(xrEnumerateInstanceExtensionProperties)                                                          \
    _(xrCreateInstance)

// Adding a name here is enough to get both the member and its lookup. It also makes the function
// mandatory, since LoadInstance fails on a missing one, so functions of optional extensions do not
// belong in this list.
#define QM_XR_INSTANCE_FUNCTIONS(_)                                                                     \
    _(xrDestroyInstance)                                                                               \
    _(xrGetInstanceProperties)                                                                         \
    _(xrPollEvent)                                                                                     \
    _(xrGetSystem)                                                                                     \
    _(xrGetSystemProperties)                                                                           \
    _(xrEnumerateEnvironmentBlendModes)                                                                \
    _(xrEnumerateViewConfigurations)                                                                   \
    _(xrEnumerateViewConfigurationViews)                                                               \
    _(xrCreateSession)                                                                                 \
    _(xrDestroySession)                                                                                \
    _(xrBeginSession)                                                                                  \
    _(xrEndSession)                                                                                    \
    _(xrRequestExitSession)                                                                            \
    _(xrEnumerateReferenceSpaces)                                                                      \
    _(xrCreateReferenceSpace)                                                                          \
    _(xrDestroySpace)                                                                                  \
    _(xrEnumerateSwapchainFormats)                                                                     \
    _(xrCreateSwapchain)                                                                               \
    _(xrDestroySwapchain)                                                                              \
    _(xrEnumerateSwapchainImages)                                                                      \
    _(xrAcquireSwapchainImage)                                                                         \
    _(xrWaitSwapchainImage)                                                                            \
    _(xrReleaseSwapchainImage)                                                                         \
    _(xrWaitFrame)                                                                                     \
    _(xrBeginFrame)                                                                                    \
    _(xrEndFrame)                                                                                      \
    _(xrLocateViews)

struct XrFunctions {
// The member takes the API function's own name, so a call reads as fn_.xrWaitFrame(...) but goes
// through the looked-up pointer.
#define QM_XR_MEMBER(name) PFN_##name name = nullptr;
    QM_XR_GLOBAL_FUNCTIONS(QM_XR_MEMBER)
    QM_XR_INSTANCE_FUNCTIONS(QM_XR_MEMBER)
#undef QM_XR_MEMBER

    // The functions callable without an instance; false names the first one missing.
    bool LoadGlobal(PFN_xrGetInstanceProcAddr getProcAddr, std::string& error);
    // Needs the instance made by the xrCreateInstance that LoadGlobal found; false again names the
    // first missing function.
    bool LoadInstance(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, std::string& error);
};

// Looks one function up; null when the runtime has none by that name.
template <typename Pfn>
Pfn Lookup(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, const char* name) {
    // Starts as null so that a lookup which reports success without writing a pointer still counts
    // as missing.
    PFN_xrVoidFunction f = nullptr;
    if (!getProcAddr || XR_FAILED(getProcAddr(instance, name, &f))) return nullptr;
    return reinterpret_cast<Pfn>(f);
}

} // namespace engine::xr
