#pragma once
// A headless GLES 3.0 context through EGL, for tests, screenshots and the simulator. It
// prefers Mesa's surfaceless platform (no display server, no pbuffer), then the default
// display with a 1×1 pbuffer. Set LIBGL_ALWAYS_SOFTWARE=1 to force llvmpipe on a machine
// with a GPU.
#include <memory>
#include <string>

namespace engine {

class EglContext {
public:
    // None when no EGL display or GLES 3 context can be made (error says why).
    static std::unique_ptr<EglContext> CreateHeadless(std::string& error);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool MakeCurrent();
    // "GL_RENDERER" of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    const std::string& RendererName() const { return renderer_; }
    // How the context was made: "surfaceless" or "pbuffer".
    const std::string& Kind() const { return kind_; }
    // The raw EGLDisplay, EGLConfig and EGLContext (for an XR runtime's graphics binding).
    void* Display() const { return display_; }
    void* Config() const { return config_; }
    void* Context() const { return context_; }

private:
    EglContext() = default;
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    std::string renderer_;
    std::string kind_;
};

} // namespace engine
