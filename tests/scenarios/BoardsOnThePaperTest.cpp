// Three restored layers on the simulated headset, seen from straight above the table: each
// board lies where its saved place says, at its real size, measured against the simulated
// sheet of paper in the composed eye.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/QuillmarenApp.h"
#include "content/ImageLibrary.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "simulator/SimulatedRoom.h"
#include "tests/content/ContentFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
namespace room = simulator::room;

namespace {

// The longest run of pixels in one row that pass the test: its length and middle.
struct PixelRun {
    int length = 0;
    float middle = 0;
    int row = 0;
};

template <class Pass> PixelRun LongestRun(const engine::Image& image, Pass pass) {
    PixelRun best;
    for (int y = 0; y < image.height; ++y) {
        int start = -1;
        for (int x = 0; x <= image.width; ++x) {
            bool in = x < image.width && pass(image.At(x, y));
            if (in && start < 0) start = x;
            if (!in && start >= 0) {
                if (x - start > best.length) best = {x - start, (start + x - 1) / 2.0f, y};
                start = -1;
            }
        }
    }
    return best;
}

// The length of the run that passes through (x, row).
template <class Pass> int RunThrough(const engine::Image& image, int x, int row, Pass pass) {
    if (!pass(image.At(x, row))) return 0;
    int left = x, right = x;
    while (left > 0 && pass(image.At(left - 1, row)))
        --left;
    while (right + 1 < image.width && pass(image.At(right + 1, row)))
        ++right;
    return right - left + 1;
}

engine::Json Placed(const std::string& id, float widthMM, float x, float y, float z) {
    engine::Json layer = engine::Json::object();
    layer["imageFile"] = id;
    layer["opacity"] = 1;
    layer["paper"] = 0;
    layer["widthMM"] = widthMM;
    layer["corners"] = false;
    layer["placed"] = true;
    layer["placedLocked"] = true; // locked layers carry no gizmo over them
    layer["placedPosition"] = {{"x", x}, {"y", y}, {"z", z}};
    // Lying face up, its top away from the user: forward straight down, up along +z.
    const engine::Quat q = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
    layer["placedRotation"] = {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
    return layer;
}

// The frame whose composed left eye is measured.
constexpr std::uint64_t ShotFrame = 50;

} // namespace

TEST(BoardsOnThePaper, RestoredBoardsLieAtTheirPlacesAtRealSize) {
    const fs::path manifest = qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json";
    if (!fs::exists(manifest)) GTEST_SKIP() << "the simulated headset is not built";
    qmtest::TempDir dir("paper");
    const fs::path shot = dir / "eye.png", script = dir / "head.txt";
    // The head 0.5 m above the sheet, looking straight down.
    const float headHeight = 0.5f;
    qmtest::WriteFile(script, "head " + std::to_string(room::PaperCentre.x) + " " +
                                  std::to_string(room::PaperCentre.y + headHeight) + " " +
                                  std::to_string(room::PaperCentre.z) + " pitch -90\n" +
                                  "at " + std::to_string(ShotFrame) + " screenshot " + shot.string() + "\n");
    // The other tests of this process start quillmaren-sim, which sets these for itself.
    struct Unset {
        ~Unset() {
            ::unsetenv("QM_SIM_SCRIPT");
            ::unsetenv("QM_SIM_HEADLESS");
        }
    } unset;
    ::setenv("XR_RUNTIME_JSON", manifest.c_str(), 1);
    ::setenv("QM_SIM_HEADLESS", "1", 1);
    ::setenv("QM_SIM_SCRIPT", script.c_str(), 1);
    ::unsetenv("QM_SIM_SCREENSHOT");

    engine::DeviceConfig config;
    config.persistentDataPath = dir / "D";
    config.temporaryCachePath = dir / "C";
    config.sharedFolders = {{"/sdcard/Pictures", dir / "S" / "Pictures"}, {"/sdcard/Documents", dir / "S" / "Documents"}};
    engine::Device::Configure(config);
    qm::Storage::Reset();
    qmtest::LogCapture log;

    engine::Scene scene;
    engine::FrameLoop loop(scene);
    host::OpenXrApplication xr(scene, loop);
    std::string error;
    if (!xr.Start(error)) GTEST_SKIP() << "no OpenXR session: " << error;

    // The application's space: the room's own (STAGE), or LOCAL lowered to the floor, which
    // on the simulated headset starts at the default head. Left-handed: z is the room's -z.
    const auto& settings = xr.Host().Settings();
    const float originY = settings.AllowRecentering() ? room::LocalOrigin.y - settings.FloorOffset() : 0.0f;
    const float paperX = room::PaperCentre.x, paperZ = -room::PaperCentre.z;
    const float onPaper = room::PaperCentre.y - originY + 0.0005f;

    // A blue picture 150 mm wide to the left of the sheet, an A5 page on the sheet, a guide
    // 150 mm wide to the right.
    engine::Image blue(300, 200, 4);
    for (std::size_t i = 0; i < blue.pixels.size(); i += 4) {
        blue.pixels[i] = 0;
        blue.pixels[i + 1] = 0;
        blue.pixels[i + 2] = 255;
        blue.pixels[i + 3] = 255;
    }
    fs::create_directories(dir / "S" / "Pictures");
    ASSERT_TRUE(engine::ImageCodec::WritePng(blue, dir / "S" / "Pictures" / "blue.png", error)) << error;
    qmtest::WriteFile(dir / "S" / "Documents" / "page.pdf", contenttest::Pdf({contenttest::PdfPage{420, 595, "1 g 0 0 420 595 re f"}}));
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = engine::Json::array(
        {Placed((dir / "S" / "Pictures" / "blue.png").string(), 150, paperX - 0.26f, onPaper, paperZ),
         Placed((dir / "S" / "Documents" / "page.pdf").string(), 148.2f, paperX, onPaper, paperZ),
         Placed("guide:grid-1cm", 150, paperX + 0.26f, onPaper, paperZ)});
    qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));

    auto& app = qm::QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    app.RestorePlacements();

    // The loads run on workers in real time while the headset's clock runs per frame: frames
    // wait a little until the three pictures are in, well before the screenshot's frame,
    // which leaves them time to stream in and fade in (0.18 s is 17 frames at 90 Hz). A frame
    // costs a few milliseconds, so the wait is what keeps the loads ahead on a loaded machine.
    std::uint64_t loadedAt = 0;
    // What shows in the screenshot's frame (once the session ends the layers are hidden).
    std::string shownAtShot;
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::seconds(20);
    host::XrRunOptions run;
    run.beforeFrame = [&](std::uint64_t frame) {
        if (frame == ShotFrame + 1) shownAtShot = app.DescribeScene();
        if (loadedAt) return;
        if (log.Messages("image").size() + log.Messages("image_error").size() >= 3)
            loadedAt = frame;
        else if (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    run.frames = ShotFrame + 2;
    ASSERT_EQ(xr.Run(run), 0);
    // A load advances once a frame: frames that take seconds each (a slow renderer) leave a
    // load unfinished at the end of the run without anything hanging.
    std::string events =
        "frames=" + std::to_string(xr.Frames()) + " seconds=" +
        std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()) +
        " loadedAt=" + std::to_string(loadedAt) + "\n";
    for (const auto& e : log.Events())
        events += e.name + ": " + e.message + "\n";
    for (const auto& e : log.Errors())
        events += e + "\n";
    for (const auto& v : app.Layers().Views())
        events += "view " + v->Data->imageFile + " loading=" + v->LoadingId.value_or("-") +
                  " loaded=" + v->LoadedId.value_or("-") + " error=" + v->Error + " routines=" +
                  std::to_string(app.Routines().Count()) + " renders=" +
                  std::to_string(app.Images().PdfRendersStarted()) + "\n";
    EXPECT_EQ(log.Messages("image").size(), 3u) << events;
    EXPECT_GT(loadedAt, 0u);
    EXPECT_LT(loadedAt, ShotFrame - 20u) << "loaded too late for the screenshot";
    EXPECT_EQ(shownAtShot, "shown=3 models=0 menu=False");
    loop.Quit();

    // A copy for a person to look at.
    std::error_code ec;
    fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
    fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / "boards-on-the-paper.png",
                  fs::copy_options::overwrite_existing, ec);
    engine::Image eye;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, eye, error)) << error;
    auto isBlue = [](const std::uint8_t* p) { return p[2] > 150 && p[0] < 90 && p[1] < 90; };
    // The sheet and the page on it are light and nearly gray; the table is brown.
    auto isSheet = [](const std::uint8_t* p) { return p[0] > 150 && p[0] - p[2] < 40; };
    const PixelRun picture = LongestRun(eye, isBlue);
    ASSERT_GT(picture.length, 20) << "no blue board in " << shot;
    // The sheet (with the white page on it) in the same row: both lie centred on it.
    const PixelRun paper = LongestRun(eye, [&, row = picture.row](const std::uint8_t* p) {
        return (p - eye.At(0, row)) >= 0 && (p - eye.At(0, row)) < eye.width * eye.channels && isSheet(p);
    });
    ASSERT_GT(paper.length, 20) << "no paper in " << shot;
    ASSERT_EQ(paper.row, picture.row);
    const float pixelsPerMetre = float(paper.length) / room::PaperWidth;
    // Real size: 150 mm against the sheet's 210 mm, within 2 %; and 26 cm to its left.
    EXPECT_NEAR(float(picture.length) / float(paper.length), 150.0f / 210.0f, 0.02f * 150.0f / 210.0f)
        << picture.length << " px against " << paper.length << " px";
    EXPECT_NEAR((paper.middle - picture.middle) / pixelsPerMetre, 0.26f, 0.02f * 0.26f);
    // The guide 26 cm to the right: its grid lines darken the table there, and only there.
    auto darkIn = [&](float centreX, float centreY) {
        const int half = int(0.075f * pixelsPerMetre) - 2;
        int dark = 0;
        for (int y = int(centreY) - half; y <= int(centreY) + half; ++y)
            for (int x = int(centreX) - half; x <= int(centreX) + half; ++x) {
                const std::uint8_t* p = eye.At(x, y);
                if (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2] < 88) ++dark;
            }
        return dark;
    };
    const float guideX = paper.middle + 0.26f * pixelsPerMetre;
    const int guide = darkIn(guideX, float(paper.row));
    const int tableBeyond = darkIn(guideX, float(paper.row) - 0.2f * pixelsPerMetre);
    EXPECT_GT(guide, 50);
    EXPECT_LT(tableBeyond * 5, guide);
}
