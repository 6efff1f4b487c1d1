// The event log's cost per line and the shell's frame step, each beside a reference:
// a bare fwrite + fflush of the same line, and a frame loop with nothing to run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "tests/xr/ReadyHeadset.h"
#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "engine/core/Json.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace fs = std::filesystem;

namespace {

fs::path BenchFolder() {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

constexpr const char* TypicalMessage = "space=LOCAL position=(0.1250, 0.7400, 0.4100) rotation=(0.0000, "
                                       "0.7071, 0.0000, 0.7071) sizeMM=210.0x297.0";

void Configure(const fs::path& dir) {
    engine::DeviceConfig config;
    config.persistentDataPath = dir;
    engine::Device::Configure(config);
    // The console echo goes nowhere: we measure the log, not the terminal.
    engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
}

void BM_AppLogWrite(benchmark::State& state) {
    fs::path dir = BenchFolder();
    Configure(dir);
    qm::AppLog::Open();
    for (auto _ : state)
        qm::AppLog::Write("placed", TypicalMessage);
    qm::AppLog::Close();
    engine::Console::SetSink({});
    fs::remove_all(dir);
}
BENCHMARK(BM_AppLogWrite);

void BM_ReferenceFwriteFlush(benchmark::State& state) {
    fs::path dir = BenchFolder();
    FILE* f = std::fopen((dir / "ref.jsonl").c_str(), "wb");
    std::string line =
        qm::AppLog::Line("2026-12-23T10:00:00.0000000Z", "placed", TypicalMessage, 12.5) + "\n";
    for (auto _ : state) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
    fs::remove_all(dir);
}
BENCHMARK(BM_ReferenceFwriteFlush);

void BM_ShellFrameStep(benchmark::State& state) {
    fs::path dir = BenchFolder();
    Configure(dir);
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    qm::QuillmarenApp::Boot(scene);
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
    loop.Quit();
    engine::Console::SetSink({});
    fs::remove_all(dir);
}
BENCHMARK(BM_ShellFrameStep);

// The whole frame step with twelve placed layers showing (the test pattern, so nothing waits
// on a decoder), after their fade-in: what every frame of tracing costs the processor.
void BM_AppFrameStep12Layers(benchmark::State& state) {
    fs::path dir = BenchFolder();
    Configure(dir);
    qm::Storage::Reset();
    engine::Json layers = engine::Json::array();
    for (int i = 0; i < qm::Project::MaxLayers; ++i) {
        engine::Json layer = engine::Json::object();
        layer["imageFile"] = "sample:test-pattern";
        layer["placed"] = true;
        layer["placedPosition"] = {{"x", -0.9 + 0.16 * i}, {"y", 0.75}, {"z", 0.6}};
        layer["placedRotation"] = {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}};
        layers.push_back(layer);
    }
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = layers;
    std::string error;
    fs::create_directories(qm::Project::CurrentPath().parent_path());
    if (FILE* f = std::fopen(qm::Project::CurrentPath().c_str(), "wb")) {
        std::string text = engine::JsonIo::Pretty(project);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    auto& app = qm::QuillmarenApp::Boot(scene);
    qmtest::ReadyHeadset headset; // the session gate calls the headset ready
    app.RestorePlacements();
    for (int i = 0; i < 300; ++i) // loads, fades and the first save are over
        loop.RunFrame(1.0 / 90);
    if (app.DescribeScene() != "shown=12 models=0 menu=False") state.SkipWithError(app.DescribeScene().c_str());
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
    loop.Quit();
    engine::Console::SetSink({});
    qm::Storage::Reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_AppFrameStep12Layers);

void BM_ReferenceEmptyFrame(benchmark::State& state) {
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
}
BENCHMARK(BM_ReferenceEmptyFrame);

} // namespace

BENCHMARK_MAIN();
