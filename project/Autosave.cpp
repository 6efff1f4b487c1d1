#include "project/Autosave.h"

#include <algorithm>
#include <filesystem>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "project/Project.h"
#include "project/ProjectLibrary.h"

namespace qm {

Autosave::Autosave(Project& project, std::function<std::string()> describe, std::function<void()> capture)
    : project_(project), describe_(std::move(describe)), capture_(std::move(capture)) {}

Autosave::~Autosave() {
    writer_.reset();
}

void Autosave::Schedule() {
    if (!pending_ || burstEnded_) BurstStarted();
    pending_ = true;
    burstEnded_ = false;
    ++changes_;
    dueAt_ = engine::Time::UnscaledTime() + DelaySeconds;
}

void Autosave::EndBurst() { burstEnded_ = true; }

void Autosave::Update() {
    while (!writes_.empty() && writes_.front().task->IsCompleted())
        TakeOldest();
    Answer();
    if (pending_ && engine::Time::UnscaledTime() >= dueAt_ && !(busy_ && busy_())) Start();
}

void Autosave::Checkpoint() {
    // A failed save is tried again, but not while one that may still succeed is under way.
    if (pending_ || (Pending() && writes_.empty())) Start();
}

bool Autosave::Flush() {
    Finish();
    if (!Pending()) return true;
    Start();
    Finish();
    return !Pending();
}

void Autosave::SaveNow(std::function<void(bool)> done) {
    // A save under way that holds every change answers for them; otherwise one starts here.
    const bool covered = !writes_.empty() && writes_.back().changes == changes_;
    if (Pending() && !covered) Start();
    if (!Pending()) {
        if (done) done(true);
        return;
    }
    waiters_.push_back({changes_, std::move(done)});
}

void Autosave::Answer() {
    if (waiters_.empty()) return;
    // A waiter is answered once no save that holds its changes is still being written; the
    // answers go out after the list is settled, since one may start another save.
    std::vector<Waiter> answered;
    std::erase_if(waiters_, [&](Waiter& waiter) {
        const bool underWay = std::any_of(writes_.begin(), writes_.end(),
                                          [&](const Write& write) { return write.changes >= waiter.through; });
        if (underWay) return false;
        answered.push_back(std::move(waiter));
        return true;
    });
    for (Waiter& waiter : answered)
        if (waiter.done) waiter.done(savedThrough_ >= waiter.through);
}

void Autosave::Finish() {
    while (!writes_.empty()) {
        writes_.front().task->Wait();
        TakeOldest();
    }
}

void Autosave::Start() {
    pending_ = false;
    if (capture_) capture_();
    project_.Stamp();

    // Everything the writer needs is taken here, so that it reads nothing the main thread
    // may change meanwhile (the records, the storage root).
    auto copy = std::make_shared<const Project>(project_.Detached());
    std::filesystem::path target = project_.SaveTarget();
    std::filesystem::path library = project_.name.empty() ? std::filesystem::path() : ProjectLibrary::Folder();

    Write write;
    write.changes = changes_;
    write.description = describe_ ? describe_() : std::string();
    write.task = writer_->Run([copy, target = std::move(target), library = std::move(library)] {
        Outcome outcome;
        outcome.ok = copy->WriteTo(target, outcome.error);
        if (outcome.ok && !library.empty())
            outcome.ok = ProjectLibrary::SaveInto(library, *copy, copy->name, outcome.error);
        return outcome;
    });
    writes_.push_back(std::move(write));
    SaveStarted();
}

bool Autosave::TakeOldest() {
    Write write = std::move(writes_.front());
    writes_.pop_front();
    Outcome outcome;
    if (write.task->IsFaulted())
        outcome.error = write.task->Error();
    else
        outcome = std::move(write.task->Result());

    if (outcome.ok) {
        savedThrough_ = std::max(savedThrough_, write.changes);
        AppLog::Write("saved", write.description);
    } else {
        AppLog::Write("save_failed", outcome.error);
        SaveFailed(outcome.error);
    }
    Saved();
    return outcome.ok;
}

} // namespace qm
