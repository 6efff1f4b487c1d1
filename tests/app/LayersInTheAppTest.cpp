// The layer stack inside the root component: the "image" and "image_error" lines for real
// files, saving on pause, restoring placements, the scene description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "content/ImageLibrary.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/content/ContentFixtures.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/xr/ReadyHeadset.h"
#include "xr/SessionGate.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Boots the whole application on a temporary data folder and judges it by its log lines, its scene
// description and the project file on disk. Each test first writes a project file, since Boot
// reads it, then steps the frame loop by hand in frames of 1/90 s. One test follows ten layers
// through loading, both successes and failures; the other follows a placed layer from restoring to
// showing and then a save forced by pausing. Device settings, storage and the application log are
// global, so setup and teardown reset them around each test.
class LayersInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir / "data";
        config.temporaryCachePath = dir / "cache";
        config.sharedFolders = {{"/sdcard/Download", dir / "S" / "Download"},
                                {"/sdcard/Documents", dir / "S" / "Documents"},
                                {"/sdcard/Pictures", dir / "S" / "Pictures"}};
        engine::Device::Configure(config);
        Storage::Reset();
    }
    void TearDown() override {
        // A test that quits the loop itself sets the flag, so the application is not shut down
        // twice.
        if (!quit) loop.Quit();
        AppLog::Close();
        Storage::Reset();
    }
    fs::path Shared(const std::string& folder, const std::string& name, const std::string& bytes) {
        fs::path p = dir / "S" / folder / name;
        qmtest::WriteFile(p, bytes);
        return p;
    }
    // A project whose layers show these content ids, as the file of an earlier run.
    void WriteProject(const std::vector<std::string>& ids, int pdfPage = 0) {
        engine::Json layers = engine::Json::array();
        // Every layer gets the same page number, though only a PDF has pages to choose from.
        for (const auto& id : ids)
            layers.push_back({{"imageFile", id}, {"pdfPage", pdfPage}});
        engine::Json project = {{"version", 6}, {"layers", layers}, {"active", 0}};
        qmtest::WriteFile(Project::CurrentPath(), engine::JsonIo::Pretty(project));
    }
    QuillmarenApp& Boot() { return QuillmarenApp::Boot(scene); }
    // Frames of 1/90 s until count load results were logged (or ten seconds have passed).
    void RunUntilLoaded(std::size_t count) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each layer ends in either an image or an image_error line, so the two counts are added.
        // Running out of time fails nothing here; the caller has to check the count.
        while (log.Messages("image").size() + log.Messages("image_error").size() < count &&
               std::chrono::steady_clock::now() < until) {
            loop.RunFrame(1.0 / 90);
            // Frame time is simulated but the deadline is real time, so the pause keeps the loop
            // from spinning through frames while loads finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            loop.RunFrame(1.0 / 90);
    }

    // Members are destroyed in reverse order: the loop goes before the scene it refers to, and the
    // log capture and the folder outlast both.
    qmtest::TempDir dir{"app-layers"};
    qmtest::LogCapture log;
    engine::Scene scene;
    engine::FrameLoop loop{scene};
    bool quit = false;
};

