// The layer editor in the whole application on the simulated headset: the right controller
// rests on the sheet, A places the picture there and A again locks it; checked by the event
// log, the project file and the composed eye, then by a second start on the same data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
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
#include "tests/xr/ReadyHeadset.h"
#include "ui/StatusCard.h"

namespace fs = std::filesystem;
namespace room = simulator::room;
using engine::Quat;
using engine::Vec3;

namespace {

std::vector<std::string> Keys(const engine::Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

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
        return true;
    }
    Vec3 App(room::Vec3 p) const { return {p.x, p.y - originY_, -p.z}; }

    engine::Json SavedProject() const {
        return engine::Json::parse(qmtest::ReadFile(qm::Project::CurrentPath()));
    }
    static Vec3 Position(const engine::Json& v) {
        return {v["x"].get<float>(), v["y"].get<float>(), v["z"].get<float>()};
    }
    static Quat Rotation(const engine::Json& q) {
        return engine::Math::Q(q["x"].get<float>(), q["y"].get<float>(), q["z"].get<float>(),
                               q["w"].get<float>());
    }
    void Keep(const fs::path& shot, const std::string& name) const {
        std::error_code ec;
        fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
        fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / name, fs::copy_options::overwrite_existing,
                      ec);
    }

    qmtest::TempDir dir_{"qm-editor-sim"};
    fs::path manifest_;
    qmtest::LogCapture log_;
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    std::unique_ptr<host::OpenXrApplication> xr_;
    float originY_ = 0;
};

