// quillmaren-sim: Quillmaren on a PC, on the simulated headset: the launcher points the OpenXR
// loader at the simulator's runtime manifest and runs the application's OpenXR host. With
// --no-xr it runs the application's frame loop directly with a fixed frame time instead.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/QuillmarenApp.h"
#include "engine/core/Time.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/desktop/HeadlessDevice.h"
#include "hosts/desktop/Options.h"
#include "hosts/desktop/Screenshot.h"
#include "hosts/desktop/TestPanel.h"
#include "hosts/desktop/WindowStatus.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "input/Controllers.h"
#include "ui/StatusCard.h"
#include "xr/SessionGate.h"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
    stopRequested = true;
}

fs::path Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::current_path();
}

fs::path XdgFolder(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? fs::path(value) : fallback;
}

engine::DeviceConfig MakeDevice(const host::Options& o) {
    engine::DeviceConfig d;
    d.persistentDataPath = o.data.empty() ? XdgFolder("XDG_DATA_HOME", Home() / ".local/share") / "Quillmaren"
                                          : fs::path(o.data);
    d.temporaryCachePath =
        o.cache.empty() ? XdgFolder("XDG_CACHE_HOME", Home() / ".cache") / "Quillmaren" : fs::path(o.cache);
    if (o.shared.empty()) {
        d.sharedFolders = {{"/sdcard/Download", Home() / "Downloads"},
                           {"/sdcard/Documents", Home() / "Documents"},
                           {"/sdcard/Pictures", Home() / "Pictures"}};
    } else {
        fs::path root(o.shared);
        d.sharedFolders = {{"/sdcard/Download", root / "Download"},
                           {"/sdcard/Documents", root / "Documents"},
                           {"/sdcard/Pictures", root / "Pictures"}};
    }
    if (!o.pictures.empty())
        for (auto& folder : d.sharedFolders)
            if (folder.first == "/sdcard/Pictures") folder.second = fs::path(o.pictures);
    d.platformName = "Linux";
    d.android = false;
#ifndef NDEBUG
    d.developmentBuild = true;
#endif
    return d;
}

void Raise(engine::Scene& scene, engine::FrameLoop& loop, host::LifecycleEvent::Kind kind) {
    using Kind = host::LifecycleEvent::Kind;
    switch (kind) {
    case Kind::Restore:
        if (auto* app = scene.FindFirst<qm::QuillmarenApp>(); app && app->Built()) app->RestorePlacements();
        break;
    case Kind::HeightCheck:
        if (auto* app = scene.FindFirst<qm::QuillmarenApp>(); app && app->Built()) app->StartHeightCheck();
        break;
    case Kind::Align2:
    case Kind::Align3:
        if (auto* app = scene.FindFirst<qm::QuillmarenApp>(); app && app->Built())
            app->StartAlignment(kind == Kind::Align3 ? 3 : 2);
        break;
    case Kind::Measure:
        if (auto* app = scene.FindFirst<qm::QuillmarenApp>(); app && app->Built()) app->StartMeasure();
        break;
    case Kind::Pause:
        loop.Pause(true);
        break;
    case Kind::Resume:
        loop.Pause(false);
        break;
    case Kind::FocusLost:
        loop.Focus(false);
        break;
    case Kind::FocusGained:
        loop.Focus(true);
        break;
    }
}

// The simulator's runtime manifest beside this build: <build>/simulator/quillmaren-simulator.json
// for <build>/bin/quillmaren-sim.
fs::path SimulatorManifest() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "simulator" / "quillmaren-simulator.json";
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.string();
}

