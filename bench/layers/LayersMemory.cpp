// Memory of 12 layers showing 8192 x 4096 pictures: the whole application on the headless
// renderer, loading through the image library, until every board has been drawn. Prints the
// process's peak and present resident size beside what the textures with their mip chains
// take (on llvmpipe textures live in the process, so that is the floor). With --keep-pixels
// the stack's textures are made readable again as they arrive: the CPU copies a picture would
// keep otherwise, as a reference.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/xr/ReadyHeadset.h"
#include "app/QuillmarenApp.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"

namespace fs = std::filesystem;

namespace {

// The second number in statm counts resident pages, so it is multiplied by the page size: 25600
// pages of 4096 bytes give 100 MB. If the file cannot be read, both counts stay 0 and so does the
// result.
double ResidentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Linux gives ru_maxrss in kilobytes, so one division by 1024 makes megabytes. It is a high-water
// mark for the whole life of the process: it never falls, and it also covers the picture built at
// the start of main.
double PeakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const bool keepPixels = argc > 1 && std::string(argv[1]) == "--keep-pixels";
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qm-layers-memory-" + std::to_string(::getpid()));
    engine::DeviceConfig config;
    config.persistentDataPath = dir / "data";
    config.temporaryCachePath = dir / "cache";
    config.sharedFolders = {{"/sdcard/Pictures", dir / "Pictures"}};
    engine::Device::Configure(config);
    qm::Storage::Reset();

    // One picture at the largest size allowed, a gradient so that it is not trivially small.
    constexpr int Width = 8192, Height = 4096;
    {
        // The block's scope frees these 128 MB of pixels before the baseline is measured.
        engine::Image picture(Width, Height, 4);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* p = picture.At(x, y);
                // The shifts spread each axis over the full byte without wrapping: 8191 >> 5 and
                // 4095 >> 4 are both 255.
                p[0] = std::uint8_t(x >> 5);
                p[1] = std::uint8_t(y >> 4);
                p[2] = 128;
                p[3] = 255;
            }
        fs::create_directories(dir / "Pictures");
        std::string error;
        if (!engine::ImageCodec::WritePng(picture, dir / "Pictures" / "big.png", error)) {
            std::fprintf(stderr, "cannot write the picture: %s\n", error.c_str());
            return 1;
        }
    }
    engine::Json layers = engine::Json::array();
    for (int i = 0; i < qm::Project::MaxLayers; ++i) {
        engine::Json layer = engine::Json::object();
        layer["imageFile"] = (dir / "Pictures" / "big.png").string();
        layer["widthMM"] = 200;
        layer["paper"] = 0;
        layer["placed"] = true;
        // Layers stand side by side in x, from -0.9 to 0.86 for indices 0 to 11, while y cycles
        // through 0, 0.2 and 0.4. Index 4 lands at x -0.26, y 0.2.
        layer["placedPosition"] = {{"x", -0.9 + 0.16 * (i % 12)}, {"y", 0.2 * (i % 3)}, {"z", 2.0}};
        layer["placedRotation"] = {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}};
        layers.push_back(layer);
    }
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = layers;
    fs::create_directories(qm::Project::CurrentPath().parent_path());
    std::ofstream(qm::Project::CurrentPath()) << engine::JsonIo::Pretty(project);

    std::string error;
    auto context = engine::EglContext::CreateHeadless(error);
    // Without a context the renderer is not tried, so the message printed below is still the
    // context's own.
    auto renderer = context ? engine::GlesRenderer::Create(error) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "no headless renderer: %s\n", error.c_str());
        return 1;
    }
    int loaded = 0;
    const auto begun = std::chrono::steady_clock::now();
    // Loads are counted from the console's event lines, so the sink is in place before the
    // application boots. The closing quote in the search text keeps "image_error" lines out of the
    // count. The lambda holds references to locals of main and must be replaced before they go.
    engine::Console::SetSink([&](engine::Console::Level, std::string_view line) {
        if (line.find("\"eventName\":\"image\"") != std::string_view::npos) {
            ++loaded;
            std::printf("  layer %d loaded at %.1f s\n", loaded,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        }
        if (line.find("\"eventName\":\"image_error\"") != std::string_view::npos)
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    });

    engine::Scene scene;
    engine::FrameLoop loop(scene);
    loop.Render = [&] {
        if (auto* camera = engine::Camera::Main()) camera->SetEyeResolution(256, 256);
        renderer->Render(scene);
    };
    auto& app = qm::QuillmarenApp::Boot(scene);
    if (keepPixels)
        app.Layers().ImageLoaded.Add([](qm::LayerView& view) {
            if (view.Texture) view.Texture->SetReadable(true);
        });
    qmtest::ReadyHeadset headset; // the session gate calls the headset ready
    app.RestorePlacements();
    // Taken after boot, so the differences printed at the end leave out what the application and
    // renderer already hold.
    const double baseline = ResidentMB();

    auto start = std::chrono::steady_clock::now();
    // A failed load does not raise the count, so a single failure keeps this loop running until
    // the three minutes are over. The timeout follows the real clock, not the 1/90 s steps given
    // to the frames.
    while (loaded < qm::Project::MaxLayers && std::chrono::steady_clock::now() - start < std::chrono::minutes(3)) {
        loop.RunFrame(1.0 / 90);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The last picture may have arrived in the final frame of the loop above; a third of a second
    // of scene time follows before anything is measured.
    for (int i = 0; i < 30; ++i)
        loop.RunFrame(1.0 / 90);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    double cpuPixelsMB = 0;
    int shown = 0;
    for (const auto& view : app.Layers().Views()) {
        if (view->Texture) cpuPixelsMB += double(view->Texture->Pixels().size()) / (1024.0 * 1024.0);
        if (view->Visible() && view->Texture) ++shown;
    }
    // Four bytes a pixel make 128 MB for the base level, and a full mip chain adds a third (1 +
    // 1/4 + 1/16 and so on), about 171 MB a layer or 2048 MB for twelve.
    const double texturesMB = qm::Project::MaxLayers * double(Width) * Height * 4 * 4.0 / 3.0 / (1024.0 * 1024.0);
    std::printf("layers loaded %d, shown with their picture %d, in %.1f s%s\n", loaded, shown, seconds,
                keepPixels ? " (CPU copies kept: reference)" : "");
    std::printf("textures with mips %.0f MB, CPU pixels still held %.0f MB\n", texturesMB, cpuPixelsMB);
    std::printf("resident before loading %.0f MB, now %.0f MB, peak %.0f MB\n", baseline, ResidentMB(), PeakMB());
    // A ratio of 1 means growth equal to the textures alone. CPU copies of the twelve base levels
    // would add 1536 MB, or 0.75.
    std::printf("now - before = %.2f x textures; peak - before = %.2f x textures\n",
                (ResidentMB() - baseline) / texturesMB, (PeakMB() - baseline) / texturesMB);
    loop.Quit();
    // Dropped only after Quit, so lines logged while quitting still reach the counting sink, whose
    // captured locals are alive here.
    engine::Console::SetSink({});
    fs::remove_all(dir);
    (void)context.release(); // the driver stays loaded to the end of the process
    // The exit code tells only whether every layer loaded; the memory figures are for reading and
    // fail nothing.
    return loaded == qm::Project::MaxLayers ? 0 : 1;
}
