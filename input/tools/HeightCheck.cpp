/*
 * Runs a height correction on one aligned, unlocked layer. TryStart remembers the layer and its
 * position, and Update then shifts it along its normal as the right stick steps. The check ends in
 * Finish, when a button keeps or restores the height, or in Interrupt, when the menu opens or the
 * layer is gone, no longer active, locked or no longer aligned. The layer is held weakly, so its
 * existence is tested again at each use. A kept gap within the allowed range becomes the rest
 * height in the project's settings.
 */
#include "input/tools/HeightCheck.h"

#include <cmath>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "input/Controllers.h"
#include "input/hands/LaserRouter.h"
#include "input/tools/ToolMenu.h"
#include "layers/LayerStack.h"
#include "project/AppSettings.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "ui/StatusCard.h"

namespace qm {

using engine::Vec3;

HeightCheck::HeightCheck(LayerStack& layers, Project& project, Controllers& controllers, LaserRouter& lasers,
                         ToolMenu& menu, StatusCard& card, Autosave& autosave)
    : layers_(layers), project_(project), controllers_(controllers), lasers_(lasers), menu_(menu), card_(card),
      autosave_(autosave) {}

std::string HeightCheck::SignedMM(float mm) {
    const std::string text = engine::Format::Fixed(std::fabs(mm), 1);
    if (text == "0.0") return "0";
    return (mm < 0 ? "-" : "+") + text;
}

// The lock ends with the return, so the caller gets a borrowed pointer that does not keep the
// layer alive.
LayerView* HeightCheck::Layer() const {
    return active_ ? view_.lock().get() : nullptr;
}

// Projects the shift since the start onto the layer's normal, so sideways movement does not count:
// three steps of 0.001 m give 3. A layer that is gone reads as 0, and Interrupt then saves
// nothing.
float HeightCheck::MovedMM() const {
    auto view = view_.lock();
    if (!view) return 0;
    return glm::dot(view->Transform->LocalPosition() - startPosition_, view->Normal()) * 1000.0f;
}

void HeightCheck::Refuse(const std::string& text) {
    ToolMenu::Refuse(menu_, card_, controllers_.Bindings().Format(text), ToastSeconds);
}

bool HeightCheck::TryStart() {
    const int index = layers_.ActiveIndex();
    LayerView* view = layers_.Active();
    if (!view) return false;
    if (!view->Aligned) {
        Refuse("Place the layer ({PlaceOrLock}) first");
        return false;
    }
    if (view->Locked) {
        Refuse("Unlock the layer ({PlaceOrLock}) first");
        return false;
    }
    // Update interrupts the check while the menu is visible, so a menu left open would end it at
    // once.
    if (menu_.Visible()) menu_.Close();
    view_ = layers_.Views()[std::size_t(index)];
    startPosition_ = view->Transform->LocalPosition();
    // Update takes no input in this frame, so the press that started the check cannot also step or
    // end it.
    startFrame_ = engine::Time::FrameCount();
    startTime_ = engine::Time::UnscaledTime();
    // A stick still pushed from before (a layer flick, the menu's scrolling) waits for the centre.
    stepper_.WaitForCentre();
    view->Data->visible = true;
    active_ = true;
    const std::optional<float> gap = view->RestGapMM();
    AppLog::Write("height_check", "started rest=" + engine::Format::Fixed(project_.settings.restHeightMM, 1) +
                                      "mm restGap=" + (gap ? engine::Format::Fixed(*gap, 1) + "mm" : "none") +
                                      " " + PoseText(*view));
    return true;
}

void HeightCheck::Interrupt() {
    const float moved = MovedMM();
    active_ = false;
    AppLog::Write("height_check", "interrupted moved=" + SignedMM(moved) + "mm");
    // An interrupted check keeps the height it reached: that is a change to save and undo.
    if (moved != 0) autosave_.Schedule();
}

void HeightCheck::Update(bool canEdit) {
    if (!active_) return;
    auto view = view_.lock();
    // Tested before canEdit, so a check that has lost its layer ends even while editing is not
    // possible.
    if (menu_.Visible() || !view || layers_.Active() != view.get() || !view->Aligned || view->Locked) {
        Interrupt();
        return;
    }
    if (!canEdit || engine::Time::FrameCount() == startFrame_) return;

    const engine::input::ControllerDevice* right = controllers_.Right();
    if (!right) return;
    const double now = engine::Time::UnscaledTime();
    if (const int step = stepper_.Step(right->thumbstick.ReadValue().y, now); step != 0) {
        engine::Node& anchor = *view->Transform;
        anchor.SetLocalPosition(anchor.LocalPosition() + view->Normal() * (float(step) * StepMetres));
        controllers_.Buzz(right, StepPulse, StepPulseSeconds);
    }

    Bindings& bindings = controllers_.Bindings();
    // Keeping the height needs a press off the UI, more than ConfirmDelaySeconds after the start;
    // an earlier press does nothing. Cancelling has no such wait.
    if (bindings.WasPressed(InputCommand::PlaceOrLock) && !lasers_.IsOverUi(Hand::Right) &&
        now - startTime_ > ConfirmDelaySeconds)
        Finish(true);
    else if (bindings.WasPressed(InputCommand::HideLayer))
        Finish(false);
}

void HeightCheck::Finish(bool keep) {
    auto view = view_.lock();
    active_ = false;
    if (!view) return;
    AppSettings& settings = project_.settings;
    // Set after a cancel too: either answer counts as a finished check.
    settings.heightChecked = true;
    std::string result;
    if (!keep) {
        view->Transform->SetLocalPosition(startPosition_);
        card_.Toast("Height unchanged", ToastSeconds);
        result = "cancelled";
    } else if (const std::optional<float> gap = view->RestGapMM(); !gap) {
        card_.Toast("Height set for this layer", ToastSeconds);
        result = "kept for this layer (not placed by resting the controller)";
    } else if (*gap < AppSettings::MinRestHeightMM || *gap > AppSettings::MaxRestHeightMM) {
        card_.Toast("Height set for this layer", ToastSeconds);
        result = "kept for this layer (rest " + engine::Format::Fixed(*gap, 1) + "mm out of range)";
    } else {
        // To the tenth of a millimetre the log shows: the steps are whole millimetres, and the
        // float noise of the placement's arithmetic is nothing to keep in the file.
        settings.restHeightMM = std::round(*gap * 10) / 10;
        card_.Toast("Saved: new placements will sit on the paper", LearnedToastSeconds);
        result = "learned rest=" + engine::Format::Fixed(*gap, 1) + "mm";
    }
    // After a cancel the start position is already back, so this logs moved=0mm.
    AppLog::Write("height_check", result + " moved=" + SignedMM(MovedMM()) + "mm " + PoseText(*view));
    if (tourCompleted_) tourCompleted_("Fit");
    autosave_.Schedule();
}

} // namespace qm
