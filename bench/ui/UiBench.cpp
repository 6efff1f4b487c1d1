// The panel toolkit's cost for a panel of 200 controls with text (buttons, sliders with value
// text, picture tiles with captions, labels): building it, one frame of hover updates (the
// pointer moves onto another control, the panel restyles at once), and drawing it through
// the renderer. Beside the drawing, two floors in raw GL with one program and static buffers:
// the same draws one by one, and the same geometry merged into one mesh per material kind
// (what batching the panel's quads and labels could reach). Headless on llvmpipe.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RawGlFloor.h"
#include "engine/core/Time.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshBatch.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"
#include "ui/UiPanel.h"

using namespace engine;

namespace {

constexpr int Pixels = 256; // small: the CPU side is what is measured
constexpr int Controls = 200, Columns = 10;

std::shared_ptr<Texture> Thumbnail(int seed) {
    auto t = std::make_shared<Texture>(96, 64);
    std::vector<std::uint8_t> p(std::size_t(96) * 64 * 4);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t((i * 5 + std::size_t(seed) * 17) & 0xff);
    t->SetPixels(std::move(p));
    return t;
}

// A 440 x 800 mm panel, 10 columns of 44 x 40 mm cells; in each row six buttons, two sliders,
// a tile and a label.
struct BigPanel {
    Scene scene;
    std::unique_ptr<qm::UiPanel> panel;
    std::vector<std::shared_ptr<Texture>> thumbnails;
    std::vector<qm::UiElement*> hoverable;
    std::vector<float> values = std::vector<float>(Controls, 0.5f);

