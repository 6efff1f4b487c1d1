// Saving and loading a full project, and listing a library of 200 projects, each beside a
// reference that does only the plain file and JSON work on the same input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/core/Files.h"
#include "engine/core/Time.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "project/Project.h"
#include "project/ProjectJson.h"
#include "project/ProjectLibrary.h"
#include "project/Storage.h"
#include "project/Autosave.h"
#include "project/UndoHistory.h"

namespace fs = std::filesystem;
using namespace qm;

namespace {

fs::path gRoot;

Project Full() {
    Project p;
    p.layers.clear();
    for (int i = 0; i < Project::MaxLayers; ++i) {
        auto d = std::make_shared<LayerData>();
        d->imageFile = "/storage/emulated/0/Pictures/Reference photo " + std::to_string(i) + ".jpg";
        d->opacity = 0.05f * static_cast<float>(i + 1);
        d->mode = static_cast<LayerMode>(i % 6);
        d->widthMM = 210.5f + static_cast<float>(i);
        d->lastLockedPose = "(0.1234, 0.7654, 0.4321) (0.0000, 0.7071, 0.0000, 0.7071)";
        d->placed = true;
        d->placedPosition = {0.1f * static_cast<float>(i), 0.75f, 0.4f};
        d->placedRotation = engine::Math::Normalized(engine::Math::Q(0, 0.7071f, 0, 0.7071f));
        p.layers.push_back(d);
    }
    p.settings.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::FaceInside}};
    p.name = "Benchmark";
    return p;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SaveFullProject(benchmark::State& state) {
    Project p = Full();
    std::string error;
    for (auto _ : state)
        if (!p.TrySave(error)) state.SkipWithError(error.c_str());
}
BENCHMARK(SaveFullProject)->Unit(benchmark::kMicrosecond);

// Reference: the same bytes written in place with one fsync (no temporary, no rename, no folder sync).
void RefWriteSameBytesFsync(benchmark::State& state) {
    const std::string text = Full().ToJsonText();
    const fs::path path = gRoot / "reference.json";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(RefWriteSameBytesFsync)->Unit(benchmark::kMicrosecond);

void SerialiseFullProject(benchmark::State& state) {
    Project p = Full();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.ToJsonText());
}
BENCHMARK(SerialiseFullProject)->Unit(benchmark::kMicrosecond);

void LoadFullProject(benchmark::State& state) {
    Project p = Full();
    std::string error, message;
    p.TrySave(error);
    for (auto _ : state)
        benchmark::DoNotOptimize(Project::LoadOrDefault(message));
}
BENCHMARK(LoadFullProject)->Unit(benchmark::kMicrosecond);

// Reference: read the same file and parse it into a plain nlohmann tree, nothing more.
void RefReadAndParse(benchmark::State& state) {
    Project p = Full();
    std::string error;
    p.TrySave(error);
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(ReadText(Project::CurrentPath())));
}
BENCHMARK(RefReadAndParse)->Unit(benchmark::kMicrosecond);

// Where loading spends its time: the depth-limited parse into an ordered tree alone.
void ParseOrderedWithDepthLimit(benchmark::State& state) {
    const std::string text = Full().ToJsonText();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectJson::Parse(text));
}
BENCHMARK(ParseOrderedWithDepthLimit)->Unit(benchmark::kMicrosecond);

// Undo with 12 placed layers, against the serialisation of the whole project (what one save
// does before it writes). The views here only copy records; the layer views' own part of an
// undo is measured with the layer stack.
class RecordViews : public UndoHistory::Views {
public:
    explicit RecordViews(Project& p) : project(p) {}
    bool WriteAlignedPlacement(const LayerData& record, LayerData& copy) const override {
        copy.placedPosition = record.placedPosition;
        copy.placed = true;
        return true;
    }
    void ReplaceAll(const std::vector<UndoHistory::Snapshot::Layer>& state, int active) override {
        project.layers.clear();
        for (const auto& [record, copy] : state) {
            *record = copy;
            project.layers.push_back(record);
        }
        project.active = active;
    }
    std::string DescribeActive() const override { return "layers=12"; }
    Project& project;
};

