// The application on the headset: android_main (native_app_glue) initialises the Android
// OpenXR loader, makes a GLES 3 context, and runs the same OpenXR host and frame loop as the
// Linux build, with the GLES Android binding. Built with the NDK only (see README.md).
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <android/log.h>
#include <android_native_app_glue.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/QuillmarenApp.h"
#include "engine/os/Device.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/xr/XrHost.h"
#include "hosts/openxr/EyeViews.h"
#include "hosts/openxr/android/XrGlesAndroidBinding.h"
#include "xr/AppXrFeatures.h"

namespace {

constexpr float EyeTextureScale = 1.25f;

void Log(const std::string& text) {
    __android_log_write(ANDROID_LOG_ERROR, "Quillmaren", text.c_str());
}

// The EGL objects that the OpenXR binding hands to the runtime; they are usable only after Create
// has returned true.
struct Gl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;

    bool Create() {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (!eglInitialize(display, nullptr, nullptr)) return false;
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return false;
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        // The eyes are drawn into the runtime's swapchain images, so this tiny surface exists only
        // to make the context current.
        const EGLint pbuffer[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbuffer);
        return context != EGL_NO_CONTEXT && eglMakeCurrent(display, surface, surface, context);
    }
};

// On Android the loader needs the Java VM and a context object before an instance can be created.
// The initialising function is therefore looked up with a null instance, the only handle available
// this early.
bool InitializeLoader(android_app* app) {
    PFN_xrInitializeLoaderKHR initialize = nullptr;
    if (XR_FAILED(xrGetInstanceProcAddr(XR_NULL_HANDLE, "xrInitializeLoaderKHR",
                                        reinterpret_cast<PFN_xrVoidFunction*>(&initialize))) ||
        !initialize)
        return false;
    XrLoaderInitInfoAndroidKHR info{XR_TYPE_LOADER_INIT_INFO_ANDROID_KHR};
    info.applicationVM = app->activity->vm;
    info.applicationContext = app->activity->clazz;
    return XR_SUCCEEDED(initialize(reinterpret_cast<const XrLoaderInitInfoBaseHeaderKHR*>(&info)));
}

engine::DeviceConfig Device(android_app* app) {
    engine::DeviceConfig d;
    d.persistentDataPath = app->activity->internalDataPath;
    // A subfolder of the internal data path: a data path of /x/files gives /x/files/cache.
    d.temporaryCachePath = std::string(app->activity->internalDataPath) + "/cache";
    d.sharedFolders = {{"/sdcard/Download", "/sdcard/Download"},
                       {"/sdcard/Documents", "/sdcard/Documents"},
                       {"/sdcard/Pictures", "/sdcard/Pictures"}};
    d.platformName = "Android";
    d.android = true;
    return d;
}

} // namespace

