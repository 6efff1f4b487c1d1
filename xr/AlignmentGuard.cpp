/*
 * Carries placed layers through two kinds of event. Interrupt hides them, and Resume announces
 * their return at the same pose. Clear copies their poses to moved_ before dropping the
 * placements; Resume, called on ready frames, starts CarryOver once things have been quiet long
 * enough. CarryOver measures one rigid move from the head samples and applies it to saved places
 * and remembered layers alike. Expire ends a recovery that never got that far. The events
 * Interrupted, RoomMoved and RoomLost tell listeners which way it went.
 */
#include "xr/AlignmentGuard.h"

#include <algorithm>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "ui/StatusCard.h"
#include "xr/OriginRecovery.h"

namespace qm {

using engine::Quat;
using engine::Vec3;

namespace {

// The comparison is exact, so a solved move of zero counts as no move and CarryOver then shows no
// toast about moved saved places.
bool ShiftOrTurn(Vec3 shift, Quat turn) {
    return shift != Vec3(0) || turn != engine::Math::Identity();
}

} // namespace

AlignmentGuard::AlignmentGuard(LayerStack& layers, Project& project, StatusCard* card, HeadTrail& trail,
                               Autosave* autosave)
    : layers_(layers), project_(project), card_(card), trail_(trail), autosave_(autosave) {}

bool AlignmentGuard::AnyPlaced() const {
    return std::any_of(layers_.Views().begin(), layers_.Views().end(), [](const auto& v) { return v->Aligned; });
}

void AlignmentGuard::Toast(std::string_view text, double seconds) {
    if (card_) card_->Toast(text, seconds);
}

void AlignmentGuard::ClearPlacements(std::string_view reason) {
    if (AnyPlaced()) AppLog::Write("alignment_invalidated", reason);
    layers_.InvalidateAll();
    // A dropped placement has no kept pose to come back to, so Resume must not announce one.
    suspended_ = false;
}

void AlignmentGuard::Interrupt(std::string_view reason) {
    // Restarts the readiness wait, so a carry-over that is already pending needs a fresh
    // SettleSeconds of ready frames.
    readySince_ = -1;
    Interrupted();
    if (!project_.settings.keepAlignment) {
        ClearPlacements(reason);
        return;
    }
    const bool placed = AnyPlaced();
    // Logged for the first of several interruptions in a row; suspended_ stays set until Resume or
    // ClearPlacements.
    if (placed && !suspended_) AppLog::Write("alignment_kept", reason);
    if (placed) suspended_ = true;
    layers_.HideAll();
}

void AlignmentGuard::Clear(std::string_view reason) {
    const double now = engine::Time::UnscaledTime();
    readySince_ = -1;
    Interrupted();
    // The poses must be copied before ClearPlacements below. While moved_ holds poses a further
    // change adds nothing: they belong to the room before the first change, and one move measured
    // across all the changes carries them.
    if (moved_.empty()) {
        for (const auto& v : layers_.Views())
            if (v->Aligned)
                moved_.push_back({v, v->Transform->LocalPosition(), v->Transform->LocalRotation(), v->Locked});
        if (!moved_.empty()) {
            firstChange_ = now;
        } else if (!lostRaised_) {
            // With no layer placed the move is still worth measuring, because saved places and
            // RoomMoved listeners need it. lostRaised_ keeps a repeated change from restarting the
            // give-up clock.
            pendingMarks_ = true;
            lostRaised_ = true;
            firstChange_ = now;
        }
    }
    lastChange_ = now;
    ClearPlacements(reason);
}

void AlignmentGuard::Resume() {
    const double now = engine::Time::UnscaledTime();
    if (readySince_ < 0) readySince_ = now;
    // Both waits must have passed. With the last change at 10.0 s and readiness since 10.2 s, the
    // carry-over runs on the first Resume at or after 10.7 s.
    if ((!moved_.empty() || pendingMarks_) && now - lastChange_ >= SettleSeconds && now - readySince_ >= SettleSeconds)
        CarryOver();
    if (suspended_) {
        suspended_ = false;
        if (AnyPlaced()) {
            LayerView* active = layers_.Active();
            AppLog::Write("alignment_resumed",
                          "layers shown at their kept pose | " + (active ? PoseText(*active) : std::string()));
            Toast("Back where you left it. Not lined up? Menu > Size > Place again", ResumedToastSeconds);
        }
    }
}

void AlignmentGuard::Expire() {
    if (moved_.empty() && !pendingMarks_) return;
    // Counted from the first change, so later ones do not extend it: changes at 20 s and 33 s
    // still end at 35 s.
    if (engine::Time::UnscaledTime() - firstChange_ < GiveUpSeconds) return;
    AppLog::Write("alignment_recovery", "gave up: tracking did not settle");
    if (!moved_.empty() || layers_.CanRestore()) Toast(UnmeasuredToast, RecoveryToastSeconds);
    moved_.clear();
    pendingMarks_ = false;
    lostRaised_ = false;
    RoomLost();
}

int AlignmentGuard::MoveSavedPlaces(Vec3 shift, Quat turn) {
    int moved = 0;
    for (const auto& view : layers_.Views()) {
        LayerData& data = *view->Data;
        // A placed layer is skipped because its live transform holds the pose, not the saved
        // record.
        if (view->Aligned || !data.placed) continue;
        data.placedPosition = turn * data.placedPosition + shift;
        data.placedRotation = engine::Math::Normalized(turn * data.placedRotation);
        ++moved;
    }
    return moved;
}

void AlignmentGuard::CarryOver() {
    // Kept because moved_ is emptied before the log line and the toasts ask whether any layer was
    // waiting.
    const std::size_t n = moved_.size();
    const double from = firstChange_ - LeadSeconds;
    trail_.Since(from, samples_);
    Vec3 shift(0);
    Quat turn = engine::Math::Identity();
    // The trail must reach back before the changes, and the window must hold a sample from
    // before the first one: a change hidden by a tracking gap shows no jump at all.
    bool measured = trail_.OldestTime() <= from && !samples_.empty() && samples_.front().Time <= firstChange_ &&
                    OriginRecovery::TrySolve(samples_, shift, turn);
    pendingMarks_ = false;
    lostRaised_ = false;
    int restored = 0, savedMoved = 0;
    if (!measured) {
        RoomLost();
    } else {
        RoomMoved(shift, turn);
        // Whatever keep-alignment says, a saved place is in the room and moves with it (the
        // carried layers' records are written again when they are saved).
        savedMoved = MoveSavedPlaces(shift, turn);
        for (const Moved& m : moved_) {
            auto view = m.view.lock();
            // Skips a layer that was deleted, taken out of the stack or placed again meanwhile; a
            // new placement wins over the remembered one.
            if (!view || layers_.IndexOf(view.get()) < 0 || view->Aligned) continue;
            // With no turn and a shift of (0.1, 0, 0), a layer at (1, 0, 0) goes to (1.1, 0, 0).
            // Normalizing keeps rounding errors from building up over repeated moves.
            view->Transform->SetLocalPose(turn * m.position + shift, engine::Math::Normalized(turn * m.rotation));
            view->Aligned = true;
            view->Locked = m.locked;
            view->RestPoint.reset();
            ++restored;
        }
        if ((restored > 0 || savedMoved > 0) && autosave_) autosave_->Schedule();
    }
    moved_.clear();
    // A failed measurement with no layer waiting writes no line.
    if (n > 0 || measured)
        AppLog::Write("alignment_recovery", measured ? "restored=" + std::to_string(restored) + " shift=" +
                                                           ShiftText(shift) + " turn=" + TurnText(turn)
                                                     : std::string("failed: the move could not be measured"));
    if (restored > 0)
        Toast("The room origin moved; your layers moved with it. Check they line up", RecoveryToastSeconds);
    else if (savedMoved > 0 && ShiftOrTurn(shift, turn))
        Toast("The room origin moved; the saved place moved with it: Menu > Quick > Restore place",
              RecoveryToastSeconds);
    else if (!measured && (n > 0 || layers_.CanRestore()))
        Toast(UnmeasuredToast, RecoveryToastSeconds);
}

std::string AlignmentGuard::ShiftText(Vec3 shift) {
    using engine::Format::Fixed;
    return "(" + Fixed(shift.x, 3) + ", " + Fixed(shift.y, 3) + ", " + Fixed(shift.z, 3) + ")";
}

std::string AlignmentGuard::TurnText(Quat turn) {
    using engine::Format::Fixed;
    Vec3 e = engine::Math::EulerAngles(turn);
    auto wrap = [](float d) { return d >= 359.95f ? 0.0f : d; }; // 359.97 would read "360.0"
    return "(" + Fixed(wrap(e.x), 1) + ", " + Fixed(wrap(e.y), 1) + ", " + Fixed(wrap(e.z), 1) + ")";
}

} // namespace qm
