// The height check, corner alignment and measure tool in the whole application on the
// simulated headset: the right controller on the simulated sheet, the script's presses and
// stick pushes; checked by the event log, the project file and the composed eye, against the
// room's known paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/QuillmarenApp.h"
#include "input/tools/MeasureTool.h"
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

namespace fs = std::filesystem;
namespace room = simulator::room;
using engine::Quat;
using engine::Vec3;

namespace {

std::string Number(float v) {
    return std::to_string(v);
}

class Tools : public ::testing::Test {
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
        qm::Storage::Reset();
    }

    // A project of one layer showing the picture, then the headset started on the script.
    bool Start(const std::string& script, const std::string& picture = "sample:01-mandala") {
        engine::Json project = engine::Json::object();
        project["version"] = 6;
        project["layers"] = engine::Json::array({engine::Json{{"imageFile", picture}}});
        qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));
        qmtest::WriteFile(dir_ / "script.txt", script);
        ::setenv("XR_RUNTIME_JSON", manifest_.c_str(), 1);
        ::setenv("QM_SIM_HEADLESS", "1", 1);
        ::setenv("QM_SIM_SCRIPT", (dir_ / "script.txt").c_str(), 1);
        ::unsetenv("QM_SIM_SCREENSHOT");
        xr_ = std::make_unique<host::OpenXrApplication>(scene_, loop_);
        std::string error;
        if (!xr_->Start(error)) return false;
        const auto& settings = xr_->Host().Settings();
        originY_ = settings.AllowRecentering() ? room::LocalOrigin.y - settings.FloorOffset() : 0.0f;
        app_ = &qm::QuillmarenApp::Boot(scene_);
        return app_->Built();
    }
    // Runs the frames; before `frame` the picture has loaded; `before` is called before each
    // frame (the menu's buttons, until the menu exists).
    void Run(std::uint64_t frames, std::function<void(std::uint64_t)> before = nullptr) {
        bool loaded = false;
        host::XrRunOptions run;
        run.frames = frames;
        run.beforeFrame = [&](std::uint64_t frame) {
            // The picture decodes on a worker: the script's frames wait for it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (frame == 30 && !loaded && std::chrono::steady_clock::now() < until) {
                app_->Routines().Step();
                loaded = app_->Layers().Views()[0]->LoadedId.has_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (before) before(frame);
        };
        ASSERT_EQ(xr_->Run(run), 0);
        EXPECT_TRUE(loaded);
    }
    void Close() { loop_.Quit(); } // the application closes: the project is saved

    // Room coordinates (OpenXR axes, the script's) to the application's tracking space.
    Vec3 App(room::Vec3 p) const { return {p.x, p.y - originY_, -p.z}; }
    fs::path Shot(const std::string& name) const { return dir_ / name; }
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
    // Keeps the composed eye in build/screenshots/ for a person to look at; returns it decoded.
    engine::Image Keep(const fs::path& shot, const std::string& name) const {
        std::error_code ec;
        fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
        fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / name, fs::copy_options::overwrite_existing,
                      ec);
        std::string error;
        engine::Image image;
        EXPECT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
        return image;
    }
    // Gray pixels darker than the bare sheet (a picture's lines) in the box.
    static int DarkLines(const engine::Image& image, int x0, int y0, int x1, int y1) {
        int lines = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = image.At(x, y);
                const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
                lines += hi - lo < 20 && hi < 215;
            }
        return lines;
    }

    qmtest::TempDir dir_{"qm-tools-sim"};
    fs::path manifest_;
    qmtest::LogCapture log_;
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    std::unique_ptr<host::OpenXrApplication> xr_;
    qm::QuillmarenApp* app_ = nullptr;
    float originY_ = 0;
};

