#pragma once
// A pool of background threads. Work handed to Run gets its own copies of what it needs and
// must not touch scene objects; the main thread polls the returned Task (usually from a
// routine, see Routine.h). An exception thrown by the work marks the task faulted and keeps
// the innermost message of a nested exception chain.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace engine {

// The innermost message of a (possibly nested) exception.
std::string InnermostMessage(const std::exception_ptr& error);

// A flag that a requester sets to ask running work to stop early.
class CancelToken {
public:
    void Cancel() { cancelled_->store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

template <class T> class Task {
public:
    bool IsCompleted() const { return done_.load(std::memory_order_acquire); }
    bool IsFaulted() const { return IsCompleted() && error_.has_value(); }
    // Valid once IsFaulted().
    const std::string& Error() const { return *error_; }
    // Valid once IsCompleted() and not faulted.
    T& Result() { return *result_; }
    // Blocks the caller; for tests and shutdown, never for the frame.
    void Wait() const {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return IsCompleted(); });
    }

    void SetResult(T value) {
        result_.emplace(std::move(value));
        Finish();
    }
    void SetError(std::string message) {
        error_.emplace(std::move(message));
        Finish();
    }

private:
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            done_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    std::atomic<bool> done_{false};
    std::optional<T> result_;
    std::optional<std::string> error_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
};

struct Unit {};

class TaskPool {
public:
    explicit TaskPool(unsigned threads = 0);
    // Threads that yield to the frame's threads when the cores are busy (a lower scheduling
    // priority where the platform has one): for work that only has to be done soon, such as
    // mip chains, storage made ahead and memory given back.
    struct Background {};
    TaskPool(unsigned threads, Background);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The process-wide pool.
    static TaskPool& Shared();
    // One thread that only gives memory back (DestroyOffThread).
    static TaskPool& Releaser();

    // Runs f on a worker; f returns a value (or void, which gives Task<Unit>).
    template <class F> auto Run(F&& f) {
        using R = std::invoke_result_t<F>;
        using T = std::conditional_t<std::is_void_v<R>, Unit, R>;
        auto task = std::make_shared<Task<T>>();
        Post([task, fn = std::forward<F>(f)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    task->SetResult(Unit{});
                } else {
                    task->SetResult(fn());
                }
            } catch (...) {
                task->SetError(InnermostMessage(std::current_exception()));
            }
        });
        return task;
    }

    void Post(std::function<void()> work);
    std::size_t ThreadCount() const { return threads_.size(); }

private:
    void Worker();
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> queue_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
};

// Destroys the object on a thread of its own: giving back tens or hundreds of megabytes (a
// decoded picture, its mip chain) costs the thread that frees them milliseconds. Only for
// objects whose destruction touches nothing but their own memory and thread-safe state.
template <class T> void DestroyOffThread(T object) {
    // The queued work holds the only reference, so the last one always goes on the releaser.
    auto held = std::make_shared<T>(std::move(object));
    TaskPool::Releaser().Post([held = std::move(held)]() mutable { held.reset(); });
}

// Buffers at least this large are worth handing to DestroyOffThread.
inline constexpr std::size_t OffThreadReleaseBytes = std::size_t(1) << 20;

} // namespace engine
