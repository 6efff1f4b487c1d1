// Real drawings that nobody here drew (tools/test-data/svg.sh), beside librsvg's rsvg-convert.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "content/SvgRaster.h"
#include "engine/assets/ImageCodec.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/TestSupport.h"

// The reference process is started with this process's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using qm::SvgRaster;

// Smaller than the real output, to keep the test quick; edges weigh more here, not less.
constexpr int LongSide = 1024;
// A channel may differ by exactly this much and still agree; only a larger difference counts.
constexpr double ChannelStep = 32;
// The sanitizer build checks memory, not agreement: a few files there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t Emoji = 6, Icons = 4;
#else
constexpr std::size_t Emoji = 28, Icons = 16;
#endif

// Renders at exactly the given size on white, as our own pictures are, so the two can be compared
// pixel by pixel. True only when the program ran and exited with 0.
bool RunReference(const fs::path& svg, int width, int height, const fs::path& png) {
    // The argument list holds bare pointers into these strings, so they must outlive the spawn
    // call.
    const std::string w = std::to_string(width), h = std::to_string(height), in = svg.string(), out = png.string();
    std::vector<char*> argv = {const_cast<char*>("rsvg-convert"), const_cast<char*>("-w"), const_cast<char*>(w.c_str()),
                               const_cast<char*>("-h"), const_cast<char*>(h.c_str()), const_cast<char*>("-b"),
                               const_cast<char*>("white"), const_cast<char*>("-o"), const_cast<char*>(out.c_str()),
                               const_cast<char*>(in.c_str()), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status has a meaning only after a normal exit; a process ended by a signal counts
    // as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Looks in these two folders only, although the spawn itself searches PATH: a copy installed
// elsewhere leaves the test skipped.
bool HaveReference() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "rsvg-convert")) return true;
    return false;
}

// Every n-th file of the folder in name order, up to count files.
std::vector<fs::path> Pick(const fs::path& folder, std::size_t count) {
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".svg") all.push_back(e.path());
    // Directory order is unspecified; sorting picks the same files on each run.
    std::sort(all.begin(), all.end());
    std::vector<fs::path> out;
    // With 100 files and a count of 28 the step is 3, taking indices 0, 3, ... 81. With fewer
    // files than count the division gives 0, so the step is raised to 1 and all are taken.
    const std::size_t step = std::max<std::size_t>(1, all.size() / count);
    for (std::size_t i = 0; i < all.size() && out.size() < count; i += step) out.push_back(all[i]);
    return out;
}

TEST(SvgRealFiles, AgreeWithLibrsvg) {
    const fs::path root = qmtest::SourceDir() / ".cache/test-data/npm-svg/node_modules";
    if (!HaveReference() || !fs::exists(root / "@twemoji/svg") || !fs::exists(root / "simple-icons/icons"))
        GTEST_SKIP() << "needs rsvg-convert and the npm drawings (bash tools/test-data/svg.sh)";
    std::vector<fs::path> files = Pick(root / "@twemoji/svg", Emoji);
    for (auto& f : Pick(root / "simple-icons/icons", Icons)) files.push_back(f);
    std::string why;
    engine::Renderer* renderer = qmtest::SharedRenderer(&why);
    ASSERT_NE(renderer, nullptr) << why;
    qmtest::TempDir dir("svg-real");

    struct Job {
        fs::path file;
        std::string text;
        SvgRaster::Drawing drawing;
        std::future<bool> reference;
    };
    // The references render in other processes while ours draw here.
    std::vector<Job> jobs;
    // Should an assertion end the test early, the futures wait for their processes when jobs is
    // destroyed, which comes before the temporary folder goes.
    for (const auto& f : files) {
        Job job{f, qmtest::ReadFile(f), {}, {}};
        // Prepared before the reference starts, because the reference is asked for this drawing's
        // pixel size.
        job.drawing = SvgRaster::Prepare(job.text, LongSide);
        const fs::path png = dir / (f.stem().string() + ".png");
        // std::async copies its arguments, so moving the job into the list afterwards does not
        // disturb the running thread.
        job.reference = std::async(std::launch::async, RunReference, f, job.drawing.Width, job.drawing.Height, png);
        jobs.push_back(std::move(job));
    }
    std::printf("%-44s %9s  %s\n", "file", "differing", "kind");
    for (auto& job : jobs) {
        std::vector<std::uint8_t> ours = SvgRaster::Draw(job.drawing, *renderer);
        // Waiting here ensures the reference PNG is complete before it is decoded.
        ASSERT_TRUE(job.reference.get()) << job.file;
        engine::Image reference;
        std::string error;
        ASSERT_TRUE(engine::ImageCodec::DecodeFile(dir / (job.file.stem().string() + ".png"), reference, error))
            << error;
        // The loop below indexes our bytes by the reference's size, so both sizes must match
        // first.
        ASSERT_EQ(reference.width, job.drawing.Width);
        ASSERT_EQ(reference.height, job.drawing.Height);
        std::size_t differing = 0;
        const std::size_t pixels = std::size_t(reference.width) * reference.height;
        // Ours has three bytes a pixel, the reference four with alpha ignored. A pixel is judged
        // by its worst channel: differences of 10, 33 and 0 make it differing.
        for (std::size_t i = 0; i < pixels; ++i) {
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int(ours[i * 3 + c]) - int(reference.pixels[i * 4 + c])));
            if (most > ChannelStep) ++differing;
        }
        const double share = double(differing) / double(pixels);
        // Gradients are drawn flat and text is not drawn: only the others must agree.
        const bool exact = job.text.find("Gradient") == std::string::npos && job.text.find("<text") == std::string::npos;
        std::printf("%-44s %8.3f%%  %s\n", (job.file.parent_path().filename() / job.file.filename()).c_str(),
                    share * 100, exact ? "" : "gradient or text");
        if (exact) {
            // Under one percent: in a 1024 x 1024 picture at most 10485 pixels may differ.
            EXPECT_LT(share, 0.01) << job.file;
        }
    }
}

} // namespace
