// quillmaren-sim: Quillmaren on a PC. Headless, it runs the application's frame loop directly
// with a fixed frame time; the windowed simulated headset comes later.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/QuillmarenApp.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/desktop/Options.h"
#include "hosts/desktop/Screenshot.h"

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
    d.platformName = "Linux";
    d.android = false;
#ifndef NDEBUG
    d.developmentBuild = true;
#endif
    return d;
}

void Raise(engine::FrameLoop& loop, host::LifecycleEvent::Kind kind) {
    using Kind = host::LifecycleEvent::Kind;
    switch (kind) {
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
    if (!options.headless) {
        std::fputs("quillmaren-sim: the windowed headset is not built yet; running headless.\n", stderr);
        options.headless = true;
    }
    engine::Device::Configure(MakeDevice(options));

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    engine::Scene scene;
    engine::FrameLoop loop(scene);
    // Drawing is only needed for a screenshot; without one the loop runs without a renderer.
    host::Screenshot screenshot;
    if (!options.screenshot.empty()) {
        if (!screenshot.Start(error)) {
            std::fprintf(stderr, "quillmaren-sim: no headless renderer: %s\n", error.c_str());
            return 1;
        }
        loop.Render = [&] { screenshot.Render(scene); };
    }
    qm::QuillmarenApp::Boot(scene);

    const double dt = options.dt.value_or(1.0 / 90.0);
    for (std::uint64_t frame = 1; !stopRequested; ++frame) {
        if (options.frames && frame > *options.frames) break;
        for (const auto& e : options.events)
            if (e.frame == frame) Raise(loop, e.kind);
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
