#include "project/Autosave.h"

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "project/Project.h"
#include "project/ProjectLibrary.h"

namespace qm {

Autosave::Autosave(Project& project, std::function<std::string()> describe, std::function<void()> capture)
    : project_(project), describe_(std::move(describe)), capture_(std::move(capture)) {}

void Autosave::Schedule() {
    if (!pending_ || burstEnded_) BurstStarted();
    pending_ = true;
    burstEnded_ = false;
    dirty_ = true;
    dueAt_ = engine::Time::UnscaledTime() + DelaySeconds;
}

void Autosave::EndBurst() { burstEnded_ = true; }

void Autosave::Update() {
    if (pending_ && engine::Time::UnscaledTime() >= dueAt_ && !(busy_ && busy_())) Flush();
}

bool Autosave::Flush() {
    if (!pending_ && !dirty_) return true;
    pending_ = false;
    if (capture_) capture_();

    std::string error;
    bool ok = project_.TrySave(error);
    if (ok && !project_.name.empty()) ok = ProjectLibrary::Save(project_, project_.name, error);

    if (ok) {
        dirty_ = false;
        AppLog::Write("saved", describe_ ? describe_() : std::string());
    } else {
        AppLog::Write("save_failed", error);
        SaveFailed(error);
    }
    Saved();
    return ok;
}

} // namespace qm
