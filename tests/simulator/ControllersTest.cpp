// The simulated controllers without the loader: what each profile's paths reach, the states a
// sync takes, timed presses, and where the window puts the right controller's tip.
#include <gtest/gtest.h>

#include "simulator/Controllers.h"
#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"
#include "simulator/Window.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace {

using simulator::Control;
using simulator::SimulatedControllers;
using simulator::Source;
namespace profiles = simulator::profiles;

TEST(SimulatedControllers, ProfilePathsReachTheSameControls) {
    // Rows with found false leave the later fields at zero, and the loop skips them. Stick and
    // pose rows give no control either, as it is compared for Source::Value alone.
    struct Case {
        const char* profile;
        const char* path;
        bool found;
        Source::Kind kind;
        int hand;
        Control control;
    };
    // Hand 0 is left and 1 is right. Button names belong to their profile: "b" is FaceOutside on
    // the right Touch controller but FaceTop on the left Index one, and "x" is not found on
    // Touch's right hand.
    const Case cases[] = {
        {profiles::Own, "/user/hand/right/input/face_bottom/click", true, Source::Value, 1, Control::FaceBottom},
        {profiles::Own, "/user/hand/left/input/view/click", true, Source::Value, 0, Control::Menu},
        {profiles::Own, "/user/hand/left/input/menu/click", false},
        {profiles::Own, "/user/hand/right/input/trigger", true, Source::Value, 1, Control::Trigger},
        {profiles::Own, "/user/hand/right/input/thumbstick", true, Source::Stick, 1},
        {profiles::Own, "/user/hand/left/input/aim/pose", true, Source::AimPose, 0},
        {profiles::Touch, "/user/hand/right/input/b/click", true, Source::Value, 1, Control::FaceOutside},
        {profiles::Touch, "/user/hand/left/input/y/click", true, Source::Value, 0, Control::FaceTop},
        {profiles::Touch, "/user/hand/right/input/x/click", false},
        {profiles::Index, "/user/hand/left/input/b/click", true, Source::Value, 0, Control::FaceTop},
        {profiles::Index, "/user/hand/right/input/trackpad/force", true, Source::Value, 1, Control::Menu},
        {profiles::Simple, "/user/hand/right/input/select/click", true, Source::Value, 1, Control::TriggerClick},
        {profiles::Simple, "/user/hand/right/input/thumbstick", false},
        {profiles::Simple, "/user/head/input/system/click", false},
        {"/interaction_profiles/acme/wand", "/user/hand/right/input/select/click", false},
    };
    for (const Case& c : cases) {
        auto source = SimulatedControllers::Resolve(c.profile, c.path);
        ASSERT_EQ(source.has_value(), c.found) << c.profile << " " << c.path;
        if (!source) continue;
        EXPECT_EQ(source->kind, c.kind) << c.path;
        EXPECT_EQ(source->hand, c.hand) << c.path;
        if (c.kind == Source::Value) {
            EXPECT_EQ(source->control, c.control) << c.path;
        }
    }
    EXPECT_FALSE(SimulatedControllers::KnownProfile(profiles::Own, false));
    EXPECT_TRUE(SimulatedControllers::KnownProfile(profiles::Own, true));
}

// An instance with one set: a boolean "press" on face bottom, a float "squeeze" and a pose, for
// both hands, bound through the runtime's own profile.
struct Bound : ::testing::Test {
    simulator::Instance instance;
    // Plain pointers into objects that the instance owns once SetUp is done. Sets and actions are
    // held by unique_ptr, so the pointers stay valid while the vectors grow.
    simulator::ActionSet* set = nullptr;
    simulator::Action *press = nullptr, *squeeze = nullptr, *pose = nullptr;
    XrPath left = 0, right = 0;
    // Builds the objects directly, without API calls. Attach comes last because it chooses the
    // profile from the suggestions gathered before it.
    void SetUp() override {
        instance.extensions.insert(profiles::Extension);
        left = instance.paths.Intern("/user/hand/left");
        right = instance.paths.Intern("/user/hand/right");
        auto owned = std::make_unique<simulator::ActionSet>();
        set = owned.get();
        set->attached = true;
        XrPath profile = instance.paths.Intern(profiles::Own);
        // Numbers the actions 100, 101 and 102. A suggested binding names its action by this
        // handle, so the numbers must differ.
        uint64_t handle = 100;
        auto add = [&](XrActionType type, const char* component) {
            auto a = std::make_unique<simulator::Action>();
            a->handle = handle++;
            a->set = set;
            a->type = type;
            a->subactionPaths = {left, right};
            // Both prefixes end in a slash, so "input/squeeze/value" becomes
            // "/user/hand/left/input/squeeze/value" and its right-hand twin. Three actions give
            // six suggestions.
            for (const char* hand : {"/user/hand/left/", "/user/hand/right/"})
                instance.actions.suggested[profile].push_back(
                    {XrAction(a->handle), instance.paths.Intern(std::string(hand) + component)});
            set->actions.push_back(std::move(a));
            // Read back from the vector, as a is empty after the move.
            return set->actions.back().get();
        };
        press = add(XR_ACTION_TYPE_BOOLEAN_INPUT, "input/face_bottom/click");
        squeeze = add(XR_ACTION_TYPE_FLOAT_INPUT, "input/squeeze/value");
        pose = add(XR_ACTION_TYPE_POSE_INPUT, "input/grip/pose");
        instance.actions.sets.push_back(std::move(owned));
        instance.controllers.Attach(instance);
    }
    void Sync(XrTime time, bool focused = true) {
        instance.controllers.Sync(instance, {set}, {XR_NULL_PATH}, time, focused);
    }
};

