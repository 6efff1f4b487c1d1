#pragma once
// The OpenXR headers as the runtime sees them: the core API, the OpenGL ES swapchain types and
// the definitions Debian's (older) headers lack (the EGL binding and the loader negotiation).
// GLX types stay out of here (see GlxBinding.cpp), so GLES and desktop GL headers never meet.
#define XR_USE_GRAPHICS_API_OPENGL_ES
#define XR_USE_GRAPHICS_API_OPENGL
#include <EGL/egl.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#ifndef XR_MNDX_egl_enable
#define XR_MNDX_egl_enable 1
#define XR_MNDX_egl_enable_SPEC_VERSION 1
#define XR_MNDX_EGL_ENABLE_EXTENSION_NAME "XR_MNDX_egl_enable"
typedef PFN_xrVoidFunction (*PFN_xrEglGetProcAddressMNDX)(const char* name);
struct XrGraphicsBindingEGLMNDX {
    XrStructureType type;
    const void* next;
    PFN_xrEglGetProcAddressMNDX getProcAddress;
    EGLDisplay display;
    EGLConfig config;
    EGLContext context;
};
#endif

// The loader's side of the runtime interface (version 1).
enum XrLoaderInterfaceStructs {
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO = 1,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST = 2,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST = 3,
};
inline constexpr uint32_t XR_LOADER_INFO_STRUCT_VERSION = 1;
inline constexpr uint32_t XR_RUNTIME_INFO_STRUCT_VERSION = 1;
inline constexpr uint32_t XR_CURRENT_LOADER_RUNTIME_VERSION = 1;
struct XrNegotiateLoaderInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};
struct XrNegotiateRuntimeRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};
