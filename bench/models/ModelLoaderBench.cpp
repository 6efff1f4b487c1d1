// Loading a million-triangle binary glTF with the engine's importer (read, checks, parse on
// the calling thread, then the engine objects) beside assimp reading the same file; a model
// preview drawn on the headless renderer beside a camera drawing the same model into a target
// of the same size; and the per-frame cost of twelve model layers cut by a section plane
// (plane and pins every frame) beside the bare arithmetic of the planes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <thread>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "engine/core/Files.h"
#include "engine/gltf/GltfImporter.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Objects.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Shader.h"
#include "layers/ModelVisual.h"
#include "models/ModelLoader.h"
#include "models/ModelPreview.h"
#include "tests/render/RenderFixture.h"
#include "ui/theme/Theme.h"

namespace {

namespace fs = std::filesystem;
// Two triangles per quad give 708 x 708 x 2 = 1,002,528. The grid has 709 x 709 = 502,681
// vertices, past the 65,535 a 16-bit index can reach, so the indices are written as 32-bit values.
constexpr int GridSide = 708; // 708 x 708 quads: 1,002,528 triangles

// Copies the value's four bytes in the machine's own order. Binary glTF is little-endian, so the
// file comes out right on a little-endian host.
void Put(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// A wavy height field with normals as a binary glTF, written once per run.
const fs::path& Glb() {
    // The static's initialiser runs on the first call alone; later calls return the same path, so
    // both loaders read the same bytes. The process id in the name keeps runs side by side apart.
    static fs::path path = [] {
        fs::path p = fs::temp_directory_path() / fmt::format("qm-bench-glb-{}.glb", ::getpid());
        const int n = GridSide + 1;
        std::string bin;
        // Vertices go row by row, so vertex (i, j) has index j * n + i; the index loop below
        // relies on that order.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                float v[3] = {i * 0.001f, 0.05f * std::sin(i * 0.05f) * std::cos(j * 0.07f), j * 0.001f};
                bin.append(reinterpret_cast<const char*>(v), 12);
            }
        const std::size_t positions = bin.size();
        // Every normal points straight up, whatever the slope of the wave. What matters is one per
        // vertex, since both accessors declare the same count.
        for (int k = 0; k < n * n; ++k) {
            float up[3] = {0, 1, 0};
            bin.append(reinterpret_cast<const char*>(up), 12);
        }
        const std::size_t normals = bin.size() - positions;
        for (int j = 0; j < GridSide; ++j)
            for (int i = 0; i < GridSide; ++i) {
                // a and b are neighbours in one row, c and d the pair below them in the next. For
                // the first quad they are 0, 1, 709 and 710, giving triangles 0-709-1 and
                // 1-709-710, both wound counter-clockwise seen from above, which is glTF's front
                // face.
                std::uint32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                for (std::uint32_t x : {a, c, b, b, c, d}) Put(bin, x);
            }
        const std::size_t indices = bin.size() - positions - normals;
        // Doubled braces are fmt's escape for a single one. The three views lie end to end in one
        // buffer: positions from byte 0, normals from 6,032,172, indices from 12,064,344, all
        // multiples of four as their 4-byte components need. The min and max are a looser box than
        // the real heights, which stay within 0.05 of zero.
        std::string json = fmt::format(
            R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
            R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1}},"indices":2}}]}}],)"
            R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{0},"type":"VEC3","min":[0,-1,0],"max":[1,1,1]}},)"
            R"({{"bufferView":1,"componentType":5126,"count":{0},"type":"VEC3"}},)"
            R"({{"bufferView":2,"componentType":5125,"count":{1},"type":"SCALAR"}}],)"
            R"("bufferViews":[{{"buffer":0,"byteLength":{2}}},{{"buffer":0,"byteOffset":{2},"byteLength":{3}}},)"
            R"({{"buffer":0,"byteOffset":{4},"byteLength":{5}}}],"buffers":[{{"byteLength":{6}}}]}})",
            n * n, GridSide * GridSide * 6, positions, normals, positions + normals, indices, bin.size());
        while (json.size() % 4) json += ' ';
        // The JSON is already padded with spaces here, because a chunk must end on a 4-byte
        // boundary and the lengths below must count the padding. The binary part holds only 4-byte
        // values and needs none.
        std::string glb;
        Put(glb, 0x46546C67);
        Put(glb, 2);
        // The total length includes 28 bytes of framing: the 12-byte file header and an 8-byte
        // header for each of the two chunks.
        Put(glb, static_cast<std::uint32_t>(28 + json.size() + bin.size()));
        Put(glb, static_cast<std::uint32_t>(json.size()));
        Put(glb, 0x4E4F534A);
        glb += json;
        Put(glb, static_cast<std::uint32_t>(bin.size()));
        Put(glb, 0x004E4942);
        glb += bin;
        std::string error;
        engine::Files::WriteAll(p, glb, error);
        return p;
    }();
    return path;
}