// Sets everything up in dependency order, then alternates between Android events and XR steps.
// Each object is declared after the ones it refers to, so destruction runs in reverse and the
// binding, for example, outlives the host that holds a pointer to it.
void android_main(android_app* app) {
    engine::Device::Configure(Device(app));
    Gl gl;
    // The order matters to what follows: the renderer and the binding below both need the context
    // that Create makes current on this thread.
    if (!InitializeLoader(app) || !gl.Create()) {
        Log("no OpenXR loader or GLES 3 context");
        return;
    }
    std::string error;
    auto renderer = engine::GlesRenderer::Create(error);
    host::android::XrGlesAndroidBinding binding(app->activity->vm, app->activity->clazz, gl.display, gl.config,
                                                gl.context);
    engine::xr::XrHostConfig config;
    config.features = qm::AppXrFeatures::All();
    config.graphics = &binding;
    config.eyeScale = EyeTextureScale;
    engine::xr::XrHost xr(std::move(config));
    // If the renderer is missing, the host is not started, so the logged error is still the
    // renderer's own message.
    if (!renderer || !xr.Start(error)) {
        Log("OpenXR: " + error);
        return;
    }
    // Starting the session lets the runtime make GL calls on this context, so the renderer's
    // cached state may no longer match it.
    renderer->ResetStateCache();

    engine::Scene scene;
    engine::FrameLoop loop(scene);
    // Focus and pause are separate steps. Going from FOCUSED to VISIBLE only removes focus; going
    // on from VISIBLE to SYNCHRONIZED pauses the loop, and the opposite change resumes it.
    xr.OnStateChanged = [&](XrSessionState old, XrSessionState now) {
        if (now == XR_SESSION_STATE_FOCUSED) loop.Focus(true);
        if (old == XR_SESSION_STATE_FOCUSED) loop.Focus(false);
        if (old == XR_SESSION_STATE_VISIBLE && now == XR_SESSION_STATE_SYNCHRONIZED) loop.Pause(true);
        if (old == XR_SESSION_STATE_SYNCHRONIZED && now == XR_SESSION_STATE_VISIBLE) loop.Pause(false);
    };
    // Runs after the host has started, so that the XR features are in place when the application's
    // components ask for them.
    qm::QuillmarenApp::Boot(scene);

    // One wrapper for each swapchain texture, kept across frames because the runtime hands out the
    // same images again and again.
    std::map<std::uint32_t, std::shared_ptr<engine::RenderTarget>> targets;
    auto target = [&](const engine::xr::XrEye& eye) {
        auto& t = targets[eye.texture];
        if (!t) t = engine::RenderTarget::External(eye.width, eye.height, eye.texture);
        return t;
    };
    XrTime last = 0;
    auto onFrame = [&](const engine::xr::XrFrame& frame) {
        // Display times are in nanoseconds, so a difference of 11,111,111 gives about 0.0111 s.
        // The first frame has no predecessor and uses the runtime's predicted period.
        double dt = last ? double(frame.displayTime - last) * 1e-9 : double(frame.period) * 1e-9;
        last = frame.displayTime;
        engine::Camera* camera = engine::Camera::Main();
        if (frame.render && camera) {
            camera->SetEyeTargets({target(frame.eyes[0]), target(frame.eyes[1])});
            // The callback refers to this frame's data, which is valid only during the current
            // step; RunFrame below calls it in time, and the next frame replaces it.
            loop.Render = [&, camera] {
                // Relative to the camera node as the step (and the head-pose driver) left it.
                camera->SetEyes({host::EyeFromView(frame.eyes[0], camera->GetNode()),
                                 host::EyeFromView(frame.eyes[1], camera->GetNode())});
                renderer->Render(scene);
            };
        } else {
            // The step still runs when nothing is to be shown, and clearing the callback keeps it
            // from drawing with an earlier frame's data.
            loop.Render = nullptr;
        }
        // The controllers and the head for this frame's step.
        qm::AppXrFeatures::Input().Sync(frame);
        // A zero, negative or long interval is replaced, not clamped: after a 2 s gap the
        // application advances by 1/90 s, so animation and input do not jump.
        loop.RunFrame(dt > 0 && dt < 0.1 ? dt : 1.0 / 90.0);
        // Detaches the camera from the eye images, which belong to the application only for the
        // length of this callback.
        if (camera) camera->SetEyeTargets({});
    };
    while (!app->destroyRequested) {
        int events = 0;
        android_poll_source* source = nullptr;
        // A timeout of 0 means the poll does not block. The inner loop empties the event queue
        // before each XR step, so lifecycle events are handled even while no frames are being
        // drawn.
        while (ALooper_pollAll(0, nullptr, &events, reinterpret_cast<void**>(&source)) >= 0)
            if (source) source->process(app, source);
        if (!xr.Step(onFrame)) break;
    }
    // Reached both when the activity is being destroyed and when the host stops stepping, while
    // the scene, renderer and context still exist.
    loop.Quit();
}
