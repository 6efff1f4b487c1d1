/*
 * Takes an OpenXR client through its life for the tests: instance, system, session, swapchains,
 * frames and exit. The options choose between a GLX and an EGL context, and that choice runs
 * through instance creation, the graphics requirements, the session binding and the type of the
 * swapchain images. Each step stores its handle in a member the next one reads, so the order in
 * StartSession has to be kept. The runtime and the validation layer are configured through
 * process-wide environment variables written before the instance is created. Frame then paints
 * both eyes through one framebuffer and submits them, recording the result of each main call for
 * the test to check.
 */
#include "tests/simulator/client/XrClient.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/simulator/client/GlxClient.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

namespace {

// An empty value removes the variable, so a setting left by an earlier client in the same process
// does not reach the next one.
void SetEnv(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

} // namespace

XrClientOptions ValidatedOptions() {
    XrClientOptions o;
    o.validation = true;
    o.glx = true;
    // Replaces the default list, which names the EGL and GLES extensions. The list has to agree
    // with glx, because GetSystem and CreateSession use the desktop GL entry point and binding
    // when that is set.
    o.extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME};
    return o;
}

// The static is filled by the first call and returned by later ones. Only that first call makes
// the context current here, so CreateInstance binds it again for each EGL client.
const ClientGl& ClientContext() {
    static ClientGl gl = [] {
        ClientGl c{};
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The surfaceless platform needs no window system. When the entry point cannot be found,
        // the default display is used instead.
        EGLDisplay display = getPlatformDisplay
                                 ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                 : eglGetDisplay(EGL_DEFAULT_DISPLAY);
        eglInitialize(display, nullptr, nullptr);
        eglBindAPI(EGL_OPENGL_ES_API);
        // A surface type of 0 lifts EGL's default demand for window support, which a config for
        // surfaceless use need not have.
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0, EGL_RED_SIZE, 8,
                                     EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        eglChooseConfig(display, attributes, &config, 1, &count);
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        c.display = display;
        c.config = config;
        c.context = context;
        return c;
    }();
    return gl;
}

XrClient::XrClient(XrClientOptions o) : options(std::move(o)) {
    std::random_device random;
    // The random number keeps the script and validation files of clients apart, including those of
    // test processes running at the same time.
    folder_ = std::filesystem::temp_directory_path() / ("qm-xrclient-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
}

XrClient::~XrClient() {
    // Destroying the instance also destroys the session, space and swapchains made from it, so
    // they need no calls of their own. It comes before the messages are read so that what the
    // layer reports during the teardown counts too.
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    // Any message of the validation layer fails the test that made the client.
    if (options.validation && options.failOnValidationMessages) {
        std::string messages = ValidationMessages();
        if (!messages.empty()) ADD_FAILURE() << "core validation layer:\n" << messages;
    }
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, which matters inside
    // a destructor. The folder goes last because the messages above are read from it.
    std::filesystem::remove_all(folder_, ignored);
}

XrResult XrClient::CreateInstance() {
    if (options.glx) {
        // Lets go of an EGL context that an earlier client left current on this thread before the
        // GLX one takes its place. The other branch does the reverse.
        if (EGLContext current = eglGetCurrentContext(); current != EGL_NO_CONTEXT)
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        std::string error;
        if (!ClientGlx(error)) {
            ADD_FAILURE() << error;
            return XR_ERROR_RUNTIME_FAILURE;
        }
        MakeGlxCurrent();
    } else {
        ReleaseGlx();
        const ClientGl& gl = ClientContext();
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context);
    }
    // The loader looks up the runtime and the layers while creating an instance, so the
    // environment must be complete before xrCreateInstance below.
    SetEnv("XR_RUNTIME_JSON", (BinaryDir() / "simulator" / "quillmaren-simulator.json").string());
    // With validation off the empty string unsets the variable, and this client asks for no layer
    // even if the previous one did.
    SetEnv("XR_ENABLE_API_LAYERS", options.validation ? "XR_APILAYER_LUNARG_core_validation" : "");
    SetEnv("XR_CORE_VALIDATION_EXPORT_TYPE", "text");
    SetEnv("XR_CORE_VALIDATION_FILE_NAME", (folder_ / "validation.txt").string());
    SetEnv("QM_SIM_HEADLESS", "1");
    SetEnv("QM_SIM_SCREENSHOT", options.screenshot.string());
    if (!options.script.empty()) {
        WriteFile(folder_ / "script.txt", options.script);
        SetEnv("QM_SIM_SCRIPT", (folder_ / "script.txt").string());
    } else {
        SetEnv("QM_SIM_SCRIPT", "");
    }
    std::vector<const char*> names;
    // The pointers refer to the strings in options, which outlive the call.
    for (const auto& e : options.extensions) names.push_back(e.c_str());
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "simulator-tests");
    info.applicationInfo.apiVersion = options.apiVersion;
    info.enabledExtensionCount = uint32_t(names.size());
    info.enabledExtensionNames = names.data();
    return xrCreateInstance(&info, &instance);
}

