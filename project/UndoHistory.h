#pragma once
// Undo, one burst of changes at a time: before each burst the state of the last save (as it was
// when that save began) is kept as a snapshot (at most Depth of them), and Undo puts the newest
// one that differs from the present state back. Snapshots share the layer records, so a removed layer comes back as the
// same record. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "project/LayerData.h"

namespace qm {

class Autosave;
class Project;

class UndoHistory {
public:
    static constexpr int Depth = 30;

    struct Snapshot {
        struct Layer {
            std::shared_ptr<LayerData> record; // the project's own record
            LayerData copy;                    // its values then
        };
        std::vector<Layer> Layers;
        int Active = 0;
        float GlobalScale = 1;
        // Equal for the same records in the same state within one run.
        std::string Signature;
    };

    // What the history needs of the layer views (the layer stack provides it).
    class Views {
    public:
        virtual ~Views() = default;
        // When the record's view has a place in the room, writes that place into copy and
        // returns true.
        virtual bool WriteAlignedPlacement(const LayerData& record, LayerData& copy) const = 0;
        // Puts the snapshot's records back, in order, with the copied values.
        virtual void ReplaceAll(const std::vector<Snapshot::Layer>& state, int active) = 0;
        virtual std::string DescribeActive() const = 0;
    };

    UndoHistory(Project& project, Views& views, Autosave& autosave);
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    bool CanUndo() const { return !steps_.empty(); }
    int StepCount() const { return static_cast<int>(steps_.size()); }
    // Restores the newest snapshot that differs from the present state; false when none does.
    bool Undo();
    // Forgets every snapshot (another project was opened).
    void Clear();
    // The room's origin moved by a measured move (p_new = turn * p_old + shift): the places the
    // snapshots hold move with it, so that undo never puts a layer back in a room that is gone.
    void MoveWithRoom(engine::Vec3 shift, engine::Quat turn);
    // The room may have moved by a move nobody measured: the snapshots keep no place.
    void DropPlacements();
    // The present state.
    Snapshot Take() const;

private:
    void OnBurstStarted();
    void Sign(Snapshot& snapshot) const;
    template <class Change> void ChangeEverySnapshot(const Change& change);

    Project& project_;
    Views& views_;
    Autosave& autosave_;
    engine::Event<>::Id burstId_ = 0;
    engine::Event<>::Id saveStartedId_ = 0;
    std::vector<Snapshot> steps_; // oldest first
    Snapshot stable_;             // as of the last save's start
    bool restoring_ = false;
};

} // namespace qm
