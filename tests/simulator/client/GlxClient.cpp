/*
 * Starts a private Xvfb, opens its display and builds one desktop GL context on a small pbuffer,
 * which the rest of the program shares. The first ClientGlx call does all of this and keeps the
 * outcome, good or bad, for later calls. MakeGlxCurrent and ReleaseGlx then switch that context on
 * and off for the calling thread, and FillXlibBinding hands its handles to OpenXR. The two macros
 * must come before openxr_platform.h, which declares the Xlib binding only when they are defined.
 */
#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_XLIB
#include <X11/Xlib.h>
#include <GL/glx.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/simulator/client/GlxClient.h"

namespace qmtest {

namespace {

// Zero means no server. StopServer must test for that, as kill with pid 0 would signal the whole
// process group.
pid_t server = 0;

void StopServer() {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = 0;
    }
}

// Starts Xvfb on a display number it picks itself; "" on failure.
std::string StartServer(std::string& error) {
    // Xvfb writes its chosen display number into this pipe once it is ready, so reading it also
    // waits for startup.
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe";
        return "";
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24",
               static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit keeps the child from running the parent's exit
        // handlers.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies gives end of file, not an endless
    // read.
    close(fds[1]);
    if (child < 0) {
        error = "fork";
        return "";
    }
    server = child;
    std::atexit(StopServer);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) error = "Xvfb did not start (is the xvfb package installed?)";
    return number.empty() ? "" : ":" + number;
}

} // namespace

const GlxContext* ClientGlx(std::string& error) {
    static GlxContext glx;
    static std::string failure;
    static bool tried = false;
    if (tried) {
        error = failure;
        return glx.context ? &glx : nullptr;
    }
    // Set before the attempt, so a failure is remembered and no second server is started.
    tried = true;
    std::string name = StartServer(failure);
    Display* display = name.empty() ? nullptr : XOpenDisplay(name.c_str());
    if (!display) {
        if (failure.empty()) failure = "cannot open the X display " + name;
        error = failure;
        return nullptr;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count < 1) {
        error = failure = "no GLX framebuffer configuration";
        return nullptr;
    }
    GLXFBConfig config = configs[0];
    // Frees only the array; the chosen config handle stays usable.
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    const int pbuffer[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    GLXPbuffer drawable = glXCreatePbuffer(display, config, pbuffer);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!context || !glXMakeContextCurrent(display, drawable, drawable, context)) {
        error = failure = "cannot make a GLX context current";
        return nullptr;
    }
    // Filled only after every step has worked, so a non-null context marks success for later
    // calls.
    glx = {display, config, visual ? visual->visualid : 0, drawable, context};
    if (visual) XFree(visual);
    return &glx;
}

void MakeGlxCurrent() {
    std::string error;
    if (const GlxContext* glx = ClientGlx(error))
        glXMakeContextCurrent(static_cast<Display*>(glx->display), glx->drawable, glx->drawable,
                              static_cast<GLXContext>(glx->context));
}

void ReleaseGlx() {
    if (Display* d = glXGetCurrentDisplay()) glXMakeContextCurrent(d, None, None, nullptr);
}

void FillXlibBinding(const GlxContext& glx, void* out) {
    static_assert(sizeof(XrGraphicsBindingOpenGLXlibKHR) <= 64);
    auto& b = *static_cast<XrGraphicsBindingOpenGLXlibKHR*>(out);
    // Sets the type and zeroes the remaining fields, including next.
    b = {XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR};
    b.xDisplay = static_cast<Display*>(glx.display);
    b.visualid = uint32_t(glx.visualId);
    b.glxFBConfig = static_cast<GLXFBConfig>(glx.fbConfig);
    b.glxDrawable = glx.drawable;
    b.glxContext = static_cast<GLXContext>(glx.context);
}

} // namespace qmtest
