/*
 * Runs a card of tutorial steps and keeps it floating near the user's gaze or stacked above
 * another panel. current_ selects the title, body and button state, which the panel's lambdas
 * read, so a change of step goes through Go and marks the panel dirty. Start shows the card, Next
 * or a matching Completed moves it on, and Finish hides it and raises Finished. Follow does
 * nothing while the card is hidden; otherwise it picks an anchor, snaps or glides to it, turns the
 * card to the head and refreshes the panel.
 */
#include "ui/Tour.h"

#include <algorithm>
#include <cmath>

#include "common/Horizontal.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "input/records/Bindings.h"
#include "ui/theme/Icons.h"

namespace qm {

using engine::Vec3;

namespace {

constexpr float Degrees = 57.29577951308232f;

// Arcsine in degrees of a value that rounding may have pushed just past ±1.
float AsinDegrees(float value) {
    return std::asin(std::clamp(value, -1.0f, 1.0f)) * Degrees;
}

} // namespace

// Indexed by the value of Step, so the order here, in Bodies and in Name must match the enum. An
// entry left out would compile and show as empty text.
const std::array<std::string_view, Tour::StepCount> Tour::Titles = {
    "Welcome to Quillmaren", "1. Place the image", "2. Sit it on the paper", "3. Move and size",
    "4. Lock it",            "5. Trace comfortably", "6. The menu",          "You're ready",
};

// Lines are broken by hand, and Body fills in the names in braces on each call, so a button's
// label can change the length of its line.
const std::array<std::string_view, Tour::StepCount> Tour::Bodies = {
    "Quillmaren lays an image over your paper so you can trace it.\nThis tour takes about a minute.\n"
    "Point at Next and pull the trigger (or press {PlaceOrLock}).",
    "Lay the right controller on the centre of your paper\n(the same way each time), then press {PlaceOrLock}.\n"
    "The image appears there. (Flat / Upright: Menu > Position.)",
    "Sway your head slowly from side to side. If the image\nslides over the paper, it floats above (or below) it:\n"
    "push the right stick down or up until it stays put, then {PlaceOrLock}.",
    "Reach for the image (or point at it) and hold a grip to grab it.\nAdd the other grip to scale and turn it with "
    "both hands.\nOr drag the coloured X / Y / Z arrows and the ring with the trigger.\nLost it? Press "
    "{BringToHand}: it comes to your hand.",
    "Press {PlaceOrLock} to lock the image in place.\nA locked image can't be bumped while you draw.\nPress "
    "{PlaceOrLock} again any time to unlock.",
    "Push either stick up or down to fade the image.\nHold a grip away from any layer to peek at your drawing.\n"
    "{OpacityUp} / {OpacityDown}: opacity   {PreviousImage} / {NextImage}: images.",
    "Press the Menu button (or View on the left) to open the menu.\nPoint with either controller and pull its "
    "trigger. The Library holds pictures,\nPDFs, SVGs, 3D models and drawing guides; Quick has undo and measuring.",
    "Replay this tour any time from Menu > Help.\nTip: Lines mode + Dashed style is easiest to follow.\nRest your "
    "eyes every 20 minutes.",
};

Tour::Tour(engine::Node& parent, Bindings& bindings) : panel_("Tour", parent, SizeMM), bindings_(bindings) {
    using engine::TextAnchor;
    panel_.Label({-138, 52}, [this] { return "<b>" + std::string(Titles[std::size_t(current_)]) + "</b>"; }, 9,
                 TextAnchor::MiddleLeft);
    // The count includes the welcome step, so the step titled "1. Place the image" shows 2 / 8.
    panel_.Label({98, 52}, [this] { return std::to_string(int(current_) + 1) + " / " + std::to_string(StepCount); },
                 6, TextAnchor::MiddleLeft);
    panel_.Label({-138, 36}, [this] { return Body(); }, 6.6f, TextAnchor::UpperLeft);
    panel_.Button({-140, -62, 80, 24}, "Skip tour", [this] { Finish(); }, {}, {}, 7).WithIcon(Icons::Skip);
    panel_.Button({-36, -62, 80, 24}, "Back", [this] { Go(int(current_) - 1); }, {},
                  [this] { return current_ > Step::Welcome; }, 7)
        .WithIcon(Icons::Previous);
    UiElement& next = panel_.Button({52, -62, 92, 24}, "Next", [this] { Next(); }, {}, {}, 7);
    // Follows the same test as Next(), which ends the tour on the last step instead of moving on.
    next.Text = [this] { return std::string(current_ == Step::Done ? "Finish" : "Next"); };
    next.WithIcon(Icons::Next);
    panel_.SetVisible(false);
}

std::string Tour::Body() const {
    return bindings_.Format(std::string(Bodies[std::size_t(current_)]));
}

// Clearing placed_ makes the next Follow snap, so a replayed tour does not glide in from where the
// last one ended.
void Tour::Start() {
    current_ = Step::Welcome;
    placed_ = false;
    gliding_ = false;
    panel_.SetVisible(true);
    panel_.MarkDirty();
}

void Tour::Completed(Step step) {
    // A report for another step is ignored: locking the image during Place does not skip ahead. A
    // report for Done leaves the tour there, because Go clamps to the last step; it ends through
    // the buttons.
    if (Active() && step == current_) Go(int(step) + 1);
}

void Tour::Next() {
    if (current_ == Step::Done)
        Finish();
    else
        Go(int(current_) + 1);
}

void Tour::Go(int step) {
    current_ = Step(std::clamp(step, 0, StepCount - 1));
    panel_.MarkDirty();
}

// The panel is hidden before the event is raised, so a handler sees Active() as false and can call
// Start() without the card being hidden again afterwards.
void Tour::Finish() {
    panel_.SetVisible(false);
    Finished();
}

// The match is exact, including case: "Place" is found, "place" is not.
std::optional<Tour::Step> Tour::StepNamed(std::string_view name) {
    for (int i = 0; i < StepCount; ++i)
        if (Name(Step(i)) == name) return Step(i);
    return std::nullopt;
}

std::string_view Tour::Name(Step step) {
    static constexpr std::array<std::string_view, StepCount> names = {"Welcome", "Place", "Fit",  "Adjust",
                                                                      "Lock",    "Trace", "Menu", "Done"};
    return names[std::size_t(step)];
}

// For a level gaze, 0 + 28 is clamped to 5 degrees, which puts the card about 0.75 m ahead and
// 0.065 m above the eyes. Looking 40 degrees down gives -12, and 60 degrees down is held at -22,
// so the card stops following the gaze towards the floor.
Vec3 Tour::GazePoint(Vec3 head, engine::Quat headRotation) {
    const Vec3 forward = headRotation * Vec3(0, 0, 1);
    const float elevation =
        std::clamp(AsinDegrees(forward.y) + LiftAboveGazeDegrees, MinElevationDegrees, MaxElevationDegrees) / Degrees;
    const Vec3 facing = Horizontal::Facing(headRotation);
    return head + (facing * std::cos(elevation) + Vec3(0, 1, 0) * std::sin(elevation)) * CardDistance;
}

// Dividing by 2000 takes half of a height in millimetres and turns it into metres. A tour card of
// 140 mm at scale 1 above a 78 mm panel at scale 2.4 sits 0.0936 + 0.07 + 0.02 = 0.1836 m from
// that panel's centre, along its own up axis, so a tilted panel carries the stack with it.
Vec3 Tour::PointAbove(const UiPanel& other, float otherScale, float ownHeightMM, float ownScale) {
    const engine::Node& root = other.Root();
    const Vec3 up = root.Rotation() * Vec3(0, 1, 0);
    return root.Position() + up * (other.Size().y / 2000 * otherScale + ownHeightMM / 2000 * ownScale + StackGap);
}

float Tour::Elevation(Vec3 head, Vec3 point) {
    const Vec3 d = point - head;
    const float length = glm::length(d);
    return length < 0.00001f ? 0 : AsinDegrees(d.y / length);
}

void Tour::Follow(Vec3 head, engine::Quat headRotation, float scale, UiPanel* menu, float menuScale,
                  UiPanel* statusCard) {
    if (!Active()) return;

    // A different anchor: jump to it rather than glide across.
    const bool menuVisible = menu && menu->Visible();
    // Only the menu opening or closing causes a jump. A change between the gaze and the status
    // card leaves placed_ alone, so the card glides across.
    if (menuVisible != wasAboveMenu_) placed_ = false;
    wasAboveMenu_ = menuVisible;

    Vec3 target;
    float threshold;
    if (menuVisible) {
        target = PointAbove(*menu, menuScale, SizeMM.y, scale);
        // Stacked, the card must keep its gap to the panel below, so even half a degree of drift
        // starts a glide. Free-floating, it tolerates 25 degrees and stays put while the user
        // looks around.
        threshold = StackedDegrees;
    } else {
        target = GazePoint(head, headRotation);
        threshold = FollowDegrees;
        if (statusCard && statusCard->Visible()) {
            // Reads the status card's present pose and scale, so placing that card earlier in the
            // frame keeps the stack from trailing it.
            const Vec3 above = PointAbove(*statusCard, statusCard->Root().LocalScale().y, SizeMM.y, scale);
            // The higher of the two points wins, so the card rises clear of the status card but is
            // never pulled down to it.
            if (Elevation(head, above) > Elevation(head, target)) {
                target = above;
                threshold = StackedDegrees;
            }
        }
    }

    engine::Node& root = panel_.Root();
    if (!placed_) {
        root.SetPosition(target);
        placed_ = true;
    } else {
        const Vec3 a = target - head;
        const Vec3 b = root.Position() - head;
        // The angle is seen from the head and includes height, so looking down can start a glide
        // as well as turning; the second test catches the user moving nearer or farther.
        if (engine::Math::Angle(a, b) > threshold || std::abs(glm::length(b) - glm::length(a)) > FollowDistance)
            gliding_ = true;
    }
    if (gliding_) {
        const float k = std::clamp(1 - std::exp(-GlideRate * engine::Time::UnscaledDeltaTime()), 0.0f, 1.0f);
        root.SetPosition(root.Position() + (target - root.Position()) * k);
        const Vec3 left = target - root.Position();
        // Measured after this frame's move, so the glide ends as soon as the card is within 1 cm
        // of the target.
        if (glm::dot(left, left) < SettleDistance * SettleDistance) gliding_ = false;
    }

    const Vec3 away = root.Position() - head;
    if (glm::length(away) > 0.01f) root.SetRotation(engine::Math::LookRotation(glm::normalize(away), engine::Math::Up));
    root.SetLocalScale(scale);
    panel_.Refresh();
}

} // namespace qm
