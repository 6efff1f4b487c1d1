/*
 * Builds a strip of six buttons whose captions and states are read from the active layer through
 * closures, and shows it above a tracked hand. Update runs a small state machine: while the bar is
 * hidden it times the raise-and-look gesture, while it is shown it times how long that gesture has
 * lapsed, then it moves, scales and refreshes the panel. The timers share one convention: a
 * negative start time means not running. Resting feeds the raised test, and Follow moves the panel
 * just while the hand counts as raised.
 */
#include "ui/menu/HandBar.h"

#include <algorithm>
#include <cmath>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "layers/LayerStack.h"
#include "layers/LayerView.h"
#include "project/Project.h"
#include "ui/menu/IMenuActions.h"
#include "ui/theme/Icons.h"

namespace qm {

using engine::Vec3;

HandBar::HandBar(engine::Node& parent, const Project& project, LayerStack& layers, IMenuActions& actions,
                 std::function<void()> openMenu, std::function<void()> addLayer)
    : panel_("Hand bar", parent, {WidthMM, HeightMM}), project_(project), layers_(layers), actions_(actions) {
    // Button 0 is centred at -96.5 + 6 + 13 = -77.5 and each next one 31 further (ButtonMM +
    // GapMM), so button 5 ends at +77.5 and the row is symmetric.
    auto box = [](int i) { return UiPanel::Centered(-WidthMM / 2 + Margin + ButtonMM / 2 + 31 * float(i), 0, 26, 30); };
    auto active = [this]() -> LayerView* { return layers_.Active(); };
    auto locked = [active] { return active() && active()->Locked; };
    auto shown = [active] { return !active() || active()->Data->visible; };

    UiElement& lock = panel_.Button(box(0), "Lock", [this] { actions_.ToggleLock(); }, locked,
                                    [active] { return active() && active()->Aligned; }, 5.2f);
    lock.Text = [locked] { return std::string(locked() ? "Locked" : "Lock"); };
    lock.WithIcon([locked] { return std::string(locked() ? Icons::Lock : Icons::Unlock); }, true);
    lock.Tip = "Lock or unlock the active layer";

    UiElement& hide = panel_.Button(
        box(1), "Hide",
        [this, active] {
            LayerView* view = active();
            if (!view) return;
            view->Data->visible = !view->Data->visible;
            actions_.OnSettingChanged(view->Data->visible ? "layer shown" : "layer hidden");
        },
        [shown] { return !shown(); }, {}, 5.2f);
    hide.Text = [shown] { return std::string(shown() ? "Hide" : "Show"); };
    hide.WithIcon([shown] { return std::string(shown() ? Icons::Hide : Icons::Show); }, true);
    hide.Tip = "Hide the active layer to check your drawing";

    UiElement& undo = panel_.Button(box(2), "Undo", [this] { actions_.Undo(); }, {}, [this] { return actions_.CanUndo(); },
                                    5.2f);
    undo.WithIcon(Icons::Undo, true);
    undo.Tip = "Go back one change";

    UiElement& next = panel_.Button(
        box(3), "Layer 1",
        [this] {
            const int count = int(layers_.Views().size());
            if (count < 2) return;
            // Wraps round: with three layers, index 2 goes to 3 % 3 = 0. The early return above
            // also keeps the divisor from being zero.
            const int index = (layers_.ActiveIndex() + 1) % count;
            layers_.Select(index);
            actions_.OnSettingChanged("active layer " + std::to_string(index + 1));
        },
        {}, [this] { return layers_.Views().size() > 1; }, 5.2f);
    next.Text = [this] { return "Layer " + std::to_string(layers_.ActiveIndex() + 1); };
    next.WithIcon(Icons::Layers, true);
    next.Tip = "Switch to the next layer";

    UiElement& add = panel_.Button(box(4), "Add", std::move(addLayer), {}, [this] { return layers_.CanAdd(); }, 5.2f);
    add.WithIcon(Icons::Add, true);
    add.Tip = "Add a layer: pick its image";

    UiElement& menu = panel_.Button(box(5), "Menu", std::move(openMenu), {}, {}, 5.2f);
    menu.WithIcon(Icons::Settings, true);
    menu.Tip = "Open the full menu";

    panel_.SetVisible(false);
}

void HandBar::Hide() {
    // Clearing the gesture timer makes a new appearance wait the full ShowSeconds again.
    if (panel_.Visible()) panel_.SetVisible(false);
    gestureSince_ = -1;
}

void HandBar::Update(bool allowed, Vec3 head, engine::Quat headRotation, std::optional<Vec3> hand) {
    const double now = engine::Time::UnscaledTime();
    const bool shown = panel_.Visible();
    // 1. Wider limits while shown, so the bar does not flicker at their edges.
    bool raised = false, looking = false;
    // Time without tracking must not count towards RestSeconds.
    if (!hand) restSince_ = -1;
    if (allowed && hand) {
        const Vec3 toHand = *hand - head;
        const float d = glm::length(toHand);
        const float angle = engine::Math::Angle(headRotation * Vec3(0, 0, 1), toHand);
        if (shown) {
            // Evaluated on its own line, not inside the && chain, because Resting also advances
            // its timer and short-circuiting would skip that.
            const bool resting = Resting(*hand, head, now);
            raised = d < KeepNearMetres && hand->y > head.y - KeepBelowEyesMetres && !resting;
            looking = angle < KeepDegrees;
        } else {
            raised = d < NearMetres && hand->y > head.y - RaisedBelowEyesMetres;
            looking = angle < LookDegrees;
        }
    }
    // 2.
    if (shown) {
        if (!allowed) {
            Hide();
            return;
        }
        // A hovered bar stays even when the hand drops, so a press under way is not cut off.
        if (panel_.Hovered() || (raised && looking)) {
            lapsedSince_ = -1;
        } else {
            if (lapsedSince_ < 0) lapsedSince_ = now;
            // The limit is picked afresh each frame while the timer runs on: after 1 s of looking
            // away, lowering the hand hides the bar at once, since 1 s already exceeds 0.35 s.
            if (now - lapsedSince_ >= (raised ? LookedAwaySeconds : LoweredSeconds)) {
                Hide();
                return;
            }
        }
    } else {
        // 3. The raise-and-look gesture must last ShowSeconds.
        if (!(raised && looking)) {
            gestureSince_ = -1;
            return;
        }
        if (gestureSince_ < 0) gestureSince_ = now;
        if (now - gestureSince_ < ShowSeconds) return;
        panel_.SetVisible(true);
        // Makes Follow jump to the hand; otherwise the bar would glide in from where it was last
        // shown.
        placed_ = false;
        shownAt_ = now;
        lapsedSince_ = -1;
        restSince_ = -1;
        AppLog::Write("hand_bar", "shown");
    }
    // 4. While the hand is lowered but the bar not yet gone, it stays where it was.
    if (raised && hand) Follow(*hand, head);
    // 5.
    const double t = std::clamp((now - shownAt_) / OpenSeconds, 0.0, 1.0);
    // Quadratic ease-out: at t = 0.5 this is 0.75, so the scale is 0.9625 of the full size.
    const double eased = 1 - (1 - t) * (1 - t);
    panel_.Root().SetLocalScale(project_.settings.UiScale() * float(0.85 + 0.15 * eased));
    // 6.
    panel_.Refresh();
}

bool HandBar::Resting(Vec3 hand, Vec3 head, double now) {
    // Only below the height that shows the bar: a hand held up to use it is never resting.
    if (hand.y > head.y - RaisedBelowEyesMetres) {
        restSince_ = -1;
        return false;
    }
    // Measured from the anchor, not from the last frame, so a slow drift still restarts the timer
    // after 2 cm.
    if (restSince_ < 0 || glm::distance(hand, restAt_) > RestMetres) {
        restAt_ = hand;
        restSince_ = now;
    }
    return now - restSince_ >= RestSeconds;
}

void HandBar::Follow(Vec3 hand, Vec3 head) {
    const float scale = project_.settings.UiScale();
    const Vec3 target = hand + Vec3(0, LiftMetres * scale, 0);
    // A target at the head has no direction, and normalizing it would divide by zero.
    if (glm::length(target - head) <= 0.001f) return;
    const engine::Quat desired = engine::Math::LookRotation(glm::normalize(target - head), engine::Math::Up);
    engine::Node& root = panel_.Root();
    // Exponential smoothing keeps the speed independent of frame rate: k is about 0.18 at 90
    // frames per second and 0.22 at 72.
    const float k =
        placed_ ? std::clamp(1 - std::exp(-Smoothing * engine::Time::UnscaledDeltaTime()), 0.0f, 1.0f) : 1.0f;
    root.SetLocalPosition(root.LocalPosition() + (target - root.LocalPosition()) * k);
    root.SetLocalRotation(engine::Math::Slerp(root.LocalRotation(), desired, k));
    placed_ = true;
}

} // namespace qm
