#pragma once
// A renderer of its own on a thread of its own: a GLES context that shares nothing with the
// main one, current without a surface on the worker's thread, and a GlesRenderer made there.
// Off-screen drawing that may take long (SVG pictures) goes there, so that the main thread
// never issues it and the frame's own drawing never queues behind it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Tasks.h"

namespace engine {

class GlesRenderer;
class Renderer;

class GlWorker {
public:
    // None (why says why) unless the current context is an EGL one with surfaceless contexts.
    // The context and its renderer are made on the worker's thread, not in the caller's frame:
    // Ready() says when they are there, Failed() when they cannot be.
    static std::unique_ptr<GlWorker> ForCurrentContext(std::string& why);
    bool Ready() const { return state_.load() == 1; }
    bool Failed() const { return state_.load() == 2; }
    ~GlWorker();
    GlWorker(const GlWorker&) = delete;
    GlWorker& operator=(const GlWorker&) = delete;

    // Runs the work on the worker's thread with its renderer, in the order given.
    std::shared_ptr<Task<Unit>> Run(std::function<void(Renderer&)> work);
    // The worker's renderer once Ready(), for objects that will be drawn there; never to be
    // called on from another thread.
    Renderer& Device();

private:
    GlWorker() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<GlesRenderer> renderer_; // made, used and destroyed on the thread
    std::atomic<int> state_{0};              // making, ready, failed
    std::unique_ptr<TaskPool> thread_ = std::make_unique<TaskPool>(1, TaskPool::Background{});
};

} // namespace engine
