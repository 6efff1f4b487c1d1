// Interruptions keep the layers where they were; room changes carry them over by the measured
// move, or give up, and every ending leaves the project file with the places the user sees.
#include <gmock/gmock.h>

#include "app/log/AppLog.h"
#include "tests/xr/GuardFixture.h"

namespace qm {
namespace {

using engine::Quat;
using engine::Vec3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace M = engine::Math;

// Drives the alignment guard frame by frame through the fixture and checks view poses, log lines,
// toasts and the project file as read back. Frame feeds the guard one readiness verdict and, when
// the head is tracked, adds one sample to the trail; MoveRoom shifts the simulated room, steps the
// epoch and calls Clear. A move is measured from samples on both sides of that step, so tests
// expecting one run frames before MoveRoom and enough ready frames after it. The clock advances
// only through Frame, 1/90 s a step here, so frame counts stand for fixed durations.
class AlignmentGuardTest : public qmtest::GuardFixture {};

TEST_F(AlignmentGuardTest, AnInterruptionHidesTheLayersAndShowsThemAtTheSamePose) {
    Place(0, {0.1f, 0.75f, 0.4f}, M::AngleAxis(90, M::Right), true);
    int interrupted = 0;
    guard->Interrupted.Add([&] { ++interrupted; });
    Frames(10);
    for (int i = 0; i < 30; ++i) // headset off: not ready every frame
        Frame(false, false);
    EXPECT_TRUE(guard->Suspended());
    EXPECT_FALSE(View(0).Visible());
    EXPECT_TRUE(View(0).Aligned);
    Frames(5);
    // The event fires on each frame that is not ready, 30 here, and not on the ready ones; the log
    // line, by contrast, comes once per interruption.
    EXPECT_EQ(interrupted, 30);
    // Compared exactly, without a tolerance: an interruption must not recompute the pose, only
    // hide and show it.
    EXPECT_EQ(View(0).Transform->LocalPosition(), Vec3(0.1f, 0.75f, 0.4f));
    EXPECT_TRUE(View(0).Locked);
    EXPECT_THAT(log.Messages("alignment_kept"), ElementsAre("probe or tracking unavailable"));
    EXPECT_THAT(log.Messages("alignment_resumed"),
                ElementsAre(HasSubstr("layers shown at their kept pose | space=")));
    EXPECT_EQ(Toast(), "Back where you left it. Not lined up? Menu > Size > Place again");
    EXPECT_TRUE(log.Messages("alignment_invalidated").empty());
}

TEST_F(AlignmentGuardTest, WithoutKeepAlignmentAnInterruptionUnplacesAtOnce) {
    project.settings.keepAlignment = false;
    Place(0, {0.1f, 0.75f, 0.4f});
    Frame(false, false);
    // A second frame that is not ready must add no second log line, as the layer is already
    // unplaced.
    Frame(false, false);
    EXPECT_FALSE(View(0).Aligned);
    EXPECT_THAT(log.Messages("alignment_invalidated"), ElementsAre("probe or tracking unavailable"));
    EXPECT_TRUE(log.Messages("alignment_kept").empty());
}

TEST_F(AlignmentGuardTest, ARoomChangeCarriesTheLayersOverAndSavesThem) {
    struct Case {
        const char* name;
        Vec3 shift;
        float yaw;
        Vec3 from, to;
    };
    // The quarter turn about Up swings +X onto -Z, so (1, 0.75, 0) lands at (0, 0.75, -1) with its
    // height kept.
    const Case cases[] = {
        {"a 10 cm recentre", {0, 0, 0.10f}, 0, {0.1f, 0.75f, 0.4f}, {0.1f, 0.75f, 0.5f}},
        {"a quarter turn", {0, 0, 0}, 90, {1, 0.75f, 0}, {0, 0.75f, -1}},
        {"5 mm is no move", {0.005f, 0, 0}, 0, {0.1f, 0.75f, 0.4f}, {0.1f, 0.75f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. Build renews the stack, guard, trail and clock, and drops
        // the handler that captured the previous case's movedBy; the log and the card live on.
        Build();
        Place(0, c.from, M::Identity(), true);
        Place(1, {0, 0.75f, 0.3f});
        // Saving first leaves nothing pending, so the pending save found after the recovery comes
        // from the room change.
        autosave->Schedule();
        autosave->Flush();
        // A value no case can report. The 5 mm case measures a zero shift, so starting from zero
        // could not show whether the event fired.
        Vec3 movedBy(-1);
        guard->RoomMoved.Add([&](Vec3 s, Quat) { movedBy = s; });
        // Lays down 0.67 s of samples in the old room, the "before" side of the measurement.
        Frames(60);
        MoveRoom(c.shift, M::AngleAxis(c.yaw, M::Up));
        EXPECT_TRUE(guard->Recovering());
        EXPECT_FALSE(View(0).Aligned);
        Frames(44); // 0.49 s: not settled yet
        EXPECT_TRUE(guard->Recovering());
        // 47 ready frames make 0.52 s, just past the half second that 44 frames fell short of.
        Frames(3);
        ASSERT_FALSE(guard->Recovering());
        ASSERT_TRUE(View(0).Aligned);
        EXPECT_LT(glm::distance(View(0).Transform->LocalPosition(), c.to), 0.002f);
        EXPECT_TRUE(View(0).Locked);
        EXPECT_FALSE(View(1).Locked);
        ASSERT_FALSE(log.Messages("alignment_recovery").empty());
        // The log keeps the lines of earlier cases, so only the newest one belongs to this case.
        EXPECT_THAT(log.Messages("alignment_recovery").back(), HasSubstr("restored=2 shift="));
        EXPECT_EQ(Toast(), "The room origin moved; your layers moved with it. Check they line up");
        EXPECT_NE(movedBy, Vec3(-1));
        // The file holds the places the user sees.
        ASSERT_TRUE(autosave->Pending());
        ASSERT_TRUE(autosave->Flush());
        Project reread = Reread();
        ASSERT_EQ(reread.layers.size(), 2u);
        EXPECT_TRUE(reread.layers[0]->placed);
        EXPECT_LT(glm::distance(reread.layers[0]->placedPosition, c.to), 0.002f);
    }
}

TEST_F(AlignmentGuardTest, TheQuarterTurnIsLoggedInDegrees) {
    Place(0, {1, 0.75f, 0});
    Frames(60);
    MoveRoom({0, 0, 0}, M::AngleAxis(90, M::Up));
    Frames(50);
    EXPECT_THAT(log.Messages("alignment_recovery"),
                ElementsAre(HasSubstr("restored=1 shift=(0.000, 0.000, 0.000) turn=(0.0, 90.0, 0.0)")));
}

TEST_F(AlignmentGuardTest, TwoChangesCloseTogetherAreOneRecovery) {
    Place(0, {0.1f, 0.75f, 0.4f});
    Frames(60);
    MoveRoom({0, 0, 0.05f});
    Frames(27); // 0.3 s
    MoveRoom({0, 0, 0.05f});
    // By now 71 frames, 0.79 s, have passed since the first change but only 0.49 s since the
    // second.
    Frames(44);
    EXPECT_TRUE(guard->Recovering()); // the second change pushed the settle time back
    Frames(3);
    EXPECT_FALSE(guard->Recovering());
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1")));
    // Both 5 cm moves must be counted: z goes from 0.4 to 0.5.
    EXPECT_LT(glm::distance(View(0).Transform->LocalPosition(), Vec3(0.1f, 0.75f, 0.5f)), 0.002f);
}

TEST_F(AlignmentGuardTest, SettlingNeedsHalfASecondOfUnbrokenReadiness) {
    Place(0, {0.1f, 0.75f, 0.4f});
    Frames(60);
    MoveRoom({0, 0, 0.1f});
    Frames(36);         // 0.4 s after the change
    // The head is still tracked here, so the trail has no gap; only the readiness count starts
    // over.
    Frame(false, true); // one frame not ready
    Frames(40);         // 0.84 s after the change, but only 0.44 s ready
    EXPECT_TRUE(guard->Recovering());
    Frames(8);
    EXPECT_FALSE(guard->Recovering());
    EXPECT_TRUE(View(0).Aligned);
}

TEST_F(AlignmentGuardTest, AChangeHiddenByATrackingGapCannotBeMeasured) {
    Place(0, {0.1f, 0.75f, 0.4f});
    autosave->Schedule();
    ASSERT_TRUE(autosave->Flush());
    ASSERT_TRUE(Reread().layers[0]->placed);
    Frames(90);
    // Tracking lost 0.4 s before the change and back 0.2 s after it: the trail reaches back
    // far enough, but nothing in the window saw the room before it moved.
    for (int i = 0; i < 36; ++i)
        Frame(false, false);
    MoveRoom({0, 0, 0.1f});
    for (int i = 0; i < 18; ++i)
        Frame(false, false);
    // 0.67 s of ready frames is enough to settle, so the failure comes from the missing samples
    // and not from the wait.
    Frames(60);
    EXPECT_FALSE(guard->Recovering());
    EXPECT_FALSE(View(0).Aligned);
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre("failed: the move could not be measured"));
    EXPECT_EQ(Toast(), AlignmentGuard::UnmeasuredToast);
    // Nobody knows whether the room moved: the saved place stays for Restore place.
    ASSERT_TRUE(autosave->Flush());
    // The view is unplaced by now, yet the flush must not write that over the saved place.
    EXPECT_TRUE(Reread().layers[0]->placed);
    EXPECT_EQ(Reread().layers[0]->placedPosition, Vec3(0.1f, 0.75f, 0.4f));
}

TEST_F(AlignmentGuardTest, TrackingBackOnlyAfterFifteenSecondsGivesUp) {
    Place(0, {0.1f, 0.75f, 0.4f});
    autosave->Schedule();
    ASSERT_TRUE(autosave->Flush());
    ASSERT_TRUE(Reread().layers[0]->placed);
    int lost = 0;
    guard->RoomLost.Add([&] { ++lost; });
    Frames(60);
    MoveRoom({0, 0, 0.1f});
    // 1800 frames are 20 s, well past the limit. The ready frames that follow must neither revive
    // the recovery nor raise RoomLost again.
    for (int i = 0; i < 20 * 90; ++i)
        Frame(false, false);
    Frames(60);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(View(0).Aligned);
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre("gave up: tracking did not settle"));
    EXPECT_FALSE(autosave->Pending()) << "nothing changed in the project";
    EXPECT_TRUE(Reread().layers[0]->placed);
    EXPECT_EQ(Reread().layers[0]->placedPosition, Vec3(0.1f, 0.75f, 0.4f));
}

// With keep-alignment off the origin's notice unplaces the layers before the room change is
// seen; the measured move still carries their saved place, which Restore place then shows.
TEST_F(AlignmentGuardTest, WithoutKeepAlignmentTheSavedPlaceMovesWithTheRoom) {
    project.settings.keepAlignment = false;
    Place(0, {0.1f, 0.75f, 0.4f}, M::Identity(), true);
    autosave->Schedule();
    ASSERT_TRUE(autosave->Flush());
    Frames(60);
    // Must come before MoveRoom: it unplaces the layer, so the recovery finds none to restore and
    // logs restored=0.
    guard->Interrupt("tracking origin changed");
    MoveRoom({0, 0, 0.1f});
    Frames(50);
    EXPECT_FALSE(View(0).Aligned);
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=0 shift=(0.000, 0.000, 0.100)")));
    EXPECT_EQ(Toast(), "The room origin moved; the saved place moved with it: Menu > Quick > Restore place");
    ASSERT_TRUE(autosave->Flush());
    EXPECT_LT(glm::distance(Reread().layers[0]->placedPosition, Vec3(0.1f, 0.75f, 0.5f)), 0.002f);
    // Only layer 0 was ever placed, so one placement comes back, with its lock.
    ASSERT_EQ(layers->RestorePlacements(), 1);
    EXPECT_LT(glm::distance(View(0).Transform->LocalPosition(), Vec3(0.1f, 0.75f, 0.5f)), 0.002f);
    EXPECT_TRUE(View(0).Locked);
}

TEST_F(AlignmentGuardTest, ALayerPlacedAgainDuringRecoveryStaysWhereTheUserPutIt) {
    Place(0, {0.1f, 0.75f, 0.4f});
    Place(1, {0.3f, 0.75f, 0.4f});
    Frames(60);
    MoveRoom({0, 0, 0.1f});
    Frames(10);
    // Placed after the change, so this pose is already in the new room; carrying it over would
    // shift it by 10 cm a second time.
    Place(1, {-0.2f, 0.75f, 0.2f});
    Frames(40);
    EXPECT_LT(glm::distance(View(0).Transform->LocalPosition(), Vec3(0.1f, 0.75f, 0.5f)), 0.002f);
    EXPECT_EQ(View(1).Transform->LocalPosition(), Vec3(-0.2f, 0.75f, 0.2f));
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1")));
}

TEST_F(AlignmentGuardTest, AChangeWithNothingPlacedStillLetsMarksFollow) {
    Vec3 movedBy(-1);
    guard->RoomMoved.Add([&](Vec3 s, Quat) { movedBy = s; });
    Frames(60);
    MoveRoom({0, 0, 0.1f});
    Frames(50);
    // The move is estimated from a head that is itself moving, hence the 2 mm tolerance.
    EXPECT_NEAR(movedBy.z, 0.1f, 0.002f);
    EXPECT_THAT(log.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=0")));
    // With no layer moved there is nothing to tell the user, though the event still fires.
    EXPECT_EQ(Toast(), "");
}

} // namespace
} // namespace qm
