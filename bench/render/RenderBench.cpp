// The renderer's CPU cost to submit one frame of the interface: 12 layer boards on the image
// shader, a 200-quad panel (three shared materials, a property block per quad, a flat sorting
// group) and 100 short text labels from the theme merged into one mesh (a MeshBatch), as the
// panel toolkit draws. Submit is timed up to glFlush, with
// the GPU's earlier work finished outside the timing; Frame adds glFinish. Beside them, the
// floor: the same draws as raw GL calls with one prebuilt program and static buffers.
// headless on llvmpipe, so "GPU" time here is Mesa's rasteriser threads.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/render/GlesResources.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshBatch.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/PropertyBlock.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SortingGroup.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "layers/LayerBoard.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "project/LayerData.h"
#include "bench/support/RawGlFloor.h"
#include "ui/theme/Theme.h"

using namespace engine;

namespace {

constexpr int Pixels = 256; // small: the CPU side is what is measured
// The layout in Frame leans on these counts. Ten quads to a row give 20 rows and ten labels to a
// row give 10, and both grids fit on the 0.44 by 0.26 background quad, so raising a count also
// means checking the spacing.
constexpr int Boards = 12, PanelQuads = 200, Labels = 100;

// Fills an image with a byte pattern that the seed shifts, so each seed used here gives different
// contents without reading a file. Seed 1, for example, starts 31, 38, 45 before the alpha byte is
// overwritten.
std::shared_ptr<Texture> Picture(int seed) {
    auto t = std::make_shared<Texture>(256, 192, TextureFormat::RGBA8, true);
    std::vector<std::uint8_t> p(std::size_t(256) * 192 * 4);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t((i * 7 + std::size_t(seed) * 31) & 0xff);
    // Every fourth byte, starting at 3, is alpha. The pattern above wrote it too, so it is set to
    // opaque in a second pass.
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 255;
    t->SetPixels(std::move(p));
    return t;
}

// There are 20 words for 100 labels, so the modulo in Frame uses each of them five times.
const char* const Words[] = {"Opacity", "Layer 3",  "Add as layer", "45 %",  "Lines", "Edges",  "Grid",
                             "3 x 3",   "Mirror",   "Lock",         "Undo",  "Width", "210 mm", "Frame",
                             "Squint",  "Settings", "Library",      "Close", "Tint",  "On"};

// Builds the scene that both sides measure: the renderer draws it, and RawFrame only reads its
// meshes, textures and matrices. The raw pointers (camera, labels, panel) point at components
// owned by the scene's nodes, so they are good only as long as scene is. Boards are declared after
// scene and are therefore destroyed before it, while their anchor nodes still exist.
struct Frame {
    Scene scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderTarget> target;
    std::vector<std::unique_ptr<qm::LayerBoard>> boards;
    std::vector<TextLabel*> labels;
    std::vector<std::shared_ptr<Texture>> pictures;
    std::vector<MeshRenderer*> panel;
    std::vector<std::shared_ptr<Texture>> thumbnails;
    std::shared_ptr<Material> panelMaterial, shapeMaterial, imageMaterial;

