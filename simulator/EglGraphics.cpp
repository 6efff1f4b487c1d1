/*
 * Gives the runtime an EGL context of its own in the application's share group, and saves and
 * restores whichever context the calling thread had. CreateEgl checks the application's display,
 * context and config, then creates a context for the same client API and wraps it. Enter records
 * the thread's EGL state in the object and Leave puts it back, so the two must be paired on one
 * thread and not nested on one object. CurrentContext does similar saving for code outside that
 * pair and hands over to the GLX functions when no EGL context is current.
 */
#include <fmt/format.h>

#include "simulator/GlFunctions.h"
#include "simulator/Graphics.h"

namespace simulator {

namespace {

class EglGraphics final : public GraphicsContext {
public:
    EglGraphics(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglGraphics() override {
        // The caller may hold our context current only inside Enter/Leave, so it is free here.
        eglDestroyContext(display_, context_);
    }

    bool Enter() override {
        savedApi_ = eglQueryAPI();
        savedDisplay_ = eglGetCurrentDisplay();
        savedContext_ = eglGetCurrentContext();
        savedDraw_ = eglGetCurrentSurface(EGL_DRAW);
        savedRead_ = eglGetCurrentSurface(EGL_READ);
        // The caller's state is read before this call, because eglGetCurrentContext answers for
        // the bound API: after the switch it could miss a context of the caller's other API.
        eglBindAPI(api_);
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }

    void Leave() override {
        if (savedContext_ != EGL_NO_CONTEXT && savedDisplay_ != EGL_NO_DISPLAY) {
            eglBindAPI(savedApi_);
            eglMakeCurrent(savedDisplay_, savedDraw_, savedRead_, savedContext_);
        } else {
            // Without a context, eglMakeCurrent releases the one of the bound API, so ours is let
            // go while api_ is still bound; restoring the caller's API first could leave our
            // context current.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglBindAPI(savedApi_);
        }
    }

    const char* Kind() const override { return "EGL"; }

    EGLenum api_ = EGL_OPENGL_ES_API;

private:
    EGLDisplay display_;
    EGLContext context_;
    EGLenum savedApi_ = EGL_OPENGL_ES_API;
    EGLDisplay savedDisplay_ = EGL_NO_DISPLAY;
    EGLContext savedContext_ = EGL_NO_CONTEXT;
    EGLSurface savedDraw_ = EGL_NO_SURFACE, savedRead_ = EGL_NO_SURFACE;
};

} // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::CreateEgl(const XrGraphicsBindingEGLMNDX& binding,
                                                             std::string& error) {
    if (!LoadEgl(error) || !LoadGles(error)) return nullptr;
    EGLDisplay display = binding.display;
    EGLint clientType = 0;
    if (!eglQueryContext(display, binding.context, EGL_CONTEXT_CLIENT_TYPE, &clientType)) {
        error = fmt::format("the binding's EGL context is not valid on its display (EGL error 0x{:x})", eglGetError());
        return nullptr;
    }
    // The id itself is not used; the query only proves that the config belongs to this display.
    EGLint configId = 0;
    if (!eglGetConfigAttrib(display, binding.config, EGL_CONFIG_ID, &configId)) {
        error = "the binding's EGL config is not valid on its display";
        return nullptr;
    }
    // Our context speaks the API of the application's, in its share group; GLES 3.0 shaders
    // also run on a desktop GL context that has ES 3 compatibility.
    EGLenum api = clientType == EGL_OPENGL_API ? EGL_OPENGL_API : EGL_OPENGL_ES_API;
    // eglCreateContext creates for the thread's bound API, so the choice is bound just for that
    // call and the application's binding is put back on success and failure alike.
    EGLenum previousApi = eglQueryAPI();
    eglBindAPI(api);
    const EGLint esAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    const EGLint glAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                   EGL_NONE};
    EGLContext context = eglCreateContext(display, binding.config, binding.context,
                                          api == EGL_OPENGL_API ? glAttributes : esAttributes);
    eglBindAPI(previousApi);
    if (context == EGL_NO_CONTEXT) {
        error = fmt::format("cannot create a context shared with the application's (EGL error 0x{:x})", eglGetError());
        return nullptr;
    }
    auto graphics = std::make_unique<EglGraphics>(display, context);
    // Must be set before the first Enter, which binds it; the default fits only an ES context.
    graphics->api_ = api;
    return graphics;
}

CurrentContext CurrentContext::Release() {
    CurrentContext current;
    std::string error;
    if (LoadEgl(error) && (current.eglContext = eglGetCurrentContext()) != EGL_NO_CONTEXT) {
        current.eglDisplay = eglGetCurrentDisplay();
        current.eglDraw = eglGetCurrentSurface(EGL_DRAW);
        current.eglRead = eglGetCurrentSurface(EGL_READ);
    } else {
        current.eglContext = nullptr;
        ReleaseGlx(current);
    }
    return current;
}

// A null eglContext means Release took the GLX path, and RestoreGlx does nothing if that found no
// context either.
void CurrentContext::Restore() const {
    if (eglContext)
        eglMakeCurrent(eglDisplay, eglDraw, eglRead, eglContext);
    else
        RestoreGlx(*this);
}

} // namespace simulator
