// The README's headless demo (docs/scripts/demo.txt, as tools/run-sim.sh runs it) walks the
// editor's road and ends on the locked picture on the sheet, the same picture in every time
// zone and minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <cstdlib>
#include <sys/wait.h>
#include <vector>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Wraps a string in single quotes so that the shell started by popen takes it literally, spaces
// and dollar signs included. A single quote inside closes the quoted part, adds an escaped quote
// and opens a new part: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The events of the newest log in the folder, as (name, message).
std::vector<std::pair<std::string, std::string>> Events(const fs::path& logs) {
    // The directory iterator gives no fixed order, so the paths are sorted as text and the last
    // one is read. That picks the newest log only as long as the file names sort by time.
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(logs))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> events;
    // Without this return, files.back() below would be called on an empty vector.
    if (files.empty()) return events;
    const std::string text = qmtest::ReadFile(files.back());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = text.size();
        // Parsing with exceptions off turns a broken or half-written line into a value that is no
        // object, so it is skipped and the rest of the log still counts.
        const auto line = engine::Json::parse(text.substr(start, end - start), nullptr, false);
        if (line.is_object())
            events.emplace_back(line.value("eventName", ""), line.value("message", ""));
        start = end + 1;
    }
    return events;
}

// The demo's run with the launcher's options in its own folders, in a time zone.
struct DemoRun {
    fs::path dir;
    std::string tz;
    int status = -1;
    std::string out;
    void operator()() {
        const fs::path sim = qmtest::BinaryDir() / "bin" / "quillmaren-sim";
        // The options of tools/run-sim.sh's headless demo.
        std::string command = "TZ=" + Quote(tz) + " " + Quote(sim.string()) + " --headless --frames 870 --data " +
                              Quote((dir / "data").string()) + " --cache " + Quote((dir / "cache").string()) +
                              " --shared " + Quote((dir / "shared").string()) + " --script " +
                              Quote((qmtest::SourceDir() / "docs" / "scripts" / "demo.txt").string()) +
                              " --screenshot " + Quote((dir / "screenshot.png").string()) + " > " +
                              Quote((dir / "out.txt").string()) + " 2>&1";
        const int s = std::system(command.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = qmtest::ReadFile(dir / "out.txt");
    }
};

TEST(HeadlessDemo, EndsOnTheLockedPictureOnTheSheet) {
    const fs::path sim = qmtest::BinaryDir() / "bin" / "quillmaren-sim";
    if (!fs::exists(sim)) GTEST_SKIP() << "quillmaren-sim is not built";
    qmtest::TempDir dir{"qm-demo"};
    const fs::path shot = dir / "utc" / "screenshot.png";
    // The same demo in two time zones at once: the status card's clock follows the simulated
    // display from a fixed start, so both end on the same picture.
    DemoRun utc{dir / "utc", "UTC"}, tokyo{dir / "tokyo", "Asia/Tokyo"};
    fs::create_directories(utc.dir);
    fs::create_directories(tokyo.dir);
    std::thread other(std::ref(tokyo));
    utc();
    other.join();
    ASSERT_EQ(utc.status, 0) << utc.out;
    ASSERT_EQ(tokyo.status, 0) << tokyo.out;
    EXPECT_EQ(qmtest::ReadFile(shot), qmtest::ReadFile(tokyo.dir / "screenshot.png"))
        << "the screenshot depends on the time zone or the wall clock";
    for (const DemoRun* run : {&utc, &tokyo}) {
        std::string clock;
        for (const auto& [name, message] : Events(run->dir / "data" / "logs"))
            if (name == "clock") clock = message;
        EXPECT_EQ(clock, "zone=UTC local=10:00") << run->tz;
    }

    std::vector<std::string> road;
    for (const auto& [name, message] : Events(utc.dir / "data" / "logs")) {
        if (name == "quick") road.push_back(message.substr(0, message.find(" |")));
        if (name == "placed" || name == "locked" || name == "peek" || name == "undo") road.push_back(name);
        if (name == "height_check") road.push_back(name + " " + message.substr(0, message.find(' ')));
    }
    EXPECT_EQ(road, (std::vector<std::string>{"Head proportions", "Lettering guides", "Perspective two point",
                                              "Perspective one point", "Mandala", "placed", "height_check started", "height_check learned", "locked",
                                              "peek", "undo"}));

    const auto project = engine::Json::parse(qmtest::ReadFile(utc.dir / "data" / "projects" / "current.json"));
    const auto& layer = project["layers"][0];
    EXPECT_EQ(layer["imageFile"], "sample:01-mandala");
    EXPECT_TRUE(layer["placed"].get<bool>());
    EXPECT_TRUE(layer["placedLocked"].get<bool>());
    EXPECT_FLOAT_EQ(layer["opacity"].get<float>(), 0.45f) << "the fade was undone";

    // The picture's lines on the sheet in the last frame.
    std::string error;
    engine::Image image;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
    ASSERT_EQ(image.width, 512);
    int lines = 0;
    for (int y = 235; y < 285; ++y)
        for (int x = 250; x < 315; ++x) {
            const std::uint8_t* p = image.At(x, y);
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            lines += hi - lo < 20 && hi < 215;
        }
    EXPECT_GT(lines, 40);
}

} // namespace
