// quillmaren-sim on a headset that misbehaves, and stopped from outside: a frame call that
// fails once costs one frame, failures that repeat end the run with its picture, the session's
// last lines reach the event log, a signal always ends the run cleanly, and frames the runtime
// does not want drawn never make the loop spin.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "tests/hostscenarios/SimProcess.h"

namespace fs = std::filesystem;

namespace {

struct Event {
    std::string name, message;
};

std::vector<Event> Events(const fs::path& data) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(data / "logs", ec))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Event> events;
    if (files.empty()) return events;
    const std::string text = qmtest::ReadFile(files.back());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto line = engine::Json::parse(text.substr(start, end - start), nullptr, false);
        if (line.is_object()) events.push_back({line.value("eventName", ""), line.value("message", "")});
        start = end + 1;
    }
    return events;
}

bool Logged(const std::vector<Event>& events, const std::string& name, const std::string& part = "") {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) {
        return e.name == name && e.message.find(part) != std::string::npos;
    });
}

// A run in its own folders: data, cache, shared storage and the temporary folder.
struct SimFolders {
    qmtest::TempDir dir{"qm-host"};
    fs::path Data() const { return dir / "data"; }
    fs::path Tmp() const { return dir / "tmp"; }
    std::vector<std::string> Args(const std::string& script, std::vector<std::string> more) const {
        qmtest::WriteFile(dir / "script.txt", script);
        fs::create_directories(Tmp());
        std::vector<std::string> args{"--headless", "--data", Data().string(), "--cache", (dir / "cache").string(),
                                      "--shared", (dir / "shared").string(), "--script",
                                      (dir / "script.txt").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    qmtest::SimResult Sim(const std::string& script, std::vector<std::string> more, double timeout = 60) const {
        qmtest::SimProcess p(Args(script, std::move(more)), dir / "out.txt", {{"TMPDIR", Tmp().string()}});
        return p.Wait(timeout);
    }
    bool TmpEmpty() const { return fs::is_empty(Tmp()); }
};

std::string Tail(const std::string& out) { return out.size() > 3000 ? out.substr(out.size() - 3000) : out; }

TEST(HostFaults, OneFailedFrameCallCostsOneFrame) {
    struct Case {
        const char* script;
        const char* ready; // the gate's verdict at the end
    } cases[] = {
        {"at 10 result xrEndFrame XR_ERROR_RUNTIME_FAILURE\n", "ready=True"},
        {"at 10 result xrWaitFrame XR_ERROR_RUNTIME_FAILURE\n", "ready=True"},
        {"at 10 result xrBeginFrame XR_ERROR_RUNTIME_FAILURE\n", "ready=True"},
        {"at 10 result xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE\n", "ready=True"},
        // Lost events: the run goes on, though the probe can no longer vouch for the room.
        {"at 10 events-lost 3\n", "ready=False blocker=XR_TYPE_EVENT_DATA_EVENTS_LOST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        SimFolders run;
        auto r = run.Sim(c.script, {"--frames", "60", "--screenshot", (run.dir / "shot.png").string()});
        ASSERT_EQ(r.status, 0) << Tail(r.out);
        EXPECT_NE(r.out.find(std::string("gate ") + c.ready), std::string::npos) << Tail(r.out);
        EXPECT_TRUE(fs::exists(run.dir / "shot.png"));
        EXPECT_TRUE(run.TmpEmpty());
        auto events = Events(run.Data());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "shutdown");
    }
}

TEST(HostFaults, FailuresThatRepeatEndTheRunWithItsLastPicture) {
    SimFolders run;
    const fs::path shot = run.dir / "shot.png";
    auto r = run.Sim("at 20 result xrEndFrame XR_ERROR_RUNTIME_FAILURE always\n",
                     {"--frames", "200", "--screenshot", shot.string()});
    EXPECT_EQ(r.status, 1) << Tail(r.out);
    EXPECT_NE(r.out.find("frames in a row failed"), std::string::npos) << Tail(r.out);
    // The session ended early: the picture is its last visible frame, and the launcher's
    // temporary copy is gone.
    EXPECT_NE(r.out.find("the screenshot shows its last visible frame"), std::string::npos) << Tail(r.out);
    engine::Image image;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
    EXPECT_GT(image.width, 0);
    EXPECT_TRUE(run.TmpEmpty());
    auto events = Events(run.Data());
    EXPECT_TRUE(Logged(events, "openxr", "END_FRAME frame=29")) << "the last failed frame";
    EXPECT_EQ(events.back().name, "shutdown");
}

TEST(HostFaults, TheSessionsLastLinesReachTheLog) {
    struct Case {
        const char* script;
        int status;
        std::vector<const char*> lines;
    } cases[] = {
        {"at 20 session EXITING\n", 0, {"SESSION ended", "SESSION_STATE old=1 new=8"}},
        {"at 20 instance-loss-pending in 0.1\n", 1, {"BLOCKED OpenXR instance loss pending"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        SimFolders run;
        const fs::path shot = run.dir / "shot.png";
        auto r = run.Sim(c.script, {"--frames", "200", "--screenshot", shot.string()});
        EXPECT_EQ(r.status, c.status) << Tail(r.out);
        EXPECT_TRUE(fs::exists(shot)) << Tail(r.out);
        EXPECT_TRUE(run.TmpEmpty());
        auto events = Events(run.Data());
        for (const char* line : c.lines) EXPECT_TRUE(Logged(events, "openxr", line)) << line;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "shutdown");
    }
}

TEST(HostFaults, ASignalEndsTheRunCleanly) {
    struct Case {
        int signal;
        const char* extra; // a runtime that cannot end the session: the host gives up waiting
        int status;
    } cases[] = {
        {SIGTERM, "", 0},
        {SIGINT, "", 0},
        {SIGTERM, "result xrEndSession XR_ERROR_RUNTIME_FAILURE always\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.extra);
        SimFolders run;
        // The left D-pad steps to the next picture: a change for the autosave.
        // The script's last line keeps the run going until the signal comes.
        const std::string script = std::string("at 5 press left dpad-right\n") + c.extra + "at 1000000 end\n";
        qmtest::SimProcess p(run.Args(script, {}), run.dir / "out.txt", {{"TMPDIR", run.Tmp().string()}});
        ASSERT_TRUE(p.Started());
        ASSERT_TRUE(qmtest::SimProcess::WaitUntil([&] { return Logged(Events(run.Data()), "quick"); }, 60));
        p.Signal(c.signal);
        auto r = p.Wait(10);
        EXPECT_EQ(r.status, c.status) << Tail(r.out);
        EXPECT_LT(r.seconds, 60);
        auto events = Events(run.Data());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "shutdown");
        const auto project = engine::Json::parse(qmtest::ReadFile(run.Data() / "projects" / "current.json"));
        EXPECT_NE(project["layers"][0]["imageFile"], "") << "the change was saved";
        EXPECT_TRUE(run.TmpEmpty());
    }
}

TEST(HostFaults, FramesNotDrawnKeepToTheDisplayPeriod) {
    // 90 frames the runtime does not want drawn (SYNCHRONIZED) at 90 Hz: about a second, where
    // an unpaced loop takes a few milliseconds.
    SimFolders run;
    auto r = run.Sim("at 2 session SYNCHRONIZED\nat 92 session FOCUSED\n", {"--frames", "100"});
    ASSERT_EQ(r.status, 0) << Tail(r.out);
    EXPECT_NE(r.out.find("frames ended=100"), std::string::npos) << Tail(r.out);
    EXPECT_GT(r.seconds, 0.9);
}

TEST(HostFaults, SlowFramesCountAtTheirRealLength) {
    // The display drops to 2 Hz: each frame lasts half a second, and the frame statistics say
    // so (not a tenth of a second); the application's time keeps up with the display's.
    SimFolders run;
    auto r = run.Sim("at 30 refresh-rate 2\n", {"--frames", "120"});
    ASSERT_EQ(r.status, 0) << Tail(r.out);
    auto events = Events(run.Data());
    ASSERT_TRUE(Logged(events, "frames")) << Tail(r.out);
    EXPECT_TRUE(Logged(events, "frames", "median=500.0ms worst=500.0ms")) << Tail(r.out);
}

TEST(HostFaults, AnExitAfterAFloodOfEventsEndsTheRunByItself) {
    // 70 space changes fill the runtime's event queue just before the session is ended: the
    // state changes still arrive, and the run ends in moments, not at the script's last line.
    std::string script;
    for (int i = 0; i < 70; ++i) script += "at 10 space-change STAGE\n";
    script += "at 11 session EXITING\nat 100000 end\n";
    SimFolders run;
    auto r = run.Sim(script, {"--screenshot", (run.dir / "shot.png").string()}, 30);
    EXPECT_EQ(r.status, 0) << Tail(r.out);
    EXPECT_TRUE(fs::exists(run.dir / "shot.png"));
    auto events = Events(run.Data());
    EXPECT_TRUE(Logged(events, "openxr", "SESSION_STATE old=1 new=8"));
    // It ended with the session, a few frames after the exit (about a second of wall time on
    // an idle machine; the wall time is no measure on a loaded one), and never spun.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(the session ended after (\d+) frames)"))) << Tail(r.out);
    EXPECT_LT(std::stoi(m[1]), 20) << "frames went on after the exit";
    EXPECT_LT(events.size(), 2000u) << "the loop spun";
}

TEST(HeadlessScript, WithoutFramesTheRunEndsAfterTheScriptsLastCommand) {
    struct Case {
        const char* script;
        const char* frames;
    } cases[] = {
        {"at 40 end\n", "frames ended=40 "},
        {"wait 20\npress left dpad-right\nwait 15\nrelease left dpad-right\n", "frames ended=35 "},
        {"at 30 press left dpad-right\nat 12 head 0 1.2 0\n", "frames ended=30 "},
        {"blend-modes ALPHA_BLEND OPAQUE\n", "frames ended=1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        SimFolders run;
        auto r = run.Sim(c.script, {});
        EXPECT_EQ(r.status, 0) << Tail(r.out);
        EXPECT_NE(r.out.find(c.frames), std::string::npos) << Tail(r.out);
    }
}

TEST(HeadlessClock, TheScriptSetsTheUsersDateTimeAndZone) {
    struct Case {
        const char* script;
        int status;
        const char* clock; // the "clock" line of the log
    } cases[] = {
        {"", 0, "zone=UTC local=10:00"},
        {"clock 2026-07-01 23:58 Asia/Tokyo\n", 0, "zone=Asia/Tokyo local=23:58"},
        {"clock 2026-07-01 08:15:30\n", 0, "zone=UTC local=08:15"},
        {"clock 2026-07-01 08:15 Mars/Olympus\n", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        SimFolders run;
        // Whatever the process's own zone says.
        qmtest::SimProcess p(run.Args(c.script, {"--frames", "3"}), run.dir / "out.txt",
                             {{"TZ", "America/New_York"}});
        auto r = p.Wait(60);
        EXPECT_EQ(r.status, c.status) << Tail(r.out);
        if (!c.clock) continue;
        std::string clock;
        for (const auto& e : Events(run.Data()))
            if (e.name == "clock") clock = e.message;
        EXPECT_EQ(clock, c.clock);
    }
}

} // namespace
