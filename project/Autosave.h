#pragma once
// Delayed saving of the open project: every change calls Schedule, and the project is written
// once changes have paused for DelaySeconds. A run of changes without such a pause is a burst,
// the unit of undo.
//
// The files are written on a thread of the autosave's own, so that a save never holds up a
// frame: a save takes a copy of the project on the main thread (the state it writes, the undo
// point), one writer thread writes the copies in order, one at a time, and the main thread
// takes each save's result in a later Update (or in Flush), where the log lines and the
// Saved / SaveFailed events follow. Every member is called on the main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Tasks.h"

namespace qm {

class Project;

class Autosave {
public:
    static constexpr double DelaySeconds = 1.5;

    // describe: one line about the state for the "saved" line; capture: runs before each save
    // (writes the views' placements into their records).
    Autosave(Project& project, std::function<std::string()> describe, std::function<void()> capture);
    // Waits for the files still being written (their results are not reported).
    ~Autosave();
    Autosave(const Autosave&) = delete;
    Autosave& operator=(const Autosave&) = delete;

    // A change was made: (re)starts the delay.
    void Schedule();
    // While `busy` returns true (a grab, drag or carry is in progress) the delay never runs
    // out: the gesture's changes stay one burst, saved and made one undo step after it ends
    // (its end schedules). Flush still saves at once (pause, quit).
    void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // The project differs from what is saved (a new name) without being a change of its own:
    // the next Flush writes it, and no burst starts.
    void MarkUnsaved() { ++changes_; }
    // The next change starts a new burst even if it comes before the save.
    void EndBurst();
    // Once per frame, last in the frame: takes the results of the saves that have finished,
    // then starts a save when the delay has run out. Never waits for a file.
    void Update();
    // Starts saving what is unsaved now, without waiting for the file: the burst ends here, so
    // undo returns to this state. A gesture about to move a layer calls it. A save that failed
    // earlier is tried again.
    void Checkpoint();
    // Saves now if there is anything unsaved and waits for the files: true when nothing was
    // unsaved or the save worked. A save that failed earlier is tried again here, so pausing
    // or closing never drops it. Blocks the caller (pause, quit, save-now).
    bool Flush();
    // Saves what is unsaved now on the writer thread without waiting for it (save-now, a
    // project switch): done(true) once a save holding every change made so far has been
    // written, done(false) once the saves that could have written them are over and one
    // failed. done runs on the main thread, at once when nothing is unsaved, else in the
    // Update that takes the result (never inside Flush or Finish, which pause and quit call:
    // the next frame step reports it). A save that failed earlier is tried again; one under
    // way that holds every change is waited for, not repeated.
    void SaveNow(std::function<void(bool saved)> done);
    // Callers of SaveNow still waiting for their result.
    std::size_t Waiting() const { return waiters_.size(); }
    // Waits for the saves under way and takes their results.
    void Finish();
    // Changes that no successful save has written yet (as far as the results taken tell): a
    // save is due or under way, or the last one failed.
    bool Pending() const { return savedThrough_ != changes_; }
    // A save's file is being written.
    bool Writing() const { return !writes_.empty(); }

    // A save has taken the state it writes (before its file is written): the burst has ended.
    engine::Event<> SaveStarted;
    // After every save attempt, successful or not, once its result is taken.
    engine::Event<> Saved;
    engine::Event<const std::string&> SaveFailed;
    // The first change after a save began or after EndBurst.
    engine::Event<> BurstStarted;

private:
    struct Outcome {
        bool ok = false;
        std::string error;
    };
    struct Write {
        std::shared_ptr<engine::Task<Outcome>> task;
        std::uint64_t changes = 0; // the changes it holds
        std::string description;   // for the "saved" line, as the state was when it began
    };

    struct Waiter {
        std::uint64_t through = 0; // the changes that must be saved
        std::function<void(bool)> done;
    };

    void Start();
    // Reports to the waiters whose saves are all over (their results taken).
    void Answer();
    // Takes the oldest save's result (it must have finished) and raises its events.
    bool TakeOldest();

    Project& project_;
    std::function<std::string()> describe_;
    std::function<void()> capture_;
    std::function<bool()> busy_;
    bool pending_ = false;    // a save is due at dueAt_
    bool burstEnded_ = false; // EndBurst since the last change
    double dueAt_ = 0;
    std::uint64_t changes_ = 0;      // every Schedule counts one
    std::uint64_t savedThrough_ = 0; // the changes the newest successful save held
    std::deque<Write> writes_;       // oldest first
    std::vector<Waiter> waiters_;    // oldest first
    // One thread, so that saves are written in order and never two at once; made with the
    // autosave, so that no frame pays for starting it. Declared last so that it goes first:
    // its thread finishes the queued writes before the results they report to are gone.
    std::unique_ptr<engine::TaskPool> writer_ = std::make_unique<engine::TaskPool>(1);
};

} // namespace qm
