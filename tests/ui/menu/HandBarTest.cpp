// The wrist bar: its buttons, and when it shows and hides for a raised, looked-at hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/ui/menu/MenuRig.h"
#include "ui/menu/HandBar.h"

namespace qm {
namespace {

using engine::Vec3;
namespace M = engine::Math;

class HandBarTest : public ::testing::Test {
protected:
    HandBarTest() {
        bar = std::make_unique<HandBar>(rig.root, rig.project, *rig.layers, rig.actions, [this] { ++menus; },
                                        [this] { ++adds; });
    }
    // Frames of 1/90 s for `seconds` with the hand at `hand` (none: untracked).
    void Run(double seconds, std::optional<Vec3> hand, engine::Quat headRotation = M::Identity(), bool allowed = true) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 90) {
            engine::Time::BeginFrame(1.0 / 90);
            bar->Update(allowed, head, headRotation, hand);
        }
    }
    // A hand 0.5 m ahead, a little below the eyes: raised and looked at with a level head.
    std::optional<Vec3> Raised() const { return head + Vec3(0, -0.1f, 0.5f); }
    std::string Caption(int i) { return MenuRigText(i); }
    std::string MenuRigText(int i) { return qmtest::MenuRig::TextOf(*bar->Panel().Elements()[std::size_t(i)]); }
    UiElement& Button(int i) { return *bar->Panel().Elements()[std::size_t(i)]; }

    qmtest::LogCapture log;
    qmtest::MenuRig rig;
    std::unique_ptr<HandBar> bar;
    Vec3 head{0, 1.6f, 0};
    int menus = 0, adds = 0;
};

TEST_F(HandBarTest, SixButtonsInARowAcrossTheBar) {
    EXPECT_FLOAT_EQ(HandBar::WidthMM, 193);
    EXPECT_EQ(bar->Panel().Size(), engine::Vec2(193, 38));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(Button(i).Box.Center().x, -77.5f + 31 * float(i), 1e-4f) << i;
        EXPECT_EQ(Button(i).Box.width, 26);
    }
    EXPECT_TRUE(bar->Panel().FindLayoutProblems().empty()) << bar->Panel().FindLayoutProblems().front();
}

TEST_F(HandBarTest, ARaisedLookedAtHandShowsItAfterAQuarterSecond) {
    Run(0.2, Raised());
    Run(0.2, std::nullopt); // a glance of 0.2 s and the hand gone: not shown
    EXPECT_FALSE(bar->Visible());
    Run(0.3, Raised());
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(log.Messages("hand_bar"), std::vector<std::string>{"shown"});
    // Above the hand by the lift, full size once grown.
    Run(0.2, Raised());
    const float scale = rig.project.settings.UiScale();
    EXPECT_LT(glm::distance(bar->Panel().Root().LocalPosition(), *Raised() + Vec3(0, 0.07f * scale, 0)), 1e-4f);
    EXPECT_NEAR(bar->Panel().Root().LocalScale().x, scale, 1e-5f);

    // Looking 50 degrees away keeps it; 80 degrees hides it after 1.5 s.
    Run(3, Raised(), M::Euler({0, 50, 0}));
    EXPECT_TRUE(bar->Visible());
    Run(1.4, Raised(), M::Euler({0, 80, 0}));
    EXPECT_TRUE(bar->Visible());
    Run(0.2, Raised(), M::Euler({0, 80, 0}));
    EXPECT_FALSE(bar->Visible());

    // Lowered 0.6 m below the eyes: gone after 0.35 s.
    Run(0.3, Raised());
    ASSERT_TRUE(bar->Visible());
    Run(0.3, head + Vec3(0, -0.6f, 0.3f));
    EXPECT_TRUE(bar->Visible());
    Run(0.1, head + Vec3(0, -0.6f, 0.3f));
    EXPECT_FALSE(bar->Visible());

    // Not allowed (the menu opened): hidden on the next update.
    Run(0.3, Raised());
    ASSERT_TRUE(bar->Visible());
    Run(1.0 / 90, Raised(), M::Identity(), false);
    EXPECT_FALSE(bar->Visible());
}

