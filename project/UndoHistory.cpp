#include "project/UndoHistory.h"

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/ProjectJson.h"

namespace qm {

UndoHistory::UndoHistory(Project& project, Views& views, Autosave& autosave)
    : project_(project), views_(views), autosave_(autosave) {
    burstId_ = autosave_.BurstStarted.Add([this] { OnBurstStarted(); });
    saveStartedId_ = autosave_.SaveStarted.Add([this] { stable_ = Take(); });
    stable_ = Take();
}

UndoHistory::~UndoHistory() {
    autosave_.BurstStarted.Remove(burstId_);
    autosave_.SaveStarted.Remove(saveStartedId_);
}

void UndoHistory::OnBurstStarted() {
    // If the autosave reports a burst while Undo is putting a state back, that burst is not a
    // change to undo.
    if (restoring_) return;
    steps_.push_back(stable_);
    if (steps_.size() > static_cast<std::size_t>(Depth)) steps_.erase(steps_.begin());
}

namespace {

// A snapshot of a layer without a place in the room holds no place of its own: putting it back
// keeps the record's last saved place (the layer stack's ReplaceAll), so the place a record had
// then must not make the snapshot differ from the present.
void ForgetPlace(LayerData& copy) {
    const LayerData none;
    copy.placed = false;
    copy.placedPosition = none.placedPosition;
    copy.placedRotation = none.placedRotation;
    copy.placedLocked = none.placedLocked;
}

} // namespace

UndoHistory::Snapshot UndoHistory::Take() const {
    Snapshot s;
    s.Active = project_.active;
    s.GlobalScale = project_.settings.globalScale;
    s.Layers.reserve(project_.layers.size());
    for (const auto& record : project_.layers) {
        Snapshot::Layer layer{record, *record};
        if (!views_.WriteAlignedPlacement(*record, layer.copy)) ForgetPlace(layer.copy);
        s.Layers.push_back(std::move(layer));
    }
    Sign(s);
    return s;
}

void UndoHistory::Sign(Snapshot& s) const {
    s.Signature = std::to_string(s.Active) + "|" + engine::Format::Shortest(s.GlobalScale);
    for (const Snapshot::Layer& layer : s.Layers) {
        // The record's address tells records apart: snapshots hold the records they name, so
        // no address is reused while a snapshot could be compared with it.
        s.Signature += "|" + engine::Format::Hex(reinterpret_cast<std::uintptr_t>(layer.record.get()));
        s.Signature += engine::JsonIo::Compact(ProjectJson::Write(layer.copy));
    }
}

template <class Change> void UndoHistory::ChangeEverySnapshot(const Change& change) {
    auto apply = [&](Snapshot& snapshot) {
        for (Snapshot::Layer& layer : snapshot.Layers)
            if (layer.copy.placed) change(layer.copy);
        Sign(snapshot);
    };
    for (Snapshot& step : steps_)
        apply(step);
    apply(stable_);
}

void UndoHistory::MoveWithRoom(engine::Vec3 shift, engine::Quat turn) {
    // The same arithmetic as the carried views', so that a snapshot of a layer that did not
    // move since reads as the present state again.
    ChangeEverySnapshot([&](LayerData& copy) {
        copy.placedPosition = turn * copy.placedPosition + shift;
        copy.placedRotation = engine::Math::Normalized(turn * copy.placedRotation);
    });
}

void UndoHistory::DropPlacements() {
    ChangeEverySnapshot([](LayerData& copy) { ForgetPlace(copy); });
}

bool UndoHistory::Undo() {
    const std::string current = Take().Signature;
    std::optional<Snapshot> target;
    // Steps equal to the present are dropped for good, since restoring them would change nothing
    // visible.
    while (!steps_.empty()) {
        Snapshot newest = std::move(steps_.back());
        steps_.pop_back();
        if (newest.Signature != current) {
            target = std::move(newest);
            break;
        }
    }
    if (!target) return false;

    restoring_ = true;
    try {
        project_.settings.globalScale = target->GlobalScale;
        views_.ReplaceAll(target->Layers, target->Active);
        autosave_.Schedule();
        autosave_.EndBurst();
        stable_ = Take();
    } catch (...) {
        // Left set, the flag would make OnBurstStarted ignore later changes.
        restoring_ = false;
        throw;
    }
    restoring_ = false;
    AppLog::Write("undo", fmt::format("steps left={} | {}", steps_.size(), views_.DescribeActive()));
    return true;
}

void UndoHistory::Clear() {
    steps_.clear();
    stable_ = Take();
}

} // namespace qm
