// docs/scripts/add-from-library.txt, run as the README says: the menu button opens the menu, the
// right laser goes to the Library, picks the first picture of the shared folders and adds it as a
// layer in front of the user. Checked by the event log, the saved project and the last frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/assets/ImageCodec.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadLogs(const fs::path& folder) {
    std::string log;
    for (const auto& e : fs::directory_iterator(folder)) log += qmtest::ReadFile(e.path());
    return log;
}

} // namespace

// Two runs on one data folder: the first fills the new project's empty layer, the second adds a
// second layer; the picture's name is of no concern to the script.
TEST(AddFromLibrary, TheScriptAddsTheOnePictureOfTheSharedFolders) {
    const fs::path sim = qmtest::BinaryDir() / "bin" / "quillmaren-sim";
    if (!fs::exists(sim)) GTEST_SKIP() << "quillmaren-sim is not built";
    qmtest::TempDir dir("qm-add-from-library");
    const std::string name = "Sketch of a fern (3).png";
    fs::create_directories(dir / "s" / "Pictures");
    {
        // A portrait picture of green and white stripes, to be seen in the screenshots.
        engine::Image picture;
        picture.width = 600;
        picture.height = 800;
        picture.pixels.resize(600u * 800u * 4u);
        for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
            const bool stripe = (i / 4 / 600 / 40) % 2 == 0;
            picture.pixels[i] = stripe ? 40 : 250;
            picture.pixels[i + 1] = stripe ? 150 : 250;
            picture.pixels[i + 2] = stripe ? 60 : 250;
            picture.pixels[i + 3] = 255;
        }
        std::string error;
        ASSERT_TRUE(engine::ImageCodec::WritePng(picture, dir / "s" / "Pictures" / name, error)) << error;
    }
    const fs::path script = qmtest::SourceDir() / "docs" / "scripts" / "add-from-library.txt";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove_all(dir / "d" / "logs");
        const fs::path shot = dir / ("shot" + std::to_string(run) + ".png");
        const std::string command = "'" + sim.string() + "' --headless --frames 300 --data '" + (dir / "d").string() +
                                    "' --cache '" + (dir / "c").string() + "' --shared '" + (dir / "s").string() +
                                    "' --script '" + script.string() + "' --screenshot '" + shot.string() + "' > '" +
                                    (dir / "out.txt").string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << qmtest::ReadFile(dir / "out.txt");
        const std::string log = ReadLogs(dir / "d" / "logs");
        const auto opened = log.find(R"("eventName":"menu","message":"opened")");
        ASSERT_NE(opened, std::string::npos) << log;
        const auto placed = log.find(R"("eventName":"placed_in_front")", opened);
        ASSERT_NE(placed, std::string::npos) << log;
        EXPECT_NE(log.find(R"("eventName":"menu","message":"closed")", placed), std::string::npos);
        EXPECT_NE(log.find("\"eventName\":\"image\",\"message\":\"layer=" + std::to_string(run) +
                           " Sketch of a fern (3) 600x800\""),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("new layer") != std::string::npos, run == 2) << "the empty layer is used first";
        EXPECT_EQ(log.find("ui_overlap"), std::string::npos);

        // The project holds the new layer, placed, on the picture.
        const std::string project = qmtest::ReadFile(dir / "d" / "projects" / "current.json");
        std::size_t layers = 0;
        for (auto at = project.find(name); at != std::string::npos; at = project.find(name, at + 1)) ++layers;
        EXPECT_EQ(layers, std::size_t(run)) << project;
        EXPECT_NE(project.find("\"placed\": true"), std::string::npos) << project;

        engine::Image image;
        std::string error;
        ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
        std::error_code ec;
        fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
        fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / ("add-from-library-" + std::to_string(run) + ".png"),
                      fs::copy_options::overwrite_existing, ec);
    }
}
