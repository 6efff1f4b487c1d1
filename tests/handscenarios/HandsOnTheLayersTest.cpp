// Hands on the layers in the whole application on the simulated headset: each scenario is a
// script of head and controller moves through the real loader, checked by the event log, the
// haptic pulses the headset received, the project file and the composed eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QuillmarenApp.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "simulator/SimulatedRoom.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "ui/UiPanel.h"

namespace fs = std::filesystem;
namespace room = simulator::room;
using engine::Vec3;

namespace {

// The placement of a layer lying face up on the sheet, its top away from the user.
engine::Json FlatLayer(float x, float y, float z) {
    engine::Json layer = engine::Json::object();
    layer["imageFile"] = "sample:test-pattern";
    layer["paper"] = 2; // A4
    layer["widthMM"] = 210;
    layer["orientation"] = 0;
    layer["placed"] = true;
    layer["placedPosition"] = {{"x", x}, {"y", y}, {"z", z}};
    const engine::Quat q = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
    layer["placedRotation"] = {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
    return layer;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One run of the application on the simulated headset in this process.
class Headset : public ::testing::Test {
protected:
    void SetUp() override {
        manifest_ = qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json";
        if (!fs::exists(manifest_)) GTEST_SKIP() << "the simulated headset is not built";
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "D";
        config.temporaryCachePath = dir_ / "C";
        config.sharedFolders = {{"/sdcard/Documents", dir_ / "S" / "Documents"}};
        engine::Device::Configure(config);
        qm::Storage::Reset();
    }
    void TearDown() override {
        ::unsetenv("QM_SIM_SCRIPT");
        ::unsetenv("QM_SIM_HAPTICS");
        qm::Storage::Reset();
    }

    // A project of flat layers on the sheet (offsets in metres along x from its centre).
    void ProjectWithLayersAt(const std::vector<float>& offsets) {
        engine::Json project = engine::Json::object();
        project["version"] = 6;
        engine::Json layers = engine::Json::array();
        for (float dx : offsets)
            layers.push_back(FlatLayer(paper_.x + dx, paper_.y, paper_.z));
        project["layers"] = layers;
        qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));
    }

    // Starts the headset with the script; the paper's centre is then known in the app's space.
    bool Start(const std::string& script) {
        qmtest::WriteFile(dir_ / "script.txt", script);
        ::setenv("XR_RUNTIME_JSON", manifest_.c_str(), 1);
        ::setenv("QM_SIM_HEADLESS", "1", 1);
        ::setenv("QM_SIM_SCRIPT", (dir_ / "script.txt").c_str(), 1);
        ::setenv("QM_SIM_HAPTICS", (dir_ / "haptics.txt").c_str(), 1);
        ::unsetenv("QM_SIM_SCREENSHOT");
        xr_ = std::make_unique<host::OpenXrApplication>(scene_, loop_);
        std::string error;
        if (!xr_->Start(error)) return false;
        const auto& settings = xr_->Host().Settings();
        originY_ = settings.AllowRecentering() ? room::LocalOrigin.y - settings.FloorOffset() : 0.0f;
        paper_ = App(room::PaperCentre) + Vec3(0, 0.0005f, 0);
        return true;
    }
    // The room's OpenXR coordinates in the application's (left-handed) space, and back.
    Vec3 App(room::Vec3 p) const { return {p.x, p.y - originY_, -p.z}; }
    std::string Room(Vec3 app) const {
        return std::to_string(app.x) + " " + std::to_string(app.y + originY_) + " " + std::to_string(-app.z);
    }

    qm::QuillmarenApp& Boot() {
        auto& app = qm::QuillmarenApp::Boot(scene_);
        EXPECT_TRUE(app.Built());
        return app;
    }
    int Run(std::uint64_t frames, std::function<void(std::uint64_t)> before = {}) {
        host::XrRunOptions run;
        run.frames = frames;
        run.beforeFrame = std::move(before);
        int result = xr_->Run(run);
        loop_.Quit();
        return result;
    }
    std::vector<std::string> Haptics(const std::string& hand) const {
        std::vector<std::string> out;
        if (!fs::exists(dir_ / "haptics.txt")) return out;
        for (const std::string& line : Lines(qmtest::ReadFile(dir_ / "haptics.txt")))
            if (line.find("hand=" + hand) != std::string::npos)
                out.push_back(line.substr(line.find("amplitude=")));
        return out;
    }
    engine::Json SavedLayer(int index) const {
        engine::Json project = engine::Json::parse(qmtest::ReadFile(qm::Project::CurrentPath()));
        return project["layers"][std::size_t(index)];
    }
    static Vec3 Saved(const engine::Json& layer) {
        const auto& p = layer["placedPosition"];
        return {p["x"].get<float>(), p["y"].get<float>(), p["z"].get<float>()};
    }
    // Keeps a copy of a screenshot for a person to look at.
    void Keep(const fs::path& shot, const std::string& name) const {
        std::error_code ec;
        fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
        fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / name, fs::copy_options::overwrite_existing,
                      ec);
    }

