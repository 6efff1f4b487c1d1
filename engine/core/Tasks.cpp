/*
 * Runs queued work on a fixed set of threads. Post adds to one queue under the mutex and wakes a
 * worker, which takes the oldest item and runs it with the mutex released. The destructor sets
 * stopping_, wakes all workers and joins them, and a worker leaves only once the queue is empty.
 */
#include "engine/core/Tasks.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace engine {

std::string InnermostMessage(const std::exception_ptr& error) {
    std::string message = "unknown error";
    std::exception_ptr current = error;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const std::nested_exception& nested) {
            // nested_exception is not a std::exception, so the text comes from the object's other
            // base, if it has one. Each level overwrites the last: "load failed" around "file is
            // missing" gives the latter.
            if (auto* e = dynamic_cast<const std::exception*>(&nested)) message = e->what();
            current = nested.nested_ptr();
            continue;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        break;
    }
    return message;
}

TaskPool::TaskPool(unsigned threads) {
    if (threads == 0) {
        unsigned hw = std::thread::hardware_concurrency();
        // 8 cores give 7, then 4 by the cap; 1 core, or 0 for unknown, gives 1.
        threads = hw > 1 ? hw - 1 : 1;
        if (threads > 4) threads = 4;
    }
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Worker(); });
}

TaskPool::TaskPool(unsigned threads, Background) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        threads_.emplace_back([this] {
#if defined(__linux__)
            // Per thread on Linux (and Android): 10 is Android's background priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
            Worker();
        });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: a worker between testing the condition and going to sleep would
        // otherwise miss the wake-up.
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        t.join();
}

TaskPool& TaskPool::Shared() {
    static TaskPool pool;
    return pool;
}

TaskPool& TaskPool::Releaser() {
    static TaskPool pool(1, Background{});
    return pool;
}

void TaskPool::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void TaskPool::Worker() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Finish queued work before stopping, so nobody waits for ever on a dropped task.
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception leaving this call would end the process. Run catches what its function
        // throws; work given straight to Post must not throw.
        work();
    }
}

} // namespace engine
