#pragma once
// A desktop GL context through GLX on a private Xvfb server, for the runs with the core
// validation layer: Debian's layer knows the Xlib binding of XR_KHR_opengl_enable but not the
// EGL one. The server starts with the first call and stops with the process.
#include <string>

namespace qmtest {

struct GlxContext {
    void* display = nullptr;  // Display*
    void* fbConfig = nullptr; // GLXFBConfig
    unsigned long visualId = 0;
    unsigned long drawable = 0; // a small pbuffer
    void* context = nullptr;    // GLXContext
};

// Null with error set when no X server or GLX context can be had.
const GlxContext* ClientGlx(std::string& error);
// Makes the GLX context current (it is, after ClientGlx, until an EGL one is made current).
void MakeGlxCurrent();
// Leaves no GLX context current on this thread (a thread has one current context across
// EGL and GLX: making one current while the other is fails).
void ReleaseGlx();
// Fills an XrGraphicsBindingOpenGLXlibKHR.
void FillXlibBinding(const GlxContext& glx, void* binding);

} // namespace qmtest
