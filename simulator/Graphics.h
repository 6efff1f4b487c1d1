#pragma once
// The runtime's own GL context, made in the application's share group so that swapchain
// textures it creates are the application's to draw into. Every GL call of the runtime runs
// between Enter and Leave on the calling thread, under the runtime's lock.
#include <memory>
#include <string>

#include "simulator/OpenXr.h"

namespace simulator {

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    // Makes the runtime's context current, remembering the caller's.
    virtual bool Enter() = 0;
    // Gives the caller's context back.
    virtual void Leave() = 0;
    // "EGL" or "GLX", for messages.
    virtual const char* Kind() const = 0;

    // None when the binding cannot be used (error says why).
    static std::unique_ptr<GraphicsContext> CreateEgl(const XrGraphicsBindingEGLMNDX& binding, std::string& error);
    // `binding` is an XrGraphicsBindingOpenGLXlibKHR.
    static std::unique_ptr<GraphicsContext> CreateGlx(const void* binding, std::string& error);
};

// What was current on the calling thread (an EGL or a GLX context, or none), for code that
// makes a context of its own current and must give the caller's back. Release leaves a GLX
// context released (GLX and EGL contexts cannot both be current); an EGL one stays current.
struct CurrentContext {
    void* eglDisplay = nullptr;
    void* eglContext = nullptr;
    void* eglDraw = nullptr;
    void* eglRead = nullptr;
    void* glxDisplay = nullptr;
    void* glxContext = nullptr;
    unsigned long glxDraw = 0, glxRead = 0;

    static CurrentContext Release();
    void Restore() const;
};
// The GLX halves of CurrentContext (GlxGraphics.cpp).
void ReleaseGlx(CurrentContext& current);
void RestoreGlx(const CurrentContext& current);

// Enters on construction and leaves on destruction; Ok() tells whether the context is current.
class GraphicsScope {
public:
    explicit GraphicsScope(GraphicsContext* context) : context_(context), ok_(context && context->Enter()) {}
    ~GraphicsScope() {
        if (ok_) context_->Leave();
    }
    GraphicsScope(const GraphicsScope&) = delete;
    GraphicsScope& operator=(const GraphicsScope&) = delete;
    bool Ok() const { return ok_; }

private:
    GraphicsContext* context_;
    bool ok_;
};

} // namespace simulator
