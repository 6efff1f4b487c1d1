// The simulator's window as a person uses it, on a private Xvfb driven by xdotool: the mouse
// on the paper's centre and A lay the picture there, the D-pad steps it, Esc ends; the take
// replayed headless without --frames ends by itself with the same project.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <regex>

#include "engine/core/Json.h"
#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"
#include "tests/hostscenarios/SimProcess.h"

namespace fs = std::filesystem;

namespace {

// An X server of its own (1600 x 1200, room for the window's default size), for the test.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1600x1200x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool Have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
    return out;
}

std::string Log(const fs::path& data) {
    std::string text;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(data / "logs", ec)) text += qmtest::ReadFile(e.path());
    return text;
}

// Where a room point shows in the window's eye (the default head, the left eye, a square
// `size` pixels wide at the window's top left).
std::pair<int, int> EyePixel(glm::vec3 point, int size) {
    namespace room = simulator::room;
    const float pitch = glm::radians(room::DefaultHeadPitchDegrees);
    glm::vec3 eye{room::DefaultHeadPosition.x - 0.5f * room::InterpupillaryDistance, room::DefaultHeadPosition.y,
                  room::DefaultHeadPosition.z};
    glm::vec3 d = point - eye;
    // Into the eye's axes: undo the head's pitch about x.
    float y = std::cos(pitch) * d.y + std::sin(pitch) * d.z, z = -std::sin(pitch) * d.y + std::cos(pitch) * d.z;
    XrFovf fov = simulator::Device::EyeFov(0);
    float u = (d.x / -z - std::tan(fov.angleLeft)) / (std::tan(fov.angleRight) - std::tan(fov.angleLeft));
    float v = (y / -z - std::tan(fov.angleDown)) / (std::tan(fov.angleUp) - std::tan(fov.angleDown));
    return {int(std::lround(u * float(size))), int(std::lround((1 - v) * float(size)))};
}

engine::Json ProjectWithoutSaveTime(const fs::path& data) {
    auto project = engine::Json::parse(qmtest::ReadFile(data / "projects" / "current.json"));
    project.erase("savedUtc");
    return project;
}

TEST(SimulatorWindowScenario, PlaceOnThePapersCentreThenReplayTheTake) {
    if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/packages.txt)";
    Xvfb x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    qmtest::TempDir dir("qm-window");
    const fs::path data = dir / "data", take = dir / "take.txt";
    const fs::path replay = dir / "replay";
    // Both runs start from a project saved before with its one layer empty: a first start's
    // drawing would load at a wall-clock time of its own, which a replay does not repeat.
    for (const fs::path& folder : {data, replay})
        qmtest::WriteFile(folder / "projects" / "current.json", R"({"version": 6, "layers": [{"imageFile": ""}]})");
    const std::string xdo = "DISPLAY=" + x.Display() + " xdotool ";
    {
        qmtest::SimProcess sim({"--record", take.string(), "--data", data.string(), "--cache", (dir / "c").string(),
                                "--shared", (dir / "s").string()},
                               dir / "out.txt", {{"DISPLAY", x.Display()}});
        ASSERT_TRUE(sim.Started());
        std::string window;
        ASSERT_TRUE(qmtest::SimProcess::WaitUntil(
            [&] {
                window = Output(xdo + "search --name 'Quillmaren simulated headset' 2>/dev/null | head -n 1");
                while (!window.empty() && window.back() == '\n') window.pop_back();
                // Ready to place: the status card asks for it (on a loaded machine a windowed frame
                // can take a while, and the gate wants a few).
                return !window.empty() && Log(data).find("\"eventName\":\"status\",\"message\":\"PLACE") !=
                                              std::string::npos;
            },
            60))
            << qmtest::ReadFile(dir / "out.txt");
        // The window at its default size: the eye is 1024 pixels, at the top left.
        const std::string geometry = Output(xdo + "getwindowgeometry " + window);
        EXPECT_NE(geometry.find("1024x1072"), std::string::npos) << geometry;
        namespace room = simulator::room;
        auto [px, py] = EyePixel({room::PaperCentre.x, room::PaperCentre.y, room::PaperCentre.z}, 1024);
        auto tap = [&](const std::string& key) {
            std::system((xdo + "keydown " + key + " && sleep 0.15 && " + xdo + "keyup " + key).c_str());
        };
        std::system((xdo + "windowfocus " + window + " && " + xdo + "mousemove --window " + window + " " +
                     std::to_string(px) + " " + std::to_string(py))
                        .c_str());
        ::usleep(800000);
        tap("k");
        ASSERT_TRUE(qmtest::SimProcess::WaitUntil(
            [&] { return Log(data).find("\"eventName\":\"placed\"") != std::string::npos; }, 30))
            << Log(data);
        tap("d");
        ASSERT_TRUE(qmtest::SimProcess::WaitUntil(
            [&] { return Log(data).find("\"eventName\":\"quick\"") != std::string::npos; }, 30));
        tap("Escape");
        auto r = sim.Wait(30);
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    }

    // The picture lies on the paper's centre (the log's poses are the scene's: z turned round).
    std::smatch m;
    const std::string log = Log(data);
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(placed","message":"[^"]*position=\(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))")))
        << log;
    const glm::vec3 placed{std::stof(m[1]), std::stof(m[2]), -std::stof(m[3])};
    const auto& paper = simulator::room::PaperCentre;
    EXPECT_LT(glm::distance(placed, glm::vec3(paper.x, paper.y, paper.z)), 0.005f)
        << placed.x << " " << placed.y << " " << placed.z;

    // The take ends with the session; replayed headless without --frames it ends by itself.
    const std::string recorded = qmtest::ReadFile(take);
    EXPECT_NE(recorded.find("session EXITING\n"), std::string::npos);
    EXPECT_NE(recorded.substr(recorded.rfind("at ")).find(" end\n"), std::string::npos) << recorded;
    qmtest::SimProcess again({"--headless", "--script", take.string(), "--data", replay.string(), "--cache",
                              (dir / "c2").string(), "--shared", (dir / "s").string()},
                             dir / "replay.txt");
    auto r = again.Wait(120);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(ProjectWithoutSaveTime(replay), ProjectWithoutSaveTime(data));
}

} // namespace
