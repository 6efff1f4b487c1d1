/*
 * Drives Controllers, its Bindings and the two steppers with hand-made devices. The fixture
 * registers a head and two controllers in the shared device list; a test then sets buttons, sticks
 * or tracking, and Controllers::Refresh picks up the devices before the bindings are read. Presses
 * are edges between successive updates, so the number of Frame calls matters as much as their
 * content. Overrides live in the project's settings, which the tests also change directly. The
 * steppers need no devices and take the time as an argument, so their repeats are tested without
 * waiting.
 */
#include "input/Controllers.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/input/Devices.h"
#include "input/Steppers.h"
#include "project/Project.h"

namespace qm {
namespace {

using engine::input::ButtonControl;
using engine::input::ControllerDevice;
using engine::input::HeadDevice;
using engine::input::InputSystem;
using engine::input::Usage;
using B = ControllerButton;
using C = InputCommand;

// Keeps each impulse with the address of its device, so a test can tell which controller was
// buzzed and with what values.
struct RecordingOutput : engine::input::HapticOutput {
    std::vector<std::tuple<const ControllerDevice*, float, float>> sent;
    void SendImpulse(const ControllerDevice& device, float amplitude, float duration) override {
        sent.emplace_back(&device, amplitude, duration);
    }
};

// The default of 3 sets both the position and the rotation bit, which a device needs besides the
// flag to count as tracked.
void Track(engine::input::InputDevice& device, bool on, int bits = 3) {
    device.isTracked.Update(on);
    device.trackingState.Update(bits);
}

// Two tracked controllers and a head in the device list; Frame() writes every button once,
// as the platform does each update, with the ones named held down.
struct Rig : ::testing::Test {
    // The order of these members matters: controllers is built on project, and bindings refers
    // into controllers, so each must be declared after what it uses.
    Project project;
    ControllerDevice left{"left"}, right{"right"};
    HeadDevice head{"head"};
    Controllers controllers{project};
    Bindings& bindings = controllers.Bindings();

    void SetUp() override {
        left.SetUsage(Usage::LeftHand);
        right.SetUsage(Usage::RightHand);
        // The hand tags are set before this loop, so the Refresh that follows it finds both
        // controllers by their tags.
        for (engine::input::InputDevice* d : std::initializer_list<engine::input::InputDevice*>{&head, &left, &right}) {
            Track(*d, true);
            InputSystem::Add(*d);
        }
        controllers.Refresh();
    }
    void TearDown() override {
        // The device list is shared by the whole process, so devices left in it would reach the
        // next test. The loop runs over a copy because Remove changes the list itself.
        for (auto* d : std::vector(InputSystem::Devices()))
            InputSystem::Remove(*d);
    }

