#pragma once
// The first-run tutorial: a card of eight steps floating just above the user's gaze (or
// stacked above the menu or the status card). Each step advances with the card's Next button,
// or when the user does what it asks: the parts that perform those actions report
// Completed(step), and the tour moves on only when that step is the current one. Main thread
// only.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "ui/UiPanel.h"

namespace engine {
class Node;
}

namespace qm {

class Bindings;

class Tour {
public:
    enum class Step { Welcome = 0, Place = 1, Fit = 2, Adjust = 3, Lock = 4, Trace = 5, Menu = 6, Done = 7 };
    static constexpr int StepCount = 8;

    static constexpr float CardDistance = 0.75f;       // m from the head
    static constexpr float LiftAboveGazeDegrees = 28;
    static constexpr float MinElevationDegrees = -22;
    static constexpr float MaxElevationDegrees = 5;
    static constexpr float FollowDegrees = 25;         // drift that starts a glide, free-floating
    static constexpr float FollowDistance = 0.25f;     // m
    static constexpr float StackedDegrees = 0.5f;      // drift that starts a glide, stacked
    static constexpr float GlideRate = 4;              // per second
    static constexpr float SettleDistance = 0.01f;     // m
    static constexpr float StackGap = 0.02f;           // m between the card and the panel below
    static constexpr engine::Vec2 SizeMM{300, 140};

    static const std::array<std::string_view, StepCount> Titles;
    static const std::array<std::string_view, StepCount> Bodies;

    // The hidden panel "Tour" under parent (the tracking-space node); bodies name the buttons
    // bound now.
    Tour(engine::Node& parent, Bindings& bindings);
    Tour(const Tour&) = delete;
    Tour& operator=(const Tour&) = delete;

    bool Active() const { return panel_.Visible(); }
    Step Current() const { return current_; }
    UiPanel& Panel() { return panel_; }

    // From the first step, snapping into place.
    void Start();
    // The user did what `step` asks: the tour moves on when it is the current step.
    void Completed(Step step);
    // Places and refreshes the card once a frame: menu and statusCard may be null (absent);
    // menuScale is the menu's open scale.
    void Follow(engine::Vec3 head, engine::Quat headRotation, float scale, UiPanel* menu, float menuScale,
                UiPanel* statusCard);
    // Raised when the tour ends by Skip or Finish.
    engine::Event<> Finished;

    // The step of a Completed report by name ("Place", "Adjust", ...), none for another name.
    static std::optional<Step> StepNamed(std::string_view name);
    static std::string_view Name(Step step);

    // The card's target above the gaze: elevation = pitch + 28 degrees, within [-22, 5].
    static engine::Vec3 GazePoint(engine::Vec3 head, engine::Quat headRotation);
    // The point that puts a panel of ownHeightMM at ownScale StackGap above `other`.
    static engine::Vec3 PointAbove(const UiPanel& other, float otherScale, float ownHeightMM, float ownScale);
    // Degrees above the horizontal of the point seen from the head (0 when at the head).
    static float Elevation(engine::Vec3 head, engine::Vec3 point);

private:
    void Next();
    void Go(int step);
    void Finish();
    std::string Body() const;

    UiPanel panel_;
    Bindings& bindings_;
    Step current_ = Step::Welcome;
    bool placed_ = false;
    bool gliding_ = false;
    bool wasAboveMenu_ = false;
};

} // namespace qm