TEST_F(LayersInTheApp, EachLoadLogsItsRealSizeOrTheLoadersError) {
    // The photo is optional. Without it layer 1 falls back to a sample id, which still gives a
    // tenth result, and its size check is skipped.
    const fs::path photo = "/usr/lib/python3/dist-packages/skimage/data/hubble_deep_field.jpg";
    std::string photoId = "sample:test-pattern";
    int photoWidth = 0, photoHeight = 0;
    if (fs::exists(photo)) {
        fs::path copy = dir / "S" / "Pictures" / "hubble.jpg";
        fs::create_directories(copy.parent_path());
        fs::copy_file(photo, copy);
        photoId = copy.string();
        engine::Image image;
        std::string error;
        // The expected size comes from decoding the copy here, so no dimensions are fixed in the
        // test.
        ASSERT_TRUE(engine::ImageCodec::DecodeFile(copy, image, error)) << error;
        photoWidth = image.width;
        photoHeight = image.height;
    }
    using contenttest::PdfPage;
    // Two pages are needed because the project asks for pdfPage 1, which counts from zero and so
    // means the second.
    auto pdf = Shared("Documents", "plan.pdf",
                      contenttest::Pdf({PdfPage{612, 792, contenttest::DrawingOperators(612, 792)},
                                        PdfPage{612, 792, contenttest::DrawingOperators(612, 792)}}));
    auto svg = Shared("Download", "drawing.svg",
                      "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' viewBox='0 0 100 50'>"
                      "<path d='M10 10 L90 40' stroke='black'/></svg>");
    auto broken = Shared("Download", "broken.png", "this is not a picture");
    // 9000 x 100 is only 0.9 megapixels, so it is the 8192 px side limit that refuses this file.
    auto huge = Shared("Download", "huge.png", contenttest::PngDeclaring(9000, 100));
    // Log lines number layers from 1 and the project's records from 0: the broken file is layer=6
    // in the log and layers[5] below.
    WriteProject({photoId, pdf.string(), svg.string(), "guide:grid-1cm", "sample:01-mandala", broken.string(),
                  huge.string(), "/sdcard/Download/gone.png", "", std::string(ImageLibrary::TestPatternId)},
                 1);

    const bool hasRenderer = qmtest::SharedRenderer() != nullptr;
    Boot();
    RunUntilLoaded(10);
    const auto images = log.Messages("image");
    const auto errors = log.Messages("image_error");
    ASSERT_EQ(images.size() + errors.size(), 10u) << ::testing::PrintToString(images)
                                                 << ::testing::PrintToString(errors);
    // The space after the number matters: without it a search for layer 1 would also match
    // "layer=10". A missing line comes back empty, so the comparison fails and shows it.
    auto line = [&](int layer) {
        for (const auto& m : images)
            if (m.rfind("layer=" + std::to_string(layer) + " ", 0) == 0) return m;
        return std::string();
    };
    if (photoWidth > 0) {
        EXPECT_EQ(line(1), "layer=1 hubble " + std::to_string(photoWidth) + "x" + std::to_string(photoHeight));
    }
    // The width follows from the page shape: 2048 * 612 / 792 = 1582.5, rounded to 1583.
    EXPECT_THAT(line(2), HasSubstr(" 1583x2048")); // page 2 of a Letter PDF, 2048 px tall
    EXPECT_THAT(line(4), HasSubstr(" 1536x1536"));
    // Nothing to load, and the checker the board draws itself: each line says which.
    EXPECT_EQ(line(9), "layer=9 empty layer");
    EXPECT_EQ(line(10), "layer=10 Test pattern (20 mm) test pattern");
    std::vector<std::string> expectedErrors{"broken: not a readable PNG or JPEG",
                                            "huge: 9000x100 exceeds 8192 px or 32 megapixels",
                                            "/sdcard/Download/gone.png: image not found"};
    // Drawings are drawn on the graphics device; 100 x 50 gives 2048 x 1024.
    if (hasRenderer)
        EXPECT_EQ(line(3), "layer=3 drawing 2048x1024");
    else
        expectedErrors.push_back("drawing: SVG: no graphics device to draw on");
    // The sample pictures are made at build time once the build can draw SVG.
    if (scene.FindFirst<QuillmarenApp>()->Images().SampleCount() > 0)
        EXPECT_TRUE(std::regex_match(line(5), std::regex(R"(layer=5 \S.* \d+x\d+)"))) << line(5);
    else
        expectedErrors.push_back("sample:01-mandala: image not found");
    // Loads may finish in any order, so order is ignored, but an extra or missing error still
    // fails.
    EXPECT_THAT(errors, ::testing::UnorderedElementsAreArray(expectedErrors));

    // A failed layer keeps its record untouched, and the application goes on.
    auto& app = *scene.FindFirst<QuillmarenApp>();
    EXPECT_EQ(app.CurrentProject().layers[5]->imageFile, broken.string());
    EXPECT_EQ(app.CurrentProject().layers[1]->pdfPage, 1);
    Frames(200);
    loop.Quit();
    quit = true;
    EXPECT_THAT(log.Messages("shutdown"), ::testing::ElementsAre("app closed"));
}

TEST_F(LayersInTheApp, PlacementsAreRestoredShownWhenReadyAndSavedOnPause) {
    // The empty imageFile leaves nothing to load, so this layer is only about its placement; the
    // rotation is the identity.
    engine::Json layer = engine::Json{{"imageFile", ""},
                          {"placed", true},
                          {"placedPosition", {{"x", 0.1}, {"y", 0.75}, {"z", 0.4}}},
                          {"placedRotation", {{"x", 0.0}, {"y", 0.0}, {"z", 0.0}, {"w", 1.0}}}};
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    // The second layer has no placement, which is why one layer is restored and later one is
    // shown, not two.
    project["layers"] = engine::Json::array({layer, engine::Json{{"imageFile", ""}}});
    qmtest::WriteFile(Project::CurrentPath(), engine::JsonIo::Pretty(project));
    auto& app = Boot();
    ASSERT_TRUE(app.Built());
    Frames(2);
    EXPECT_EQ(app.DescribeScene(), "shown=0 models=0 menu=False");
    ASSERT_TRUE(app.Layers().CanRestore());

    app.RestorePlacements();
    EXPECT_THAT(log.Messages("placement_restored"),
                ::testing::ElementsAre(HasSubstr("layers=1 | space=STAGE room=0 epoch=0 position=(0.1000, 0.7500, 0.4000)")));
    // A third of a second passes with the placement restored, which shows that restoring alone
    // does not make a layer visible.
    Frames(30);
    EXPECT_EQ(app.DescribeScene(), "shown=0 models=0 menu=False"); // not ready: nothing shows
    qmtest::ReadyHeadset headset; // the session gate now says ready (it looks for the origin each second)
    // 120 frames are 1.33 s, enough to include one of the gate's checks made each second.
    Frames(120);
    ASSERT_TRUE(app.Gate().Ready()) << app.Gate().Blocker(true, false, false);
    EXPECT_EQ(app.DescribeScene(), "shown=1 models=0 menu=False");

    // A change, then the application is paused before the delay runs out: saved at once.
    app.GetAutosave().Finish(); // the results of the saves before it
    app.CurrentProject().layers[1]->opacity = 0.8f;
    app.GetAutosave().Schedule();
    // Counted after Finish, so lines from earlier saves are already included and the pause must
    // add exactly one.
    const auto savedBefore = log.Messages("saved").size();
    // No frame runs between Schedule and this call, so the delay cannot have run out and the save
    // must come from the pause.
    loop.Pause(true);
    EXPECT_EQ(log.Messages("saved").size(), savedBefore + 1);
    EXPECT_FALSE(app.GetAutosave().Pending());
    // Matching only the start of the number allows for 0.8f being written with more digits.
    EXPECT_THAT(qmtest::ReadFile(Project::CurrentPath()), HasSubstr("\"opacity\": 0.8"));
}

} // namespace
} // namespace qm