    static ButtonControl& Of(ControllerDevice& c, B b) {
        switch (b) {
        case B::FaceBottom: return c.faceBottom;
        case B::FaceTop: return c.faceTop;
        case B::FaceOutside: return c.faceOutside;
        case B::FaceInside: return c.faceInside;
        case B::Grip: return c.gripPressed;
        case B::Shoulder: return c.shoulder;
        default: return c.thumbstickClicked;
        }
    }
    void Frame(std::vector<std::pair<Hand, B>> held = {}) {
        for (Hand h : {Hand::Left, Hand::Right})
            for (B b : Bindings::Buttons) {
                bool down = false;
                for (auto& [hh, bb] : held)
                    down |= hh == h && bb == b;
                // A button that is not named is updated as up, so leaving it out releases it.
                // Naming it in two frames running gives a press and then a hold.
                Of(h == Hand::Left ? left : right, b).Update(down);
            }
        controllers.Refresh();
    }
};

TEST_F(Rig, RefreshFillsSlotsByHandTagAndTracksByTheRule) {
    EXPECT_EQ(controllers.Left(), &left);
    EXPECT_EQ(controllers.Right(), &right);
    EXPECT_EQ(controllers[Hand::Right], &right);
    EXPECT_EQ(controllers.Head(), &head);
    EXPECT_TRUE(controllers.HeadDeviceTracked());
    EXPECT_TRUE(controllers.LeftTracked() && controllers.RightTracked());

    // A later device with the same tag takes the slot; an untagged one none.
    ControllerDevice spare{"spare"}, untagged{"untagged"};
    spare.SetUsage(Usage::RightHand);
    InputSystem::Add(spare);
    InputSystem::Add(untagged);
    controllers.Refresh();
    // Both right and spare carry the right-hand tag here, and the one added last wins. Removing it
    // gives the slot back to right at the next Refresh.
    EXPECT_EQ(controllers.Right(), &spare);
    EXPECT_FALSE(controllers.RightTracked()) << "spare has no tracking";
    InputSystem::Remove(spare);
    controllers.Refresh();
    EXPECT_EQ(controllers.Right(), &right);

    // The tracked rule: registered, tracked flag on, both position and rotation bits.
    struct Case {
        bool flag;
        int bits;
        bool tracked;
    };
    // Further bits do no harm (7 contains 3), but 1 and 2 each lack one of the two needed bits,
    // and full bits do not make up for a flag that is off.
    for (Case c : {Case{true, 3, true}, Case{true, 7, true}, Case{false, 3, false}, Case{true, 1, false},
                   Case{true, 2, false}, Case{true, 0, false}}) {
        Track(right, c.flag, c.bits);
        controllers.Refresh();
        EXPECT_EQ(controllers.RightTracked(), c.tracked) << c.flag << " " << c.bits;
        EXPECT_EQ(Controllers::IsTracked(&right), c.tracked);
    }
    Track(right, true);
    // The flag and both bits are still on at this point, so only the missing registration can make
    // the check fail.
    InputSystem::Remove(right);
    EXPECT_FALSE(Controllers::IsTracked(&right)) << "not registered";
    EXPECT_FALSE(Controllers::IsTracked(nullptr));
    controllers.Refresh();
    EXPECT_EQ(controllers.Right(), nullptr);
    EXPECT_FALSE(controllers.RightTracked());

    // The head is the last head device listed.
    HeadDevice second{"second"};
    InputSystem::Add(second);
    EXPECT_EQ(Controllers::FindHead(), &second);
    controllers.Refresh();
    // The second head was never given tracking, so taking the slot makes the head untracked
    // although the first one still tracks.
    EXPECT_FALSE(controllers.HeadDeviceTracked());
}

TEST_F(Rig, PressEdgesLevelsAndTheStickFilter) {
    Frame({{Hand::Right, B::FaceBottom}});
    EXPECT_TRUE(bindings.WasPressed(C::PlaceOrLock));
    EXPECT_TRUE(bindings.IsPressed(C::PlaceOrLock));
    // PlaceOrLock and OpacityDown both sit on FaceBottom, one on each hand, so this shows that the
    // hands are read apart.
    EXPECT_FALSE(bindings.WasPressed(C::OpacityDown)) << "the left's FaceBottom is not held";
    Frame({{Hand::Right, B::FaceBottom}});
    EXPECT_FALSE(bindings.WasPressed(C::PlaceOrLock));
    EXPECT_TRUE(bindings.IsPressed(C::PlaceOrLock));
    Frame();
    EXPECT_FALSE(bindings.IsPressed(C::PlaceOrLock));

    // A stick click while the stick is pushed is a stick motion.
    left.thumbstick.Update({0.0f, 0.6f});
    Frame({{Hand::Left, B::StickClick}});
    // Only the press is filtered by the stick. The level still reads as held, so code that asks
    // IsPressed sees the click.
    EXPECT_FALSE(bindings.WasPressed(C::Undo));
    EXPECT_TRUE(bindings.IsPressed(C::Undo));
    Frame();
    // With the 0.6 push above, this places the limit between 0.42 and 0.6. The empty Frame before
    // it matters too: without the release there would be no new press to read.
    left.thumbstick.Update({0.3f, 0.3f}); // length 0.42
    Frame({{Hand::Left, B::StickClick}});
    EXPECT_TRUE(bindings.WasPressed(C::Undo));

    // Untracked or missing controllers read nothing.
    Frame();
    // One of the two needed bits is gone, so the right controller counts as untracked although its
    // flag is on and its button goes down.
    Track(right, true, 1);
    Frame({{Hand::Right, B::FaceBottom}});
    EXPECT_EQ(bindings.Control(C::PlaceOrLock), nullptr);
    EXPECT_FALSE(bindings.WasPressed(C::PlaceOrLock));
    EXPECT_FALSE(bindings.IsPressed(C::PlaceOrLock));
    B captured = B::Grip;
    EXPECT_FALSE(bindings.TryCapture(C::PlaceOrLock, captured));
    // A failed capture still overwrites its output, here Grip with FaceBottom, so a caller must go
    // by the returned value and not by the button.
    EXPECT_EQ(captured, B::FaceBottom);
}

TEST_F(Rig, PausedReadsNothingButCaptureSeesPresses) {
    bindings.Paused = true;
    Frame({{Hand::Left, B::Shoulder}, {Hand::Left, B::FaceTop}});
    for (C c : Bindings::Commands()) {
        EXPECT_FALSE(bindings.WasPressed(c));
        EXPECT_FALSE(bindings.IsPressed(c));
        EXPECT_EQ(bindings.Control(c), nullptr);
    }
    B button = B::Grip;
    // The command passed in selects the hand to listen to: Undo is on the left, where both buttons
    // went down, and PlaceOrLock is on the right, where none did.
    EXPECT_TRUE(bindings.TryCapture(C::Undo, button));
    EXPECT_EQ(button, B::FaceTop) << "the first in Buttons order";
    EXPECT_FALSE(bindings.TryCapture(C::PlaceOrLock, button)) << "nothing on the right";
    Frame({{Hand::Left, B::Shoulder}, {Hand::Left, B::FaceTop}});
    EXPECT_FALSE(bindings.TryCapture(C::Undo, button)) << "held, not pressed this frame";
    bindings.Paused = false;
    // Paused is looked at when reading, so the shoulder still held down shows at once, without
    // another Frame.
    EXPECT_TRUE(bindings.IsPressed(C::PreviousLayer));
}

TEST_F(Rig, RebindSwapsStoresOnlyOverridesAndFormatFollows) {
    const std::string hint = "Press {PlaceOrLock} to place the layer";
    EXPECT_EQ(bindings.Format(hint), "Press A to place the layer");
    EXPECT_EQ(bindings.Format("Press {PlaceOrLock}"), "Press A");

    // Rebind returns the command it pushed off the button, or nothing when the button was free.
    EXPECT_EQ(bindings.Rebind(C::PlaceOrLock, B::FaceInside), std::nullopt) << "X is free";
    EXPECT_EQ(bindings.Format("Press {PlaceOrLock}"), "Press X");
    EXPECT_EQ(bindings.Format(hint), "Press X to place the layer");

    // Rebinding to the current button changes nothing, not even the version.
    auto version = bindings.Version();
    EXPECT_EQ(bindings.Rebind(C::PlaceOrLock, B::FaceInside), std::nullopt);
    EXPECT_EQ(bindings.Version(), version);
    bindings.ResetAll();
    EXPECT_TRUE(project.settings.buttonBindings.empty());
    EXPECT_EQ(bindings.Format(hint), "Press A to place the layer");

    // NextImage and OpacityUp trade places: FaceInside goes to FaceTop and the other way round.
    // Both are then away from their defaults, so two overrides are stored.
    EXPECT_EQ(bindings.Rebind(C::NextImage, B::FaceTop), C::OpacityUp);
    EXPECT_EQ(bindings.ButtonOf(C::NextImage), B::FaceTop);
    EXPECT_EQ(bindings.ButtonOf(C::OpacityUp), B::FaceInside);
    EXPECT_EQ(project.settings.buttonBindings.size(), 2u);
    EXPECT_EQ(bindings.Label(C::OpacityUp), "D-pad right");
    // The swap back puts both commands on their defaults, and an entry that matches its default is
    // not kept, so the list ends empty.
    EXPECT_EQ(bindings.Rebind(C::NextImage, B::FaceInside), C::OpacityUp);
    EXPECT_TRUE(project.settings.buttonBindings.empty());

    // The edge follows the binding.
    bindings.Rebind(C::PlaceOrLock, B::Grip); // Grab moves to A
    Frame({{Hand::Right, B::Grip}});
    // The physical grip now belongs to PlaceOrLock alone. Grab must stay silent, or one press
    // would fire two commands.
    EXPECT_TRUE(bindings.WasPressed(C::PlaceOrLock));
    EXPECT_FALSE(bindings.WasPressed(C::Grab));

    // Every placeholder and repeats; unknown names stay; doubled braces stay doubled around.
    EXPECT_EQ(bindings.Format("{Grab}/{Grab} {Nope} {{HideLayer}} {Undo}"), "A/A {Nope} {B} L stick click");
}

TEST_F(Rig, FormatCacheFollowsAReplacedListAndStaysBounded) {
    EXPECT_EQ(bindings.Format("{HideLayer}"), "B");
    // A replaced settings object (as a loaded project brings) takes effect at once.
    project.settings.buttonBindings = {{C::HideLayer, B::FaceInside}};
    // The same text was formatted a moment ago with "B", so a cached result must not outlive the
    // list it was made from.
    EXPECT_EQ(bindings.Format("{HideLayer}"), "X");
    // A change made behind Bindings' back with the same count.
    project.settings.buttonBindings[0].button = B::StickClick;
    // HideLayer has moved to the stick click, which leaves FaceOutside free for PlaceOrLock, so
    // the two entries do not clash.
    project.settings.buttonBindings.push_back({C::PlaceOrLock, B::FaceOutside});
    EXPECT_EQ(bindings.Format("{HideLayer}"), "R stick click");
    // Each text is different, so no earlier result fits and each has to be formatted afresh.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(bindings.Format("{PlaceOrLock} " + std::to_string(i)), "B " + std::to_string(i));
}

TEST_F(Rig, BuzzOnlyWithHapticsOnAndAController) {
    RecordingOutput output;
    right.SetHapticOutput(&output);
    project.settings.haptics = false;
    controllers.Buzz(&right, 0.5f, 0.05f);
    EXPECT_TRUE(output.sent.empty());
    project.settings.haptics = true;
    controllers.Buzz(nullptr, 0.5f, 0.05f);
    controllers.Buzz(controllers.Right(), 0.7f, 0.03f);
    // Of the three calls only the last gets through: the first had haptics off and the second had
    // no controller.
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0], std::make_tuple(static_cast<const ControllerDevice*>(&right), 0.7f, 0.03f));
}

