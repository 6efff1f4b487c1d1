#include "engine/render/GlWorker.h"

#include <EGL/egl.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/render/GlesRenderer.h"

namespace engine {

std::unique_ptr<GlWorker> GlWorker::ForCurrentContext(std::string& why) {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext current = eglGetCurrentContext();
    if (display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT) {
        why = "the renderer's context is not an EGL one";
        return nullptr;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        why = "EGL has no surfaceless contexts";
        return nullptr;
    }
    EGLint configId = 0, version = 3;
    eglQueryContext(display, current, EGL_CONFIG_ID, &configId);
    eglQueryContext(display, current, EGL_CONTEXT_CLIENT_VERSION, &version);
    std::unique_ptr<GlWorker> worker(new GlWorker());
    worker->display_ = display;
    GlWorker* w = worker.get();
    worker->thread_->Post([w, display, configId, version] {
        const EGLint configAttributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
        EGLContext context = EGL_NO_CONTEXT;
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) && count > 0)
            context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        w->context_ = context == EGL_NO_CONTEXT ? nullptr : context;
        eglBindAPI(EGL_OPENGL_ES_API);
        std::string error;
        if (w->context_ && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE)
            w->renderer_ = GlesRenderer::Create(error);
        w->state_ = w->renderer_ ? 1 : 2;
    });
    return worker;
}

GlWorker::~GlWorker() {
    EGLDisplay display = display_;
    if (thread_)
        thread_->Run([this, display] {
            renderer_.reset();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        })->Wait();
    thread_.reset(); // the context is made and current there, or never will be
    if (context_) eglDestroyContext(display_, context_);
}

Renderer& GlWorker::Device() { return *renderer_; }

std::shared_ptr<Task<Unit>> GlWorker::Run(std::function<void(Renderer&)> work) {
    return thread_->Run([this, work = std::move(work)] {
        if (!renderer_) throw std::runtime_error("no graphics device to draw on");
        work(*renderer_);
    });
}

} // namespace engine
