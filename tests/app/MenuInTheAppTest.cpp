// The main menu in the root component: the menu buttons, the lasers and the gizmo, scrolling by
// stick, setting changes and saving, on a headset the session gate calls ready.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "engine/input/Devices.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "input/hands/LaserRouter.h"
#include "input/records/Bindings.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/ProjectLibrary.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "tests/xr/ReadyHeadset.h"
#include "ui/menu/MainMenu.h"
#include "ui/menu/MenuPages.h"
#include "xr/SessionGate.h"

using namespace qm;

namespace {

// The application on a ready headset (the head at (0, 1.6, 0) looking along +z) with both
// controllers tracked, their lasers level and pointing ahead from below the head.
class MenuInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        engine::Device::Configure(config);
        Storage::Reset();
        headset_.Track(true, {0, 1.6f, 0});
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
            engine::input::InputSystem::Add(*c);
        }
        left_.SetUsage(engine::input::Usage::LeftHand);
        right_.SetUsage(engine::input::Usage::RightHand);
        Aim(left_, {-0.3f, 1.0f, 0.2f});
        Aim(right_, {0.3f, 1.0f, 0.2f});
        // A project saved before with its one layer empty (a first start would bring a drawing
        // whose load lands at a time of its own).
        {
            Project saved;
            std::string error;
            ASSERT_TRUE(saved.TrySave(error)) << error;
        }
        app_ = &QuillmarenApp::Boot(scene_);
        ASSERT_TRUE(app_->Built());
        Frames(30);
    }
    void TearDown() override {
        loop_.Quit();
        engine::input::InputSystem::Remove(left_);
        engine::input::InputSystem::Remove(right_);
        Storage::Reset();
        AppLog::Close();
    }
    static void Aim(engine::input::ControllerDevice& c, engine::Vec3 at) {
        c.devicePosition.Update(at);
        c.pointerPosition.Update(at);
        c.pointerRotation.Update(engine::Math::Identity());
        c.deviceRotation.Update(engine::Math::Identity());
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            loop_.RunFrame(1.0 / 90);
            for (auto* c : {&left_, &right_}) {
                c->menu.Update(false);
                c->thumbstick.Update({0, 0});
            }
        }
    }
    std::vector<std::string> Menu() const { return log_.Messages("menu"); }
    // Frames until the autosave has answered every save-now (at most two seconds of them).
    void FramesUntilAnswered() {
        for (int i = 0; i < 180 && app_->GetAutosave().Waiting() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Frames(1);
        }
        ASSERT_EQ(app_->GetAutosave().Waiting(), 0u) << "a save-now is still unanswered";
    }
    // Saves now and runs frames until the answer comes: nullopt if it never came.
    std::optional<bool> SaveNowAnswer() {
        std::optional<bool> answer;
        app_->SaveNow([&answer](bool saved) { answer = saved; });
        for (int i = 0; i < 180 && !answer; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Frames(1);
        }
        return answer;
    }

    qmtest::TempDir dir_{"qm-menu-app"};
    qmtest::LogCapture log_;
    qmtest::ReadyHeadset headset_;
    engine::input::ControllerDevice left_{"Left hand"}, right_{"Right hand"};
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    QuillmarenApp* app_ = nullptr;
};

} // namespace

