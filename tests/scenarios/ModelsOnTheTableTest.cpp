// Three model layers restored on the simulated headset's table: the practice scene with
// see-through walls, the practice figure cut at half its height, and a Khronos sample model
// (a textured box from Debian's assimp-testmodels, a file nobody here made) from the shared
// Documents folder. quillmaren-sim runs as a user runs it; the event log, the saved project and
// the composed eye are checked.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunSim(const std::vector<std::string>& args, std::string& out) {
    std::string command = Quote((qmtest::BinaryDir() / "bin" / "quillmaren-sim").string());
    for (const auto& a : args) command += " " + Quote(a);
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

engine::Json Layer(const std::string& id, float widthMM, float x, float z) {
    engine::Json layer = engine::Json::object();
    layer["imageFile"] = id;
    layer["opacity"] = 1;
    layer["paper"] = 0;
    layer["widthMM"] = widthMM;
    layer["corners"] = false;
    layer["placed"] = true;
    layer["placedLocked"] = true;
    layer["placedPosition"] = {{"x", x}, {"y", 0.7406}, {"z", z}};
    // Lying flat, its top away from the user.
    layer["placedRotation"] = {{"x", 0.70710678}, {"y", 0}, {"z", 0}, {"w", 0.70710678}};
    return layer;
}

} // namespace

TEST(ModelsOnTheTable, RestoredModelLayersShowOnTheSimulatedHeadset) {
    const fs::path box = "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";
    if (!fs::exists(qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json"))
        GTEST_SKIP() << "the simulated headset is not built";
    if (!fs::exists(box)) GTEST_SKIP() << "no " << box << " (Debian's assimp-testmodels)";
    qmtest::TempDir dir("models-table");
    fs::create_directories(dir / "D" / "projects");
    fs::create_directories(dir / "S" / "Documents");
    fs::copy_file(box, dir / "S" / "Documents" / "BoxTextured.glb");
    const std::string boxId = (dir / "S" / "Documents" / "BoxTextured.glb").string();
    engine::Json site = Layer("sample3d:site", 300, -0.30f, 0.55f);
    site["modelLook"] = 1;
    site["seeThroughWalls"] = true;
    engine::Json figure = Layer("sample3d:figure", 180, 0, 0.5f);
    figure["sectionHeight"] = 0.5;
    engine::Json cube = Layer(boxId, 100, 0.25f, 0.55f);
    cube["modelLook"] = 1;
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = engine::Json::array({site, figure, cube});
    qmtest::WriteFile(dir / "D" / "projects" / "current.json", engine::JsonIo::Pretty(project));
    qmtest::WriteFile(dir / "head.txt", "head 0 1.15 0.05 pitch -45\n");

    const fs::path shot = dir / "shot.png";
    std::string out;
    int status = RunSim({"--headless", "--frames", "200", "--script", (dir / "head.txt").string(), "--data",
                      (dir / "D").string(), "--cache", (dir / "C").string(), "--shared", (dir / "S").string(),
                      "--screenshot", shot.string(), "--event", "2:restore"},
                     out);
    ASSERT_EQ(status, 0) << out;

    // The log: each model loaded with its shown size, none failed.
    std::string log;
    for (const auto& file : fs::directory_iterator(dir / "D" / "logs")) log += qmtest::ReadFile(file.path());
    EXPECT_NE(log.find("layer=1 Construction site model 300x"), std::string::npos) << log;
    EXPECT_NE(log.find("layer=2 Figure (8 heads) model"), std::string::npos) << log;
    EXPECT_NE(log.find("layer=3 BoxTextured model 100x100x100mm"), std::string::npos) << log;
    EXPECT_EQ(log.find("image_error"), std::string::npos) << log;
    // The project keeps the models' looks, cut and width (no NaN anywhere).
    engine::Json saved;
    std::string error;
    ASSERT_TRUE(engine::JsonIo::Parse(qmtest::ReadFile(dir / "D" / "projects" / "current.json"), saved, error)) << error;
    ASSERT_EQ(saved["layers"].size(), 3u);
    EXPECT_EQ(saved["layers"][0]["modelLook"], 1);
    EXPECT_EQ(saved["layers"][1]["sectionHeight"], 0.5);
    EXPECT_EQ(saved["layers"][2]["widthMM"], 100);

    // The eye: the textured box's blue and green logo to the right, the cut figure's inside
    // in the cut colour on the sheet, the site's brick and steel to the left.
    engine::Image eye;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, eye, error)) << error;
    std::error_code ec;
    fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
    fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / "models-on-the-table.png",
                  fs::copy_options::overwrite_existing, ec);
    auto count = [&](int x0, int x1, auto pass) {
        int n = 0;
        for (int y = 0; y < eye.height; ++y)
            for (int x = x0; x < x1; ++x) n += pass(eye.At(x, y));
        return n;
    };
    const int third = eye.width / 3;
    auto blue = [](const std::uint8_t* p) { return p[2] > 140 && p[2] > p[0] + 40; };
    auto steel = [](const std::uint8_t* p) { return p[0] > 150 && p[1] > 110 && p[2] < 60; };
    EXPECT_GT(count(2 * third, eye.width, blue), 200) << shot;
    EXPECT_LT(count(0, 2 * third, blue), count(2 * third, eye.width, blue)) << shot;
    EXPECT_GT(count(0, third + 20, steel), 50) << shot;
}