// Ignores the material info and hands out a new plain material each time; the grid's JSON declares
// no materials, so the import is about geometry.
class Plain : public engine::gltf::MaterialGenerator {
public:
    std::shared_ptr<engine::Material> Default() override { return std::make_shared<engine::Material>(nullptr); }
    std::shared_ptr<engine::Material> Generate(const engine::gltf::MaterialInfo&) override { return Default(); }
};

void BM_Glb1M_Ours(benchmark::State& state) {
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        // Scene, importer and materials are made afresh for each load, and their destruction at
        // the end of the body is timed too.
        Plain materials;
        engine::Scene scene;
        engine::Node& root = scene.Create("Model");
        engine::gltf::Importer importer(materials);
        importer.LoadParsed(engine::gltf::ParseFile(Glb(), {}));
        if (!importer.InstantiateMainScene(root)) state.SkipWithError(importer.Error().c_str());
        // Reset for each load, so the counter shows one load's triangles and not the sum; it
        // should match assimp's count.
        triangles = 0;
        scene.Walk([&](engine::Node& n) {
            if (auto* r = n.Get<engine::MeshRenderer>()) triangles += r->GetMesh()->IndexCount() / 3;
        });
    }
    state.counters["triangles"] = double(triangles);
}

void BM_Glb1M_Assimp(benchmark::State& state) {
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, just the read. The importer owns the returned
        // scene, so the faces are counted before it goes out of scope.
        const aiScene* scene = importer.ReadFile(Glb().string(), 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        triangles = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    }
    state.counters["triangles"] = double(triangles);
}

// A loaded practice figure, drawn as a 320 px preview (4x multisampled, copied into the tile).
struct Figure {
    engine::Scene scene;
    qm::ModelLoader loader{scene};
    std::unique_ptr<qm::ModelLoader::Result> model;
    Figure() {
        // Stepped to its end inside the constructor, so the load is over before a benchmark uses
        // the model.
        engine::Routine r = loader.Load("sample3d:figure", std::nullopt,
                                        [this](auto result, const std::string&) { model = std::move(result); }, {});
        while (r.Step()) {
        }
    }
};

void BM_PreviewRender_Ours(benchmark::State& state) {
    engine::Renderer* renderer = qmtest::SharedRenderer();
    if (!renderer) return state.SkipWithError("no headless renderer");
    Figure figure;
    std::string error;
    // Kept outside the loop so that a target left here by one render can serve the next.
    std::shared_ptr<engine::RenderTarget> scratch;
    for (auto _ : state) {
        auto picture = qm::ModelPreview::Render(*figure.model, 320, {0.2f, 0.2f, 0.25f, 1}, error, &scratch);
        renderer->Finish();
        benchmark::DoNotOptimize(picture);
    }
}