    qmtest::TempDir dir_{"qm-hands-sim"};
    fs::path manifest_;
    qmtest::LogCapture log_;
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    std::unique_ptr<host::OpenXrApplication> xr_;
    float originY_ = 0;
    Vec3 paper_{0};
};

// The right controller held 0.6 m from a panel, its aim level: the trigger clicks the button
// under the dot once, with one click pulse on the right controller.
TEST_F(Headset, TheRightLaserPressesAPanelButton) {
    ProjectWithLayersAt({});
    // The grip pitched up 40 degrees levels the aim, which sits 3.09 cm above and 5.24 cm ahead.
    ASSERT_TRUE(Start("controller right 0.25 1.0691 -0.1 pitch 40\n"
                      "at 40 press right trigger frames 5\n"
                      "at 42 screenshot " +
                      (dir_ / "click.png").string() + "\n"));
    auto& app = Boot();
    qm::UiPanel panel("Test panel", app.GetNode(), {300, 200});
    panel.Root().SetLocalPosition(App({0.25f, 1.1f, -0.7f}));
    int clicks = 0;
    panel.Button(qm::UiPanel::Centered(0, 0, 80, 50), "Press", [&] { ++clicks; });
    app.AddPanelForTests(panel);
    ASSERT_EQ(Run(80, [&](std::uint64_t) { panel.Refresh(); }), 0);

    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Haptics("right"),
              (std::vector<std::string>{"amplitude=0.05 duration=0.015", "amplitude=0.22 duration=0.015"}));
    EXPECT_TRUE(Haptics("left").empty());
    Keep(dir_ / "click.png", "laser-click.png");
}

// The same on controllers that present as the plain select-and-menu profile: the laser is the
// only way in there, and its select button clicks the button under the dot.
TEST_F(Headset, TheLaserClicksOnTheSimpleProfile) {
    ProjectWithLayersAt({});
    ASSERT_TRUE(Start("interaction-profile simple\n"
                      "controller right 0.25 1.0691 -0.1 pitch 40\n"
                      "at 40 press right trigger frames 5\n"));
    auto& app = Boot();
    qm::UiPanel panel("Test panel", app.GetNode(), {300, 200});
    panel.Root().SetLocalPosition(App({0.25f, 1.1f, -0.7f}));
    int clicks = 0;
    panel.Button(qm::UiPanel::Centered(0, 0, 80, 50), "Press", [&] { ++clicks; });
    app.AddPanelForTests(panel);
    ASSERT_EQ(Run(80, [&](std::uint64_t) { panel.Refresh(); }), 0);
    EXPECT_EQ(clicks, 1);
}