// The right controller rests 25 mm above the sheet, 5 mm higher than the rest height says, so
// the placed picture floats 5 mm above the paper. The first placement starts the height check;
// five pushes of the right stick bring the picture down onto the paper, and A (after the first
// second) keeps it there and learns the rest height: 25 mm.
TEST_F(Tools, HeightCheckedDownOntoThePaper) {
    const float gripY = room::PaperCentre.y + 0.025f;
    std::string script = "controller right 0 " + Number(gripY) + " " + Number(room::PaperCentre.z) +
                         " yaw 10 pitch -5\n"
                         "at 40 press right a\n";
    for (int i = 0; i < 5; ++i)
        script += "at " + std::to_string(60 + 10 * i) + " stick right 0 -0.6\n" + "at " +
                  std::to_string(64 + 10 * i) + " stick right 0 0\n";
    script += "at 150 press right a\n"
              "at 190 screenshot " +
              Shot("checked.png").string() + "\n";
    ASSERT_TRUE(Start(script));
    float floatingMM = 0;
    Run(200, [&](std::uint64_t frame) {
        if (frame == 50)
            floatingMM = (app_->Layers().Views()[0]->Transform->LocalPosition().y - App(room::PaperCentre).y) * 1000;
    });
    Close();
    EXPECT_NEAR(floatingMM, 5, 0.1f) << "placed 5 mm above the paper";

    const auto placed = log_.Messages("placed");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].rfind("layer=1 Flat (table) rest=20.0mm ", 0), 0u) << placed[0];
    const auto checked = log_.Messages("height_check");
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].rfind("started rest=20.0mm restGap=20.0mm space=", 0), 0u) << checked[0];
    EXPECT_EQ(checked[1].rfind("learned rest=25.0mm moved=-5.0mm space=", 0), 0u) << checked[1];

    // The saved place is on the paper, and later placements rest 25 mm lower than the grip.
    const engine::Json saved = SavedProject();
    const Vec3 at = Position(saved["layers"][0]["placedPosition"]);
    EXPECT_NEAR((at.y - App(room::PaperCentre).y) * 1000, 0, 0.1f) << "on the paper";
    EXPECT_NEAR(at.x, 0, 0.002f);
    EXPECT_NEAR(at.z, App(room::PaperCentre).z, 0.002f);
    EXPECT_FLOAT_EQ(saved["settings"]["restHeightMM"].get<float>(), 25);
    EXPECT_TRUE(saved["settings"]["heightChecked"].get<bool>());

    const engine::Image image = Keep(Shot("checked.png"), "height-check-on-paper.png");
    ASSERT_EQ(image.width, 512);
    EXPECT_GT(DarkLines(image, 250, 255, 320, 315), 50) << "the picture's lines on the sheet";
}

// The right controller's tip (its aim pose: 6 cm ahead of the grip and 1 cm below it) touches
// the sheet's top left and top right corners, A at each, after the alignment was started as the
// menu's "2 points" does: the picture lies on the sheet, its top edge on the sheet's, 210 mm
// wide, within a millimetre of the room's paper.
TEST_F(Tools, CornerAlignmentFitsThePictureToTheSheet) {
    const float y = room::PaperCentre.y, top = room::PaperCentre.z - room::PaperLength / 2;
    const float half = room::PaperWidth / 2;
    // The grip that puts the tip on a corner, the controller level and pointing ahead.
    auto grip = [&](float x) { return Number(x) + " " + Number(y + 0.01f) + " " + Number(top + 0.06f); };
    const std::string script = "controller right " + grip(-half) + "\n"
                               "at 50 press right a\n"
                               "at 60 move-controller right " + grip(half) + " over 0.3\n"
                               "at 100 press right a\n"
                               "at 110 move-controller right 0.3 0.9 -0.2 pitch -20 over 0.3\n"
                               "at 150 screenshot " + Shot("aligned.png").string() + "\n";
    ASSERT_TRUE(Start(script));
    Run(160, [&](std::uint64_t frame) {
        if (frame == 40) app_->StartAlignment(2);
    });
    Close();

    const auto lines = log_.Messages("align");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "started points=2 layer=1");
    EXPECT_EQ(lines[1].rfind("aligned points=2 width=210mm space=", 0), 0u) << lines[1];

    // The saved layer against the room's paper: the top corners on the sheet's, face up.
    const engine::Json saved = SavedProject();
    const engine::Json& layer = saved["layers"][0];
    EXPECT_TRUE(layer["placed"].get<bool>());
    EXPECT_FALSE(layer["placedLocked"].get<bool>());
    EXPECT_EQ(layer["paper"], 0) << "Free";
    const float widthMM = layer["widthMM"].get<float>();
    EXPECT_NEAR(widthMM, room::PaperWidth * 1000, 1);
    const Vec3 at = Position(layer["placedPosition"]);
    const Quat rotation = Rotation(layer["placedRotation"]);
    const float w = widthMM / 1000, h = w / 1.0f; // the mandala is square
    const Vec3 topLeft = at + rotation * Vec3(-w / 2, h / 2, 0), topRight = at + rotation * Vec3(w / 2, h / 2, 0);
    EXPECT_LT(glm::distance(topLeft, App({-half, y, top})), 0.001f)
        << topLeft.x << " " << topLeft.y << " " << topLeft.z;
    EXPECT_LT(glm::distance(topRight, App({half, y, top})), 0.001f)
        << topRight.x << " " << topRight.y << " " << topRight.z;
    EXPECT_LT(glm::distance(rotation * Vec3(0, 0, -1), Vec3(0, 1, 0)), 1e-4f) << "face up";

    const engine::Image image = Keep(Shot("aligned.png"), "corner-alignment-on-paper.png");
    ASSERT_EQ(image.width, 512);
}

