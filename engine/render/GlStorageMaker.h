#pragma once
// Texture storage made ahead, on a GLES context of its own that shares its objects with the
// renderer's, on a thread of its own: some drivers clear new storage (llvmpipe takes about
// 4.5 ms for a 2048 x 1024 picture's chain, most of it the kernel handing over fresh pages),
// and no frame should wait for that. The renderer asks as soon as a large picture starts to
// stream and adopts the texture once it is made; the bands then go into it as before.
#include <GLES3/gl3.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/core/Tasks.h"

namespace engine {

class GlDeletionQueue;

// One texture being made. Thread-safe: the maker's thread fills it, the renderer takes it, and
// whoever drops the picture first abandons it (its texture is deleted, now or once made).
class GlStorageJob {
public:
    explicit GlStorageJob(std::shared_ptr<GlDeletionQueue> queue) : queue_(std::move(queue)) {}
    // Made (or failed: then Take gives 0 and the renderer makes the storage itself).
    bool Ready() const;
    // The texture, once: from now on the caller owns it.
    GLuint Take();
    // Nobody will take it: a texture made is deleted through the renderer's queue, one still
    // to come by the maker's thread.
    void Abandon();
    // The maker's thread.
    void Finish(GLuint name);

private:
    mutable std::mutex lock_;
    std::shared_ptr<GlDeletionQueue> queue_;
    GLuint name_ = 0;
    bool ready_ = false, taken_ = false, abandoned_ = false;
};

class GlStorageMaker {
public:
    // None (why says why) unless the current context is an EGL one and a context sharing its
    // objects can be made current without a surface on another thread.
    static std::unique_ptr<GlStorageMaker> ForCurrentContext(std::string& why);
    ~GlStorageMaker();
    GlStorageMaker(const GlStorageMaker&) = delete;
    GlStorageMaker& operator=(const GlStorageMaker&) = delete;

    // glTexStorage2D(levels, internalFormat, width, height) of a new texture, on the maker's
    // thread; the job is ready once the texture can be bound in the renderer's context.
    std::shared_ptr<GlStorageJob> Make(int levels, GLenum internalFormat, int width, int height,
                                       std::shared_ptr<GlDeletionQueue> queue);

private:
    GlStorageMaker() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<TaskPool> thread_ = std::make_unique<TaskPool>(1, TaskPool::Background{});
};

} // namespace engine
