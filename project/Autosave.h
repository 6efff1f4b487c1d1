#pragma once
// Delayed saving of the open project: every change calls Schedule, and the project is written
// once changes have paused for DelaySeconds. A run of changes without such a pause is a burst,
// the unit of undo. Main thread.
#include <functional>
#include <string>

#include "engine/core/Event.h"

namespace qm {

class Project;

class Autosave {
public:
    static constexpr double DelaySeconds = 1.5;

    // describe: one line about the state for the "saved" line; capture: runs before each save
    // (writes the views' placements into their records).
    Autosave(Project& project, std::function<std::string()> describe, std::function<void()> capture);

    // A change was made: (re)starts the delay.
    void Schedule();
    // While `busy` returns true (a grab, drag or carry is in progress) the delay never runs
    // out: the gesture's changes stay one burst, saved and made one undo step after it ends
    // (its end schedules). Flush still saves at once (pause, quit).
    void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // The project differs from what is saved (a new name) without being a change of its own:
    // the next Flush writes it, and no burst starts.
    void MarkUnsaved() { dirty_ = true; }
    // The next change starts a new burst even if it comes before the save.
    void EndBurst();
    // Once per frame, last in the frame: saves when the delay has run out.
    void Update();
    // Saves now if there is anything unsaved; true when nothing was unsaved or the save worked.
    // A save that failed earlier is tried again here, so pausing or closing never drops it.
    bool Flush();
    // Changes that no successful save has written yet: a save is due, or the last one failed.
    bool Pending() const { return dirty_; }

    // After every save attempt, successful or not: the burst has ended.
    engine::Event<> Saved;
    engine::Event<const std::string&> SaveFailed;
    // The first change after a save attempt or after EndBurst.
    engine::Event<> BurstStarted;

private:
    Project& project_;
    std::function<std::string()> describe_;
    std::function<void()> capture_;
    std::function<bool()> busy_;
    bool pending_ = false;    // a save is due at dueAt_
    bool burstEnded_ = false; // EndBurst since the last change
    bool dirty_ = false;      // set by every change, cleared only by a successful save
    double dueAt_ = 0;
};

} // namespace qm