TEST(ButtonRepeater, StepsAtPressThenRepeats) {
    ButtonControl minus, plus;
    ButtonRepeater repeater;
    // A missing button gives no step even when the other one is there.
    EXPECT_EQ(repeater.Step(nullptr, &plus, true, 0), 0);
    // Holding plus: +1 at the press, then after 0.4 s and every 0.09 s.
    struct Frame {
        double now;
        int expected;
    };
    // The wait runs from the step really taken, not from a fixed grid. The step at 1.401 makes the
    // next due at 1.491, so 1.4905 gives nothing and 1.492 steps; from there 1.582 is due, so
    // 1.581 is too early and 1.583 steps.
    const Frame held[] = {{1.0, 1},    {1.2, 0},   {1.399, 0}, {1.401, 1}, {1.45, 0},
                          {1.4905, 0}, {1.492, 1}, {1.581, 0}, {1.583, 1}};
    for (const Frame& f : held) {
        // Updating with the same state each time makes the first round the only press; the later
        // rounds are a hold.
        plus.Update(true);
        minus.Update(false);
        EXPECT_EQ(repeater.Step(&minus, &plus, true, f.now), f.expected) << f.now;
    }
    // Without repeat only the press steps; minus pressed while plus is held steps -1 at once
    // and plus wins the hold.
    ButtonRepeater once;
    // Plus was still held from the table above, so it has to go up before it can give a new press.
    plus.Update(false);
    plus.Update(true);
    EXPECT_EQ(once.Step(&minus, &plus, false, 5.0), 1);
    plus.Update(true);
    EXPECT_EQ(once.Step(&minus, &plus, false, 9.0), 0);
    minus.Update(true);
    plus.Update(true);
    EXPECT_EQ(once.Step(&minus, &plus, true, 9.0), -1);
    minus.Update(true);
    // Both are held now and neither is newly pressed. It is 0.5 s since the minus press, past the
    // 0.4 s wait, so a repeat is due and plus decides its sign.
    EXPECT_EQ(once.Step(&minus, &plus, true, 9.5), 1);
}

