/*
 * Advances coroutines one suspension at a time. The runner takes a snapshot of ids, looks each one
 * up again and steps its routine, which first checks any pending wait condition and only then
 * resumes. A routine that finishes or throws is removed from the list.
 */
#include "engine/core/Routine.h"

#include <algorithm>

namespace engine {

bool Routine::Step() {
    if (Done()) return false;
    auto& promise = handle_.promise();
    if (promise.waitUntil) {
        if (!promise.waitUntil()) return true;
        // Cleared before resuming, because the coroutine may install its next condition while it
        // runs.
        promise.waitUntil = nullptr;
    }
    handle_.resume();
    if (promise.error) std::rethrow_exception(std::exchange(promise.error, nullptr));
    return !handle_.done();
}

RoutineRunner::Id RoutineRunner::Start(Routine routine) {
    Id id = ++lastId_;
    routines_.push_back({id, std::make_unique<Routine>(std::move(routine))});
    return id;
}

void RoutineRunner::Stop(Id id) {
    std::erase_if(routines_, [id](const Entry& e) { return e.id == id; });
}

void RoutineRunner::Step() {
    // Collect the ids first: a routine may start or stop others while it runs.
    std::vector<Id> ids;
    ids.reserve(routines_.size());
    for (auto& e : routines_)
        ids.push_back(e.id);
    for (Id id : ids) {
        auto it =
            std::find_if(routines_.begin(), routines_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == routines_.end()) continue;
        // Starting a routine during the step may reallocate the vector and invalidate `it`; the
        // heap-held Routine stays where it is.
        Routine* routine = it->routine.get();
        bool alive = false;
        try {
            alive = routine->Step();
        } catch (...) {
            if (OnError) OnError(InnermostMessage(std::current_exception()));
        }
        if (!alive) Stop(id);
    }
}

} // namespace engine
