#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/Time.h"
#include "tests/ui/menu/MenuRig.h"
#include "ui/theme/Theme.h"

using namespace qm;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

UiElement& Delete(MenuRig& rig, int row) {
    return rig.menu->LayerList().RowButton(row, LayersPage::Remove);
}

} // namespace

// The tab strip: ten tabs at a 42.4 mm pitch, each 38.4 x 26 mm, their captions the tab names.
TEST(MainMenuFrame, TabsAcrossTheTop) {
    MenuRig rig;
    ASSERT_TRUE(rig.themeLoaded);
    struct Case {
        Tab tab;
        float x;
    };
    for (Case c : {Case{Tab::Quick, -190.8f}, {Tab::Look, -63.6f}, {Tab::Help, 190.8f}}) {
        const UiRect& box = rig.menu->TabButton(c.tab).Box;
        EXPECT_NEAR(box.Center().x, c.x, 1e-3f);
        EXPECT_NEAR(box.Center().y, 103, 1e-3f);
        EXPECT_NEAR(box.width, 38.4f, 1e-3f);
        EXPECT_NEAR(box.height, 26, 1e-3f);
    }
    for (int i = 0; i < MainMenu::TabCount; ++i)
        EXPECT_EQ(MenuRig::TextOf(rig.menu->TabButton(Tab(i))), MainMenu::TabNames[std::size_t(i)]);
    EXPECT_FALSE(rig.menu->Visible());
    // Only the current tab's group is shown; a click on another tab shows that one.
    EXPECT_TRUE(rig.menu->PageGroup(Tab::Quick).ActiveSelf());
    rig.menu->TabButton(Tab::Layers).Press();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Layers);
    EXPECT_FALSE(rig.menu->PageGroup(Tab::Quick).ActiveSelf());
    EXPECT_TRUE(rig.menu->PageGroup(Tab::Layers).ActiveSelf());
}

// Near and Medium from a head at (0, 1.6, 0) facing +z: 0.55 m ahead, 0.12 m down, growing from
// 0.92 of its scale with an ease-out over 0.16 s.
TEST(MainMenuFrame, OpensInFrontAndGrows) {
    MenuRig rig;
    rig.project.settings.menuDistance = PanelDistance::Near;
    rig.project.settings.uiSize = PanelSize::Medium;
    rig.Open();
    EXPECT_TRUE(rig.menu->Visible());
    const engine::Vec3 at = rig.menu->Panel().Root().LocalPosition();
    EXPECT_NEAR(at.x, 0, 1e-6f);
    EXPECT_NEAR(at.y, 1.48f, 1e-6f);
    EXPECT_NEAR(at.z, 0.55f, 1e-6f);
    EXPECT_NEAR(rig.menu->TargetScale(), 1.0541667f, 1e-6f);
    // It faces the eyes: its forward axis runs from the head to its centre.
    const engine::Vec3 forward = rig.menu->Panel().Root().Forward();
    EXPECT_NEAR(glm::dot(forward, glm::normalize(at - engine::Vec3(0, 1.6f, 0))), 1, 1e-5f);

    rig.menu->Update();
    EXPECT_NEAR(rig.menu->Panel().Root().LocalScale().x, 0.9698333f, 1e-6f);
    rig.Step(0.08);
    EXPECT_NEAR(rig.menu->Panel().Root().LocalScale().x, 1.0330833f, 1e-6f);
    rig.Step(0.1);
    EXPECT_FLOAT_EQ(rig.menu->Panel().Root().LocalScale().x, rig.menu->TargetScale());

    // Far with Small: 0.95 / 0.6.
    rig.project.settings.menuDistance = PanelDistance::Far;
    rig.project.settings.uiSize = PanelSize::Small;
    rig.Open();
    EXPECT_NEAR(rig.menu->TargetScale(), 0.95f / 0.6f, 1e-6f);
}

TEST(MainMenuFrame, ClosingIsReportedOnceAndEndsAddingMode) {
    MenuRig rig;
    rig.menu->Close();
    EXPECT_TRUE(rig.actions.calls.empty()) << "a closed menu closes without a report";
    rig.menu->OpenToAddLayer({0, 1.6f, 0}, engine::Math::Identity());
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Library);
    EXPECT_TRUE(rig.menu->AddingLayer());
    EXPECT_EQ(rig.menu->Notice(), "Pick an image, then Add as layer: it appears in front of you");
    rig.menu->CloseButton().Press();
    EXPECT_FALSE(rig.menu->Visible());
    EXPECT_FALSE(rig.menu->AddingLayer());
    EXPECT_EQ(rig.actions.calls, std::vector<std::string>{"closed"});
    // Reopened, it is still on the Library, not adding.
    rig.Open();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Library);
    EXPECT_FALSE(rig.menu->AddingLayer());
}

