/*
 * Measures GPU time with a ring of timer queries, so that reading a result does not stall the
 * frame. Begin and End bracket the drawing and mark the slot as pending; TryRead later frees the
 * slots whose results have arrived. If the constructor returns early, the other methods do
 * nothing.
 */
#include "hosts/openxr/GpuTimer.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstring>

#ifndef GL_TIME_ELAPSED_EXT
#define GL_TIME_ELAPSED_EXT 0x88BF
#endif
#ifndef GL_GPU_DISJOINT_EXT
#define GL_GPU_DISJOINT_EXT 0x8FBB
#endif

namespace host {

namespace {
using GetQueryObjectui64 = void (*)(GLuint, GLenum, std::uint64_t*);
GetQueryObjectui64 getResult = nullptr;
} // namespace

GpuTimer::GpuTimer() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_EXT_disjoint_timer_query")) return;
    getResult = reinterpret_cast<GetQueryObjectui64>(eglGetProcAddress("glGetQueryObjectui64vEXT"));
    if (!getResult) return;
    glGenQueries(Slots, queries_.data());
    GLint disjoint = 0;
    glGetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint); // clears the flag
    available_ = true;
}

GpuTimer::~GpuTimer() {
    if (available_) glDeleteQueries(Slots, queries_.data());
}

void GpuTimer::Begin() {
    // When all slots are still waiting for the GPU, this frame goes unmeasured; reusing a pending
    // query would lose its result.
    if (!available_ || running_ || pending_[std::size_t(next_)]) return;
    glBeginQuery(GL_TIME_ELAPSED_EXT, queries_[std::size_t(next_)]);
    running_ = true;
}

void GpuTimer::End() {
    if (!running_) return;
    glEndQuery(GL_TIME_ELAPSED_EXT);
    pending_[std::size_t(next_)] = true;
    next_ = (next_ + 1) % Slots;
    running_ = false;
}

bool GpuTimer::TryRead(float& seconds) {
    if (!available_) return false;
    bool found = false;
    // Oldest first: the slot after the newest.
    for (int i = 0; i < Slots; ++i) {
        // With next_ at 2 the order is 2, 3, 0, 1.
        auto slot = std::size_t((next_ + i) % Slots);
        if (!pending_[slot]) continue;
        GLuint ready = 0;
        glGetQueryObjectuiv(queries_[slot], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) break;
        std::uint64_t ns = 0;
        getResult(queries_[slot], GL_QUERY_RESULT, &ns);
        pending_[slot] = false;
        // Later slots overwrite earlier ones, so the newest finished result remains; 4,000,000 ns
        // becomes 0.004 s.
        seconds = float(double(ns) * 1e-9);
        found = true;
    }
    GLint disjoint = 0;
    // Reading the flag also resets it, so a disjoint event discards only the results collected in
    // this call.
    glGetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint);
    return found && !disjoint;
}

} // namespace host