// Both menu buttons in one frame open the menu once; while it is open it is the first panel the
// lasers may point at, the gizmo is not allowed and the scene says menu=True; the right button
// closes it again.
TEST_F(MenuInTheApp, TheMenuButtonsOpenAndCloseIt) {
    ASSERT_TRUE(app_->Gate().Ready());
    app_->Layers().Active()->Aligned = true;
    EXPECT_TRUE(app_->GizmoAllowed(true));
    left_.menu.Update(true);
    right_.menu.Update(true);
    Frames(1);
    EXPECT_TRUE(app_->Menu().Visible());
    EXPECT_EQ(Menu(), std::vector<std::string>{"opened"});
    EXPECT_EQ(app_->InteractivePanels().front(), &app_->Menu().Panel());
    EXPECT_FALSE(app_->GizmoAllowed(true));
    EXPECT_TRUE(app_->DescribeScene().ends_with("menu=True")) << app_->DescribeScene();
    // In front of the head, below the eyes, growing to its scale.
    const engine::Vec3 at = app_->Menu().Panel().Root().LocalPosition();
    EXPECT_NEAR(at.y, 1.6f - MainMenu::OpenDrop, 1e-5f);
    EXPECT_NEAR(at.z, app_->CurrentProject().settings.MenuDistanceMetres(), 1e-5f);
    Frames(20);
    EXPECT_FLOAT_EQ(app_->Menu().Panel().Root().LocalScale().x, app_->Menu().TargetScale());

    right_.menu.Update(true);
    Frames(1);
    EXPECT_FALSE(app_->Menu().Visible());
    EXPECT_EQ(Menu(), (std::vector<std::string>{"opened", "closed"}));
    EXPECT_TRUE(app_->DescribeScene().ends_with("menu=False"));
    EXPECT_TRUE(app_->GizmoAllowed(true));
}

// A stick pushed while its laser is on the menu pages the Layers list (down goes on, up goes
// back); the same push with the laser off the menu does nothing.
TEST_F(MenuInTheApp, AStickOnTheMenuPagesTheList) {
    for (int i = 0; i < 6; ++i)
        app_->Layers().Add(nullptr);
    ASSERT_EQ(app_->Layers().Views().size(), 7u);
    app_->ToggleMenu();
    app_->Menu().ShowTab(MainMenu::Tab::Layers);
    EXPECT_EQ(app_->Menu().LayerList().Page(), 0) << "the new top layer is active";
    // The left laser on the menu's middle, the right one away from it.
    const engine::Vec3 centre = app_->Menu().Panel().Root().LocalPosition();
    Aim(left_, {centre.x, centre.y, 0.2f});
    Frames(5);
    ASSERT_TRUE(app_->Lasers().IsOverUi(Hand::Left));
    ASSERT_FALSE(app_->Lasers().IsOverUi(Hand::Right));

    right_.thumbstick.Update({0, -1});
    loop_.RunFrame(1.0 / 90);
    right_.thumbstick.Update({0, 0});
    EXPECT_EQ(app_->Menu().LayerList().Page(), 0) << "the right laser is not on the menu";
    left_.thumbstick.Update({0, -1});
    loop_.RunFrame(1.0 / 90);
    left_.thumbstick.Update({0, 0});
    Frames(2);
    EXPECT_EQ(app_->Menu().LayerList().Page(), 1);
    left_.thumbstick.Update({0, 1});
    loop_.RunFrame(1.0 / 90);
    Frames(2);
    EXPECT_EQ(app_->Menu().LayerList().Page(), 0);
}

// The same change string logs once per half second; another logs at once. Saving now writes the
// project into the library once; a second call with nothing pending writes nothing.
TEST_F(MenuInTheApp, SettingChangesAndSavingNow) {
    const auto before = log_.Messages("setting").size();
    app_->OnSettingChanged("opacity");
    Frames(18); // 0.2 s
    app_->OnSettingChanged("opacity");
    app_->OnSettingChanged("mode Lines");
    const auto lines = log_.Messages("setting");
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_TRUE(lines[before].starts_with("opacity | layers=1 active=1 ")) << lines[before];
    EXPECT_TRUE(lines[before + 1].starts_with("mode Lines | ")) << lines[before + 1];
    Frames(30);
    app_->OnSettingChanged("opacity");
    EXPECT_EQ(log_.Messages("setting").size(), before + 3);

    app_->GetAutosave().Flush();
    const std::string name = app_->CurrentProject().name;
    std::filesystem::remove(ProjectLibrary::Folder() / (name + ".json"));
    ASSERT_FALSE(ProjectLibrary::Exists(name));
    EXPECT_EQ(SaveNowAnswer(), true);
    EXPECT_TRUE(ProjectLibrary::Exists(name));
    const auto saved = std::filesystem::last_write_time((ProjectLibrary::Folder() / (name + ".json")));
    // Nothing unsaved: answered at once, nothing written.
    std::optional<bool> idle;
    app_->SaveNow([&idle](bool ok) { idle = ok; });
    EXPECT_EQ(idle, true);
    EXPECT_EQ(std::filesystem::last_write_time((ProjectLibrary::Folder() / (name + ".json"))), saved);
}

