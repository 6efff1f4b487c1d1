// A drawing made into a 2048-pixel PNG: our stages one by one (parse and tessellate, draw on the
// GPU and read back, encode and write), then the whole svg2png command beside rsvg-convert on
// the same file at the same size (each run is a new process, start-up included).
// Drawings: a line drawing of our own samples (strokes) and, when tools/test-data/svg.sh has
// fetched it, a filled emoji.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/SvgRaster.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qm::SvgRaster;

fs::path Drawing(int which) {
    if (which == 0) return qmtest::SourceDir() / "assets/Samples/src/01-mandala.svg";
    return qmtest::SourceDir() /
           ".cache/test-data/npm-svg/node_modules/@twemoji/svg/1f469-1f3fc-200d-2764-fe0f-200d-1f48b-200d-1f469-1f3fe.svg";
}

bool Have(benchmark::State& state, const fs::path& file) {
    if (fs::exists(file)) return true;
    state.SkipWithError("drawing missing (bash tools/test-data/svg.sh)");
    return false;
}

engine::Renderer& Renderer() {
    static std::string error;
    static auto context = engine::EglContext::CreateHeadless(error);
    static auto renderer = context ? engine::GlesRenderer::Create(error) : nullptr;
    return *renderer;
}

bool Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Prepare(benchmark::State& state) {
    const fs::path file = Drawing(int(state.range(0)));
    if (!Have(state, file)) return;
    const std::string text = qmtest::ReadFile(file);
    for (auto _ : state) benchmark::DoNotOptimize(SvgRaster::Prepare(text));
}

void BM_Draw(benchmark::State& state) {
    const fs::path file = Drawing(int(state.range(0)));
    if (!Have(state, file)) return;
    const SvgRaster::Drawing drawing = SvgRaster::Prepare(qmtest::ReadFile(file));
    state.counters["triangles"] = double(drawing.Indices.size() / 3);
    for (auto _ : state) benchmark::DoNotOptimize(SvgRaster::Draw(drawing, Renderer()));
}

void BM_Save(benchmark::State& state) {
    const fs::path file = Drawing(int(state.range(0)));
    if (!Have(state, file)) return;
    const SvgRaster::Drawing drawing = SvgRaster::Prepare(qmtest::ReadFile(file));
    const std::vector<std::uint8_t> rgb = SvgRaster::Draw(drawing, Renderer());
    qmtest::TempDir dir("bench-svg");
    for (auto _ : state) SvgRaster::Save(rgb, drawing.Width, drawing.Height, dir / "out.png");
}

void BM_Svg2PngCommand(benchmark::State& state) {
    const fs::path file = Drawing(int(state.range(0)));
    if (!Have(state, file)) return;
    qmtest::TempDir dir("bench-svg");
    for (auto _ : state)
        if (!Spawn({QM_SVG2PNG, file.string(), (dir / "ours.png").string()})) state.SkipWithError("svg2png failed");
}

// The reference: librsvg's command at the size svg2png chose.
void BM_RsvgConvertCommand(benchmark::State& state) {
    const fs::path file = Drawing(int(state.range(0)));
    if (!Have(state, file)) return;
    const SvgRaster::Drawing drawing = SvgRaster::Prepare(qmtest::ReadFile(file));
    qmtest::TempDir dir("bench-svg");
    for (auto _ : state)
        if (!Spawn({"rsvg-convert", "-w", std::to_string(drawing.Width), "-h", std::to_string(drawing.Height), "-b",
                    "white", "-o", (dir / "reference.png").string(), file.string()}))
            state.SkipWithError("rsvg-convert failed (librsvg2-bin)");
}

} // namespace

// Argument: 0 the line drawing, 1 the emoji.
BENCHMARK(BM_Prepare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg2PngCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsvgConvertCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