TEST(StickStepper, PushHoldRepeatAndRelease) {
    StickStepper s;
    struct Step {
        float value;
        double now;
        int expected;
    };
    // A push starts above 0.45 but lasts below it: 0.4 still repeats at 0.70, and only 0.29 lets
    // go. The first repeat comes after 0.35 s and the next 0.1 s later. At 0.95 the repeats come
    // faster: after the step at 0.55, 0.58 is too early but 0.591 steps. Once released, the push
    // the other way steps at once.
    const Step script[] = {
        {0.45f, 0.0, 0},   {0.6f, 0.0, 1},    {0.6f, 0.34, 0},  {0.6f, 0.35, 1},  {0.6f, 0.44, 0},
        {0.6f, 0.45, 1},   {0.95f, 0.55, 1},  {0.95f, 0.58, 0}, {0.95f, 0.591, 1}, {0.4f, 0.70, 1},
        {0.4f, 0.75, 0},   {0.29f, 0.8, 0},   {-0.7f, 0.81, -1}, {-0.7f, 0.9, 0},
    };
    for (const Step& step : script)
        EXPECT_EQ(s.Step(step.value, step.now), step.expected) << step.value << " at " << step.now;

    StickStepper waiting;
    // A stick already pushed when the stepper comes into use must not step, so even a full push
    // gives 0 until the stick has been near the centre.
    waiting.WaitForCentre();
    EXPECT_EQ(waiting.Step(1.0f, 100.0), 0);
    EXPECT_EQ(waiting.Step(0.2f, 100.1), 0);
    EXPECT_EQ(waiting.Step(0.6f, 100.2), 1) << "after the centre the next push steps at once";

    // The values fit a square that keeps its sign: 0.5 gives 0.25 and -0.5 gives -0.25, where a
    // plain square would turn a pull into a push.
    EXPECT_FLOAT_EQ(Sticks::Curve(-0.5f), -0.25f);
    EXPECT_FLOAT_EQ(Sticks::Curve(0.5f), 0.25f);
}

} // namespace
} // namespace qm
