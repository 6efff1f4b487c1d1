#pragma once
// A small desktop OpenXR client for the tests: it reaches the simulated headset through the
// real Khronos loader (XR_RUNTIME_JSON names the build's manifest), renders with its own EGL
// context through XR_MNDX_egl_enable, and can run with the core validation layer on.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "simulator/OpenXr.h"

namespace qmtest {

struct XrClientOptions {
    bool validation = true;
    bool failOnValidationMessages = true; // off only where a test provokes the layer
    std::vector<std::string> extensions{XR_MNDX_EGL_ENABLE_EXTENSION_NAME, XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME,
                                        XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME};
    std::string script;                 // written to a file for QM_SIM_SCRIPT when not empty
    std::filesystem::path screenshot;   // QM_SIM_SCREENSHOT when not empty
    // A desktop GL context through GLX on Xvfb and the Xlib binding of XR_KHR_opengl_enable
    // instead of EGL (the only binding Debian's validation layer lets through).
    bool glx = false;
    int64_t format = 0x8058; // GL_RGBA8 for the eye swapchains
    XrVersion apiVersion = XR_MAKE_VERSION(1, 0, 0);
};

// Options for a run with the core validation layer: GLX, XR_KHR_opengl_enable. A client made
// with them fails its test, when it goes, if the layer said anything.
XrClientOptions ValidatedOptions();

// What each eye's swapchain image is filled with for a frame: a clear colour (straight alpha)
// and an opaque square of another colour in the middle.
struct EyePaint {
    float clear[4] = {0, 0, 0, 0};
    float square[4] = {0, 0, 0, 0};
    int squarePixels = 0;
};

class XrClient {
public:
    explicit XrClient(XrClientOptions options = {});
    ~XrClient();
    XrClient(const XrClient&) = delete;
    XrClient& operator=(const XrClient&) = delete;

    XrResult CreateInstance();
    XrResult GetSystem();      // xrGetSystem and the GLES graphics requirements
    XrResult CreateSession();  // with the EGL binding of the client's context
    XrResult BeginSession();
    XrResult CreateSpace(XrReferenceSpaceType type, XrSpace& out);
    XrResult CreateSwapchains(); // one per eye, at 1.25 x the recommended size, RGBA8
    // All of the above up to a running session with a STAGE space and swapchains; events of
    // the start are polled away.
    void StartSession();

    std::vector<XrEventDataBuffer> PollEvents();
    std::vector<XrSessionState> PollStates();

    struct FrameResult {
        XrResult wait = XR_SUCCESS, begin = XR_SUCCESS, locate = XR_SUCCESS, end = XR_SUCCESS;
        XrFrameState state{XR_TYPE_FRAME_STATE};
        XrViewState viewState{XR_TYPE_VIEW_STATE};
        XrView views[2]{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    };
    // Wait, begin, locate the views in `space`, paint both images, end with one projection layer.
    FrameResult Frame(const EyePaint& paint,
                      XrCompositionLayerFlags flags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                                      XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT,
                      XrEnvironmentBlendMode mode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    // The same with the drawing given: called for each eye with the image's framebuffer bound.
    using Draw = std::function<void(int eye, const XrView& view)>;
    FrameResult Frame(const Draw& draw,
                      XrCompositionLayerFlags flags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                                      XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT,
                      XrEnvironmentBlendMode mode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    // Requests exit, polls to STOPPING, ends the session (writing QM_SIM_SCREENSHOT).
    void Stop();

    // The core validation layer's messages so far ("" when it said nothing).
    std::string ValidationMessages() const;

    template <class F> F Proc(const char* name) const {
        PFN_xrVoidFunction f = nullptr;
        xrGetInstanceProcAddr(instance, name, &f);
        return reinterpret_cast<F>(f);
    }

    XrClientOptions options;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    XrSpace stage = XR_NULL_HANDLE;
    XrSwapchain swapchains[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
    std::vector<uint32_t> images[2];
    int32_t width = 0, height = 0;

private:
    std::filesystem::path folder_;
    unsigned framebuffer_ = 0;
};

// The client's EGL objects (one context per process, kept to the end).
struct ClientGl {
    void* display;
    void* config;
    void* context;
};
const ClientGl& ClientContext();

} // namespace qmtest