// A delete button: "Sure?" after the first press; a second press 2.9 s later deletes; one at
// exactly 3.0 s finds the arming over and arms again. Arming another row disarms the first.
TEST(MainMenuFrame, DestructiveButtonsAskTwice) {
    MenuRig rig;
    rig.SetLayers({"sample:a", "sample:b", "sample:c"});
    rig.Open();
    rig.menu->ShowTab(Tab::Layers);
    rig.Step();
    struct Case {
        double after;
        bool deletes;
    };
    for (Case c : {Case{2.9, true}, Case{3.0, false}}) {
        const std::size_t before = rig.layers->Views().size();
        engine::Time::Reset();
        Delete(rig, 0).Press();
        EXPECT_EQ(MenuRig::TextOf(Delete(rig, 0)), "Sure?");
        EXPECT_EQ(rig.layers->Views().size(), before);
        engine::Time::BeginFrame(c.after);
        Delete(rig, 0).Press();
        EXPECT_EQ(rig.layers->Views().size(), c.deletes ? before - 1 : before) << c.after;
        EXPECT_EQ(MenuRig::TextOf(Delete(rig, 0)), c.deletes ? "" : "Sure?") << c.after;
        rig.menu->Disarm();
        rig.Step();
    }
    Delete(rig, 0).Press();
    Delete(rig, 1).Press();
    EXPECT_EQ(MenuRig::TextOf(Delete(rig, 0)), "");
    EXPECT_EQ(MenuRig::TextOf(Delete(rig, 1)), "Sure?");
    // Selecting any row disarms.
    rig.menu->LayerList().RowButton(0, LayersPage::Name).Press();
    EXPECT_EQ(MenuRig::TextOf(Delete(rig, 1)), "");
}

TEST(MainMenuFrame, PageCounts) {
    struct Case {
        int items, perPage, pages;
    };
    for (Case c : {Case{13, 6, 3}, {0, 6, 1}, {0, 5, 1}, {5, 5, 1}, {6, 5, 2}, {12, 6, 2}})
        EXPECT_EQ(MainMenu::PageCount(c.items, c.perPage), c.pages) << c.items << "/" << c.perPage;
}

// The header: a hovered tip (its placeholders filled, Warm, at most 110 characters) before a
// notice, a notice for 4 s, then the active layer's summary.
TEST(MainMenuFrame, HeaderLine) {
    MenuRig rig;
    rig.Open();
    EXPECT_EQ(rig.menu->HeaderLine(), "Active: summary");
    rig.menu->ShowNotice("Saved");
    EXPECT_EQ(rig.menu->HeaderLine(), "Saved");
    rig.menu->ShowNotice("Could not save", true);
    EXPECT_EQ(rig.menu->HeaderLine(), Theme::Coloured("Could not save", Theme::Danger()));

    UiElement* lock = nullptr;
    for (const auto& e : rig.menu->Panel().Elements())
        if (e->Tip.starts_with("A locked layer")) lock = e.get();
    ASSERT_NE(lock, nullptr);
    lock->HoverCount = 1;
    EXPECT_EQ(rig.menu->HeaderLine(),
              Theme::Coloured("A locked layer can't be bumped while you draw (A)", Theme::Warm()));
    lock->Tip = std::string(130, 'x');
    EXPECT_EQ(rig.menu->HeaderLine(), Theme::Coloured(std::string(109, 'x') + "~", Theme::Warm()));
    lock->HoverCount = 0;

    rig.Step(3.9);
    EXPECT_EQ(rig.menu->HeaderLine(), Theme::Coloured("Could not save", Theme::Danger()));
    rig.Step(0.1);
    EXPECT_EQ(rig.menu->HeaderLine(), "Active: summary");
}

// The stick pages the list tabs, clamped as it changes; on other tabs it does nothing.
TEST(MainMenuFrame, ScrollingIsClampedAsItChanges) {
    MenuRig rig;
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back("sample:" + std::to_string(i));
    rig.SetLayers(ids, 6);
    rig.Open();
    EXPECT_FALSE(rig.menu->CanScroll()) << "Quick";
    rig.menu->Scroll(1);
    EXPECT_EQ(rig.menu->LayerList().Page(), 0);

    rig.menu->ShowTab(Tab::Layers);
    EXPECT_TRUE(rig.menu->CanScroll());
    for (int d : {1, 1, 1})
        rig.menu->Scroll(d);
    EXPECT_EQ(rig.menu->LayerList().Page(), 1);
    for (int d : {-1, -1})
        rig.menu->Scroll(d);
    EXPECT_EQ(rig.menu->LayerList().Page(), 0);

    // Projects: two pages of projects; a push on the last page stays there, and on the first.
    rig.menu->ProjectPages = [] { return 2; };
    rig.menu->ShowTab(Tab::Projects);
    EXPECT_EQ(rig.actions.calls.back(), "save now");
    for (int d : {1, 1, 1})
        rig.menu->Scroll(d);
    EXPECT_EQ(rig.menu->ProjectPage(), 1);
    for (int d : {-1, -1, -1})
        rig.menu->Scroll(d);
    EXPECT_EQ(rig.menu->ProjectPage(), 0);

    rig.menu->ShowTab(Tab::Settings);
    EXPECT_FALSE(rig.menu->CanScroll());
    rig.menu->Close();
    EXPECT_FALSE(rig.menu->CanScroll());
}

