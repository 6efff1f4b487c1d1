#pragma once
// What the GL workers need to make a context like the renderer's on a thread of their own:
// the current EGL context's display, configuration and client version.
#include <EGL/egl.h>

#include <optional>
#include <string>

namespace engine {

struct EglKind {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint configId = 0;
    EGLint version = 3;
};

// The current context's kind; none (why says so) when it is not an EGL context or EGL cannot
// make a context current without a surface.
std::optional<EglKind> CurrentEglKind(std::string& why);
// A context of that kind sharing objects with share (EGL_NO_CONTEXT: none); EGL_NO_CONTEXT when
// it cannot be made. Safe on any thread.
EGLContext CreateEglContext(const EglKind& kind, EGLContext share);

} // namespace engine