// The right controller laid on the centre of the sheet, turned a little as a hand lays it: A
// puts the picture on the paper, its top edge away from the user; the first placement checks
// its height, which A confirms after a second; A again locks it (an undo before that has
// nothing to go back to). The saved place is the sheet's; the next start
// offers it back and restores it there.
TEST_F(Headset, PlaceAndLockOnThePaperThenRestart) {
    const room::Vec3 tip{0.0f, room::PaperCentre.y + 0.020f, room::PaperCentre.z};
    ASSERT_TRUE(Start("controller right 0 " + std::to_string(tip.y) + " " + std::to_string(tip.z) +
                      " yaw 25 pitch -5\n"
                      "at 34 press left stick-click\n"
                      "at 40 press right a\n"
                      "at 140 press right a\n"
                      "at 170 press right a\n"
                      "at 210 screenshot " +
                      (dir_ / "locked.png").string() + "\n"));
    {
        engine::Json project = engine::Json::object();
        project["version"] = 6;
        project["layers"] = engine::Json::array({engine::Json{{"imageFile", "sample:01-mandala"}}});
        qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));
    }
    auto& app = qm::QuillmarenApp::Boot(scene_);
    ASSERT_TRUE(app.Built());
    bool loaded = false;
    std::string undoToast;
    host::XrRunOptions run;
    run.frames = 220;
    run.beforeFrame = [&](std::uint64_t frame) {
        if (frame == 38) undoToast = app.Card().ToastText();
        // The picture decodes on a worker: the script's frames wait for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frame == 30 && !loaded && std::chrono::steady_clock::now() < until) {
            app.Routines().Step();
            loaded = app.Layers().Views()[0]->LoadedId.has_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    ASSERT_EQ(xr_->Run(run), 0);
    loop_.Quit(); // the application closes: the project is saved
    EXPECT_TRUE(loaded);
    // Undo (left stick click) before any change: nothing to go back to.
    EXPECT_EQ(undoToast, "Nothing to undo");

    // The event log: placed flat with the rest height, then locked.
    const auto placed = log_.Messages("placed");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].rfind("layer=1 Flat (table) rest=20.0mm space=", 0), 0u) << placed[0];
    const auto checked = log_.Messages("height_check");
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].rfind("started rest=20.0mm restGap=20.0mm space=", 0), 0u) << checked[0];
    EXPECT_EQ(checked[1].rfind("learned rest=20.0mm moved=0mm space=", 0), 0u) << checked[1];
    ASSERT_EQ(log_.Messages("locked").size(), 1u);
    EXPECT_EQ(log_.Messages("rest_pose").size(), 1u);

    // The project file: placed and locked on the sheet, 20 mm below the grip, top edge away.
    const engine::Json saved = SavedProject();
    const engine::Json& layer = saved["layers"][0];
    EXPECT_TRUE(layer["placed"].get<bool>());
    EXPECT_TRUE(layer["placedLocked"].get<bool>());
    const Vec3 at = Position(layer["placedPosition"]);
    const Vec3 sheet = App({tip.x, tip.y - 0.020f, tip.z});
    EXPECT_LT(glm::distance(at, sheet), 0.002f) << at.x << " " << at.y << " " << at.z;
    const Quat rotation = Rotation(layer["placedRotation"]);
    EXPECT_LT(glm::distance(rotation * Vec3(0, 0, -1), Vec3(0, 1, 0)), 1e-4f) << "face up";
    EXPECT_LT(glm::distance(rotation * Vec3(0, 1, 0), Vec3(0, 0, 1)), 1e-4f) << "top edge away from the user";
    EXPECT_EQ(layer["lastLockedPose"].get<std::string>().rfind("space=", 0), 0u);

    // The save format: the file's keys in their order, every layer and settings key, numbers
    // written as the shortest text that reads back the same.
    EXPECT_EQ(Keys(saved),
              (std::vector<std::string>{"version", "layers", "active", "settings", "savedUtc", "name"}));
    EXPECT_EQ(
        Keys(layer),
        (std::vector<std::string>{
            "imageFile",      "opacity",  "tint",      "mode",           "grid",           "gridSquares",
            "linkGroup",      "rotation", "paper",     "lineWidth",      "lineStyle",      "detail",
            "orientation",    "frame",    "mirror",    "corners",        "visible",        "widthMM",
            "lastLockedPose", "pdfPage",  "modelLook", "sectionHeight",  "modelUp",        "seeThroughWalls",
            "hidePins",       "scale",    "placed",    "placedPosition", "placedRotation", "placedLocked"}));
    EXPECT_EQ(Keys(saved["settings"]).size(), 22u);
    EXPECT_EQ(Keys(saved["settings"]).back(), "buttonBindings");
    const std::string text = qmtest::ReadFile(qm::Project::CurrentPath());
    EXPECT_NE(text.find("\"opacity\": 0.45,"), std::string::npos) << "not 0.449999988";
    EXPECT_NE(text.find("\"restHeightMM\": 20"), std::string::npos);
    EXPECT_EQ(saved["version"], 6);

    // The composed eye: the picture's dark lines lie on the white sheet at the image centre.
    const fs::path shot = dir_ / "locked.png";
    ASSERT_TRUE(fs::exists(shot));
    Keep(shot, "editor-locked-on-paper.png");
    std::string error;
    engine::Image image;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
    ASSERT_EQ(image.width, 512);
    int lines = 0;
    for (int y = 255; y < 315; ++y)
        for (int x = 250; x < 320; ++x) {
            const std::uint8_t* p = image.At(x, y);
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            lines += hi - lo < 20 && hi < 215; // gray and darker than the bare sheet
        }
    EXPECT_GT(lines, 50) << "the picture's lines on the sheet";

    // A second start on the same data folder (on a headset the session gate calls ready): the
    // hint offers the place back, and restoring puts the locked layer exactly where it was.
    xr_.reset();
    qmtest::ReadyHeadset headset;
    engine::Scene scene;
    engine::FrameLoop loop{scene};
    auto& again = qm::QuillmarenApp::Boot(scene);
    ASSERT_TRUE(again.Built());
    // The offer waits for the picture's load (at most six seconds).
    for (int i = 0; i < 600 && again.Card().ToastText().empty(); ++i)
        loop.RunFrame(1.0 / 90);
    std::string hint = again.Card().ToastText();
    std::replace(hint.begin(), hint.end(), '\n', ' ');
    EXPECT_EQ(hint, "Your layers' last place is saved: Menu > Quick > Restore place, then check it lines up");
    again.RestorePlacements();
    const qm::LayerView& view = *again.Layers().Views()[0];
    EXPECT_TRUE(view.Aligned);
    EXPECT_TRUE(view.Locked);
    EXPECT_EQ(view.Transform->LocalPosition(), at);
    ASSERT_FALSE(log_.Messages("placement_restored").empty());
    EXPECT_EQ(log_.Messages("placement_restored").back().rfind("layers=1 | space=", 0), 0u);
    loop.Quit();
}

} // namespace