// Seated at a table: eyes 1.2 m, the controller laid on the table 0.41 m below them, which is
// under the height that shows the bar but within the one that keeps it.
TEST_F(HandBarTest, AHandLaidOnTheTableHidesItWhileAHandInUseKeepsIt) {
    head = Vec3(0, 1.2f, 0);
    const engine::Quat atPaper = M::Euler({35, 0, 0}); // looking down at the sheet
    const Vec3 up = head + Vec3(-0.05f, -0.25f, 0.35f);
    const Vec3 onTable = head + Vec3(-0.25f, -0.41f, 0.4f);
    struct Case {
        const char* what;
        std::function<std::optional<Vec3>(double)> hand; // by time since the bar showed
        bool hovered;
        double keptFor; // seconds it must stay shown (0: it must hide within 1.5 s)
    };
    const Vec3 wobble(0.01f, 0.008f, 0.006f);
    const std::vector<Case> cases{
        {"laid on the table", [&](double) { return onTable; }, false, 0},
        {"held up still to use it", [&](double) { return up; }, false, 5},
        {"held up, trembling", [&](double t) { return up + wobble * float(std::sin(t * 9)); }, false, 5},
        {"moving about low down", [&](double t) { return onTable + Vec3(0.05f, 0.02f, 0) * float(std::sin(t * 6)); },
         false, 5},
        {"on the table, the other laser on the bar", [&](double) { return onTable; }, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bar->Hide();
        Run(0.4, up, atPaper);
        ASSERT_TRUE(bar->Visible());
        Button(2).HoverCount = c.hovered ? 1 : 0;
        double t = 0;
        bool hidden = false;
        const double until = c.keptFor > 0 ? c.keptFor : 1.5;
        for (; t < until && !hidden; t += 1.0 / 90) {
            engine::Time::BeginFrame(1.0 / 90);
            bar->Update(true, head, atPaper, c.hand(t));
            hidden = !bar->Visible();
        }
        Button(2).HoverCount = 0;
        if (c.keptFor > 0) {
            EXPECT_FALSE(hidden) << "hidden after " << t << " s";
        } else {
            EXPECT_TRUE(hidden);
            // Still long enough to count as resting, then lowered for 0.35 s.
            EXPECT_GE(t, HandBar::RestSeconds + HandBar::LoweredSeconds - 0.02);
        }
    }
    // The resting hand does not bring it back; raising it does.
    Run(1, onTable, atPaper);
    EXPECT_FALSE(bar->Visible());
    Run(0.4, up, atPaper);
    EXPECT_TRUE(bar->Visible());
}

TEST_F(HandBarTest, ButtonsActOnTheActiveLayer) {
    rig.SetLayers({"sample:01-mandala", "sample:06-botanical"});
    bar->Panel().Refresh();
    EXPECT_EQ(Caption(0), "Lock");
    EXPECT_FALSE(Button(0).IsEnabled()); // not placed
    rig.View(0).Aligned = true;
    rig.View(0).Locked = true;
    EXPECT_TRUE(Button(0).IsEnabled());
    EXPECT_EQ(Caption(0), "Locked");
    Button(0).Press();
    EXPECT_EQ(rig.actions.calls.back(), "toggle lock");

    EXPECT_EQ(Caption(1), "Hide");
    Button(1).Press();
    EXPECT_FALSE(rig.project.layers[0]->visible);
    EXPECT_EQ(Caption(1), "Show");
    EXPECT_EQ(rig.actions.changes.back(), "layer hidden");

    EXPECT_FALSE(Button(2).IsEnabled());
    rig.actions.canUndo = true;
    EXPECT_TRUE(Button(2).IsEnabled());

    EXPECT_EQ(Caption(3), "Layer 1");
    Button(3).Press();
    EXPECT_EQ(rig.layers->ActiveIndex(), 1);
    EXPECT_EQ(rig.actions.changes.back(), "active layer 2");
    Button(5).Press();
    EXPECT_EQ(menus, 1);

    std::vector<std::string> twelve(12, "sample:01-mandala");
    rig.SetLayers(twelve);
    EXPECT_FALSE(Button(4).IsEnabled()); // all layers in use
    rig.SetLayers({"sample:01-mandala"});
    EXPECT_FALSE(Button(3).IsEnabled()); // one layer: nothing to switch to
    EXPECT_TRUE(Button(4).IsEnabled());
    Button(4).Press();
    EXPECT_EQ(adds, 1);
}

} // namespace
} // namespace qm