void UndoSnapshot12(benchmark::State& state) {
    Project p = Full();
    RecordViews views(p);
    Autosave autosave(p, nullptr, nullptr);
    UndoHistory history(p, views, autosave);
    for (auto _ : state)
        benchmark::DoNotOptimize(history.Take());
}
BENCHMARK(UndoSnapshot12)->Unit(benchmark::kMicrosecond);

// One burst begun (the step kept) and undone again.
void Undo12(benchmark::State& state) {
    Project p = Full();
    RecordViews views(p);
    Autosave autosave(p, nullptr, nullptr);
    UndoHistory history(p, views, autosave);
    for (auto _ : state) {
        autosave.Schedule();
        p.layers[3]->opacity = p.layers[3]->opacity == 0.5f ? 0.6f : 0.5f;
        if (!history.Undo()) state.SkipWithError("nothing to undo");
    }
}
BENCHMARK(Undo12)->Unit(benchmark::kMicrosecond);

// The frame that a due save falls in, for a named project of 12 placed layers with the undo
// history listening: what Update costs the main thread (the CPU column; the file is written on
// the autosave's own thread, waited for outside the timing). Beside it, SaveFullProject is what
// the frame paid when it wrote the file itself, and UndoSnapshot12 the undo point's share.
void AutosaveDueFrame12(benchmark::State& state) {
    Project p = Full();
    RecordViews views(p);
    Autosave autosave(p, [] { return std::string("layers=12"); }, nullptr);
    UndoHistory history(p, views, autosave);
    for (auto _ : state) {
        state.PauseTiming();
        p.layers[3]->opacity = p.layers[3]->opacity == 0.5f ? 0.6f : 0.5f;
        autosave.Schedule();
        engine::Time::BeginFrame(Autosave::DelaySeconds + 0.5);
        state.ResumeTiming();
        autosave.Update();
        state.PauseTiming();
        autosave.Finish();
        state.ResumeTiming();
    }
}
BENCHMARK(AutosaveDueFrame12)->Unit(benchmark::kMicrosecond);

// A valid current.json just under the 1 MiB cap made of distinct keys no record has (92k of
// them), beside a plain nlohmann tree (sorted map) of the same text.
std::string ManyUnknownKeys(std::size_t count = 92'000) {
    std::string text = "{\"version\": 6";
    char key[16];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, ",\"k%05zx\":0", i);
        text += key;
    }
    text += "}";
    return text;
}

void FromJsonManyUnknownKeys(benchmark::State& state) {
    const std::string text = ManyUnknownKeys();
    int version = 0;
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(Project::FromJson(text, version, error));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(FromJsonManyUnknownKeys)->Unit(benchmark::kMillisecond);

void RefParseManyUnknownKeysPlain(benchmark::State& state) {
    const std::string text = ManyUnknownKeys();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(RefParseManyUnknownKeysPlain)->Unit(benchmark::kMillisecond);

void MakeLibrary() {
    static bool made = false;
    if (made) return;
    made = true;
    Project p = Full();
    p.layers.resize(3);
    std::string error;
    for (int i = 0; i < 200; ++i)
        ProjectLibrary::Save(p, "Project " + std::to_string(i + 1), error);
}

void ListLibrary200(benchmark::State& state) {
    MakeLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectLibrary::List());
}
BENCHMARK(ListLibrary200)->Unit(benchmark::kMicrosecond);

// Reference: walk the folder, stat and read every file (what listing must touch at least).
void RefWalkAndRead200(benchmark::State& state) {
    MakeLibrary();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& e : fs::directory_iterator(ProjectLibrary::Folder())) {
            benchmark::DoNotOptimize(e.last_write_time());
            std::string text, error;
            engine::Files::ReadAll(e.path(), text, error);
            total += text.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(RefWalkAndRead200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    gRoot = fs::temp_directory_path() / ("qm-bench-project-" + std::to_string(::getpid()));
    fs::create_directories(gRoot);
    engine::DeviceConfig config;
    config.persistentDataPath = gRoot / "data";
    config.temporaryCachePath = gRoot / "cache";
    engine::Device::Configure(config);
    Storage::Reset();
    // The log lines of saves and undos would time the terminal.
    engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gRoot);
    return 0;
}