// The two hooks the Projects and Controls pages use: the opening step replaces the plain save,
// and the capture is advanced each frame and stopped with the bindings unpaused on a tab change
// and on closing.
TEST(MainMenuFrame, HooksOfThePagesToCome) {
    MenuRig rig;
    int opened = 0, steps = 0, stops = 0;
    rig.menu->ProjectsOpening = [&] { ++opened; };
    rig.menu->CaptureStep = [&] { ++steps; };
    rig.menu->StopCapture = [&] { ++stops; };
    rig.menu->ShowTab(Tab::Projects);
    EXPECT_EQ(opened, 1);
    rig.Open();
    EXPECT_EQ(opened, 2) << "opening on the Projects tab";
    rig.Step();
    rig.Step();
    EXPECT_EQ(steps, 2);
    rig.controllers->Bindings().Paused = true;
    const int before = stops;
    rig.menu->ShowTab(Tab::Controls);
    EXPECT_EQ(stops, before + 1);
    EXPECT_FALSE(rig.controllers->Bindings().Paused);
    rig.controllers->Bindings().Paused = true;
    rig.menu->Close();
    EXPECT_EQ(stops, before + 2);
    EXPECT_FALSE(rig.controllers->Bindings().Paused);
    EXPECT_TRUE(std::find(rig.actions.calls.begin(), rig.actions.calls.end(), "save now") == rig.actions.calls.end());
}

// The rows the later pages build: a step row's four signed captions and boxes, enabled only
// while the active layer can be edited; a choice row's equal cells; a stepper's three buttons.
TEST(MainMenuFrame, SharedRows) {
    MenuRig rig;
    UiPanel& panel = rig.menu->Panel();
    const std::size_t first = panel.Elements().size();
    panel.BeginGroup("Rows");
    std::vector<int> applied;
    rig.menu->StepRow(-40, "Nudge", "mm", [&](int step) { applied.push_back(step); }, 10);
    int chosen = 1;
    rig.menu->Choices(-70, "Side", {"Front", "Side", "Back", "Top"}, [&] { return chosen; }, [&](int i) { chosen = i; },
                      {}, -110, 206, "Turn the model");
    int steps = 0, resets = 0;
    rig.menu->Stepper(-100, "Size", [] { return std::string("100%"); }, [&](int d) { steps += d; },
                      [&] { ++resets; }, "Reset", "Change the size");
    panel.EndGroup();

    std::vector<UiElement*> buttons;
    for (std::size_t i = first; i < panel.Elements().size(); ++i)
        if (panel.Elements()[i]->Type == UiElement::Kind::Button) buttons.push_back(panel.Elements()[i].get());
    ASSERT_EQ(buttons.size(), 4u + 4u + 3u);
    struct Step {
        const char* caption;
        float x;
        int step;
    };
    const Step row[] = {{"-10 mm", -62, -10}, {"-1 mm", -2, -1}, {"+1 mm", 58, 1}, {"+10 mm", 118, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(MenuRig::TextOf(*buttons[std::size_t(i)]), row[i].caption);
        EXPECT_FLOAT_EQ(buttons[std::size_t(i)]->Box.Center().x, row[i].x);
        EXPECT_FLOAT_EQ(buttons[std::size_t(i)]->Box.width, 56);
        EXPECT_FALSE(buttons[std::size_t(i)]->Enabled()) << "the layer is not placed";
    }
    rig.View(0).Aligned = true;
    for (int i = 0; i < 4; ++i)
        buttons[std::size_t(i)]->Press();
    EXPECT_EQ(applied, (std::vector<int>{-10, -1, 1, 10}));
    rig.View(0).Locked = true;
    EXPECT_FALSE(buttons[0]->Enabled()) << "a locked layer";

    // Four cells of 79 mm between -110 and 206, 75 mm wide, on for the current choice.
    for (int i = 0; i < 4; ++i) {
        const UiElement& cell = *buttons[std::size_t(4 + i)];
        EXPECT_FLOAT_EQ(cell.Box.Center().x, -110 + 79 * (float(i) + 0.5f));
        EXPECT_FLOAT_EQ(cell.Box.width, 75);
        EXPECT_EQ(cell.IsOn(), i == 1);
        EXPECT_EQ(cell.Tip, "Turn the model");
    }
    buttons[7]->Press();
    EXPECT_EQ(chosen, 3);

    buttons[8]->Press();
    buttons[9]->Press();
    buttons[9]->Press();
    buttons[10]->Press();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_FLOAT_EQ(buttons[8]->Box.Center().x, -94);
    EXPECT_FLOAT_EQ(buttons[10]->Box.width, 88);
    EXPECT_TRUE(panel.FindLayoutProblems().empty()) << panel.FindLayoutProblems().front();
}
