/*
 * Starts the built quillmaren-sim as a child process and judges it from outside, by its exit
 * status, its printed text and the files it leaves behind. A test first writes whatever state the
 * run should find, such as a project, a headset script, old logs or shared pictures, into a
 * temporary folder, then hands those paths over as options. Sim returns after the process has
 * ended, so the logs, the saved project and the screenshot read afterwards are final. Log lines
 * are split and parsed as JSON, and the checks go by their eventName and message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>
#include <map>
#include <set>
#include <sys/wait.h>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "tests/content/ContentFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The result of one run. A status of -1 means there is no exit code: the pipe could not be opened
// or the shell did not end normally. No test expects -1, so both cases fail the status check.
struct SimRun {
    int status = -1;
    std::string out;
};

// Wraps an argument in single quotes, inside which the shell expands nothing. A quote in the text
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// argument still arrives as one, being written as two quotes.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the simulator through the shell and blocks until it ends. Each argument is quoted
// separately, so a path with spaces stays one argument. If the simulator crashes, the shell may
// report that as a code of its own, so tests compare with the exact status they expect.
SimRun Sim(const std::vector<std::string>& args) {
    std::string command = Quote((qmtest::BinaryDir() / "bin" / "quillmaren-sim").string());
    for (const auto& a : args)
        command += " " + Quote(a);
    command += " 2>&1"; // a sanitizer report shows in the failure message
    SimRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf;
    std::size_t n;
    // The pipe is drained to its end before pclose waits for the child. Waiting first could hang,
    // since a child that fills the pipe stops until someone reads. The count from fread is used
    // because the buffer has no terminating zero.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Cuts at newlines and drops them. A final newline adds no empty entry, so "a\nb\n" gives two
// lines, while an empty line in the middle is kept: "a\n\nb" gives three.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The directory iterator promises no order, hence the sort. The log names hold a timestamp of
// fixed width, so order by name is also order by time, oldest first. A missing folder throws,
// which fails the test that asked.
std::vector<fs::path> Logs(const fs::path& folder) {
    std::vector<fs::path> logs;
    for (auto& e : fs::directory_iterator(folder))
        logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}

} // namespace

// Pause, resume, blur and focus fall inside the run, and the log must still be one file with a
// single course from "startup" to "shutdown".
TEST(HeadlessRun, WritesOneLogFromStartupToShutdown) {
    qmtest::TempDir dir("sim");
    fs::path data = dir / "D";
    // The direct frame loop: this is about the log, and it keeps the run quick.
    SimRun run = Sim({"--headless", "--no-xr", "--frames", "300", "--data", data.string(), "--cache",
                      (dir / "C").string(), "--shared", (dir / "S").string(), "--event", "100:pause",
                      "--event", "120:resume", "--event", "150:blur", "--event", "160:focus"});
    ASSERT_EQ(run.status, 0) << run.out;

    auto logs = Logs(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(logs[0].filename().string(), std::regex(R"(quillmaren-\d{8}T\d{6}\d{3}Z\.jsonl)")));
    auto lines = SplitLines(qmtest::ReadFile(logs[0]));
    // The checks below read entries 0, 1 and 2 by index, so a shorter log has to stop the test
    // here.
    ASSERT_GE(lines.size(), 3u);
    std::vector<std::string> events;
    for (const auto& line : lines) {
        engine::Json j;
        std::string error;
        ASSERT_TRUE(engine::JsonIo::Parse(line, j, error)) << line;
        // Writing the parsed value again must give the same bytes, so one extra space after a
        // colon in the log would fail.
        EXPECT_EQ(engine::JsonIo::Compact(j), line) << "not compact";
        events.push_back(j["eventName"]);
    }
    EXPECT_EQ(events.front(), "startup");
    EXPECT_EQ(events[1], "project");
    // A first start says which drawing its layer shows, in a second "project" line.
    std::size_t clock = 2;
    if (events[clock] == "project") ++clock;
    EXPECT_EQ(events[clock], "clock");
    EXPECT_EQ(events.back(), "shutdown");
    auto startup = engine::Json::parse(lines.front())["message"].get<std::string>();
    // The pattern is tied to the start of the message but not to its end: the build field must
    // come first, and other fields may follow it.
    EXPECT_TRUE(std::regex_search(
        startup, std::regex(R"(^build="Version \S+ beta, build \d+ \([0-9a-f]+\), \d{4}-\d\d-\d\d" )")))
        << startup;
    EXPECT_EQ(engine::Json::parse(lines.back())["message"], "app closed");

    // Standard output echoes every line, prefixed.
    std::vector<std::string> echoed;
    // The prefix is 13 characters long, which is what substr cuts off. Output without it, such as
    // the simulator's own messages, is left out of the comparison.
    for (const auto& l : SplitLines(run.out))
        if (l.rfind("[Quillmaren] ", 0) == 0) echoed.push_back(l.substr(13));
    // Comparing whole vectors checks order and number as well as text: a line echoed twice, or
    // missing from either side, fails.
    EXPECT_EQ(echoed, lines);
}

// Fifteen logs dated 1 to 15 January 2025 are waiting when the run starts. Ten files must be left:
// the nine newest old ones, from the 7th to the 15th, and the log of this run, which sorts last
// because its date is later.
TEST(HeadlessRun, KeepsTheNineNewestOlderLogs) {
    qmtest::TempDir dir("sim");
    fs::path logs = dir / "D" / "logs";
    fs::create_directories(logs);
    for (int i = 1; i <= 15; ++i) {
        char name[64];
        // The day is padded to two digits so that order by name stays order by date; without the
        // padding, 10 would sort before 2.
        std::snprintf(name, sizeof name, "quillmaren-202501%02dT120000000Z.jsonl", i);
        qmtest::WriteFile(logs / name, "{}\n");
    }
    ASSERT_EQ(Sim({"--headless", "--frames", "3", "--data", (dir / "D").string()}).status, 0);
    auto left = Logs(logs);
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front().filename(), "quillmaren-20250107T120000000Z.jsonl");
    EXPECT_EQ(left[8].filename(), "quillmaren-20250115T120000000Z.jsonl");
}

// Each option list must end the program with status 2, which keeps a wrong command line apart from
// a run that failed. The cases cover values that are no number or out of range, an event at frame
// 0, an unknown event, an unknown option, options without their value and a script that does not
// exist.
TEST(HeadlessRun, RejectsBadOptions) {
    for (auto args : std::vector<std::vector<std::string>>{{"--frames", "many"},
                                                           {"--dt", "-1"},
                                                           {"--event", "0:pause"},
                                                           {"--event", "5:sleep"},
                                                           {"--bogus"},
                                                           {"--data"},
                                                           {"--script"},
                                                           {"--headless", "--script", "/nonexistent/script"}}) {
        EXPECT_EQ(Sim(args).status, 2) << args[0];
    }
    // Asking for help is no error: the status is 0, and the text has to name the options.
    SimRun help = Sim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
}

TEST(HeadlessRun, ScreenshotShowsTheRoomThroughTheClearedCamera) {
    // On the simulated headset (its compositor's picture) and in the direct frame loop.
    for (bool xr : {true, false}) {
        // Names the pass of the loop in failure messages, which would otherwise look the same for
        // both frame loops.
        SCOPED_TRACE(xr ? "headset" : "--no-xr");
        qmtest::TempDir dir("sim");
        fs::path shot = dir / "shot.png";
        std::vector<std::string> args = {"--headless", "--frames", "3", "--data", (dir / "D").string(),
                                         "--screenshot", shot.string()};
        if (!xr) args.push_back("--no-xr");
        SimRun run = Sim(args);
        ASSERT_EQ(run.status, 0) << run.out;
        engine::Image image;
        std::string error;
        ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
        EXPECT_GT(image.width, 0);
        EXPECT_EQ(image.width, image.height);
        // Nothing is placed yet and the camera clears to transparent black, so every pixel is the
        // opaque room picture, not black.
        const std::uint8_t* centre = image.At(image.width / 2, image.height * 3 / 4);
        // The three colours add up to 765 at most. A sum above 300 means an average above 100 for
        // each, which a black or nearly black pixel cannot reach.
        EXPECT_GT(centre[0] + centre[1] + centre[2], 300);
        // The decoder may give three channels, and then there is no fourth byte to look at.
        if (image.channels == 4) {
            EXPECT_EQ(centre[3], 255);
        }
    }
}

// Blur at frame 100 and focus at frame 110 lie within the run, so the equal counts, 300 ended and
// 300 accepted, also show that losing focus costs no frame.
TEST(HeadlessRun, OnTheSimulatedHeadsetEveryFrameIsAcceptedAsAlphaBlended) {
    qmtest::TempDir dir("sim");
    fs::path data = dir / "D";
    fs::path shot = dir / "out.png";
    // The steady clock is not moved by changes to the system time, so the recorded duration cannot
    // jump.
    auto started = std::chrono::steady_clock::now();
    SimRun run = Sim({"--headless", "--frames", "300", "--data", data.string(), "--cache", (dir / "C").string(),
                      "--shared", (dir / "S").string(), "--screenshot", shot.string(), "--event", "100:blur",
                      "--event", "110:focus"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("quillmaren-sim: headset frames ended=300 accepted=300 blocker=none"), std::string::npos)
        << run.out;
    // The budget is 10 s on a developer's machine; here it is only recorded, since a loaded
    // machine or CI's two cores render more slowly.
    RecordProperty("seconds", std::to_string(seconds));
    EXPECT_TRUE(fs::exists(shot));
    // The refresh rate was applied once the session began.
    auto logs = Logs(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = qmtest::ReadFile(logs[0]);
    // One line holds the whole negotiation: 90 is among the offered rates, is requested and
    // chosen, the call returns 0, and the headset then reports 90 itself.
    EXPECT_NE(log.find("available=72/90/120 requested=90 chosen=90 result=0 reported=90"), std::string::npos);
    EXPECT_NE(log.find("\"app closed\""), std::string::npos);
}

// The script leaves the headset with two blend modes, neither of them alpha blending. The program
// must still run its 20 frames and exit with 0; the refusal shows in the count of accepted frames
// and in the blocker text, not in the status.
TEST(HeadlessRun, ScriptedHeadsetWithoutAlphaBlendingBlocks) {
    qmtest::TempDir dir("sim");
    fs::path script = dir / "opaque.txt";
    qmtest::WriteFile(script, "blend-modes OPAQUE ADDITIVE\n");
    SimRun run = Sim({"--headless", "--frames", "20", "--data", (dir / "D").string(), "--script", script.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("quillmaren-sim: headset frames ended=20 accepted=0 "
                           "blocker=Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND"),
              std::string::npos)
        << run.out;
}

// A session that ends before the asked-for frame (the user pressed Esc or closed the window; here
// a scripted exit) still leaves the screenshot, of its last visible frame, and is no failure.
TEST(HeadlessRun, ASessionEndedEarlyStillLeavesItsScreenshot) {
    qmtest::TempDir dir("sim");
    fs::path script = dir / "exit.txt", shot = dir / "shot.png";
    // The exit comes at frame 20 of the 200 asked for, long before the frame at which the
    // screenshot would normally be due.
    qmtest::WriteFile(script, "at 20 session EXITING\n");
    SimRun run = Sim({"--headless", "--frames", "200", "--data", (dir / "D").string(), "--script", script.string(),
                      "--screenshot", shot.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("the session ended before frame 200"), std::string::npos) << run.out;
    engine::Image image;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
    // The same spot and threshold as in the room test above, so a file that exists but holds a
    // blank picture does not pass.
    const std::uint8_t* centre = image.At(image.width / 2, image.height * 3 / 4);
    EXPECT_GT(centre[0] + centre[1] + centre[2], 300) << "the room";
}

// Checks by absence: with --no-xr the output has no headset summary and the log no refresh rate,
// while the log still reaches its shutdown line.
TEST(HeadlessRun, DirectFrameLoopNeedsNoHeadset) {
    qmtest::TempDir dir("sim");
    fs::path data = dir / "D";
    SimRun run = Sim({"--headless", "--no-xr", "--frames", "5", "--data", data.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("quillmaren-sim: headset"), std::string::npos);
    // at(0) throws if the run left no log, which fails the test cleanly where [0] would read past
    // the end.
    std::string log = qmtest::ReadFile(Logs(data / "logs").at(0));
    EXPECT_NE(log.find("\"shutdown\""), std::string::npos);
    EXPECT_EQ(log.find("refresh_rate"), std::string::npos);
}

namespace {

// The samples the build provides, by name (the generated assets first, then the sources).
std::size_t SampleCount() {
    // A set, so that a sample present in both folders under the same name counts once.
    std::set<std::string> names;
    for (const auto& root : {qmtest::BinaryDir() / "assets", qmtest::SourceDir() / "assets"}) {
        std::error_code ec;
        // The error code forms do not throw. A folder that does not exist sets ec, the loop is
        // skipped and that root adds nothing, so the count also works before the samples are
        // built.
        for (fs::directory_iterator it(root / "Samples", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".png") names.insert(it->path().stem().string());
    }
    return names.size();
}

} // namespace

// Six files are laid out and four must be counted: two pictures directly in their folders, one in
// a subfolder with its extension in capitals, and a PDF. The text file and the picture whose name
// starts with "._" must not be.
TEST(HeadlessRun, TheImagesLineCountsWhatTheSharedFoldersHold) {
    qmtest::TempDir dir("sim");
    fs::path shared = dir / "S";
    engine::Image picture(32, 16, 4);
    std::fill(picture.pixels.begin(), picture.pixels.end(), std::uint8_t(180));
    std::string error;
    fs::create_directories(shared / "Download" / "trip");
    fs::create_directories(shared / "Pictures");
    fs::create_directories(shared / "Documents" / "Quillmaren");
    ASSERT_TRUE(engine::ImageCodec::WritePng(picture, shared / "Download" / "cat.png", error));
    ASSERT_TRUE(engine::ImageCodec::WritePng(picture, shared / "Download" / "trip" / "Beach.PNG", error));
    ASSERT_TRUE(engine::ImageCodec::WritePng(picture, shared / "Pictures" / "horse.png", error));
    qmtest::WriteFile(shared / "Documents" / "Quillmaren" / "plan.pdf", "%PDF-1.4\n");
    qmtest::WriteFile(shared / "Documents" / "notes.txt", "not listed");
    qmtest::WriteFile(shared / "Pictures" / "._horse.png", "not listed");
    fs::path data = dir / "D";
    SimRun run = Sim({"--headless", "--frames", "30", "--data", data.string(), "--cache", (dir / "C").string(),
                      "--shared", shared.string(), "--event", "10:blur", "--event", "12:focus"});
    ASSERT_EQ(run.status, 0) << run.out;

    auto logs = Logs(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    std::string images;
    for (const auto& line : SplitLines(qmtest::ReadFile(logs[0]))) {
        auto j = engine::Json::parse(line);
        // Each match overwrites the one before, so if the list was logged again during the run,
        // the last line is the one compared.
        if (j["eventName"] == "images") images = j["message"];
    }
    // Built in: the test pattern, the samples, nine guides, six practice models, one scene.
    std::size_t files = 4, samples = SampleCount();
    // The sum is 21 plus the samples: with 12 samples built, for example, the line must say
    // entries=33. A new built-in guide, model or scene changes this number.
    std::string expected = "appFolder=" + (data / "images").string() + " samples=" + std::to_string(samples) +
                           " entries=" + std::to_string(1 + files + samples + 9 + 6 + 1) + " layers=1";
    EXPECT_EQ(images, expected) << run.out;
    // The test does not create this folder itself, so its presence shows that the run did.
    EXPECT_TRUE(fs::is_directory(data / "images"));
}

// Seven layers go in: a photo, a PDF, a drawing, a built-in guide, a sample, and two files that
// cannot be loaded. The bad ones must each leave an error line while the others load and the run
// ends normally.
TEST(HeadlessRun, LayersOfRealFilesLogWhatLoadedAndWhatFailedAndTheRunGoesOn) {
    qmtest::TempDir dir("sim");
    const fs::path shared = dir / "S", data = dir / "D";
    // Writes a file below the shared folder and returns its full path, which is what a layer
    // stores as its imageFile.
    auto put = [&](const std::string& relative, const std::string& bytes) {
        qmtest::WriteFile(shared / relative, bytes);
        return (shared / relative).string();
    };
    using contenttest::PdfPage;
    const std::string photo = put("Pictures/street.jpg", contenttest::Jpeg(1200, 800));
    const std::string pdf = put("Documents/plan.pdf", contenttest::Pdf({PdfPage{842, 595, "0 g 72 72 200 100 re f"}}));
    const std::string svg = put("Download/leaf.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='80mm' "
                                                     "viewBox='0 0 80 40'><circle cx='40' cy='20' r='15'/></svg>");
    const std::string broken = put("Download/broken.jpg", "\xff\xd8\xff\xda not really a JPEG");
    // 9000 by 100 is under one megapixel, so it is the limit on the side length that refuses this
    // picture, not the one on the area.
    const std::string huge = put("Download/huge.png", contenttest::PngDeclaring(9000, 100));
    engine::Json layers = engine::Json::array();
    for (const auto& id : {photo, pdf, svg, std::string("guide:grid-1cm"), std::string("sample:01-mandala"), broken,
                           huge})
        layers.push_back(engine::Json{{"imageFile", id}});
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = layers;
    qmtest::WriteFile(data / "projects" / "current.json", engine::JsonIo::Pretty(project));

    // With a screenshot the run has a renderer, which drawings are drawn with.
    SimRun run = Sim({"--headless", "--frames", "240", "--data", data.string(), "--cache", (dir / "C").string(),
                      "--shared", shared.string(), "--screenshot", (dir / "shot.png").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    // Groups the messages by event name and keeps their order within each group. Reading a name
    // that was not logged gives an empty list.
    std::map<std::string, std::vector<std::string>> events;
    for (const auto& line : SplitLines(qmtest::ReadFile(Logs(data / "logs").at(0)))) {
        auto j = engine::Json::parse(line);
        events[j["eventName"]].push_back(j["message"]);
    }
    // In the order the loads finish; an A4 landscape page is 2048 px wide. The sample
    // pictures exist once the build has drawn them.
    using ::testing::MatchesRegex;
    using Matcher = ::testing::Matcher<std::string>;
    // The sizes follow from the proportions: the page is 842 by 595 points, and 2048 * 595 / 842
    // is about 1447; the drawing's view box is 80 by 40, so its height is half of 2048.
    std::vector<Matcher> loaded{"layer=1 street 1200x800", "layer=2 plan 2048x1447", "layer=3 leaf 2048x1024",
                                "layer=4 Grid 1 cm (30 cm sheet) 1536x1536"};
    std::vector<Matcher> failed{"broken: not a readable PNG or JPEG", "huge: 9000x100 exceeds 8192 px or 32 megapixels"};
    // The sample layer is expected in one list or the other, depending on the build: five loaded
    // and two failed, or four and three.
    if (fs::exists(qmtest::BinaryDir() / "assets" / "Samples" / "01-mandala.png"))
        loaded.push_back(MatchesRegex("layer=5 Mandala [0-9]+x[0-9]+"));
    else
        failed.push_back("sample:01-mandala: image not found");
    // Order is free, but the match is one to one, so an unexpected extra message fails just as a
    // missing one does.
    EXPECT_THAT(events["image"], ::testing::UnorderedElementsAreArray(loaded)) << run.out;
    EXPECT_THAT(events["image_error"], ::testing::UnorderedElementsAreArray(failed));
    EXPECT_EQ(events["shutdown"], std::vector<std::string>{"app closed"});
    // The failed layers keep their records: fix the file and the project opens again.
    const std::string saved = qmtest::ReadFile(data / "projects" / "current.json");
    EXPECT_NE(saved.find("broken.jpg"), std::string::npos);
    EXPECT_NE(saved.find("huge.png"), std::string::npos);
}

// A project whose name the library cannot hold (a separator) is renamed by the library's own
// rule as it opens, so that its saves work: no "save_failed", the project in saved/ under the
// clean name, and the log says what happened.
TEST(HeadlessRun, AProjectNameTheLibraryCannotHoldIsCleanedOnLoad) {
    qmtest::TempDir dir("sim");
    const fs::path data = dir / "D";
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["name"] = "Fox/sketch";
    project["layers"] = engine::Json::array({engine::Json{{"imageFile", "sample:test-pattern"}}});
    // Written straight to disk, past the program's own naming, so the separator is still in the
    // name when the project is opened.
    qmtest::WriteFile(data / "projects" / "current.json", engine::JsonIo::Pretty(project));
    // Restoring the places schedules a save.
    SimRun run = Sim({"--headless", "--frames", "200", "--data", data.string(), "--cache", (dir / "C").string(),
                      "--shared", (dir / "S").string(), "--event", "20:restore"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, std::vector<std::string>> events;
    for (const auto& line : SplitLines(qmtest::ReadFile(Logs(data / "logs").at(0)))) {
        auto j = engine::Json::parse(line);
        events[j["eventName"]].push_back(j["message"]);
    }
    // front() is evaluated only if the check fails, and then the list has an entry to show.
    EXPECT_TRUE(events["save_failed"].empty()) << events["save_failed"].front();
    EXPECT_FALSE(events["saved"].empty());
    ASSERT_FALSE(events["project"].empty());
    EXPECT_EQ(events["project"].front(),
              "name \"Fox/sketch\" cannot be saved in the library; renamed to \"Fox-sketch\"");
    // The first project line reports the renaming and the last one must already carry the new
    // name. The spaces on both sides make it match the whole field, not the beginning of a longer
    // name.
    EXPECT_THAT(events["project"].back(), ::testing::HasSubstr(" name=Fox-sketch "));
    EXPECT_EQ(engine::Json::parse(qmtest::ReadFile(data / "projects" / "current.json"))["name"], "Fox-sketch");
    // With the separator kept, the path would have pointed to a file "sketch.json" in a folder
    // "Fox" instead.
    EXPECT_TRUE(fs::exists(data / "projects" / "saved" / "Fox-sketch.json"));
}