// The right grip on a layer on the sheet, carried 20 cm to the right along the table: the
// saved placement follows.
TEST_F(Headset, AGrabCarriesALayerAlongTheTable) {
    ASSERT_TRUE(Start("controller right 0 0.77 -0.5\n"
                      "at 10 hold right grip\n"
                      "at 11 move-controller right 0.2 0.77 -0.5 over 0.5\n"
                      "at 62 screenshot " +
                      (dir_ / "carry.png").string() +
                      "\n"
                      "at 64 release right grip\n"));
    ProjectWithLayersAt({0});
    auto& app = Boot();
    app.RestorePlacements();
    // The project is saved as the application closes, at the end of the run.
    ASSERT_EQ(Run(80), 0);

    ASSERT_EQ(log_.Messages("grab").size(), 2u);
    EXPECT_EQ(log_.Messages("grab")[0].rfind("started hand=Right layer=1 ", 0), 0u);
    Vec3 saved = Saved(SavedLayer(0));
    EXPECT_NEAR(saved.x, paper_.x + 0.2f, 0.002f);
    EXPECT_NEAR(saved.y, paper_.y, 1e-4f);
    EXPECT_NEAR(saved.z, paper_.z, 0.002f);
    Keep(dir_ / "carry.png", "grab-carry.png");
}

// The right laser on the X knob of a layer on the sheet, dragged while the hand also rises
// and comes nearer: the layer moves along its own x axis only. Undo (left stick click) then
// puts it back exactly where it was.
TEST_F(Headset, AGizmoMoveXDragAndItsUndo) {
    // The aim, 40 degrees down, passes through the X knob 11 cm right of the layer's centre.
    const float t = std::tan(glm::radians(40.0f));
    const float aimY = room::PaperCentre.y + 0.0005f + 0.15f, aimZ = room::PaperCentre.z + 0.15f / t;
    const std::string grip = "0.11 " + std::to_string(aimY + 0.01f) + " " + std::to_string(aimZ + 0.06f);
    const std::string moved = "0.21 " + std::to_string(aimY + 0.04f) + " " + std::to_string(aimZ + 0.08f);
    ASSERT_TRUE(Start("controller right " + grip +
                      "\n"
                      "at 40 hold right trigger\n"
                      "at 45 move-controller right " +
                      moved +
                      " over 0.5\n"
                      "at 70 screenshot " +
                      (dir_ / "drag.png").string() +
                      "\n"
                      "at 110 release right trigger\n"
                      "at 140 press left stick-click\n"));
    ProjectWithLayersAt({0});
    auto& app = Boot();
    app.RestorePlacements();
    Vec3 start{0}, dragged{0}, after{0};
    std::string toast;
    // The application closes at the end of the run: what it shows is read while it runs.
    ASSERT_EQ(Run(170,
                  [&](std::uint64_t frame) {
                      const Vec3 p = app.Layers().Views()[0]->Transform->LocalPosition();
                      if (frame == 2) start = p;
                      if (frame == 120) dragged = p;
                      if (frame == 165) {
                          after = p;
                          toast = app.Card().ToastText();
                      }
                  }),
              0);

    ASSERT_EQ(log_.Messages("gizmo").size(), 1u);
    EXPECT_EQ(log_.Messages("gizmo")[0].rfind("gizmo MoveX ", 0), 0u);
    EXPECT_GT(dragged.x - start.x, 0.05f);
    EXPECT_NEAR(dragged.y, start.y, 1e-5f);
    EXPECT_NEAR(dragged.z, start.z, 1e-5f);
    EXPECT_EQ(after, start) << "undo restores the exact pose before the drag";
    EXPECT_EQ(toast, "Undone");
    EXPECT_EQ(Saved(SavedLayer(0)), start);
    Keep(dir_ / "drag.png", "gizmo-drag.png");
}

