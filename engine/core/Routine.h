#pragma once
// Stepwise routines: C++20 coroutines that a RoutineRunner resumes once per frame on the main
// thread. Inside a routine:
//   co_await NextFrame{};            // continue next frame
//   co_await WaitFor(task);          // continue in the first frame the task is completed
//   co_await WaitUntil([&]{ ... });  // continue in the first frame the predicate holds
// A routine that throws is dropped; the runner reports the message through OnError.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Tasks.h"

namespace engine {

class Routine {
public:
    struct promise_type {
        std::function<bool()> waitUntil; // checked before each resume; empty = resume
        std::exception_ptr error;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Destroy(); }

    bool Done() const { return !handle_ || handle_.done(); }
    // Runs the routine to its next suspension if what it waits for is ready. Returns false
    // once it has finished. Rethrows what the routine threw.
    bool Step();

private:
    void Destroy() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle) const noexcept {}
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> ready;
    bool await_ready() const { return ready(); }
    void await_suspend(Routine::Handle h) { h.promise().waitUntil = std::move(ready); }
    void await_resume() const noexcept {}
};

template <class T> WaitUntil WaitFor(std::shared_ptr<Task<T>> task) {
    return WaitUntil{[task] { return task->IsCompleted(); }};
}

class RoutineRunner {
public:
    using Id = unsigned;
    // The routine's first step runs at the next Step(), not now.
    Id Start(Routine routine);
    void Stop(Id id);
    void StopAll() { routines_.clear(); }
    // Resumes every routine once; routines started during the step run from the next one.
    void Step();
    std::size_t Count() const { return routines_.size(); }

    std::function<void(const std::string&)> OnError;

private:
    struct Entry {
        Id id;
        std::unique_ptr<Routine> routine;
    };
    std::vector<Entry> routines_;
    Id lastId_ = 0;
};

} // namespace engine