// The application on the simulated headset; returns the exit status.
int RunOnHeadset(const host::Options& options, engine::Scene& scene, engine::FrameLoop& loop) {
    fs::path manifest = SimulatorManifest();
    if (manifest.empty() || !fs::exists(manifest)) {
        std::fprintf(stderr, "quillmaren-sim: the simulated headset is not built (no %s)\n", manifest.c_str());
        return 1;
    }
    // Set for the loader and the runtime it loads, in this process only.
    ::setenv("XR_RUNTIME_JSON", manifest.c_str(), 1);
    // Not headless: the runtime paces frames in real time and opens its window where there is
    // a display.
    ::setenv("QM_SIM_HEADLESS", options.headless ? "1" : "0", 1);
    if (options.eyeSize)
        ::setenv("QM_SIM_EYE_SIZE", std::to_string(*options.eyeSize).c_str(), 1);
    else
        ::unsetenv("QM_SIM_EYE_SIZE");
    if (!options.record.empty())
        ::setenv("QM_SIM_RECORD", Absolute(options.record).c_str(), 1);
    else
        ::unsetenv("QM_SIM_RECORD");
    // The screenshot is taken at the last requested frame, the last one the application is
    // shown in (the frames that end the session show the room alone); without --frames, when
    // the session ends.
    std::string script;
    if (!options.script.empty()) {
        std::ifstream in(options.script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "quillmaren-sim: cannot read the script %s\n", options.script.c_str());
            return 2;
        }
        script.assign(std::istreambuf_iterator<char>(in), {});
        if (!script.empty() && script.back() != '\n') script += '\n';
    }
    // A headless run of a script (a recording) ends after its last command.
    std::optional<std::uint64_t> frames = options.frames;
    if (!frames && options.headless && !script.empty()) frames = host::LastScriptFrame(script);
    ::unsetenv("QM_SIM_SCREENSHOT");
    fs::path endShot;
    if (!options.screenshot.empty()) {
        std::error_code ec;
        fs::remove(options.screenshot, ec); // so that a missing screenshot shows as one
        if (frames) {
            script += "at " + std::to_string(*frames) + " screenshot " + Absolute(options.screenshot) + "\n";
            // A session that ends before that frame (Esc, the window closed, a scripted exit)
            // leaves the last visible frame here instead, so the run still has its picture.
            endShot = fs::temp_directory_path() / ("quillmaren-sim-" + std::to_string(::getpid()) + "-end.png");
            fs::remove(endShot, ec);
            ::setenv("QM_SIM_SCREENSHOT", endShot.c_str(), 1);
        } else {
            ::setenv("QM_SIM_SCREENSHOT", Absolute(options.screenshot).c_str(), 1);
        }
    }
    fs::path scriptFile;
    if (!script.empty()) {
        scriptFile = fs::temp_directory_path() / ("quillmaren-sim-" + std::to_string(::getpid()) + ".script");
        std::ofstream(scriptFile, std::ios::binary) << script;
        ::setenv("QM_SIM_SCRIPT", scriptFile.c_str(), 1);
    } else {
        ::unsetenv("QM_SIM_SCRIPT");
    }
    // The launcher's own temporary files go whichever way the run ends.
    struct RemoveFiles {
        std::vector<fs::path> files;
        ~RemoveFiles() {
            std::error_code ec;
            for (const auto& file : files)
                if (!file.empty()) fs::remove(file, ec);
        }
    } removeFiles{{scriptFile, endShot}};

    std::string error;
    host::ClockStart clock;
    if (options.headless && !host::ReadClockStart(script, clock, error)) {
        std::fprintf(stderr, "quillmaren-sim: %s\n", error.c_str());
        return 2;
    }
    // The window's status line shows what the card says (declared first: the host tells it of
    // the session's end).
    host::WindowStatus windowStatus;
    auto xr = std::make_unique<host::OpenXrApplication>(scene, loop);
    // Headless: the date and time follow the simulated display from the script's start.
    std::unique_ptr<host::HeadlessDevice> device;
    if (options.headless)
        device = std::make_unique<host::HeadlessDevice>(clock, [&xr] {
            if (!xr || xr->FirstDisplayTime() == 0) return 0.0;
            return double(xr->LastDisplayTime() - xr->FirstDisplayTime()) * 1e-9;
        });
    if (!options.headless) xr->AddFeature(windowStatus);
    if (!xr->Start(error)) {
        std::fprintf(stderr, "quillmaren-sim: cannot start the OpenXR session: %s\n", error.c_str());
        return 1;
    }
    qm::QuillmarenApp& app = qm::QuillmarenApp::Boot(scene);
    std::unique_ptr<host::TestPanel> testPanel;
    if (options.testPanel && app.Built()) testPanel = std::make_unique<host::TestPanel>(app);
    host::XrRunOptions run;
    run.frames = frames;
    run.beforeFrame = [&](std::uint64_t frame) {
        for (const auto& e : options.events)
            if (e.frame == frame) Raise(scene, loop, e.kind);
        if (testPanel) testPanel->Refresh();
        if (!options.headless && app.Built()) windowStatus.Show(app.Card().PlainText());
    };
    run.stopRequested = [] { return stopRequested.load(); };
    int status = xr->Run(run);
    if (stopRequested) std::printf("quillmaren-sim: stopped by a signal\n");
    if (!xr->Summary().empty())
        std::printf("quillmaren-sim: headset %s\n", xr->Summary().c_str());
    else
        std::printf("quillmaren-sim: the session ended after %llu frames\n",
                    static_cast<unsigned long long>(xr->Frames()));
    // What the session gate made of the last frame, as the boot screen asks it: with the right
    // controller's tracking, and neither a locked layer nor kept placements.
    if (auto* app = scene.FindFirst<qm::QuillmarenApp>(); app && app->Built()) {
        std::string blocker = app->Gate().Blocker(app->Controllers().RightTracked(), false, false);
        std::printf("quillmaren-sim: gate ready=%s blocker=%s\n", app->Gate().Ready() ? "True" : "False",
                    blocker.empty() ? "none" : blocker.c_str());
    }
    // Closing: the root component hears of it through its destruction, before the session goes.
    loop.Quit();
    testPanel.reset();
    // The session and instance end here; a session that ended early has its end picture
    // written by the runtime only now.
    xr.reset();
    if (!endShot.empty()) {
        std::error_code ec;
        if (!fs::exists(options.screenshot) && fs::exists(endShot)) {
            std::printf("quillmaren-sim: the session ended before frame %llu; the screenshot shows its last visible frame\n",
                        static_cast<unsigned long long>(*frames));
            fs::copy_file(endShot, options.screenshot, fs::copy_options::overwrite_existing, ec);
        }
    }
    if (!options.screenshot.empty()) {
        if (fs::exists(options.screenshot)) {
            std::printf("quillmaren-sim: screenshot written to %s\n", options.screenshot.c_str());
        } else {
            std::fprintf(stderr, "quillmaren-sim: the simulated headset wrote no screenshot\n");
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    host::Options options;
    std::string error;
    if (!host::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quillmaren-sim: %s\n\n%s", error.c_str(), host::Usage());
        return 2;
    }
    if (options.help) {
        std::fputs(host::Usage(), stdout);
        return 0;
    }
    engine::Device::Configure(MakeDevice(options));

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    engine::Scene scene;
    engine::FrameLoop loop(scene);
    if (!options.noXr) return RunOnHeadset(options, scene, loop);
    if (!options.headless) {
        std::fputs("quillmaren-sim: without the headset there is no window; running headless.\n", stderr);
        options.headless = true;
    }
    // Drawing is only needed for a screenshot; without one the loop runs without a renderer.
    host::Screenshot screenshot;
    if (!options.screenshot.empty()) {
        if (!screenshot.Start(error)) {
            std::fprintf(stderr, "quillmaren-sim: no headless renderer: %s\n", error.c_str());
            return 1;
        }
        loop.Render = [&] { screenshot.Render(scene); };
    }
    host::ClockStart clock;
    host::ReadClockStart("", clock, error);
    host::HeadlessDevice device(clock, [] { return engine::Time::UnscaledTime(); });
    qm::QuillmarenApp::Boot(scene);

    const double dt = options.dt.value_or(1.0 / 90.0);
    for (std::uint64_t frame = 1; !stopRequested; ++frame) {
        if (options.frames && frame > *options.frames) break;
        for (const auto& e : options.events)
            if (e.frame == frame) Raise(scene, loop, e.kind);
        loop.RunFrame(dt);
    }
    int status = 0;
    if (!options.screenshot.empty()) {
        if (screenshot.Write(options.screenshot, error))
            std::printf("quillmaren-sim: screenshot written to %s\n", options.screenshot.c_str());
        else {
            std::fprintf(stderr, "quillmaren-sim: screenshot failed: %s\n", error.c_str());
            status = 1;
        }
    }
    // Closing: the root component hears of it through its destruction.
    loop.Quit();
    return status;
}