// Both grips on a layer on the sheet, spread from 0.2 m to 0.4 m apart: twice the width, paper
// Free. Then both grips on empty space above the table, the hands 4 cm nearer each other and
// 10 cm to the right: the whole scene zooms by 0.95 and follows.
TEST_F(Headset, TwoHandsScaleALayerAndBothGripsMoveTheScene) {
    ASSERT_TRUE(Start("controller right 0.1 0.77 -0.5\n"
                      "controller left -0.1 0.77 -0.5\n"
                      "at 10 hold right grip\n"
                      "at 12 hold left grip\n"
                      "at 14 move-controller right 0.2 0.77 -0.5 over 0.4\n"
                      "at 14 move-controller left -0.2 0.77 -0.5 over 0.4\n"
                      "at 60 release left grip\n"
                      "at 60 release right grip\n"
                      // Above the table, the aims pointing up and away from the layer.
                      "at 70 controller right 0.2 1.1 -0.3 pitch 60\n"
                      "at 70 controller left -0.2 1.1 -0.3 pitch 60\n"
                      "at 80 hold left grip\n"
                      "at 82 hold right grip\n"
                      "at 84 move-controller right 0.28 1.1 -0.3 pitch 60 over 0.4\n"
                      "at 84 move-controller left -0.08 1.1 -0.3 pitch 60 over 0.4\n"
                      "at 130 release right grip\n"
                      "at 130 release left grip\n"));
    ProjectWithLayersAt({0});
    auto& app = Boot();
    app.RestorePlacements();
    float scaleBefore = 0;
    ASSERT_EQ(Run(140,
                  [&](std::uint64_t frame) {
                      if (frame == 70) scaleBefore = app.Layers().ScaleOf(*app.Layers().Views()[0]);
                  }),
              0);

    ASSERT_EQ(log_.Messages("two_hand_grab").size(), 2u);
    ASSERT_EQ(log_.Messages("world_grab").size(), 2u);
    EXPECT_EQ(log_.Messages("world_grab")[0], "started layers=1");
    engine::Json saved = SavedLayer(0);
    EXPECT_NEAR(saved["widthMM"].get<float>(), 420, 0.5f);
    EXPECT_EQ(saved["paper"].get<int>(), 0) << "Free";
    EXPECT_NEAR(saved["scale"].get<float>(), scaleBefore * 0.95f, 1e-4f);
    // The scene's midpoint moved 10 cm right; the layer, 0.2 m left of it, comes 5 % nearer.
    EXPECT_NEAR(Saved(saved).x, 0.1f + (paper_.x - 0.0f) * 0.95f, 0.002f);
}

// Both grips on an A4 layer 0.2 m apart, turned 30 degrees on the table along straight hand
// paths (midway the hands are 3.4 % nearer) and back at their starting span: the layer turns,
// and keeps its paper and its exact width.
TEST_F(Headset, ATwoHandTurnKeepsThePaperAndItsWidth) {
    const float c = std::cos(glm::radians(30.0f)) * 0.1f, s = std::sin(glm::radians(30.0f)) * 0.1f;
    auto at = [](float x, float z) { return std::to_string(x) + " 0.77 " + std::to_string(z); };
    ASSERT_TRUE(Start("controller right " + at(0.1f, -0.5f) + "\n" + "controller left " + at(-0.1f, -0.5f) +
                      "\n"
                      "at 10 hold right grip\n"
                      "at 12 hold left grip\n"
                      "at 14 move-controller right " + at(c, -0.5f - s) + " over 0.5\n" +
                      "at 14 move-controller left " + at(-c, -0.5f + s) + " over 0.5\n" +
                      "at 70 release left grip\n"
                      "at 70 release right grip\n"));
    ProjectWithLayersAt({0});
    auto& app = Boot();
    app.RestorePlacements();
    engine::Quat before = engine::Math::Identity(), after = engine::Math::Identity();
    ASSERT_EQ(Run(90,
                  [&](std::uint64_t frame) {
                      const auto& view = *app.Layers().Views()[0];
                      if (frame == 5) before = view.Transform->LocalRotation();
                      if (frame == 85) after = view.Transform->LocalRotation();
                  }),
              0);
    ASSERT_EQ(log_.Messages("two_hand_grab").size(), 2u); // started, ended
    EXPECT_NEAR(engine::Math::Angle(before, after), 30, 0.5f);
    const engine::Json saved = SavedLayer(0);
    EXPECT_EQ(saved["paper"].get<int>(), 2) << "A4";
    EXPECT_EQ(saved["widthMM"].get<float>(), 210.0f);
}

