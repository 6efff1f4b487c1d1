#pragma once
// What the main menu (and the hand bar) ask of the application: everything beyond editing the
// active layer's record and the settings, which the menu does itself and reports through
// OnSettingChanged. The root component implements it. Main thread only.
#include <functional>
#include <string>

#include "project/Enums.h"

namespace qm {

class LayerView;

class IMenuActions {
public:
    virtual ~IMenuActions() = default;

    // The header line's default: one line about the active layer.
    virtual std::string ActiveLayerSummary() = 0;
    virtual std::string RefreshRateStatus() = 0;
    // A layer or settings field was just changed; change names it for the log ("opacity",
    // "layer hidden", "mode Lines"). The application re-applies settings and schedules a save.
    virtual void OnSettingChanged(const std::string& change) = 0;
    virtual void OnMenuClosed() = 0;
    // Another project was switched in: interaction state and undo history are reset.
    virtual void OnProjectLoaded() = 0;
    virtual void PlaceAgain() = 0;
    // Saves what is unsaved without holding up the frame: the files are written on the
    // autosave's thread, and done (may be empty) hears whether they were, on the main thread,
    // at once when nothing needed writing, else in a later frame step. Never true before the
    // files are written; the application shows a failure's reason itself.
    virtual void SaveNow(std::function<void(bool saved)> done) = 0;
    // A layer made from the menu stands in front of the user, placed and unlocked.
    virtual void PlaceInFront(LayerView& view) = 0;
    virtual void ToggleLock() = 0;
    virtual void BringToHand() = 0;
    virtual void SetOrientation(Orientation orientation) = 0;
    virtual void StartHeightCheck() = 0;
    // Corner alignment with 2 or 3 touched points.
    virtual void StartAlignment(int points) = 0;
    // A framed reference layer beside the user; false when all layers are in use.
    virtual bool PinReference() = 0;
    virtual void StartTour() = 0;
    // 0: automatic.
    virtual void RequestRefreshRate(int hz) = 0;
    // A forced rescan of the picture folders.
    virtual void RescanImages() = 0;
    // 0 front, 1 side, 2 back, 3 top.
    virtual void ShowModelSide(int side) = 0;
    virtual void RestorePlacements() = 0;
    virtual void Undo() = 0;
    virtual void StartMeasure() = 0;
    // Measure marks left in the room.
    virtual int MarkCount() const = 0;
    virtual bool CanUndo() = 0;
};

} // namespace qm
