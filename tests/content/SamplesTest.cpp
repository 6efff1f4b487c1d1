#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "project/ProjectLibrary.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

fs::path SampleSources() { return qmtest::SourceDir() / "assets" / "Samples" / "src"; }

std::set<std::string> ExampleSampleNames() {
    std::set<std::string> names;
    for (const auto& item : qm::ProjectLibrary::Examples()) {
        const qm::Project project = item.Build();
        for (const auto& layer : project.layers) {
            EXPECT_TRUE(layer->imageFile.starts_with("sample:")) << item.Name;
            names.insert(layer->imageFile.substr(7));
        }
    }
    return names;
}

// The pixel size from a PNG's header; 0 × 0 when the file is not a PNG.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
    const std::string bytes = qmtest::ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto big = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {big(16), big(20)};
}

// The example projects open built-in samples by name; each of those needs a drawing, and the
// build turns each into a picture 2048 px on its long side.
TEST(Samples, EveryExampleProjectsSampleIsDrawnAndBuilt) {
    const auto names = ExampleSampleNames();
    EXPECT_EQ(names.size(), 8u);
    for (const auto& name : names) {
        EXPECT_TRUE(fs::is_regular_file(SampleSources() / (name + ".svg"))) << name;
        const auto [w, h] = PngSize(qmtest::BinaryDir() / "assets" / "Samples" / (name + ".png"));
        EXPECT_EQ(std::max(w, h), 2048u) << name << ": " << w << " x " << h;
        EXPECT_GT(std::min(w, h), 1000u) << name;
    }
}

// Each drawing states its real width in millimetres, and its width and height keep the
// viewBox's proportions (otherwise the picture would be squeezed on paper).
TEST(Samples, DrawingsHaveARealWidthAndUndistortedProportions) {
    const std::regex root(R"re(<svg\b[^>]*>)re");
    const std::regex width(R"re(\bwidth="([0-9.]+)mm")re");
    const std::regex height(R"re(\bheight="([0-9.]+)mm")re");
    const std::regex viewBox(R"re(\bviewBox="0 0 ([0-9.]+) ([0-9.]+)")re");
    int count = 0;
    for (const auto& entry : fs::directory_iterator(SampleSources())) {
        if (entry.path().extension() != ".svg") continue;
        ++count;
        const std::string text = qmtest::ReadFile(entry.path());
        const std::string name = entry.path().filename().string();
        std::smatch svg, w, h, box;
        ASSERT_TRUE(std::regex_search(text, svg, root)) << name;
        const std::string tag = svg.str();
        ASSERT_TRUE(std::regex_search(tag, w, width)) << name;
        ASSERT_TRUE(std::regex_search(tag, h, height)) << name;
        ASSERT_TRUE(std::regex_search(tag, box, viewBox)) << name;
        const double mm = std::stod(w[1]);
        EXPECT_GE(mm, 100) << name;
        EXPECT_LE(mm, 420) << name;
        EXPECT_NEAR(mm / std::stod(h[1]), std::stod(box[1]) / std::stod(box[2]), 1e-6) << name;
        EXPECT_EQ(text.find("<image"), std::string::npos) << name << ": drawings are self-contained";
        EXPECT_EQ(text.find("<text"), std::string::npos) << name << ": letters are drawn as outlines";
    }
    EXPECT_GE(count, 8);
}

} // namespace
