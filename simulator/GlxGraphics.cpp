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
#include "simulator/Libraries.h"

// GLX 1.3, from libGLX (glvnd) or libGL.
#define QM_SIM_GLX_FUNCTIONS(X)                                           \
    X(PFNGLXCREATENEWCONTEXTPROC, glXCreateNewContext)                    \
    X(decltype(&::glXDestroyContext), glXDestroyContext)                  \
    X(decltype(&::glXGetCurrentContext), glXGetCurrentContext)            \
    X(PFNGLXGETCURRENTDISPLAYPROC, glXGetCurrentDisplay)                  \
    X(decltype(&::glXGetCurrentDrawable), glXGetCurrentDrawable)          \
    X(PFNGLXGETCURRENTREADDRAWABLEPROC, glXGetCurrentReadDrawable)        \
    X(PFNGLXMAKECONTEXTCURRENTPROC, glXMakeContextCurrent)

namespace simulator {

namespace {

// Defined in the unnamed namespace, so this table is private to the file, and unqualified calls
// below find it before the global prototypes that GL/glx.h declares.
QM_SIM_GLX_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)

bool LoadGlx(std::string& error) {
    // One load state serves CreateGlx and ReleaseGlx, whichever comes first.
    static TableLoad load;
    return load.Run({"libGLX.so.0", "libGL.so.1"}, "GLX", QM_SIM_FILL_TABLE(QM_SIM_GLX_FUNCTIONS), error);
}

// Unlike the EGL context, which is made current without a surface, this one borrows the
// application's drawable for both drawing and reading. Only the context is owned: the display and
// drawable belong to the application and must outlive this object, whose destructor still uses the
// display.
class GlxGraphics final : public GraphicsContext {
public:
    GlxGraphics(Display* display, GLXDrawable drawable, GLXContext context)
        : display_(display), drawable_(drawable), context_(context) {}
    ~GlxGraphics() override { glXDestroyContext(display_, context_); }

    bool Enter() override {
        savedDisplay_ = glXGetCurrentDisplay();
        savedContext_ = glXGetCurrentContext();
        savedDraw_ = glXGetCurrentDrawable();
        savedRead_ = glXGetCurrentReadDrawable();
        return glXMakeContextCurrent(display_, drawable_, drawable_, context_) == True;
    }

    // With nothing saved, our context is released instead, so the thread ends up with none
    // current, as it was before Enter.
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

// The binding comes as a plain pointer because Graphics.h is shared with sources that include the
// GLES headers and so cannot name the Xlib type; the caller must pass exactly that struct.
std::unique_ptr<GraphicsContext> GraphicsContext::CreateGlx(const void* bindingPointer, std::string& error) {
    const auto& binding = *static_cast<const XrGraphicsBindingOpenGLXlibKHR*>(bindingPointer);
    if (!LoadGlx(error) || !LoadGles(error)) return nullptr;
    if (!binding.xDisplay || !binding.glxFBConfig || !binding.glxContext) {
        error = "the Xlib binding needs a display, an FB config and a context";
        return nullptr;
    }
    // The fourth argument puts the new context in the application's share group, and True asks for
    // direct rendering.
    GLXContext context =
        glXCreateNewContext(binding.xDisplay, binding.glxFBConfig, GLX_RGBA_TYPE, binding.glxContext, True);
    if (!context) {
        error = "cannot create a GLX context shared with the application's";
        return nullptr;
    }
    return std::make_unique<GlxGraphics>(binding.xDisplay, binding.glxDrawable, context);
}

// On an early return the GLX fields keep their nulls, which RestoreGlx takes as nothing to do. A
// failed load is no error here, so its message is dropped.
void ReleaseGlx(CurrentContext& current) {
    std::string error;
    if (!LoadGlx(error) || !glXGetCurrentContext()) return;
    // Everything is read before the release below, after which these queries would return nothing.
    Display* display = glXGetCurrentDisplay();
    current.glxDisplay = display;
    current.glxContext = glXGetCurrentContext();
    current.glxDraw = glXGetCurrentDrawable();
    current.glxRead = glXGetCurrentReadDrawable();
    glXMakeContextCurrent(display, None, None, nullptr);
}

void RestoreGlx(const CurrentContext& current) {
    // A context recorded here also proves that ReleaseGlx loaded the table, so the call below
    // needs no load of its own.
    if (!current.glxContext) return;
    glXMakeContextCurrent(static_cast<Display*>(current.glxDisplay), current.glxDraw, current.glxRead,
                          static_cast<GLXContext>(current.glxContext));
}

} // namespace simulator