    // Without the post pass (the eye's unpremultiply) the renderer draws straight into the
    // target, as the floor does: the drawing alone.
    explicit Frame(int eyes, bool postPass = true) {
        Node& eye = scene.Create("Eye");
        camera = &eye.Add<Camera>();
        camera->SetStereo(eyes == 2);
        camera->SetClearColor({0, 0, 0, 0});
        target = std::make_shared<RenderTarget>(Pixels, Pixels, true, 1);
        camera->SetEyeResolution(Pixels, Pixels);
        // Only the one-eye camera is given target. With two eyes the camera gets just the eye
        // resolution set above.
        if (eyes == 1) camera->SetTarget(target);
        if (postPass) camera->SetPostPass(qm::Theme::UnpremultiplyMaterial());

        // Layers stacked on a table in front of the viewer.
        for (int i = 0; i < Boards; ++i) {
            Node& anchor = scene.Create(fmt::format("Layer {}", i));
            // Integer division gives four boards to a row, and each board has its own depth. Board
            // 5 is column 1, row 1, so it lands at x -0.06, y -0.1, z 0.85.
            anchor.SetLocalPosition({(i % 4 - 1.5f) * 0.12f, -0.2f + (i / 4) * 0.1f, 0.8f + i * 0.01f});
            auto board = std::make_unique<qm::LayerBoard>(anchor, i);
            pictures.push_back(Picture(i));
            qm::LayerData layer;
            layer.widthMM = 100;
            board->Apply(layer, pictures.back(), false, i == 0, 1, false, 1);
            board->SetVisible(true);
            boards.push_back(std::move(board));
        }

        // The menu panel: background, shapes (faces, tracks, fills) and a few pictures.
        Node& root = scene.Create("Panel");
        root.SetLocalPosition({0, 0.1f, 0.6f});
        auto& sorting = root.Add<SortingGroup>();
        sorting.queue = qm::RenderQueues::PanelBackground;
        sorting.flat = true;
        auto& batch = root.Add<MeshBatch>();
        // Holds what is the same for every quad of a kind. Whatever differs per quad goes into its
        // property block, which is how 200 quads manage with three materials.
        auto solid = [](float queue) {
            auto m = std::make_shared<Material>(qm::Theme::ImageShader());
            m->SetRenderQueue(int(queue));
            m->SetFloat(qm::ShaderIds::Corners, 0);
            m->SetFloat(qm::ShaderIds::Grid, 0);
            return m;
        };
        panelMaterial = solid(qm::RenderQueues::PanelBackground);
        shapeMaterial = solid(qm::RenderQueues::PanelShapes);
        imageMaterial = solid(qm::RenderQueues::PanelImages);
        // Seeds from 100 up keep these apart from the board pictures, which use 0 to 11.
        for (int i = 0; i < 8; ++i)
            thumbnails.push_back(Picture(100 + i));
        PropertyBlock block;
        for (int i = 0; i < PanelQuads; ++i) {
            auto& r = qm::Quad::Create(fmt::format("Quad {}", i), root);
            // Sizes are in millimetres: the scale divides them by 1000 and SizeMM passes them on
            // unchanged. Quad 7 is 42 by 12, which makes a scale of 0.042 by 0.012.
            float w = 30 + float(i % 5) * 6, h = 10 + float(i % 3) * 2;
            r.GetNode().SetLocalPosition(
                {(float(i % 10) - 4.5f) * 0.04f, (float(i / 10) - 10) * 0.012f, -0.001f});
            r.GetNode().SetLocalScale({w / 1000, h / 1000, 1});
            // One block serves the whole loop. Without the clear, the texture and HasTex set for
            // quad 9 would still be there when quad 10, a plain shape, fills it.
            block.Clear();
            // Picks the last quad of each row: 20 pictures, which leaves 179 shapes and the one
            // background.
            bool picture = i % 10 == 9 && i > 0;
            // Quad 0 becomes the background, replacing the grid position and scale set above. It
            // lies at z 0, behind the other quads at -0.001 and the labels at -0.002.
            if (i == 0) {
                r.GetNode().SetLocalScale({0.44f, 0.26f, 1});
                r.GetNode().SetLocalPosition({0, 0, 0});
                r.SetMaterial(panelMaterial);
            } else if (picture) {
                r.SetMaterial(imageMaterial);
                block.SetFloat(qm::ShaderIds::Opacity, 1);
                block.SetFloat(qm::ShaderIds::HasTex, 1);
                // The row number picks the thumbnail and wraps after eight, so quads 9 and 89 both
                // show thumbnail 0.
                block.SetTexture(qm::ShaderIds::MainTex, thumbnails[std::size_t(i / 10) % thumbnails.size()]);
                block.SetVector(qm::ShaderIds::SizeMM, {w, h, 0, 0});
                r.SetPropertyBlock(block);
                // The continue keeps the solid mode and border values below out of a picture's
                // block. It also skips the push at the end of the loop, so the quad has to be
                // recorded here for RawFrame to replay it.
                panel.push_back(&r);
                continue;
            } else {
                r.SetMaterial(shapeMaterial);
            }
            block.SetFloat(qm::ShaderIds::Mode, qm::ShaderIds::SolidMode);
            block.SetColor(qm::ShaderIds::Tint, {0.2f, 0.22f + float(i % 4) * 0.05f, 0.26f, 1});
            block.SetFloat(qm::ShaderIds::Opacity, 0.95f);
            block.SetVector(qm::ShaderIds::SizeMM, {w, h, 0, 0});
            block.SetFloat(qm::ShaderIds::Radius, 3);
            // Every seventh quad has a border, except where it is a picture (49, 119 and 189), so
            // 26 of them do.
            block.SetFloat(qm::ShaderIds::Border, i % 7 == 0 ? 0.6f : 0);
            block.SetColor(qm::ShaderIds::BorderColor, {0.25f, 0.72f, 0.79f, 1});
            r.SetPropertyBlock(block);
            panel.push_back(&r);
        }
        for (int i = 0; i < Labels; ++i) {
            auto& label = qm::Theme::CreateText(fmt::format("Label {}", i), root, 0.0065f,
                                                TextAnchor::MiddleCenter, TextAlignment::Center);
            label.GetNode().SetLocalPosition(
                {(float(i % 10) - 4.5f) * 0.04f, (float(i / 10) - 5) * 0.02f, -0.002f});
            label.SetText(Words[i % std::size(Words)]);
            batch.Add(label.Renderer());
            labels.push_back(&label);
        }
    }
};

// Set up in order, since the renderer needs a current GL context and the theme is loaded once the
// renderer exists. A failure at any step leaves renderer null with the reason in error, so callers
// test that one pointer. As egl is declared first, the renderer is destroyed while the context
// still exists.
struct Context {
    std::unique_ptr<EglContext> egl;
    std::unique_ptr<GlesRenderer> renderer;
    std::string error;
    Context() {
        egl = EglContext::CreateHeadless(error);
        if (egl) renderer = GlesRenderer::Create(error);
        if (renderer && !qm::Theme::Load(error)) renderer.reset();
    }
};

// Built on the first call and shared by every benchmark after it. A failed setup is kept, not
// tried again, so each benchmark then skips with the same message.
Context& Gl() {
    static Context context;
    return context;
}

// One warm-up frame uploads meshes, textures and programs; the timed frames are steady state.
void RendererFrame(benchmark::State& state, bool finish, bool postPass = true) {
    auto& gl = Gl();
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    Frame frame(int(state.range(0)), postPass);
    gl.renderer->RenderCamera(frame.scene, *frame.camera);
    gl.renderer->Finish();
    // Clears what the warm-up frame counted. Otherwise its one-time uploads would be spread over
    // the per-frame counters below.
    gl.renderer->ResetStats();
    for (auto _ : state) {
        gl.renderer->RenderCamera(frame.scene, *frame.camera);
        if (finish) {
            gl.renderer->Finish();
        } else {
            glFlush();
            state.PauseTiming();
            gl.renderer->Finish();
            state.ResumeTiming();
        }
    }
    const RenderStats& s = gl.renderer->Stats();
    // The stats add up over the whole timed loop, so dividing by the iterations gives one frame's
    // share: 5000 draws in 100 iterations is reported as 50.
    double frames = double(state.iterations());
    state.counters["draws"] = double(s.drawCalls) / frames;
    state.counters["programs"] = double(s.programChanges) / frames;
    state.counters["binds"] = double(s.textureBinds) / frames;
    state.counters["uploads"] = double(s.uploads) / frames;
}

void BM_RendererSubmit(benchmark::State& state) {
    RendererFrame(state, false);
}
void BM_RendererFrame(benchmark::State& state) {
    RendererFrame(state, true);
}
void BM_RendererSubmitDirect(benchmark::State& state) {
    RendererFrame(state, false, false);
}

// The floor: the renderer's draws replayed as bare GL (bench/support/RawGlFloor.h).
void RawFrame(benchmark::State& state, bool finish) {
    auto& gl = Gl();
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    int eyes = int(state.range(0));
    Frame frame(eyes);
    std::string error;
    {
        qmbench::RawGlFloor floor(Pixels, Pixels, error);
        if (!floor.Ok()) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Mesh& quad = *qm::Quad::Mesh();
        // Pictures and boards are filled in the same loop of Frame, so one index fits both.
        for (std::size_t i = 0; i < frame.boards.size(); ++i)
            floor.Add(quad, *frame.pictures[i], frame.boards[i]->Transform().LocalToWorld(), Vec4(1));
        for (MeshRenderer* r : frame.panel) {
            // Shapes have no MainTex in their block. They take thumbnail 0 instead, so that every
            // draw of the floor has a texture.
            auto t = r->Block().Find(qm::ShaderIds::MainTex);
            floor.Add(quad, t && t->texture ? *t->texture : *frame.thumbnails[0], r->GetNode().LocalToWorld(),
                      Vec4(0.2f, 0.25f, 0.3f, 0.95f));
        }
        const Texture& atlas = *qm::Theme::Font()->AtlasTexture();
        for (TextLabel* label : frame.labels)
            floor.Add(*label->GetMesh(), atlas, label->GetNode().LocalToWorld(), Vec4(1));
        std::vector<Mat4> vps;
        // One matrix per eye, view applied before projection.
        for (const auto& v : frame.camera->Eyes())
            vps.push_back(frame.camera->Projection(v) * frame.camera->View(v));

        floor.Run(state, vps, finish);
    }
    // The floor changes GL state behind the renderer's back. Without this reset a later
    // benchmark's renderer could skip a bind it believes is still in place.
    gl.renderer->ResetStateCache();
}

void BM_RawGlSubmit(benchmark::State& state) {
    RawFrame(state, false);
}
void BM_RawGlFrame(benchmark::State& state) {
    RawFrame(state, true);
}

// The argument is the number of eyes. RatioReporter finds its pairs by these function names and
// arguments, so a renamed benchmark silently drops out of the ratios.
BENCHMARK(BM_RendererSubmit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGlSubmit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RendererSubmitDirect)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RendererFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGlFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Prints the renderer's cost over the floor's for each pair once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the normal console output and stores the times under keys such as
    // "BM_RendererSubmit/1". Repetitions share a key, so a later entry replaces an earlier one.
    // Failed runs are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median of the repetitions counts.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                times_[r.run_name.function_name + "/" + r.run_name.args] = {r.GetAdjustedCPUTime(),
                                                                          r.GetAdjustedRealTime()};
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* kind : {"Submit", "Frame", "SubmitDirect"})
            for (const char* eyes : {"1", "2"}) {
                auto a = times_.find(fmt::format("BM_Renderer{}/{}", kind, eyes));
                // Without the post pass, against the same floor as the submit.
                auto b = times_.find(fmt::format("BM_RawGl{}/{}", kind == std::string("Frame") ? "Frame" : "Submit", eyes));
                // A pair is incomplete when a filter left out one side or a benchmark was skipped;
                // no ratio is printed for it.
                if (a == times_.end() || b == times_.end()) continue;
                // Times are stored in each benchmark's own unit, so the ratio holds only while
                // both sides are registered with the same one. 300 over 150 microseconds prints as
                // 2.00.
                fmt::print("{} ({} eye{}): renderer / raw GL = {:.2f} (CPU), {:.2f} (wall)\n", kind, eyes,
                           eyes[0] == '1' ? "" : "s", a->second.first / b->second.first,
                           a->second.second / b->second.second);
            }
    }

private:
    // CPU time first, wall time second.
    std::map<std::string, std::pair<double, double>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Passing this reporter to the run is why main is written out here instead of using
    // BENCHMARK_MAIN.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
