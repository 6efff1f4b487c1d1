/*
 * Makes a headless OpenGL ES 3 context and helps other threads make contexts of the same kind.
 * CreateHeadless settles on a display, then a configuration, a context and, where EGL needs one, a
 * 1×1 pbuffer, and leaves the context current on the calling thread. CurrentEglKind reads the
 * display, configuration and version of whatever context is current, and CreateEglContext builds
 * another from them, so the first must run on the thread that holds the context and the second may
 * run elsewhere.
 */
#include "engine/render/EglContext.h"
#include "engine/render/EglKind.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>

#include <fmt/format.h>

namespace engine {

namespace {

// A name counts only as a whole word of the space-separated list: where it is merely part of a
// longer name, the search goes on behind it. A null list, which a failed query gives, holds no
// extension.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

} // namespace

std::unique_ptr<EglContext> EglContext::CreateHeadless(std::string& error) {
    std::unique_ptr<EglContext> c(new EglContext());
    EGLDisplay display = EGL_NO_DISPLAY;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    bool surfaceless = false;
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            surfaceless = display != EGL_NO_DISPLAY;
        }
    }
    EGLint major = 0, minor = 0;
    // A surfaceless display that does not initialise is dropped together with its flag, so that
    // the default display below gets its turn.
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) {
        display = EGL_NO_DISPLAY;
        surfaceless = false;
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            error = fmt::format("no EGL display (EGL error 0x{:x})", eglGetError());
            return nullptr;
        }
    }
    // From here on an early return lets the destructor undo what has been made; until now display_
    // was null and the destructor had nothing to do.
    c->display_ = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error = "EGL has no OpenGL ES";
        return nullptr;
    }
    bool noSurface = HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // A surface type of 0 puts no condition on the configuration. Leaving the attribute out would
    // ask for window support, which is EGL's default.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES3_BIT,
                                       EGL_SURFACE_TYPE,
                                       noSurface ? 0 : EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        error = "no EGL configuration for OpenGL ES 3";
        return nullptr;
    }
    c->config_ = config;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    c->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (c->context_ == EGL_NO_CONTEXT) {
        error = fmt::format("cannot create an OpenGL ES 3 context (EGL error 0x{:x})", eglGetError());
        return nullptr;
    }
    if (!noSurface) {
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        c->surface_ = eglCreatePbufferSurface(display, config, pbuffer);
        if (c->surface_ == EGL_NO_SURFACE) {
            error = "cannot create an EGL pbuffer";
            return nullptr;
        }
    }
    c->kind_ = surfaceless ? "surfaceless" : (noSurface ? "no surface" : "pbuffer");
    if (!c->MakeCurrent()) {
        error = fmt::format("cannot make the context current (EGL error 0x{:x})", eglGetError());
        return nullptr;
    }
    if (const auto* name = glGetString(GL_RENDERER)) c->renderer_ = reinterpret_cast<const char*>(name);
    return c;
}

EglContext::~EglContext() {
    if (!display_) return;
    // Released first, because EGL puts off destroying a context or surface for as long as it is
    // current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(display_, surface_);
    if (context_) eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

bool EglContext::MakeCurrent() {
    EGLSurface s = surface_ ? surface_ : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, s, s, context_) == EGL_TRUE;
}

std::optional<EglKind> CurrentEglKind(std::string& why) {
    EglKind kind;
    kind.display = eglGetCurrentDisplay();
    EGLContext current = eglGetCurrentContext();
    if (kind.display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT) {
        why = "the renderer's context is not an EGL one";
        return std::nullopt;
    }
    if (!HasExtension(eglQueryString(kind.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        why = "EGL has no surfaceless contexts";
        return std::nullopt;
    }
    // The configuration is passed on by its id, which CreateEglContext can look up again on the
    // same display.
    eglQueryContext(kind.display, current, EGL_CONFIG_ID, &kind.configId);
    eglQueryContext(kind.display, current, EGL_CONTEXT_CLIENT_VERSION, &kind.version);
    return kind;
}

EGLContext CreateEglContext(const EglKind& kind, EGLContext share) {
    const EGLint configAttributes[] = {EGL_CONFIG_ID, kind.configId, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // An id matches at most one configuration and EGL then ignores other criteria, so one slot is
    // enough.
    if (!eglChooseConfig(kind.display, configAttributes, &config, 1, &count) || count < 1) return EGL_NO_CONTEXT;
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, kind.version, EGL_NONE};
    return eglCreateContext(kind.display, config, share, contextAttributes);
}

} // namespace engine