namespace {

std::string NameInCurrentFile() {
    int version = 0;
    std::string error;
    auto project = Project::FromJson(qmtest::ReadFile(Project::CurrentPath()), version, error);
    return project ? project->name : "unreadable: " + error;
}

} // namespace

// Duplicating writes the copy whole, current.json and its library file, before it is reported;
// a change of the copy after that never reaches the original's file.
TEST_F(MenuInTheApp, DuplicateWritesTheCopyBeforeReportingIt) {
    ASSERT_EQ(SaveNowAnswer(), true);
    const std::string original = app_->CurrentProject().name;
    const auto originalFile = ProjectLibrary::Folder() / (original + ".json");
    const std::string before = qmtest::ReadFile(originalFile);
    const auto reports = log_.Messages("project").size();
    app_->Menu().Projects().Duplicate();
    // The copy is written on the autosave's thread: not reported before its files are.
    if (!ProjectLibrary::Exists(original + " copy")) {
        EXPECT_EQ(log_.Messages("project").size(), reports);
        EXPECT_TRUE(app_->Menu().Projects().Switching());
    }
    FramesUntilAnswered();
    const std::string copy = app_->CurrentProject().name;
    EXPECT_EQ(copy, original + " copy");
    EXPECT_EQ(NameInCurrentFile(), copy);
    EXPECT_TRUE(ProjectLibrary::Exists(copy));
    EXPECT_EQ(log_.Messages("project").back(), "duplicated " + original + " as " + copy);

    app_->CurrentProject().layers[0]->opacity = 0.9f;
    app_->OnSettingChanged("opacity");
    ASSERT_TRUE(app_->GetAutosave().Flush());
    EXPECT_EQ(qmtest::ReadFile(originalFile), before);
    EXPECT_NE(qmtest::ReadFile(ProjectLibrary::Folder() / (copy + ".json")).find("0.9"), std::string::npos);
}

// Opening a saved project rebuilds the layer stack with its saved places, clears the undo steps
// and logs the layer count; current.json then holds the opened project.
TEST_F(MenuInTheApp, SwitchingProjects) {
    Project plans;
    plans.layers = {std::make_shared<LayerData>(), std::make_shared<LayerData>()};
    plans.layers[1]->placed = true;
    plans.layers[1]->placedPosition = {0.1f, 0.8f, 0.5f};
    plans.active = 1;
    plans.settings.globalScale = 20;
    std::string error;
    ASSERT_TRUE(ProjectLibrary::Save(plans, "Plans", error)) << error;
    app_->CurrentProject().layers[0]->opacity = 0.8f;
    app_->OnSettingChanged("opacity");
    ProjectsPage& page = app_->Menu().Projects();
    page.Refresh();
    int row = -1;
    for (int r = 0; r < ProjectsPage::Rows; ++r)
        if (page.ItemAt(r) && page.ItemAt(r)->Name == "Plans") row = r;
    ASSERT_GE(row, 0);
    page.Open(row);
    // The open project's change is written first, on the autosave's thread; the frames go on.
    EXPECT_NE(app_->CurrentProject().name, "Plans");
    EXPECT_NE(app_->Menu().Notice().find("Saving "), std::string::npos);
    // Checked in the frame that switches, before the new layers' loads change their records.
    for (int i = 0; i < 180 && app_->CurrentProject().name != "Plans"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frames(1);
    }
    EXPECT_EQ(app_->CurrentProject().name, "Plans");
    ASSERT_EQ(app_->Layers().Views().size(), 2u);
    EXPECT_TRUE(app_->Layers().Views()[1]->Aligned);
    EXPECT_FLOAT_EQ(app_->CurrentProject().settings.globalScale, 20);
    // The steps before the switch are gone: undo (the new layers' loads may have left one)
    // never brings the other project's layers back.
    while (app_->CanUndo())
        app_->Undo();
    EXPECT_EQ(app_->CurrentProject().layers.size(), 2u);
    EXPECT_NE(app_->CurrentProject().layers[0]->opacity, 0.8f);
    const auto lines = log_.Messages("project");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "loaded 2 layer(s)"), lines.end());
    app_->GetAutosave().Finish();
    EXPECT_EQ(NameInCurrentFile(), "Plans");
}

