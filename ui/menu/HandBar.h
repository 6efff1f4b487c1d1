#pragma once
// Six quick buttons above the wrist of the non-pointing hand (lock, hide, undo, next layer,
// add layer, menu), shown when the user raises that hand and looks at it and gone when the
// hand is lowered or the user looks away. The root component says every frame whether it may
// show and where the hand is; the other hand's laser presses its buttons. Main thread only.
#include <functional>
#include <optional>

#include "engine/core/Math.h"
#include "ui/UiPanel.h"

namespace engine {
class Node;
}

namespace qm {

class IMenuActions;
class LayerStack;
class Project;

class HandBar {
public:
    static constexpr float ButtonMM = 26;
    static constexpr float GapMM = 5;
    static constexpr float Margin = 6;
    static constexpr float HeightMM = 38;
    static constexpr float LiftMetres = 0.07f;           // above the hand, times the interface scale
    static constexpr float NearMetres = 0.7f;            // to appear: the hand this close to the head
    static constexpr float RaisedBelowEyesMetres = 0.4f; // and higher than this below eye level
    static constexpr float KeepNearMetres = 0.85f;       // while shown
    static constexpr float KeepBelowEyesMetres = 0.55f;
    static constexpr float LookDegrees = 28;             // to appear: the gaze this close to the hand
    static constexpr float KeepDegrees = 70;             // while shown
    static constexpr double ShowSeconds = 0.25;
    static constexpr double LoweredSeconds = 0.35;
    static constexpr double LookedAwaySeconds = 1.5;
    // A hand that has come to rest below the height that shows the bar (on a table in front
    // of a seated user, say, still within the keep limit) counts as lowered once it has stayed
    // within RestMetres for RestSeconds: the bar then hides as for a lowered hand.
    static constexpr float RestMetres = 0.02f;
    static constexpr double RestSeconds = 1.0;
    static constexpr double OpenSeconds = 0.12;
    static constexpr float Smoothing = 18;               // per second
    static constexpr float WidthMM = 6 * ButtonMM + 5 * GapMM + 2 * Margin; // 193

    // The hidden panel "Hand bar" under parent (the tracking-space node). openMenu opens the
    // main menu; addLayer opens it to add a layer.
    HandBar(engine::Node& parent, const Project& project, LayerStack& layers, IMenuActions& actions,
            std::function<void()> openMenu, std::function<void()> addLayer);
    HandBar(const HandBar&) = delete;
    HandBar& operator=(const HandBar&) = delete;

    UiPanel& Panel() { return panel_; }
    bool Visible() const { return panel_.Visible(); }

    // Once a frame: allowed is false while the bar must not appear; hand is the bar-side
    // controller's position while it is tracked (head and hand in the parent's space).
    void Update(bool allowed, engine::Vec3 head, engine::Quat headRotation, std::optional<engine::Vec3> hand);
    void Hide();

private:
    void Follow(engine::Vec3 hand, engine::Vec3 head);
    // While shown: whether the hand has rested below the showing height for RestSeconds.
    bool Resting(engine::Vec3 hand, engine::Vec3 head, double now);

    UiPanel panel_;
    const Project& project_;
    LayerStack& layers_;
    IMenuActions& actions_;
    double gestureSince_ = -1;
    double lapsedSince_ = -1;
    double shownAt_ = 0;
    double restSince_ = -1;
    engine::Vec3 restAt_{0};
    bool placed_ = false;
};

} // namespace qm