XrResult XrClient::GetSystem() {
    XrSystemGetInfo info{XR_TYPE_SYSTEM_GET_INFO};
    info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    // XR_FAILED is true for negative results only, so other success codes pass.
    if (XrResult r = xrGetSystem(instance, &info, &system); XR_FAILED(r)) return r;
    if (options.glx) {
        // OpenXR requires the graphics requirements to be queried before a session is created. The
        // versions returned are not used; the call itself is what CreateSession depends on.
        auto gl = Proc<PFN_xrGetOpenGLGraphicsRequirementsKHR>("xrGetOpenGLGraphicsRequirementsKHR");
        XrGraphicsRequirementsOpenGLKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
        return gl ? gl(instance, system, &req) : XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    auto requirements = Proc<PFN_xrGetOpenGLESGraphicsRequirementsKHR>("xrGetOpenGLESGraphicsRequirementsKHR");
    XrGraphicsRequirementsOpenGLESKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_ES_KHR};
    return requirements ? requirements(instance, system, &req) : XR_ERROR_FUNCTION_UNSUPPORTED;
}

XrResult XrClient::CreateSession() {
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.systemId = system;
    if (options.glx) {
        std::string error;
        alignas(8) unsigned char xlib[64];
        // The pointer is used without a test, so this relies on CreateInstance having succeeded,
        // where a null ends in a failure.
        FillXlibBinding(*ClientGlx(error), xlib);
        info.next = xlib;
        return xrCreateSession(instance, &info, &session);
    }
    const ClientGl& gl = ClientContext();
    XrGraphicsBindingEGLMNDX binding{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
    binding.getProcAddress = reinterpret_cast<PFN_xrEglGetProcAddressMNDX>(eglGetProcAddress);
    binding.display = gl.display;
    binding.config = gl.config;
    binding.context = gl.context;
    info.next = &binding;
    return xrCreateSession(instance, &info, &session);
}

XrResult XrClient::BeginSession() {
    XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return xrBeginSession(session, &info);
}

XrResult XrClient::CreateSpace(XrReferenceSpaceType type, XrSpace& out) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = type;
    // The zeroed pose has an all-zero quaternion, which is not a valid rotation; w = 1 makes it
    // the identity.
    info.poseInReferenceSpace.orientation.w = 1;
    return xrCreateReferenceSpace(session, &info, &out);
}

