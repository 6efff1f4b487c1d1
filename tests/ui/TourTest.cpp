// The first-run tour: its steps, its texts with the bound buttons, and where its card floats.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Time.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "input/Controllers.h"
#include "input/records/Bindings.h"
#include "project/Project.h"
#include "ui/Tour.h"
#include "ui/theme/Theme.h"

namespace qm {
namespace {

using engine::Vec3;
namespace M = engine::Math;

class TourTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        engine::Time::Reset();
        engine::Time::BeginFrame(1.0 / 90);
        tour.Finished.Add([this] { ++finished; });
    }
    std::string Text(std::size_t element) {
        tour.Panel().Refresh();
        return tour.Panel().Elements()[element]->Label->Text();
    }
    UiElement& Element(std::size_t i) { return *tour.Panel().Elements()[i]; }
    // Follow with the head at (0, 1.6, 0) turned by yaw and pitch degrees, for `frames` frames.
    void Follow(float yaw, float pitch, int frames = 1, UiPanel* menu = nullptr, UiPanel* card = nullptr) {
        for (int i = 0; i < frames; ++i) {
            engine::Time::BeginFrame(1.0 / 90);
            tour.Follow(head, M::Euler({pitch, yaw, 0}), 1, menu, 1, card);
        }
    }

    engine::Scene scene;
    engine::Node& room = scene.Create("Quillmaren");
    Project project;
    Controllers controllers{project};
    Bindings bindings{controllers, project};
    Tour tour{room, bindings};
    int finished = 0;
    Vec3 head{0, 1.6f, 0};
};

TEST_F(TourTest, StepsAdvanceOnlyWhenTheCurrentOneIsDone) {
    tour.Completed(Tour::Step::Welcome); // hidden: nothing
    EXPECT_FALSE(tour.Active());
    tour.Start();
    EXPECT_EQ(Text(1), "1 / 8");
    EXPECT_EQ(Text(0), "<b>Welcome to Quillmaren</b>");
    tour.Panel().Refresh();
    EXPECT_FALSE(Element(4).IsEnabled()); // Back
    EXPECT_EQ(Element(5).Text(), "Next");
    Element(5).Press();
    tour.Completed(Tour::Step::Place);
    EXPECT_EQ(Text(1), "3 / 8");
    tour.Completed(Tour::Step::Lock); // out of order: the user must still fit and adjust
    tour.Completed(Tour::Step::Place); // twice
    EXPECT_EQ(tour.Current(), Tour::Step::Fit);
    EXPECT_TRUE(Element(4).IsEnabled());
    Element(4).Press();
    EXPECT_EQ(tour.Current(), Tour::Step::Place);
    for (auto step : {Tour::Step::Place, Tour::Step::Fit, Tour::Step::Adjust, Tour::Step::Lock, Tour::Step::Trace,
                      Tour::Step::Menu})
        tour.Completed(step);
    EXPECT_EQ(tour.Current(), Tour::Step::Done);
    EXPECT_EQ(Element(5).Text(), "Finish");
    EXPECT_EQ(finished, 0);
    Element(5).Press();
    EXPECT_FALSE(tour.Active());
    EXPECT_EQ(finished, 1);
    // Starting again begins at the welcome step; Skip ends it at once.
    tour.Start();
    EXPECT_EQ(tour.Current(), Tour::Step::Welcome);
    Element(3).Press();
    EXPECT_EQ(finished, 2);
}

TEST_F(TourTest, BodiesNameTheButtonsBoundNow) {
    tour.Start();
    tour.Completed(Tour::Step::Welcome);
    Element(5).Press(); // Place
    Element(5).Press(); // Fit
    Element(5).Press(); // Adjust
    ASSERT_EQ(tour.Current(), Tour::Step::Lock);
    EXPECT_NE(Text(2).find("Press A to lock"), std::string::npos) << Text(2);
    bindings.Rebind(InputCommand::PlaceOrLock, ControllerButton::FaceInside);
    tour.Panel().MarkDirty();
    EXPECT_NE(Text(2).find("Press X to lock"), std::string::npos) << Text(2);
    for (int step = 0; step < Tour::StepCount; ++step)
        EXPECT_EQ(bindings.Format(std::string(Tour::Bodies[std::size_t(step)])).find('{'), std::string::npos) << step;
}

TEST_F(TourTest, TheCardFloatsAboveTheGazeAndGlidesOnlyAfterALargeTurn) {
    struct Case {
        float pitch;
        Vec3 at;
    };
    for (Case c : {Case{0, {0, 1.66537f, 0.74715f}}, Case{-45, {0, 1.38072f, 0.71723f}}})
        EXPECT_LT(glm::distance(Tour::GazePoint(head, M::Euler({-c.pitch, 0, 0})), c.at), 2e-5f) << c.pitch;
    // Straight up or down: rounding can put the forward's height past 1; no NaN.
    for (float pitch : {90.0f, -90.0f}) {
        const Vec3 p = Tour::GazePoint(head, M::Euler({pitch, 0, 0}));
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << pitch;
    }

    tour.Start();
    Follow(0, 0);
    const Vec3 first = tour.Panel().Root().Position();
    Follow(20, 0, 90); // a 20 degree turn: the card stays
    EXPECT_LT(glm::distance(tour.Panel().Root().Position(), first), 1e-5f);
    Follow(30, 0, 1); // 30 degrees: it starts to glide after the gaze
    EXPECT_GT(glm::distance(tour.Panel().Root().Position(), first), 1e-3f);
    Follow(30, 0, 180);
    EXPECT_LT(glm::distance(tour.Panel().Root().Position(), Tour::GazePoint(head, M::Euler({0, 30, 0}))), 0.011f);
}

TEST_F(TourTest, OverTheMenuItJumpsAndStacksTwoCentimetresAbove) {
    UiPanel menu("Main menu", room, {400, 260});
    menu.Root().SetLocalPosition({0, 1.48f, 0.55f});
    tour.Start();
    Follow(0, 0);
    menu.SetVisible(true);
    Follow(0, 0, 1, &menu);
    // Menu top at 1.48 + 0.13, the card's half height 0.07 above it, and the 2 cm gap: jumped, not glided.
    EXPECT_LT(glm::distance(tour.Panel().Root().Position(), Vec3(0, 1.48f + 0.13f + 0.07f + 0.02f, 0.55f)), 1e-5f);
    menu.SetVisible(false);
    Follow(0, 0, 1, &menu);
    EXPECT_LT(glm::distance(tour.Panel().Root().Position(), Tour::GazePoint(head, M::Identity())), 1e-5f);
}

} // namespace
} // namespace qm