// The measure tool started as the menu's Measure does: the tip on the sheet's near left corner,
// A, then on its far left corner, A: the segment is the sheet's long edge, 297 mm; B ends the
// tool and the marks stay, drawn on the sheet.
TEST_F(Tools, MeasureTheSheetsLongEdge) {
    const float y = room::PaperCentre.y, x = -room::PaperWidth / 2;
    const float nearZ = room::PaperCentre.z + room::PaperLength / 2, farZ = room::PaperCentre.z - room::PaperLength / 2;
    auto grip = [&](float z) { return Number(x) + " " + Number(y + 0.01f) + " " + Number(z + 0.06f); };
    const std::string script = "controller right " + grip(nearZ) + "\n"
                               "at 50 press right a\n"
                               "at 60 move-controller right " + grip(farZ) + " over 0.3\n"
                               "at 100 press right a\n"
                               "at 110 move-controller right 0.3 0.9 -0.2 pitch -20 over 0.3\n"
                               "at 140 press right b\n"
                               "at 150 screenshot " + Shot("measured.png").string() + "\n";
    ASSERT_TRUE(Start(script));
    std::vector<std::vector<Vec3>> chains;
    std::string reading;
    Run(160, [&](std::uint64_t frame) {
        if (frame == 40) app_->StartMeasure();
        if (frame == 90) reading = app_->Measure().Reading();
        if (frame == 150) chains = app_->Measure().Chains();
    });
    EXPECT_EQ(app_->MarkCount(), 2);
    Close();

    const auto lines = log_.Messages("measure");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "started");
    EXPECT_EQ(lines[1], "mark=2 segment=297mm total=297mm");
    EXPECT_EQ(lines[2], "done marks=2");
    EXPECT_EQ(reading.rfind("29.", 0), 0u) << reading; // the live length, on the way to the far corner
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(chains[0].size(), 2u);
    EXPECT_NEAR(glm::distance(chains[0][0], chains[0][1]), room::PaperLength, 0.001f);
    EXPECT_LT(glm::distance(chains[0][0], App({x, y, nearZ})), 0.001f);
    EXPECT_LT(glm::distance(chains[0][1], App({x, y, farZ})), 0.001f);

    const engine::Image image = Keep(Shot("measured.png"), "measure-long-edge.png");
    ASSERT_EQ(image.width, 512);
}

// The menu button during a height check: the check ends where the layer got to (two steps
// up, 7 mm above the paper) and that height is saved; the menu is open.
TEST_F(Tools, TheMenuInterruptsTheHeightCheckAndTheHeightIsKept) {
    const float gripY = room::PaperCentre.y + 0.025f;
    const std::string script = "controller right 0 " + Number(gripY) + " " + Number(room::PaperCentre.z) +
                               " yaw 10 pitch -5\n"
                               "at 40 press right a\n"
                               "at 60 stick right 0 0.6\n"
                               "at 64 stick right 0 0\n"
                               "at 70 stick right 0 0.6\n"
                               "at 74 stick right 0 0\n"
                               "at 90 press right menu\n";
    ASSERT_TRUE(Start(script));
    bool menuOpen = false;
    Run(110, [&](std::uint64_t frame) {
        if (frame == 100) menuOpen = app_->DescribeScene().ends_with("menu=True");
    });
    Close();
    EXPECT_TRUE(menuOpen);
    const auto checked = log_.Messages("height_check");
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[1], "interrupted moved=+2.0mm");
    const engine::Json saved = SavedProject();
    const Vec3 at = Position(saved["layers"][0]["placedPosition"]);
    EXPECT_NEAR((at.y - App(room::PaperCentre).y) * 1000, 7, 0.1f) << "5 mm placed + 2 mm up";
    EXPECT_FLOAT_EQ(saved["settings"]["restHeightMM"].get<float>(), 20) << "nothing learned";
    EXPECT_FALSE(saved["settings"]["heightChecked"].get<bool>());
}

} // namespace
