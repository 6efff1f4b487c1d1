// The Xlib/GLX binding of XR_KHR_opengl_enable, as desktop samples use it. Kept in its own
// file: the desktop GL headers must not meet the GLES ones.
#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_XLIB
#include <X11/Xlib.h>
#include <GL/glx.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <memory>
#include <string>

#include "simulator/Graphics.h"

namespace simulator {

namespace {

// Owns a GLX context and switches the calling thread to it and back. Enter fills the saved members
// and Leave reads them, so calls come in pairs and do not nest.
class GlxGraphics final : public GraphicsContext {
public:
    GlxGraphics(Display* display, GLXDrawable drawable, GLXContext context)
        : display_(display), drawable_(drawable), context_(context) {}
    // The display and the drawable remain the application's; only the context is destroyed.
    ~GlxGraphics() override { glXDestroyContext(display_, context_); }

    bool Enter() override {
        savedDisplay_ = glXGetCurrentDisplay();
        savedContext_ = glXGetCurrentContext();
        savedDraw_ = glXGetCurrentDrawable();
        savedRead_ = glXGetCurrentReadDrawable();
        // Draw and read both use the application's own drawable, where the EGL variant binds no
        // surface.
        return glXMakeContextCurrent(display_, drawable_, drawable_, context_) == True;
    }

    // If nothing was current before Enter, the context is just released, so the thread ends up
    // without one again.
    void Leave() override {
        if (savedContext_ && savedDisplay_)
            glXMakeContextCurrent(savedDisplay_, savedDraw_, savedRead_, savedContext_);
        else
            glXMakeContextCurrent(display_, None, None, nullptr);
    }

    const char* Kind() const override { return "GLX"; }

private:
    Display* display_;
    GLXDrawable drawable_;
    GLXContext context_;
    Display* savedDisplay_ = nullptr;
    GLXContext savedContext_ = nullptr;
    GLXDrawable savedDraw_ = None, savedRead_ = None;
};

} // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::CreateGlx(const void* bindingPointer, std::string& error) {
    // The void pointer keeps Xlib types out of the shared header. It is dereferenced straight
    // away, so it must not be null.
    const auto& binding = *static_cast<const XrGraphicsBindingOpenGLXlibKHR*>(bindingPointer);
    if (!binding.xDisplay || !binding.glxFBConfig || !binding.glxContext) {
        error = "the Xlib binding needs a display, an FB config and a context";
        return nullptr;
    }
    // The fourth argument is the context to share with, which makes textures visible on both
    // sides; the final True asks for direct rendering.
    GLXContext context =
        glXCreateNewContext(binding.xDisplay, binding.glxFBConfig, GLX_RGBA_TYPE, binding.glxContext, True);
    if (!context) {
        error = "cannot create a GLX context shared with the application's";
        return nullptr;
    }
    return std::make_unique<GlxGraphics>(binding.xDisplay, binding.glxDrawable, context);
}

} // namespace simulator
