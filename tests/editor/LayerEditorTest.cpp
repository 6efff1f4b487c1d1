// The layer editor on real controllers' controls, the real layer stack, lasers, card, autosave
// and undo: placing on the paper, locking, bringing to hand, hiding and deleting, stepping,
// fading, resizing and nudging, the reference board.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/editor/EditorRig.h"

namespace qmtest {
namespace {

namespace Math = engine::Math;
using qm::LayerView;
using qm::Orientation;
using qm::Paper;

void ExpectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class Editor : public EditorRig {};

// The grip point lowered by the rest height is the centre; the heading comes from where the
// user stands, whatever the controller's own yaw or tilt.
TEST_F(Editor, PlacingPutsTheLayerOnThePaperUnderTheRestingController) {
    struct Case {
        const char* name;
        Orientation orientation;
        Vec3 head;
        Quat headRotation;
        Quat controller;
        Vec3 centre;
        Vec3 topEdge; // the layer's local up
        Vec3 face;
    };
    const Vec3 grip{0.3f, 0.8f, 0.4f};
    const Vec3 away{0.6f, 0, 0.8f};
    const Quat turned = Math::Euler({20, 70, 10});
    const Case cases[] = {
        {"flat", Orientation::Flat, {0, 1.5f, 0}, Math::Identity(), Math::Identity(), {0.3f, 0.78f, 0.4f}, away, {0, 1, 0}},
        {"flat, controller turned", Orientation::Flat, {0, 1.5f, 0}, Math::Identity(), turned, {0.3f, 0.78f, 0.4f}, away,
         {0, 1, 0}},
        {"upright", Orientation::Upright, {0, 1.5f, 0}, Math::Identity(), turned, {0.312f, 0.8f, 0.416f}, {0, 1, 0},
         -away},
        // Straight above the controller: the head's facing (turned 90 degrees to +x) is the heading.
        {"head above", Orientation::Flat, {0.3f, 1.5f, 0.4f}, Math::Euler({0, 90, 0}), Math::Identity(),
         {0.3f, 0.78f, 0.4f}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1);
        head_.SetLocalPose(c.head, c.headRotation);
        project_.layers[0]->orientation = c.orientation;
        right.position = grip;
        right.rotation = c.controller;
        Tap(&Pad::bottom, right);
        LayerView& view = View(0);
        ASSERT_TRUE(view.Aligned);
        EXPECT_FALSE(view.Locked);
        ExpectNear(view.Transform->LocalPosition(), c.centre);
        ExpectNear(view.Transform->LocalRotation() * Math::Up, c.topEdge);
        ExpectNear(view.Normal(), c.face);
        ASSERT_TRUE(view.RestPoint);
        ExpectNear(*view.RestPoint, grip);
        EXPECT_NEAR(*view.RestGapMM(), 20, 1e-3);
        EXPECT_EQ(placedOnSurface_, std::vector<LayerView*>{&view});
        EXPECT_EQ(tour_, std::vector<std::string>{"Place"});
        placedOnSurface_.clear();
        tour_.clear();
    }
    auto placed = log_.Messages("placed");
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_TRUE(placed[0].starts_with("layer=1 Flat (table) rest=20.0mm ")) << placed[0];
    EXPECT_TRUE(placed[2].starts_with("layer=1 Upright (wall) rest=20.0mm ")) << placed[2];
    EXPECT_EQ(log_.Messages("rest_pose")[0], "upInGripAxes=(0.00, 1.00, 0.00) aimFromGripMM=(0, 0, 0) gripHeight=0.800");
}

// Free: half a metre ahead of the controller, turned like it; no rest point, no surface event.
TEST_F(Editor, FreePlacementIsAheadOfTheControllerAndTurnedLikeIt) {
    Make(1);
    project_.layers[0]->orientation = Orientation::Free;
    right.position = {0.1f, 1.0f, 0.2f};
    right.rotation = Math::Euler({-30, 40, 0});
    right.pointerOffset = {0, 0, 0.05f};
    Tap(&Pad::bottom, right);
    LayerView& view = View(0);
    ExpectNear(view.Transform->LocalPosition(), right.position + right.rotation * Vec3(0, 0, 0.5f));
    EXPECT_LT(Math::Angle(view.Transform->LocalRotation(), right.rotation), 0.01f);
    EXPECT_FALSE(view.RestPoint);
    EXPECT_TRUE(placedOnSurface_.empty());
    // Tipped up by 30 degrees, the aim 50 mm ahead of the grip.
    EXPECT_EQ(log_.Messages("rest_pose")[0], "upInGripAxes=(0.00, 0.87, 0.50) aimFromGripMM=(0, 0, 50) gripHeight=1.000");
}

// A places, A again locks (the place is kept for the next start), A again unlocks; the grip
// and A must be let go after start-up before anything happens.
TEST_F(Editor, PlaceOrLockPlacesThenLocksThenUnlocks) {
    Make(1);
    right.position = {0.3f, 0.8f, 0.4f};
    right.bottom = true; // already held at start-up: the release comes first
    editor_->OnInterrupted();
    Frame();
    EXPECT_FALSE(View(0).Aligned);
    right.bottom = false;
    Frame();
    Tap(&Pad::bottom, right);
    ASSERT_TRUE(View(0).Aligned);
    const Vec3 placedAt = View(0).Transform->LocalPosition();
    right.position += Vec3(0.1f, 0, 0); // the second press locks where it lies
    Tap(&Pad::bottom, right);
    EXPECT_TRUE(View(0).Locked);
    EXPECT_EQ(View(0).Transform->LocalPosition(), placedAt);
    EXPECT_EQ(ToastText(), "Locked - stick: opacity, R grip: peek");
    EXPECT_EQ(project_.layers[0]->lastLockedPose, PoseText(View(0)));
    // Placing and locking pulse (besides the grab's hover pulse of 0.08 as the hand rests on it).
    auto pulses = haptics_.Amplitudes(right_);
    std::erase(pulses, 0.08f);
    EXPECT_EQ(pulses, (std::vector<float>{0.4f, 0.5f}));
    Tap(&Pad::bottom, right);
    EXPECT_FALSE(View(0).Locked);
    EXPECT_EQ(ToastText(), "Unlocked - grab it with a grip");
    // The tour's lock step is done by locking or unlocking, so each toggle reports it.
    EXPECT_EQ(tour_, (std::vector<std::string>{"Place", "Lock", "Lock"}));
    ASSERT_EQ(log_.Messages("locked").size(), 1u);
    EXPECT_TRUE(log_.Messages("locked")[0].starts_with("layer=1 space="));
    EXPECT_EQ(log_.Messages("unlocked").size(), 1u);

    // The save after the burst holds the placement, locked or not as it was.
    Tap(&Pad::bottom, right);
    Run(1.6);
    autosave_->Finish(); // the file is written on the autosave's thread
    std::string message;
    auto saved = qm::Project::LoadOrDefault(message);
    ASSERT_EQ(saved.layers.size(), 1u);
    EXPECT_TRUE(saved.layers[0]->placed);
    EXPECT_TRUE(saved.layers[0]->placedLocked);
    ExpectNear(saved.layers[0]->placedPosition, placedAt);
}

TEST_F(Editor, BringToHandPutsTheLayerJustBeyondTheHandFacingTheUser) {
    struct Case {
        Orientation orientation;
        float widthMM;
        Paper paper;
        float distance;
    };
    const Case cases[] = {
        {Orientation::Flat, 210, Paper::A4, 0.1885f},
        {Orientation::Upright, 600, Paper::Free, 0.3f}, // 600 wide, landscape: half the wider side
        {Orientation::Upright, 210, Paper::A4, 0.15f},  // 210 x 297: at least 15 cm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Make(1);
        qm::LayerData& data = *project_.layers[0];
        data.orientation = c.orientation;
        data.paper = c.paper;
        data.widthMM = c.widthMM;
        data.rotation = c.paper == Paper::Free ? 1 : 0;
        data.visible = false;
        layers_->Refresh(View(0));
        // Landscape (the placeholder turned a quarter): the wider side counts.
        if (c.paper == Paper::Free) {
            ASSERT_LT(View(0).SizeMM().y, 600);
        }
        right.position = {0.3f, 1.0f, 0.4f};
        Frame();
        editor_->BringToHand(View(0), &right_, false);
        LayerView& view = View(0);
        const Vec3 away{0.6f, 0, 0.8f};
        ExpectNear(view.Transform->LocalPosition(), right.position + away * c.distance);
        ExpectNear(view.Normal(), c.orientation == Orientation::Flat ? Vec3(0, 1, 0) : -away);
        EXPECT_TRUE(view.Aligned && !view.Locked && data.visible);
        EXPECT_EQ(ToastText(), "Here it is: grab it with a grip, A to lock");
    }
    EXPECT_TRUE(log_.Messages("summoned")[0].starts_with("layer=1 carry=False space="));
}

// Y held: the layer comes to the hand and stays in it until Y is let go.
TEST_F(Editor, BringToHandButtonCarriesTheLayer) {
    Make(1);
    right.position = {0.3f, 1.0f, 0.4f};
    right.top = true;
    Frame();
    ASSERT_TRUE(editor_->Holding());
    EXPECT_EQ(editor_->Grab().CurrentMode(), qm::HandGrab::Mode::Carry);
    const Vec3 start = View(0).Transform->LocalPosition();
    right.position += Vec3(0, 0, 0.1f);
    Frame();
    ExpectNear(View(0).Transform->LocalPosition(), start + Vec3(0, 0, 0.1f), 1e-4f);
    right.top = false;
    Frame();
    EXPECT_FALSE(editor_->Holding());
}

// B hides at the press; held 0.45 s it warns, held 1.3 s it deletes; undo brings the layer
// back as it was.
TEST_F(Editor, HoldingHideDeletesTheLayerAndUndoBringsItBack) {
    Make(3, 1);
    Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    Place(1, {0.3f, 0.75f, 0.4f}, FlatFacingUp());
    const auto record = project_.layers[1];
    record->opacity = 0.7f;
    autosave_->Schedule();
    Run(1.6); // saved: the state undo goes back to
    right.outside = true;
    Frame();
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(ToastText(), "Layer hidden");
    Run(0.44);
    EXPECT_EQ(ToastText(), "Layer hidden");
    Frame();
    EXPECT_EQ(ToastText(), "Keep holding B to delete layer 2");
    Run(0.82);
    EXPECT_EQ(project_.layers.size(), 3u);
    Frame();
    ASSERT_EQ(project_.layers.size(), 2u);
    EXPECT_EQ(ToastText(), "Layer 2 deleted. Undo (L stick click) brings it back");
    ASSERT_EQ(log_.Messages("deleted").size(), 1u);
    EXPECT_TRUE(log_.Messages("deleted")[0].starts_with("layer=2 by holding hide | layers=2 active=2"));
    right.outside = false;
    Run(1.6);

    ASSERT_TRUE(history_->Undo());
    ASSERT_EQ(project_.layers.size(), 3u);
    EXPECT_EQ(project_.layers[1], record);
    EXPECT_TRUE(record->visible);
    EXPECT_FLOAT_EQ(record->opacity, 0.7f);
    EXPECT_TRUE(View(1).Aligned);
    ExpectNear(View(1).Transform->LocalPosition(), {0.3f, 0.75f, 0.4f});
    EXPECT_EQ(layers_->ActiveIndex(), 1);
}

TEST_F(Editor, HoldToDeleteKeepsTheLastLayerAndStopsWhenTheActiveLayerChanges) {
    Make(1);
    Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    right.outside = true;
    Run(2);
    EXPECT_EQ(project_.layers.size(), 1u);
    EXPECT_EQ(ToastText(), "The last layer can't be deleted");
    right.outside = false;
    Frame();

    Make(2);
    Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    right.outside = true;
    Run(1.0);
    EXPECT_EQ(ToastText(), "Keep holding B to delete layer 1");
    layers_->Select(1); // another layer active: the hold is off
    Run(1.0);
    EXPECT_EQ(project_.layers.size(), 2u);
}

// While editing waits (session not ready or right controller lost), nothing is hidden,
// deleted or stepped: a layer nobody can see is never deleted.
TEST_F(Editor, NothingIsHiddenDeletedOrSteppedWhileEditingWaits) {
    Make(3);
    Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    canEdit_ = false;
    right.outside = true;
    Run(2);
    right.outside = false;
    Tap(&Pad::shoulder, right);
    Tap(&Pad::shoulder, left);
    right.stick = {1, 0};
    Run(0.2);
    right.stick = {0, 0};
    Frame();
    EXPECT_EQ(project_.layers.size(), 3u);
    EXPECT_TRUE(project_.layers[0]->visible);
    EXPECT_EQ(layers_->ActiveIndex(), 0);
    EXPECT_TRUE(log_.Messages("quick").empty());

    // A hold begun while waiting does not count once editing is possible again.
    right.outside = true;
    Run(1.0);
    canEdit_ = true;
    Run(1.0);
    EXPECT_EQ(project_.layers.size(), 3u);
    // A stick pushed while waiting must come back to the centre before it flicks.
    canEdit_ = false;
    right.outside = false;
    right.stick = {0.9f, 0};
    Frame();
    canEdit_ = true;
    Run(0.2);
    EXPECT_EQ(layers_->ActiveIndex(), 0);
}

TEST_F(Editor, LayerSteppingWrapsBothWays) {
    struct Case {
        int count, active;
        bool Pad::*button;
        bool rightHand;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {3, 2, &Pad::shoulder, true, 0, "Layer 1 of 3: label of sample:0"},
        {3, 0, &Pad::shoulder, false, 2, "Layer 3 of 3: label of sample:2"}, // back from the first: the last
        {3, 1, &Pad::shoulder, false, 0, "Layer 1 of 3: label of sample:0"},
        {1, 0, &Pad::shoulder, true, 0, "Only one layer: add more in Menu > Layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Make(c.count, c.active);
        Tap(c.button, c.rightHand ? right : left);
        EXPECT_EQ(layers_->ActiveIndex(), c.expected);
        EXPECT_EQ(ToastText(), c.text);
        EXPECT_EQ(log_.Messages("quick").back().substr(0, std::string(c.text).size() + 3), std::string(c.text) + " | ");
    }
}

// The right stick flicked sideways past 0.75 steps once; it must come back below 0.3 first.
TEST_F(Editor, StickFlickStepsOncePerFlick) {
    Make(3);
    right.stick = {0.8f, 0.1f};
    Run(0.5);
    EXPECT_EQ(layers_->ActiveIndex(), 1);
    right.stick = {0.4f, 0}; // not centred yet
    Frame();
    right.stick = {0.8f, 0};
    Frame();
    EXPECT_EQ(layers_->ActiveIndex(), 1);
    right.stick = {0.1f, 0};
    Frame();
    right.stick = {-0.8f, 0};
    Frame();
    EXPECT_EQ(layers_->ActiveIndex(), 0);
    right.stick = {0, 0};
    Frame();
    right.stick = {0.8f, 0.9f}; // more up than sideways: no flick
    Frame();
    EXPECT_EQ(layers_->ActiveIndex(), 0);
}

TEST_F(Editor, OpacityButtonsStepByTwentiethsAndTheStickFadesALockedLayer) {
    Make(1);
    qm::LayerData& data = *project_.layers[0];
    Tap(&Pad::top, left); // D-pad up from 0.45
    EXPECT_FLOAT_EQ(data.opacity, 0.5f);
    EXPECT_EQ(ToastText(), "Opacity 50%");
    data.opacity = 0.1f;
    left.bottom = true;
    Run(1.0); // a press, then repeats every 0.09 s after 0.4 s
    left.bottom = false;
    Frame();
    EXPECT_FLOAT_EQ(data.opacity, 0.05f);
    EXPECT_EQ(ToastText(), "Opacity 5%");

    LayerView& view = Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    view.Locked = true;
    data.opacity = 0.45f;
    struct Case {
        Vec2 leftStick, rightStick;
        float expected;
    };
    const Case cases[] = {
        {{0, 1}, {0, 0}, 0.55f},        // full stick: 0.5 a second
        {{0, -1}, {0, 0}, 0.35f},
        {{0, 0.25f}, {0, 0}, 0.45f},    // the dead zone
        {{0, 0}, {0, 1}, 0.55f},        // the right stick when pushed more up than sideways
        {{0, 0}, {0.9f, 0.8f}, 0.45f},  // ... else nothing
        {{0, 0.5f}, {0, -1}, 0.35f},    // the larger of the two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        data.opacity = 0.45f;
        left.stick = c.leftStick;
        right.stick = c.rightStick;
        Run(0.2);
        EXPECT_NEAR(data.opacity, c.expected, 1e-4);
        if (c.expected != 0.45f) {
            EXPECT_EQ(ToastText(), "Opacity " + std::to_string(int(c.expected * 100 + 0.5f)) + "%");
        }
        left.stick = right.stick = {0, 0};
        Frame();
    }
    EXPECT_EQ(view.Transform->LocalPosition(), Vec3(0, 0.75f, 0.4f)); // a locked layer does not move
    EXPECT_FLOAT_EQ(data.widthMM, 210);
}

TEST_F(Editor, RightStickResizesAndLeftStickNudgesAnUnlockedLayer) {
    Make(1);
    qm::LayerData& data = *project_.layers[0];
    LayerView& view = Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    right.stick = {0, 1};
    Run(1.0);
    EXPECT_NEAR(data.widthMM, 570.8f, 0.1f);
    EXPECT_EQ(data.paper, Paper::Free);
    right.stick = {0, -1};
    Run(5.0);
    EXPECT_FLOAT_EQ(data.widthMM, 20);
    right.stick = {0, 0};

    Make(1);
    LayerView& a4 = Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    left.stick = {1, 0};
    Run(1.0);
    // Along the layer's own x axis, at 5 cm a second for a sheet this size.
    ExpectNear(a4.Transform->LocalPosition(), Vec3(0, 0.75f, 0.4f) + FlatFacingUp() * Vec3(0.05f, 0, 0), 1e-4f);
    // With the trigger: off the paper along the face, and turning.
    left.stick = {0, 1};
    left.trigger = true;
    const Vec3 before = a4.Transform->LocalPosition();
    Run(1.0);
    ExpectNear(a4.Transform->LocalPosition(), before + Vec3(0, 0.05f, 0), 1e-4f);
    left.stick = {1, 0};
    const Quat turned = a4.Transform->LocalRotation();
    Run(1.0);
    EXPECT_NEAR(Math::Angle(turned, a4.Transform->LocalRotation()), 30, 0.1f);
    // A dead stick does nothing.
    left = Pad{};
    left.stick = {0.15f, 0};
    const Vec3 still = a4.Transform->LocalPosition();
    Run(0.5);
    EXPECT_EQ(a4.Transform->LocalPosition(), still);
    (void)view;
}

// 300 mm as shown; a large global scale would ask for less than the smallest width.
TEST_F(Editor, ReferenceBoardStandsAheadAndRightAtItsShownWidth) {
    struct Case {
        float globalScale;
        float widthMM;
    };
    for (const Case c : {Case{1, 300}, Case{2, 150}, Case{30, 20}}) {
        SCOPED_TRACE(c.globalScale);
        Make(1);
        project_.settings.globalScale = c.globalScale;
        editor_->PinReference(View(0));
        const qm::LayerData& data = *project_.layers[0];
        EXPECT_FLOAT_EQ(data.widthMM, c.widthMM);
        EXPECT_EQ(data.paper, Paper::Free);
        EXPECT_EQ(data.orientation, Orientation::Upright);
        EXPECT_EQ(data.frame, qm::FrameStyle::Wood);
        EXPECT_FLOAT_EQ(data.opacity, 1);
        ExpectNear(View(0).Transform->LocalPosition(), {0.4f, 1.5f, 0.6f});
        EXPECT_TRUE(View(0).Aligned);
        // Facing the user.
        ExpectNear(View(0).Normal(), -glm::normalize(Vec3(0.4f, 0, 0.6f)));
    }
}

TEST_F(Editor, PlaceAgainAndOrientationChanges) {
    Make(1);
    right.position = {0.3f, 0.8f, 0.4f};
    Tap(&Pad::bottom, right);
    LayerView& view = View(0);
    editor_->SetOrientation(Orientation::Upright);
    ExpectNear(view.Normal(), -Vec3(0.6f, 0, 0.8f));
    EXPECT_FALSE(view.RestPoint);
    EXPECT_EQ(project_.layers[0]->orientation, Orientation::Upright);
    EXPECT_TRUE(log_.Messages("setting").back().starts_with("placement Upright (wall) | layers=1"));
    editor_->SetOrientation(Orientation::Free);
    ExpectNear(view.Normal(), -glm::normalize(view.Transform->LocalPosition() - head_.LocalPosition()));

    editor_->PlaceAgain();
    EXPECT_FALSE(view.Aligned);
    EXPECT_FALSE(project_.layers[0]->placed);
    EXPECT_EQ(ToastText(), "Press A to place the layer");
    EXPECT_EQ(log_.Messages("place_again"), std::vector<std::string>{"layer=1"});
}

// A model may not stand upright; its sides turn it about its middle, standing on its base,
// and its top view faces the head, free.
TEST_F(Editor, ModelsLieFlatAndTurnToTheirSides) {
    Make(1);
    project_.layers[0]->imageFile = "sample3d:cube";
    LayerView& view = Place(0, {0, 0.75f, 0.5f}, FlatFacingUp());
    editor_->SetOrientation(Orientation::Upright);
    EXPECT_EQ(project_.layers[0]->orientation, Orientation::Flat);
    ExpectNear(view.Normal(), {0, 1, 0});
    struct Case {
        int side;
        Vec3 top; // the model's local up
    };
    for (const Case c : {Case{0, {0, 0, 1}}, Case{1, {-1, 0, 0}}, Case{2, {0, 0, -1}}}) {
        SCOPED_TRACE(c.side);
        editor_->ShowModelSide(c.side);
        ExpectNear(view.Normal(), {0, 1, 0});
        ExpectNear(view.Transform->LocalRotation() * Math::Up, c.top);
        ExpectNear(view.Transform->LocalPosition(), {0, 0.75f, 0.5f});
    }
    editor_->ShowModelSide(3);
    EXPECT_EQ(project_.layers[0]->orientation, Orientation::Free);
    ExpectNear(view.Transform->LocalRotation() * Vec3(0, 0, 1),
               glm::normalize(Vec3(0, 0.75f, 0.5f) - head_.LocalPosition()));
    EXPECT_EQ(log_.Messages("model_view").size(), 4u);
}

TEST_F(Editor, RightControllerTrackingIsLogged) {
    Make(1);
    Place(0, {0, 0.75f, 0.4f}, FlatFacingUp());
    editor_->ObserveRightController();
    right.tracked = false;
    Frame();
    editor_->ObserveRightController();
    EXPECT_EQ(log_.Messages("controller_tracking"), (std::vector<std::string>{"True", "False"}));
    EXPECT_EQ(log_.Messages("editing_stopped"), std::vector<std::string>{"right controller lost"});
}

} // namespace
} // namespace qmtest