// A save that fails is reported as failed even though the library holds an older file of the
// name, and no other project is switched in.
// The answer comes in a later frame step, from the write itself.
TEST_F(MenuInTheApp, SavingThatFailsStopsTheSwitch) {
    ASSERT_EQ(SaveNowAnswer(), true);
    const std::string name = app_->CurrentProject().name;
    // The library file can no longer be replaced: a folder stands where its temporary goes.
    std::filesystem::create_directories(ProjectLibrary::Folder() / (name + ".json.tmp") / "x");
    app_->CurrentProject().layers[0]->opacity = 0.7f;
    app_->OnSettingChanged("opacity");
    std::optional<bool> answer;
    app_->SaveNow([&answer](bool saved) { answer = saved; });
    EXPECT_FALSE(answer.has_value()) << "answered before the write was over";
    for (int i = 0; i < 180 && !answer; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frames(1);
    }
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(app_->GetAutosave().Pending());

    // Still failing: the switch is abandoned, and a second tap while it waits changes nothing.
    app_->CurrentProject().layers[0]->opacity = 0.6f;
    app_->OnSettingChanged("opacity");
    const auto projectLines = log_.Messages("project").size();
    app_->Menu().Projects().NewProject();
    app_->Menu().Projects().NewProject();
    FramesUntilAnswered();
    EXPECT_EQ(app_->CurrentProject().name, name);
    EXPECT_FALSE(app_->Menu().Projects().Switching());
    EXPECT_NE(app_->Menu().Notice().find("Could not save " + name + ", so it stays open"), std::string::npos);
    EXPECT_EQ(log_.Messages("project").size(), projectLines) << "nothing was loaded";

    // Once the file can be written again the same tap switches.
    std::filesystem::remove_all(ProjectLibrary::Folder() / (name + ".json.tmp"));
    app_->Menu().Projects().NewProject();
    FramesUntilAnswered();
    EXPECT_NE(app_->CurrentProject().name, name);
}

// What the Settings and Controls pages change is in the saved project: a new start reads every
// setting and the rebound button back.
TEST_F(MenuInTheApp, SettingsAndBindingsSurviveARestart) {
    AppSettings& s = app_->CurrentProject().settings;
    s.uiSize = PanelSize::Large;
    s.menuDistance = PanelDistance::Far;
    s.statusCard = StatusCardMode::Wrist;
    s.pointerMode = PointerHands::Left;
    s.handBarSide = HandBarSide::Off;
    s.refreshRate = 72;
    s.haptics = s.hints = s.breakReminders = s.keepAlignment = false;
    s.softColours = s.warmUi = true;
    s.textBrightness = 0.75f;
    s.imageBrightness = 0.6f;
    app_->Controllers().Bindings().Rebind(InputCommand::NextImage, ControllerButton::FaceTop);
    app_->OnSettingChanged("binding NextImage FaceTop");
    ASSERT_TRUE(app_->GetAutosave().Flush());
    std::string message;
    const Project again = Project::LoadOrDefault(message);
    EXPECT_TRUE(again.settings == s) << message;
    EXPECT_EQ(Bindings::EffectiveButton(again.settings.buttonBindings, InputCommand::NextImage),
              ControllerButton::FaceTop);
}
