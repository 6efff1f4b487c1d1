/*
 * Builds an offscreen desktop GL context on an X display and supplies what an OpenXR session needs
 * to use it. EnsureXDisplay comes first, since Create connects to whatever DISPLAY names. Create
 * leaves its context current on the calling thread, and Clear and the destructor issue GL calls
 * that rely on it. Prepare must precede session creation, which then reads the structure returned
 * by SessionBinding.
 */
#include "tests/xrloader/GlxBinding.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#define XR_USE_PLATFORM_XLIB
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace qmtest {

// The null and zero defaults mark what has not been created yet, which lets the destructor clean
// up after a Create that stopped halfway. SessionBinding returns a pointer into this object, so it
// is valid only as long as the binding lives.
struct GlxBinding::Parts {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    XrGraphicsBindingOpenGLXlibKHR binding{XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR};
    GLuint fbo = 0;
};

// Each early return destroys the half-built object, and its destructor releases whatever exists by
// then.
std::unique_ptr<GlxBinding> GlxBinding::Create(std::string& error) {
    std::unique_ptr<GlxBinding> b(new GlxBinding());
    b->parts_ = std::make_unique<Parts>();
    Parts& p = *b->parts_;
    p.display = XOpenDisplay(nullptr);
    if (!p.display) {
        error = "no X display";
        return nullptr;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(p.display, DefaultScreen(p.display), attributes, &count);
    if (!configs || count < 1) {
        error = "no GLX configuration";
        return nullptr;
    }
    p.config = configs[0];
    // Frees only the array; the chosen configuration handle stays valid while the display is open.
    XFree(configs);
    p.context = glXCreateNewContext(p.display, p.config, GLX_RGBA_TYPE, nullptr, True);
    // The small pbuffer merely gives the context something to be current on. Clear draws into the
    // swapchain textures through the framebuffer object.
    const int pbuffer[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    p.pbuffer = glXCreatePbuffer(p.display, p.config, pbuffer);
    if (!p.context || !glXMakeContextCurrent(p.display, p.pbuffer, p.pbuffer, p.context)) {
        error = "cannot make a GLX context current";
        return nullptr;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(p.display, p.config);
    p.binding.xDisplay = p.display;
    p.binding.visualid = visual ? std::uint32_t(visual->visualid) : 0;
    if (visual) XFree(visual);
    p.binding.glxFBConfig = p.config;
    p.binding.glxDrawable = p.pbuffer;
    p.binding.glxContext = p.context;
    // Needs a current context, so it cannot move above glXMakeContextCurrent.
    glGenFramebuffers(1, &p.fbo);
    return b;
}

GlxBinding::~GlxBinding() {
    if (!parts_ || !parts_->display) return;
    Parts& p = *parts_;
    // Order matters: the framebuffer goes while its context is still current, then the context is
    // released, and the display closes last because the other calls use it.
    if (p.fbo) glDeleteFramebuffers(1, &p.fbo);
    glXMakeContextCurrent(p.display, None, None, nullptr);
    if (p.pbuffer) glXDestroyPbuffer(p.display, p.pbuffer);
    if (p.context) glXDestroyContext(p.display, p.context);
    XCloseDisplay(p.display);
}

const char* GlxBinding::ExtensionName() const {
    return XR_KHR_OPENGL_ENABLE_EXTENSION_NAME;
}

bool GlxBinding::Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                         const std::vector<std::string>&, std::string& error) {
    PFN_xrVoidFunction f = nullptr;
    // An extension function, so it has to be looked up through the instance.
    if (XR_FAILED(getProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR", &f)) || !f) {
        error = "no xrGetOpenGLGraphicsRequirementsKHR";
        return false;
    }
    XrGraphicsRequirementsOpenGLKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    // OpenXR requires this query before a session is created with a GL binding, so it must be made
    // even though the returned version range is not used here.
    XrResult r = reinterpret_cast<PFN_xrGetOpenGLGraphicsRequirementsKHR>(f)(instance, system, &requirements);
    if (XR_FAILED(r)) {
        error = "xrGetOpenGLGraphicsRequirementsKHR: " + engine::xr::ResultText(r);
        return false;
    }
    return true;
}

const void* GlxBinding::SessionBinding() const {
    return &parts_->binding;
}

std::int64_t GlxBinding::ChooseSwapchainFormat(const std::vector<std::int64_t>& formats) const {
    return engine::xr::ChooseGlColourFormat(formats);
}

bool GlxBinding::EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                                 std::vector<std::uint32_t>& textures, std::string& error) const {
    return engine::xr::EnumerateGlImages(enumerate, swapchain, XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR, textures, error);
}

void GlxBinding::Clear(std::uint32_t texture, int width, int height, float r, float g, float b, float a) {
    glBindFramebuffer(GL_FRAMEBUFFER, parts_->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, width, height);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {
pid_t xvfb = 0;
// Waiting after the signal reaps the child. Zeroing the pid makes a second call do nothing, as
// happens at exit after a failed start.
void StopXvfb() {
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = 0;
    }
}
} // namespace

bool EnsureXDisplay(std::string& error) {
    // An empty DISPLAY counts as unset. After a successful start the variable is set, so later
    // calls return here and start no second server.
    if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        // With -displayfd, Xvfb picks a free display itself and writes its number and a newline to
        // the pipe once it is ready.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp", nullptr);
        // Reached only if exec fails. _exit keeps the child from running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop would never see end of file when the
    // child dies without writing.
    close(fds[1]);
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    xvfb = pid;
    std::atexit(StopXvfb);
    std::string number;
    char c;
    // Blocks until the server reports or the pipe closes. Reading "5" and a newline leads to
    // DISPLAY ":5"; a close without data leaves the number empty and is treated as a failed start.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not start (is the xvfb package installed?)";
        StopXvfb();
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace qmtest