TEST_F(Bound, SyncTakesStatesWithTheirChangesAndTimes) {
    auto& c = instance.controllers;
    EXPECT_EQ(c.CurrentProfile(), instance.paths.Intern(profiles::Own));
    Sync(10);
    auto s = c.StateOf(*press, right);
    EXPECT_TRUE(s.active);
    // Becoming active sets the time of the change but does not count as a changed value.
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(s.lastChange, 10) << "active from this sync";

    c.Set(1, Control::FaceBottom, 1);
    EXPECT_EQ(c.StateOf(*press, right).value, 0) << "read between syncs: the last sync's state";
    Sync(20);
    s = c.StateOf(*press, right);
    EXPECT_EQ(s.value, 1);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(s.lastChange, 20);
    EXPECT_EQ(c.StateOf(*press, left).value, 0);
    EXPECT_EQ(c.StateOf(*press, XR_NULL_PATH).value, 1) << "no subaction path: either hand";
    Sync(30);
    // The changed flag lasts for one sync, while lastChange keeps the time of the last real
    // change: 20, not 30.
    EXPECT_FALSE(c.StateOf(*press, right).changed);
    EXPECT_EQ(c.StateOf(*press, right).lastChange, 20);

    // A pressed grip is all the way; a value from 0.9 clicks.
    c.Set(0, Control::Squeeze, 0.4f);
    Sync(40);
    EXPECT_FLOAT_EQ(c.StateOf(*squeeze, left).value, 0.4f);
    EXPECT_EQ(c.hands[0].values[int(Control::SqueezeClick)], 0);
    c.Set(0, Control::Squeeze, 0.95f);
    // No Sync stands in between: Set derives the click from the squeeze at once, and hands holds
    // live values, while StateOf keeps those of the last sync.
    EXPECT_EQ(c.hands[0].values[int(Control::SqueezeClick)], 1);

    // Unfocused: inactive, and no pose.
    Sync(50, false);
    // The button is still held down since before time 20; losing focus alone makes it inactive.
    EXPECT_FALSE(c.StateOf(*press, right).active);
    bool tracked = true;
    EXPECT_FALSE(c.PoseOf(instance, *pose, right, 50, tracked));
    Sync(60);
    ASSERT_TRUE(c.PoseOf(instance, *pose, right, 60, tracked));
    EXPECT_TRUE(tracked);
    // Lost tracking shows without a new sync. The pose is still returned, and the tracked output
    // tells the caller that it is not a live one.
    c.hands[1].tracked = false;
    EXPECT_TRUE(c.PoseOf(instance, *pose, right, 60, tracked));
    EXPECT_FALSE(tracked);
}

TEST_F(Bound, TimedPressesLetGoOnTheirFrameAndProfilesChangeWithAnEvent) {
    auto& c = instance.controllers;
    // Pressed at frame 10 for 3 frames: still held at 11 and 12, let go by the Tick of frame 10 +
    // 3 = 13.
    c.PressFor(1, Control::FaceBottom, 10, 3);
    for (uint64_t frame : {11u, 12u}) {
        c.Tick(frame);
        EXPECT_EQ(c.hands[1].values[int(Control::FaceBottom)], 1) << frame;
    }
    c.Tick(13);
    EXPECT_EQ(c.hands[1].values[int(Control::FaceBottom)], 0);

    // Nothing suggested for touch: asking for it keeps our own profile.
    c.ChangeProfile(instance, instance.paths.Intern(profiles::Touch));
    c.Attach(instance);
    EXPECT_EQ(c.CurrentProfile(), instance.paths.Intern(profiles::Own));
}

