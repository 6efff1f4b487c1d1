/*
 * Runs drawing work on a thread with its own unshared context and renderer. ForCurrentContext
 * reads the caller's context kind and posts the setup; Run queues work behind it, so work given
 * before Ready is kept in line rather than refused.
 */
#include "engine/render/GlWorker.h"
#include "engine/render/EglKind.h"

#include <EGL/egl.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/render/GlesRenderer.h"

namespace engine {

std::unique_ptr<GlWorker> GlWorker::ForCurrentContext(std::string& why) {
    const std::optional<EglKind> kind = CurrentEglKind(why);
    if (!kind) return nullptr;
    EGLDisplay display = kind->display;
    std::unique_ptr<GlWorker> worker(new GlWorker());
    worker->display_ = display;
    GlWorker* w = worker.get();
    worker->thread_->Post([w, display, kind = *kind] {
        EGLContext context = CreateEglContext(kind, EGL_NO_CONTEXT);
        w->context_ = context == EGL_NO_CONTEXT ? nullptr : context;
        eglBindAPI(EGL_OPENGL_ES_API);
        std::string error;
        if (w->context_ && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE)
            w->renderer_ = GlesRenderer::Create(error);
        // Stored last: a thread that reads 1 here also sees the finished renderer_.
        w->state_ = w->renderer_ ? 1 : 2;
    });
    return worker;
}

GlWorker::~GlWorker() {
    EGLDisplay display = display_;
    if (thread_)
        thread_->Run([this, display] {
            // The renderer deletes GL objects as it goes, so it must die on this thread while its
            // context is still current.
            renderer_.reset();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        })->Wait();
    thread_.reset(); // the context is made and current there, or never will be
    if (context_) eglDestroyContext(display_, context_);
}

Renderer& GlWorker::Device() { return *renderer_; }

std::shared_ptr<Task<Unit>> GlWorker::Run(std::function<void(Renderer&)> work) {
    return thread_->Run([this, work = std::move(work)] {
        // Reached when the setup failed; the exception ends up in the returned task.
        if (!renderer_) throw std::runtime_error("no graphics device to draw on");
        work(*renderer_);
    });
}

} // namespace engine