    BigPanel() {
        for (int i = 0; i < 4; ++i)
            thumbnails.push_back(Thumbnail(i));
        panel = std::make_unique<qm::UiPanel>("Big panel", scene.Create("Room"), Vec2(440, 800));
        panel->Root().SetLocalPosition({0, 0, 0.9f});
        for (int i = 0; i < Controls; ++i) {
            float x = -220 + float(i % Columns) * 44 + 2, y = 400 - float(i / Columns + 1) * 40 + 2;
            qm::UiRect box{x, y, 40, 36};
            qm::UiElement* e = nullptr;
            switch (i % Columns) {
            case 6:
            case 7:
                e = &panel->Slider({x, y + 12, 24, 12}, [this, i] { return values[std::size_t(i)]; },
                                   [this, i](float v) { values[std::size_t(i)] = v; },
                                   [this, i] { return fmt::format("{:.0f}%", values[std::size_t(i)] * 100); });
                break;
            case 8:
                e = &panel->Tile(box, [this, i] { return thumbnails[std::size_t(i / Columns) % thumbnails.size()]; },
                                 [i] { return fmt::format("Photo {}", i); }, [] {});
                break;
            case 9:
                panel->Label({x, y + 18}, [i] { return fmt::format("Row {}", i / Columns); }, 6);
                continue;
            default:
                e = &panel->Button(box, fmt::format("Item {}", i), [] {});
            }
            hoverable.push_back(e);
        }
        panel->Refresh();
    }
};

struct Context {
    std::unique_ptr<EglContext> egl;
    std::unique_ptr<GlesRenderer> renderer;
    std::string error;
    Context() {
        egl = EglContext::CreateHeadless(error);
        if (egl) renderer = GlesRenderer::Create(error);
        if (renderer && !qm::Theme::Load(error)) renderer.reset();
        if (renderer) qm::Theme::Apply(false, 1);
    }
};

Context& Gl() {
    static Context context;
    return context;
}

void BM_PanelBuild(benchmark::State& state) {
    if (!Gl().renderer) return state.SkipWithError(Gl().error.c_str());
    for (auto _ : state) {
        auto panel = std::make_unique<BigPanel>();
        benchmark::DoNotOptimize(panel.get());
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}

// One frame in which the pointer moves onto the next control: hover counts change, the panel
// is marked dirty and restyles every control (closures re-read, unchanged labels kept).
void BM_PanelHoverFrame(benchmark::State& state) {
    if (!Gl().renderer) return state.SkipWithError(Gl().error.c_str());
    BigPanel big;
    std::size_t at = 0;
    for (auto _ : state) {
        Time::BeginFrame(1.0 / 90);
        qm::UiElement* from = big.hoverable[at];
        at = (at + 1) % big.hoverable.size();
        qm::UiElement* to = big.hoverable[at];
        --from->HoverCount;
        ++to->HoverCount;
        big.panel->MarkDirty();
        big.panel->Refresh();
    }
}

// One camera, 256 x 256: the draws the panel costs the renderer.
struct PanelCamera {
    Camera* camera = nullptr;
    explicit PanelCamera(Scene& scene) {
        camera = &scene.Create("Eye").Add<Camera>();
        camera->SetClearColor({0, 0, 0, 0});
        camera->SetAllowMsaa(false);
        camera->SetTarget(std::make_shared<RenderTarget>(Pixels, Pixels, true, 1));
    }
    std::vector<Mat4> ViewProjections() const {
        std::vector<Mat4> vps;
        for (const auto& v : camera->Eyes())
            vps.push_back(camera->Projection(v) * camera->View(v));
        return vps;
    }
};

void BM_PanelDraw(benchmark::State& state) {
    auto& gl = Gl();
    if (!gl.renderer) return state.SkipWithError(gl.error.c_str());
    BigPanel big;
    PanelCamera eye(big.scene);
    gl.renderer->RenderCamera(big.scene, *eye.camera);
    gl.renderer->Finish();
    gl.renderer->ResetStats();
    for (auto _ : state) {
        gl.renderer->RenderCamera(big.scene, *eye.camera);
        glFlush();
        state.PauseTiming();
        gl.renderer->Finish();
        state.ResumeTiming();
    }
    const RenderStats& s = gl.renderer->Stats();
    double frames = double(state.iterations());
    state.counters["draws"] = double(s.drawCalls) / frames;
    state.counters["programs"] = double(s.programChanges) / frames;
    state.counters["binds"] = double(s.textureBinds) / frames;
}

// Every visible renderer of the panel: its mesh, texture (the white default for solid shapes)
// and world matrix.
template <class F> void EachDraw(BigPanel& big, F&& f) {
    static const auto white = [] {
        auto t = std::make_shared<Texture>(1, 1);
        t->SetPixels({255, 255, 255, 255});
        return t;
    }();
    big.scene.Walk([&](Node& node) {
        auto* r = node.Get<MeshRenderer>();
        if (!r || !r->Visible() || !r->GetMesh() || r->GetMesh()->Indices(0).empty()) return;
        // The panel's merged text: its labels are counted one by one.
        if (auto* batch = node.Get<MeshBatch>(); batch && r == &batch->Renderer()) return;
        const Texture* texture = white.get();
        if (auto* t = r->Block().Find(qm::ShaderIds::MainTex); t && t->texture) texture = t->texture.get();
        if (node.Get<TextLabel>()) texture = qm::Theme::Font()->AtlasTexture().get();
        f(*r->GetMesh(), *texture, node.LocalToWorld());
    });
}

void FloorFrame(benchmark::State& state, bool merged) {
    auto& gl = Gl();
    if (!gl.renderer) return state.SkipWithError(gl.error.c_str());
    BigPanel big;
    PanelCamera eye(big.scene);
    std::string error;
    {
        qmbench::RawGlFloor floor(Pixels, Pixels, error);
        if (!floor.Ok()) return state.SkipWithError(error.c_str());
        // Merged: one mesh per texture, vertices baked into world space.
        std::map<const Texture*, std::shared_ptr<Mesh>> batches;
        EachDraw(big, [&](const Mesh& mesh, const Texture& texture, const Mat4& model) {
            if (!merged) return floor.Add(mesh, texture, model, Vec4(1));
            auto& batch = batches[&texture];
            if (!batch) batch = std::make_shared<Mesh>();
            std::vector<Vec3> positions = batch->Positions();
            std::vector<Vec2> uvs = batch->Uvs();
            std::vector<std::uint32_t> indices = batch->Indices(0);
            auto base = std::uint32_t(positions.size());
            for (std::size_t i = 0; i < mesh.Positions().size(); ++i) {
                positions.push_back(Vec3(model * Vec4(mesh.Positions()[i], 1)));
                uvs.push_back(mesh.Uvs().empty() ? Vec2(0) : mesh.Uvs()[i]);
            }
            for (std::uint32_t index : mesh.Indices(0))
                indices.push_back(base + index);
            batch->SetPositions(std::move(positions));
            batch->SetUvs(std::move(uvs));
            batch->SetIndices(std::move(indices));
        });
        for (const auto& [texture, mesh] : batches)
            floor.Add(*mesh, *texture, Mat4(1), Vec4(1));
        floor.Run(state, eye.ViewProjections(), false);
    }
    gl.renderer->ResetStateCache();
}

void BM_PanelRawGl(benchmark::State& state) {
    FloorFrame(state, false);
}
void BM_PanelRawGlMerged(benchmark::State& state) {
    FloorFrame(state, true);
}

BENCHMARK(BM_PanelBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelHoverFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelRawGl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelRawGlMerged)->Unit(benchmark::kMicrosecond);

// Prints each measurement over the one-by-one raw-GL floor once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median of the repetitions counts.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")) {
                const std::string name = r.run_name.function_name;
                cpu_[name] = r.GetAdjustedCPUTime();
                wall_[name] = r.GetAdjustedRealTime();
                auto draws = r.counters.find("draws");
                if (draws != r.counters.end()) draws_[name] = draws->second;
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto floor = cpu_.find("BM_PanelRawGl");
        if (floor == cpu_.end()) return;
        for (const char* name : {"BM_PanelBuild", "BM_PanelHoverFrame", "BM_PanelDraw", "BM_PanelRawGlMerged"}) {
            auto it = cpu_.find(name);
            if (it == cpu_.end()) continue;
            fmt::print("{} / one-by-one raw GL draw of the panel = {:.2f} (CPU)", name, it->second / floor->second);
            if (auto d = draws_.find(name); d != draws_.end()) fmt::print(", {:.0f} draws", double(d->second));
            fmt::print("\n");
        }
        if (auto d = draws_.find("BM_PanelRawGl"); d != draws_.end())
            fmt::print("raw GL one by one: {:.0f} draws\n", double(d->second));
        if (cpu_.count("BM_PanelDraw") && cpu_.count("BM_PanelRawGlMerged"))
            fmt::print("BM_PanelDraw / merged raw GL floor = {:.2f} (CPU), {:.2f} (wall)\n",
                       cpu_["BM_PanelDraw"] / cpu_["BM_PanelRawGlMerged"],
                       wall_["BM_PanelDraw"] / wall_["BM_PanelRawGlMerged"]);
    }

private:
    std::map<std::string, double> cpu_, wall_;
    std::map<std::string, double> draws_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
