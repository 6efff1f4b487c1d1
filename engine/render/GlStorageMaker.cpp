/*
 * Makes texture storage on a second context that shares objects with the renderer's. Make posts
 * the GL work to the maker's thread and returns a job at once; Finish fills the job there, and the
 * renderer polls Ready and calls Take, or gives up with Abandon. The job's lock decides who
 * deletes the texture when giving up and finishing cross.
 */
#include "engine/render/GlStorageMaker.h"
#include "engine/render/EglKind.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/render/GlesResources.h"

namespace engine {

bool GlStorageJob::Ready() const {
    std::lock_guard g(lock_);
    return ready_;
}

GLuint GlStorageJob::Take() {
    std::lock_guard g(lock_);
    if (!ready_ || taken_ || abandoned_) return 0;
    taken_ = true;
    return name_;
}

// After Take the caller owns the name, so this does nothing then. A job that is not ready is only
// marked, and Finish deletes the texture when it comes.
void GlStorageJob::Abandon() {
    std::lock_guard g(lock_);
    if (abandoned_ || taken_) return;
    abandoned_ = true;
    if (ready_ && name_ && queue_) queue_->TextureName(name_);
}

void GlStorageJob::Finish(GLuint name) {
    std::lock_guard g(lock_);
    if (abandoned_) {
        if (name) glDeleteTextures(1, &name);
        return;
    }
    name_ = name;
    ready_ = true;
}

std::unique_ptr<GlStorageMaker> GlStorageMaker::ForCurrentContext(std::string& why) {
    const std::optional<EglKind> kind = CurrentEglKind(why);
    if (!kind) return nullptr;
    EGLDisplay display = kind->display;
    EGLContext context = CreateEglContext(*kind, eglGetCurrentContext());
    if (context == EGL_NO_CONTEXT) {
        why = fmt::format("cannot make a context sharing the renderer's (EGL error 0x{:x})", eglGetError());
        return nullptr;
    }
    std::unique_ptr<GlStorageMaker> maker(new GlStorageMaker());
    maker->display_ = display;
    maker->context_ = context;
    // A context is current per thread, so it is bound on the thread that will use it, and the
    // caller waits for the answer.
    auto current_ = maker->thread_->Run([display, context] {
        eglBindAPI(EGL_OPENGL_ES_API);
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    });
    current_->Wait();
    if (current_->IsFaulted() || !current_->Result()) {
        why = "the shared context cannot be made current without a surface";
        return nullptr; // the destructor releases the context
    }
    return maker;
}

GlStorageMaker::~GlStorageMaker() {
    EGLDisplay display = display_;
    if (thread_)
        thread_->Run([display] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); })->Wait();
    // The thread ends before the context is destroyed, so no posted job can still be using it.
    thread_.reset();
    if (context_) eglDestroyContext(display_, context_);
}

std::shared_ptr<GlStorageJob> GlStorageMaker::Make(int levels, GLenum internalFormat, int width, int height,
                                                   std::shared_ptr<GlDeletionQueue> queue) {
    auto job = std::make_shared<GlStorageJob>(std::move(queue));
    thread_->Post([job, levels, internalFormat, width, height] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, levels, internalFormat, width, height);
        glBindTexture(GL_TEXTURE_2D, 0);
        // A failed allocation ends as name 0, which Take hands on as "make it yourself".
        const bool failed = glGetError() != GL_NO_ERROR;
        if (failed) {
            glDeleteTextures(1, &name);
            name = 0;
        }
        // Complete before the renderer's context binds it.
        glFinish();
        job->Finish(name);
    });
    return job;
}

} // namespace engine