XrResult XrClient::CreateSwapchains() {
    XrViewConfigurationView views[2]{{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
    uint32_t count = 0;
    if (XrResult r = xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                                       &count, views);
        XR_FAILED(r))
        return r;
    // Both eyes take their size from the first view. The product is truncated: a recommended width
    // of 1001 gives 1251.25 and so 1251.
    width = int32_t(views[0].recommendedImageRectWidth * 1.25f);
    height = int32_t(views[0].recommendedImageRectHeight * 1.25f);
    for (int eye = 0; eye < 2; ++eye) {
        XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
        info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
        info.format = options.format;
        info.sampleCount = 1;
        info.width = uint32_t(width);
        info.height = uint32_t(height);
        info.faceCount = info.arraySize = info.mipCount = 1;
        if (XrResult r = xrCreateSwapchain(session, &info, &swapchains[eye]); XR_FAILED(r)) return r;
        uint32_t n = 0;
        // The first call only asks for the number of images; the second fills the list, whose
        // elements must already carry their type.
        xrEnumerateSwapchainImages(swapchains[eye], 0, &n, nullptr);
        // The GL and GLES image structures share their layout; the type says which one this is.
        std::vector<XrSwapchainImageOpenGLESKHR> list(
            n, {options.glx ? XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR : XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR});
        if (XrResult r = xrEnumerateSwapchainImages(swapchains[eye], n, &n,
                                                    reinterpret_cast<XrSwapchainImageBaseHeader*>(list.data()));
            XR_FAILED(r))
            return r;
        // Frame indexes this list with the number the runtime returns on acquire, so the order is
        // kept and names from an earlier call are dropped.
        images[eye].clear();
        for (const auto& i : list) images[eye].push_back(i.image);
    }
    return XR_SUCCESS;
}

// A failed ASSERT returns from this function only. The calling test goes on unless it checks for a
// fatal failure itself.
void XrClient::StartSession() {
    ASSERT_EQ(CreateInstance(), XR_SUCCESS);
    ASSERT_EQ(GetSystem(), XR_SUCCESS);
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
    // The states must be exactly these two in this order, since a session may only begin once it
    // is READY.
    ASSERT_EQ(PollStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    ASSERT_EQ(BeginSession(), XR_SUCCESS);
    ASSERT_EQ(CreateSpace(XR_REFERENCE_SPACE_TYPE_STAGE, stage), XR_SUCCESS);
    ASSERT_EQ(CreateSwapchains(), XR_SUCCESS);
    // Empties the queue, so that a test's next poll starts with events that came after the start.
    PollEvents();
}

std::vector<XrEventDataBuffer> XrClient::PollEvents() {
    std::vector<XrEventDataBuffer> events;
    for (;;) {
        XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
        // An empty queue answers XR_EVENT_UNAVAILABLE, which is a success code but not XR_SUCCESS,
        // so the loop ends on it as well as on errors. Each round uses a new buffer because the
        // runtime overwrites the type.
        if (xrPollEvent(instance, &e) != XR_SUCCESS) break;
        events.push_back(e);
    }
    return events;
}

// Drains the whole queue and drops events of other types. A test that needs those as well has to
// call PollEvents instead.
std::vector<XrSessionState> XrClient::PollStates() {
    std::vector<XrSessionState> states;
    for (const auto& e : PollEvents())
        if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED)
            states.push_back(reinterpret_cast<const XrEventDataSessionStateChanged&>(e).state);
    return states;
}

XrClient::FrameResult XrClient::Frame(const EyePaint& paint, XrCompositionLayerFlags flags,
                                      XrEnvironmentBlendMode mode) {
    // Wraps the paint in a drawing callback for the other overload. Capturing by reference works
    // because the callback runs before that call returns.
    return Frame(
        [&](int, const XrView&) {
            glClearColor(paint.clear[0], paint.clear[1], paint.clear[2], paint.clear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            if (paint.squarePixels > 0) {
                // glClear obeys the scissor, so a second clear draws the square without a shader.
                // With a width of 1250 and a square of 100 it starts at x = 575 and ends at 675. A
                // size of 0 leaves the plain clear.
                glEnable(GL_SCISSOR_TEST);
                glScissor((width - paint.squarePixels) / 2, (height - paint.squarePixels) / 2, paint.squarePixels,
                          paint.squarePixels);
                glClearColor(paint.square[0], paint.square[1], paint.square[2], paint.square[3]);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
            }
        },
        flags, mode);
}

XrClient::FrameResult XrClient::Frame(const Draw& draw, XrCompositionLayerFlags flags, XrEnvironmentBlendMode mode) {
    FrameResult out;
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    out.wait = xrWaitFrame(session, &waitInfo, &out.state);
    // After a failed wait nothing else is called, and the later results keep their initial
    // XR_SUCCESS. Check wait before the others. Failures further on are recorded without ending
    // the frame.
    if (XR_FAILED(out.wait)) return out;
    XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
    out.begin = xrBeginFrame(session, &beginInfo);
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    // The same predicted time is used to locate the views and to end the frame, so the poses
    // belong to the moment the images are shown.
    locate.displayTime = out.state.predictedDisplayTime;
    locate.space = stage;
    uint32_t count = 0;
    out.locate = xrLocateViews(session, &locate, &out.viewState, 2, &count, out.views);
    XrCompositionLayerProjectionView views[2]{{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                              {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    // Made on first use, since the constructor runs before CreateInstance has made a context
    // current.
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    for (int eye = 0; eye < 2; ++eye) {
        uint32_t index = 0;
        XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        xrAcquireSwapchainImage(swapchains[eye], &acquire, &index);
        XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
        wait.timeout = XR_INFINITE_DURATION;
        // Acquiring only gives the index. The image may be written once the wait has returned, and
        // no longer after the release.
        xrWaitSwapchainImage(swapchains[eye], &wait);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, images[eye][index], 0);
        glViewport(0, 0, width, height);
        // A scissor left on by an earlier drawing would confine the clears to part of this image.
        glDisable(GL_SCISSOR_TEST);
        draw(eye, out.views[eye]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
        xrReleaseSwapchainImage(swapchains[eye], &release);
        // The layer carries the pose and field of view handed to the drawing, so the compositor
        // knows from where the image was rendered.
        views[eye].pose = out.views[eye].pose;
        views[eye].fov = out.views[eye].fov;
        views[eye].subImage.swapchain = swapchains[eye];
        views[eye].subImage.imageRect = {{0, 0}, {width, height}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.layerFlags = flags;
    layer.space = stage;
    layer.viewCount = 2;
    layer.views = views;
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = out.state.predictedDisplayTime;
    end.environmentBlendMode = mode;
    end.layerCount = 1;
    end.layers = layers;
    out.end = xrEndFrame(session, &end);
    return out;
}

void XrClient::Stop() {
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    std::vector<XrSessionState> states = PollStates();
    ASSERT_FALSE(states.empty());
    // STOPPING has to be the last state polled, because xrEndSession is accepted only in that
    // state. Earlier states in the same batch are allowed.
    ASSERT_EQ(states.back(), XR_SESSION_STATE_STOPPING);
    ASSERT_EQ(xrEndSession(session), XR_SUCCESS);
}

std::string XrClient::ValidationMessages() const {
    std::error_code ec;
    // A missing file counts as no messages, and the error code keeps the check from throwing.
    if (!std::filesystem::exists(folder_ / "validation.txt", ec)) return "";
    return ReadFile(folder_ / "validation.txt");
}

} // namespace qmtest