// The same figure through a camera into a 320 px multisampled target: the renderer's floor.
void BM_PreviewRender_CameraFloor(benchmark::State& state) {
    engine::Renderer* renderer = qmtest::SharedRenderer();
    if (!renderer) return state.SkipWithError("no headless renderer");
    Figure figure;
    engine::Node& eye = figure.scene.Create("Eye");
    eye.SetLocalPosition({1, 1.2f, 3});
    // From (1, 1.2, 3) this direction passes through (0, 0.9, 0), on the vertical axis through the
    // origin.
    eye.SetLocalRotation(engine::Math::LookRotation(engine::Vec3(-1, -0.3f, -3)));
    auto& camera = eye.Add<engine::Camera>();
    camera.SetFieldOfView(30);
    auto target = std::make_shared<engine::RenderTarget>(320, 320, true, 4);
    camera.SetTarget(target);
    figure.model->Root->SetParent(nullptr);
    for (auto _ : state) {
        renderer->RenderCamera(figure.scene, camera);
        renderer->Finish();
    }
}

// Twelve model layers cut at half height: each frame's section planes and pins.
void BM_SectionCut12_Ours(benchmark::State& state) {
    std::string error;
    qm::Theme::Load(error);
    engine::Scene scene;
    qm::ModelLoader loader(scene);
    std::vector<std::unique_ptr<qm::ModelVisual>> visuals;
    qm::LayerData layer;
    layer.sectionHeight = 0.5f;
    for (int i = 0; i < 12; ++i) {
        engine::Node& anchor = scene.Create("Layer");
        anchor.SetLocalPose({-0.9f + 0.16f * i, 0.75f, 0.6f}, engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}));
        std::unique_ptr<qm::ModelLoader::Result> model;
        // Even layers get the site and odd ones the figure, six of each. The callback writes to a
        // local of this pass, so the routine must finish before the model is moved into its
        // visual.
        engine::Routine r = loader.Load(i % 2 ? "sample3d:figure" : "sample3d:site", std::nullopt,
                                        [&](auto result, const std::string&) { model = std::move(result); }, {});
        while (r.Step()) std::this_thread::yield();
        visuals.push_back(std::make_unique<qm::ModelVisual>(anchor, std::move(model)));
        visuals.back()->SetVisible(true);
        visuals.back()->Apply(layer, false, 1, false, 1);
    }
    engine::Vec3 eye(0, 1.2f, 0);
    for (auto _ : state) {
        eye.x = -eye.x;
        for (auto& v : visuals) {
            v->UpdateSection();
            v->UpdatePins(eye, {0, -0.6f, 0.8f});
        }
    }
    // The visuals go while the scene and loader still exist, and discarded objects are released
    // after them, outside the timed loop.
    visuals.clear();
    engine::Objects::ReleaseDiscarded();
}

// The planes' arithmetic alone for the same twelve layers (direction, point, dot).
void BM_SectionCut12_BareArithmetic(benchmark::State& state) {
    std::vector<engine::Mat4> anchors;
    for (int i = 0; i < 12; ++i)
        anchors.push_back(engine::Math::TRS({-0.9f + 0.16f * i, 0.75f, 0.6f},
                                            engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}), engine::Vec3(1)));
    std::vector<engine::Vec4> planes(12);
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) {
            // A w of 0 turns the direction without moving it, and a w of 1 moves the point as
            // well. The anchors lie flat with local -Z up, so n is (0, 1, 0), p has height 0.75 +
            // 0.15 = 0.9, and the plane is (0, 1, 0, 0.9).
            engine::Vec3 n = glm::normalize(engine::Vec3(anchors[i] * engine::Vec4(0, 0, -1, 0)));
            engine::Vec3 p = engine::Vec3(anchors[i] * engine::Vec4(0, 0, -0.15f, 1));
            planes[i] = engine::Vec4(n, glm::dot(n, p));
        }
        benchmark::DoNotOptimize(planes.data());
    }
}

} // namespace

// Three fixed iterations, as each load reads some 24 MB. Wall-clock time is used because the main
// thread's CPU time would miss waiting and work done elsewhere.
BENCHMARK(BM_Glb1M_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Glb1M_Assimp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PreviewRender_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewRender_CameraFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectionCut12_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SectionCut12_BareArithmetic)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