// What a layer looked like at one frame of a run.
struct LayerState {
    Vec3 position{0};
    float widthMM = 0, opacity = 0;
    qm::Paper paper = qm::Paper::Free;
    bool aligned = false, locked = false;
    bool operator==(const LayerState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LayerState& s) {
    return out << "(" << s.position.x << ", " << s.position.y << ", " << s.position.z << ") width=" << s.widthMM
               << " opacity=" << s.opacity << " paper=" << int(s.paper) << " aligned=" << s.aligned
               << " locked=" << s.locked;
}
LayerState StateOf(const qm::LayerView& view) {
    return {view.Transform->LocalPosition(), view.Data->widthMM, view.Data->opacity, view.Data->paper, view.Aligned,
            view.Locked};
}

// One undo after a gesture returns to the state before it, whatever scheduled a save while it
// lasted; the project file then holds that state too. `before` is the frame just before the
// gesture.
class UndoAfterGesture : public Headset {
protected:
    void Check(const std::string& name, const std::string& script, std::uint64_t beforeFrame, bool lockedBefore) {
        const fs::path shot = dir_ / (name + ".png");
        ASSERT_TRUE(Start(script + "at 375 screenshot " + shot.string() + "\n"));
        ProjectWithLayersAt({0});
        auto& app = Boot();
        app.RestorePlacements();
        LayerState before, after;
        std::string toast;
        ASSERT_EQ(Run(380,
                      [&](std::uint64_t frame) {
                          const qm::LayerView& view = *app.Layers().Views()[0];
                          if (frame == beforeFrame) before = StateOf(view);
                          if (frame == 375) {
                              after = StateOf(view);
                              toast = app.Card().ToastText();
                          }
                      }),
                  0);
        EXPECT_EQ(before.locked, lockedBefore);
        EXPECT_EQ(toast, "Undone");
        EXPECT_EQ(after, before) << "the first undo returns to the state before the gesture";
        EXPECT_EQ(log_.Messages("undo").size(), 1u);
        const engine::Json saved = SavedLayer(0);
        EXPECT_EQ(Saved(saved), before.position);
        EXPECT_FLOAT_EQ(saved["widthMM"].get<float>(), before.widthMM);
        EXPECT_FLOAT_EQ(saved["opacity"].get<float>(), before.opacity);
        EXPECT_EQ(saved["paper"].get<int>(), int(before.paper));
        EXPECT_EQ(saved["placedLocked"].get<bool>(), before.locked);
        Keep(shot, "undo-after-" + name + ".png");
    }
};

// A grab that resizes with the other stick, carries 20 cm, rests 2 s and carries 10 cm more.
TEST_F(UndoAfterGesture, AGrabWithAResizeAndAPause) {
    Check("grab",
          "controller right 0 0.77 -0.5\n"
          "at 10 hold right grip\n"
          "at 14 stick left 0 0.8\n"
          "at 40 stick left 0 0\n"
          "at 42 move-controller right 0.2 0.77 -0.5 over 0.5\n"
          "at 270 move-controller right 0.3 0.77 -0.5 over 0.3\n"
          "at 310 release right grip\n"
          "at 340 press left stick-click\n",
          9, false);
}

// A gizmo MoveX drag of 2.4 s, the hand moving for 2 s of it, with one opacity step (D-pad up)
// early in it.
TEST_F(UndoAfterGesture, AGizmoDragWithAnOpacityStep) {
    const float t = std::tan(glm::radians(40.0f));
    const float aimY = room::PaperCentre.y + 0.0005f + 0.15f, aimZ = room::PaperCentre.z + 0.15f / t;
    const std::string knob = "0.11 " + std::to_string(aimY + 0.01f) + " " + std::to_string(aimZ + 0.06f);
    const std::string dragged = "0.21 " + std::to_string(aimY + 0.01f) + " " + std::to_string(aimZ + 0.06f);
    Check("gizmo",
          "controller right " + knob + "\n" +
              "at 40 hold right trigger\n"
              "at 45 move-controller right " + dragged + " over 2\n" +
              "at 60 press left dpad-up\n"
              "at 260 release right trigger\n"
              "at 300 press left stick-click\n",
          39, false);
}

// The layer locked (A), then a second later brought to the hand and carried (Y held).
TEST_F(UndoAfterGesture, ACarryASecondAfterALock) {
    Check("carry",
          "at 20 press right a\n"
          "at 110 hold right y\n"
          "at 112 move-controller right 0.4 0.9 -0.3 over 0.4\n"
          "at 200 release right y\n"
          "at 240 press left stick-click\n",
          100, true);
}

} // namespace