TEST(SimulatorWindow, TheTipLandsWhereTheMousePoints) {
    namespace room = simulator::room;
    glm::vec3 hit, normal;
    const glm::vec3 head{0, 1.2f, 0};
    // Down at the paper's centre: the table top.
    glm::vec3 paper{room::PaperCentre.x, room::TableHeight, room::PaperCentre.z};
    // The floor lies under the table on the same ray, so the nearest surface has to win.
    ASSERT_TRUE(simulator::HitRoom(head, glm::normalize(paper - head), hit, normal));
    EXPECT_NEAR(glm::distance(hit, paper), 0, 1e-4f);
    EXPECT_EQ(normal, glm::vec3(0, 1, 0));
    // Straight ahead: the wall; beside the table and down: the floor; up: nothing.
    ASSERT_TRUE(simulator::HitRoom(head, {0, 0, -1}, hit, normal));
    EXPECT_NEAR(hit.z, room::WallZ, 1e-5f);
    EXPECT_EQ(normal, glm::vec3(0, 0, 1));
    // From 1.2 above the floor this direction drops 1.2 while going 1 sideways and 0.3 back, so
    // the ray meets y = 0 at (1, 0, 0.3), clear of the table.
    ASSERT_TRUE(simulator::HitRoom(head, glm::normalize(glm::vec3(1.0f, -1.2f, 0.3f)), hit, normal));
    EXPECT_NEAR(hit.y, 0, 1e-5f);
    EXPECT_FALSE(simulator::HitRoom(head, {0, 1, 0}, hit, normal));

    // The grip from which the application places at the point under the mouse: its rest height
    // above the paper (the application lowers the grip by that much), facing where the head
    // faces, with the tip just above the paper; at the wall the same distance out from it.
    for (float yaw : {0.0f, 30.0f}) {
        // GripForPlacing and PlacingPoint undo each other: the grip computed for a point has to
        // lead back to it. The two headings show that yaw does not shift the point.
        simulator::HeadPose grip = simulator::GripForPlacing(paper, {0, 1, 0}, yaw);
        EXPECT_NEAR(glm::distance(simulator::PlacingPoint(grip, {0, 1, 0}), paper), 0, 1e-6f) << yaw;
        EXPECT_NEAR(grip.position.y - paper.y, simulator::SimulatorWindow::RestHeightMetres, 1e-6f);
        EXPECT_EQ(grip.yawDegrees, yaw);
        simulator::Pose g{simulator::OrientationFromAngles(grip.yawDegrees, grip.pitchDegrees, grip.rollDegrees),
                          grip.position};
        // AimInGrip is relative to the grip, so the grip's pose goes on the left to bring the tip
        // into the room. The order matters, as poses do not commute.
        simulator::Pose tip = g * SimulatedControllers::AimInGrip();
        EXPECT_GT(tip.position.y, room::TableHeight) << "the tip stays above the table";
        EXPECT_LT(tip.position.y, room::TableHeight + 0.01f) << "and on it";
    }
    const glm::vec3 onWall{0.1f, 1.2f, room::WallZ};
    // The wall's normal points along +z, so the rest distance is measured along z here and not in
    // height.
    simulator::HeadPose atWall = simulator::GripForPlacing(onWall, {0, 0, 1}, 0);
    EXPECT_NEAR(atWall.position.z - room::WallZ, simulator::SimulatorWindow::RestHeightMetres, 1e-6f);
    EXPECT_NEAR(glm::distance(simulator::PlacingPoint(atWall, {0, 0, 1}), onWall), 0, 1e-6f);
}

TEST(SimulatorWindow, TheEyeStaysSquareAboveTheTextLines) {
    using simulator::EyeArea;
    struct Case {
        int width, height;
        // The fields are x, y and size. The second row holds with a strip of 48: 848 - 48 = 800 is
        // the square, and x is (1600 - 800) / 2 = 400. In the third, 952 - 600 leaves 352, half of
        // it 176, so y is 48 + 176 = 224. In the last the height left is negative, so size is held
        // at 1 and x is (10 - 1) / 2 = 4.
        EyeArea expected;
    } cases[] = {
        {1024, 1024 + EyeArea::StripPixels, {0, EyeArea::StripPixels, 1024}},
        // Wider than high: centred across; higher than wide: centred in what is above the lines.
        {1600, 848, {400, EyeArea::StripPixels, 800}},
        {600, 1000, {0, EyeArea::StripPixels + (1000 - EyeArea::StripPixels - 600) / 2, 600}},
        // Too small for anything: one pixel, never a negative size.
        {10, 20, {4, EyeArea::StripPixels, 1}},
    };
    for (const auto& c : cases) {
        EyeArea a = EyeArea::For(c.width, c.height);
        EXPECT_EQ(a.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_EQ(a.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(a.size, c.expected.size) << c.width << "x" << c.height;
    }
}

TEST(SimulatorWindow, TakesNeverReplaceARecording) {
    TempDir dir("takes");
    const fs::path first = dir / "recording.txt";
    // A free name comes back unchanged, and asking does not create the file; the test writes the
    // takes itself.
    EXPECT_EQ(simulator::NextTake(first), first);
    WriteFile(first, "take 1");
    EXPECT_EQ(simulator::NextTake(first), dir / "recording-2.txt");
    WriteFile(dir / "recording-2.txt", "take 2");
    WriteFile(dir / "recording-4.txt", "take 4");
    // Numbers start at 2 and the first free one is taken: 2 exists and 3 does not, so the gap is
    // filled although 4 is there.
    EXPECT_EQ(simulator::NextTake(first), dir / "recording-3.txt");
    EXPECT_EQ(simulator::NextTake(dir / "noext"), dir / "noext");
}

} // namespace
} // namespace qmtest
