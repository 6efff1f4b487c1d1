// The model loader on files written here: units, size and triangle limits, remote parts,
// practice ids, materials, remembered refusals, superseded loads, and that nothing is left
// under the staging node after a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <thread>

#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Shader.h"
#include "models/ModelLoader.h"
#include "models/ModelPreview.h"
#include "models/ModelSurface.h"
#include "models/Primitives.h"
#include "tests/gltf/GltfWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qm::MeshData;
using qm::ModelLoader;

// What one load reported through its callback. frames counts the Steps that left more to do, so 0
// means the load finished within its first Step.
struct Outcome {
    std::unique_ptr<ModelLoader::Result> result;
    std::string error;
    bool called = false;
    int frames = 0;
};

class ModelLoaderTest : public ::testing::Test {
protected:
    // The result is dropped by hand, before the members go, so that the EndFrame after it can
    // still clear what was discarded while the loader and the scene are alive.
    ~ModelLoaderTest() override {
        outcome_.result.reset();
        EndFrame();
    }
    void EndFrame() {
        engine::Objects::ReleaseDiscarded();
        scene_.EndFrame();
    }
    // Runs a load to its end, a frame at a time (as the routine runner would).
    Outcome& Run(const std::string& id, std::optional<std::string> path, ModelLoader::Wanted wanted = {}) {
        // Drops the previous run's result. Run returns a reference to this same member, so an
        // Outcome& kept from an earlier call shows the newest load.
        outcome_ = Outcome{};
        engine::Routine routine = loader_.Load(
            id, std::move(path),
            [this](std::unique_ptr<ModelLoader::Result> r, const std::string& e) {
                EXPECT_FALSE(outcome_.called) << "done called twice";
                outcome_.called = true;
                outcome_.result = std::move(r);
                outcome_.error = e;
            },
            std::move(wanted));
        // The wait is bounded by elapsed time, not by a number of frames: a load that keeps
        // stepping fails the test after about 60 s instead of hanging it. One Step that blocks is
        // not interrupted by this.
        auto start = std::chrono::steady_clock::now();
        while (routine.Step()) {
            ++outcome_.frames;
            EndFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
                ADD_FAILURE() << "load did not end";
                break;
            }
        }
        // The Step that returned false left the loop before its EndFrame, so the last frame is
        // ended here.
        EndFrame();
        EXPECT_TRUE(outcome_.called);
        return outcome_;
    }
    // Counts the nodes under the staging node after ending a frame, so that nodes already
    // discarded but not yet released are not taken for leftovers.
    std::size_t StagedNodes() {
        EndFrame();
        return loader_.Staging().Children().size();
    }

    // The order of these members matters: the loader is built on the scene, so the scene comes
    // first and is destroyed after it. The outcome is last and goes before both.
    engine::Scene scene_;
    ModelLoader loader_{scene_};
    qmtest::TempDir dir_{"model-loader"};
    Outcome outcome_;
};

// A one-triangle OBJ with corners at the origin, (side, 0, 0) and (0, 1, 0). Its largest extent is
// side as long as side is at least 1.
std::string Obj(float side) {
    return "v 0 0 0\nv " + std::to_string(side) + " 0 0\nv 0 1 0\nf 1 2 3\n";
}

TEST_F(ModelLoaderTest, GuessesTheUnitFromTheLargestSide) {
    // The rows sit on both sides of each threshold. An OBJ of up to 3 units is in metres, above 3
    // and up to 300 in centimetres, above that in millimetres: 3.5 gives 0.01 and 301 gives 0.001.
    // An STL of 2 units, which would be metres as an OBJ, is in millimetres, and the case of the
    // extension does not matter.
    struct Case {
        float side;
        const char* extension;
        float metres;
    } cases[] = {{2, ".obj", 1}, {3, ".obj", 1}, {3.5f, ".obj", 0.01f}, {300, ".obj", 0.01f},
                 {301, ".obj", 0.001f}, {2, ".stl", 0.001f}, {2, ".STL", 0.001f}};
    for (const auto& c : cases) {
        MeshData mesh;
        mesh.Positions = {{0, 0, 0}, {c.side, 0, 0}, {0, 1, 0}};
        EXPECT_FLOAT_EQ(ModelLoader::GuessMetresPerUnit(mesh, c.extension), c.metres) << c.side << c.extension;
    }
    // Through the loader: a 120-unit OBJ is taken as centimetres.
    qmtest::WriteFile(dir_ / "wide.obj", Obj(120));
    Outcome& o = Run("x", (dir_ / "wide.obj").string());
    ASSERT_TRUE(o.result) << o.error;
    EXPECT_FLOAT_EQ(o.result->MetresPerUnit, 0.01f);
    // The root node takes the file's name without folder and extension.
    EXPECT_EQ(o.result->Root->Name(), "wide");
}

TEST_F(ModelLoaderTest, FileSizeLimitIsSixtyFourMebibytes) {
    for (std::uint64_t size : {ModelLoader::MaxBytes, ModelLoader::MaxBytes + 1}) {
        std::string text = Obj(1);
        // Opens an OBJ comment line that takes all the padding, so the file grows while its one
        // triangle stays the same. Resizing to size - 1 and adding the newline makes the file
        // exactly size bytes long.
        text += "#";
        text.resize(size - 1, 'x');
        text += "\n";
        qmtest::WriteFile(dir_ / "big.obj", text);
        Outcome& o = Run("x", (dir_ / "big.obj").string());
        if (size == ModelLoader::MaxBytes)
            EXPECT_TRUE(o.result) << o.error;
        else
            EXPECT_EQ(o.error, "file is larger than 64 MB");
    }
}

TEST_F(ModelLoaderTest, GltfAndItsBufferShareTheBudget) {
    // Each file alone stays far below the limit; only their sum can reach it. With extra 0 the two
    // add up to exactly MaxBytes and load, with extra 1 they are one byte over and are refused.
    const std::uint64_t half = ModelLoader::MaxBytes / 2;
    for (std::uint64_t extra : {0, 1}) {
        qmtest::GltfWriter w;
        std::string json = w.Json();
        // The same triangle, its buffer in a file of half the budget.
        std::string bin = std::string(36, '\0');
        float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(bin.data(), corners, sizeof corners);
        // The buffer view covers only the first 36 bytes, the nine floats of the three corners.
        // The zeros after them are never used as geometry but count as bytes of the file.
        bin.resize(half + extra, '\0');
        std::string text = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                           R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
                           R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + R"(,"uri":"part.bin"}]})";
        // Spaces after the closing brace are insignificant in JSON, so the text reaches half the
        // budget and still parses.
        text.resize(half, ' ');
        qmtest::WriteFile(dir_ / "half.gltf", text);
        qmtest::WriteFile(dir_ / "part.bin", bin);
        Outcome& o = Run("x", (dir_ / "half.gltf").string());
        if (extra == 0)
            EXPECT_TRUE(o.result) << o.error;
        else
            EXPECT_EQ(o.error, "file is larger than 64 MB");
    }
}

TEST_F(ModelLoaderTest, RefusalsGiveTheirTexts) {
    qmtest::WriteFile(dir_ / "remote.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"https:\/\/example.com/a.bin"}]})");
    qmtest::WriteFile(dir_ / "broken.gltf", "{not json");
    // Plain JSON under a .glb name: the text is valid, but the binary container is not there.
    qmtest::WriteFile(dir_ / "text.glb", qmtest::GltfWriter().Json());
    qmtest::WriteFile(dir_ / "flat.obj", "v 0 0 0\nv 1 0 0\n");
    qmtest::WriteFile(dir_ / "empty.gltf", R"({"asset":{"version":"2.0"}})");
    // Without a path the id decides the answer: an unknown one with the "sample3d:" prefix is an
    // unknown practice model, any other is a model not found. With a path the text depends on the
    // file.
    struct Case {
        std::string id;
        std::optional<std::string> path;
        std::string error;
    } cases[] = {
        {"sample3d:teapot", std::nullopt, "unknown practice model"},
        {"x", std::nullopt, "model not found"},
        {"x", (dir_ / "missing.obj").string(), "file is missing"},
        {"x", (dir_ / "missing.glb").string(), "file is missing"},
        {"x", (dir_ / "remote.gltf").string(),
         "the model loads parts from the internet; Quillmaren opens local files only"},
        {"x", (dir_ / "broken.gltf").string(), "not a readable glTF"},
        {"x", (dir_ / "text.glb").string(), "not a readable glTF"},
        {"x", (dir_ / "empty.gltf").string(), "the model has no faces"},
        {"x", (dir_ / "flat.obj").string(), "the model has no faces"},
    };
    for (const auto& c : cases) {
        Outcome& o = Run(c.id, c.path);
        EXPECT_FALSE(o.result) << c.error;
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(StagedNodes(), 0u) << c.error;
    }
}

TEST_F(ModelLoaderTest, TooManyTrianglesAreRefusedBeforeAnythingIsBuilt) {
    // 2,000,001 triangles of one vertex triple, as a binary glTF.
    const std::uint32_t triangles = ModelLoader::MaxTriangles + 1;
    std::string bin(36, '\0');
    float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(bin.data(), corners, sizeof corners);
    // 6,000,003 indices of 4 bytes make about 24 MB, well below the size limit, so it is the
    // triangle limit that refuses this file.
    std::vector<std::uint32_t> indices(std::size_t(triangles) * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i % 3;
    // The indices follow the 36 bytes of corners directly, which is the byteOffset the second
    // buffer view gives.
    bin.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                       R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
                       R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                       R"({"bufferView":1,"componentType":5125,"count":)" + std::to_string(indices.size()) +
                       R"(,"type":"SCALAR"}],)"
                       R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
                       std::to_string(indices.size() * 4) + "}],"
                       R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]}";
    while (json.size() % 4) json += ' ';
    std::string glb;
    // Copies the value in the machine's own byte order. The GLB format is little-endian, so the
    // file is right only on a little-endian machine.
    auto put = [&](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    put(0x46546C67);
    put(2);
    // The total length includes the 12-byte file header and the two 8-byte chunk headers, 28 bytes
    // together. The binary chunk needs no padding: 36 bytes plus 4 per index is a multiple of 4.
    put(static_cast<std::uint32_t>(28 + json.size() + bin.size()));
    put(static_cast<std::uint32_t>(json.size()));
    put(0x4E4F534A);
    glb += json;
    put(static_cast<std::uint32_t>(bin.size()));
    put(0x004E4942);
    glb += bin;
    qmtest::WriteFile(dir_ / "many.glb", glb);
    Outcome& o = Run("x", (dir_ / "many.glb").string());
    // The text counts in whole thousands, so 2,000,001 triangles and the limit of 2,000,000 both
    // read as 2000k.
    EXPECT_EQ(o.error, "2000k triangles, more than 2000k");
    EXPECT_EQ(StagedNodes(), 0u);
}

// A refusal that only a change of the file can lift is remembered by the file's time and
// length: the same file is not read again, a changed one is.
TEST_F(ModelLoaderTest, FixedRefusalsAreRememberedUntilTheFileChanges) {
    const fs::path file = dir_ / "model.gltf";
    std::string remote = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"https://example.com/a.bin"}]})";
    qmtest::WriteFile(file, remote);
    EXPECT_EQ(Run("x", file.string()).error.substr(0, 15), "the model loads");
    // Taken after the refusal, so it is the time that the loader had before it when it gave its
    // answer.
    auto stamp = fs::last_write_time(file);
    // Same length and time, other bytes: the remembered answer stands, nothing is read.
    std::string broken = remote;
    // Spaces keep the length but are no glTF. If the loader did read the file again, the error
    // would be "not a readable glTF" and the next check would fail.
    std::fill(broken.begin(), broken.end(), ' ');
    qmtest::WriteFile(file, broken);
    // Writing the file moved its time, so the old one is put back; otherwise the file would count
    // as changed.
    fs::last_write_time(file, stamp);
    Outcome& again = Run("x", file.string());
    EXPECT_EQ(again.error.substr(0, 15), "the model loads");
    EXPECT_EQ(again.frames, 0); // answered at once
    // Only the time changes here, not the bytes or the length. That alone makes the loader read
    // the file again and find the spaces.
    fs::last_write_time(file, stamp + std::chrono::seconds(2));
    EXPECT_EQ(Run("x", file.string()).error, "not a readable glTF");
}

TEST_F(ModelLoaderTest, SupersededLoadEndsAndLeavesNothing) {
    qmtest::GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    qmtest::WriteFile(dir_ / "a.gltf", w.Json());
    qmtest::WriteFile(dir_ / "a.obj", Obj(1));
    for (const char* name : {"a.gltf", "a.obj"}) {
        // The callback says from the start that the load is no longer wanted. The load must still
        // call done, with "superseded" and no result, for a glTF and an OBJ alike.
        Outcome& o = Run("x", (dir_ / name).string(), [] { return false; });
        EXPECT_EQ(o.error, "superseded") << name;
        EXPECT_FALSE(o.result);
        EXPECT_EQ(StagedNodes(), 0u);
    }
}

TEST_F(ModelLoaderTest, GltfMaterialsAndSkinnedMeshesLoad) {
    qmtest::GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    w.baseColor = {0.5f, 0.5f, 0.5f, 0.25f};
    w.skinned = true; // a skinned mesh has faces too
    qmtest::WriteFile(dir_ / "figure.glb", w.Glb());
    Outcome& o = Run("x", (dir_ / "figure.glb").string());
    ASSERT_TRUE(o.result) << o.error;
    EXPECT_EQ(o.result->Root->Name(), "figure");
    // A finished model stays under the staging node until its owner moves or discards it, which is
    // why the zero count at the end comes only after Discard.
    EXPECT_EQ(o.result->Root->Parent(), &loader_.Staging());
    ASSERT_EQ(o.result->Materials.size(), 1u);
    engine::Vec4 colour = o.result->Materials[0]->GetColor(engine::Shader::PropertyToId("_BaseColor"));
    EXPECT_NEAR(colour.r, 0.7354f, 1e-4f); // 0.5 linear in gamma space
    // Alpha is not a colour channel and passes through without the gamma conversion.
    EXPECT_FLOAT_EQ(colour.a, 0.25f);
    auto renderers = qm::ModelSurface::Renderers(*o.result->Root);
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(qm::ModelSurface::CountTriangles(renderers), 1u);
    o.result->Discard();
    EXPECT_EQ(StagedNodes(), 0u);
}

TEST_F(ModelLoaderTest, DescribesSizeAndTriangles) {
    // A 1.25 m cube in metres: 12 triangles.
    std::string obj;
    // The three low bits of i choose x, y and z: i = 5 gives (1.25, 0, 1.25), which is vertex 6 in
    // the faces below because OBJ counts from 1.
    for (int i = 0; i < 8; ++i)
        obj += fmt::format("v {} {} {}\n", i & 1 ? 1.25 : 0, i & 2 ? 1.25 : 0, i & 4 ? 1.25 : 0);
    // Six faces of four corners, each split into two triangles, give the 12 in the description.
    obj += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    qmtest::WriteFile(dir_ / "cube.obj", obj);
    Outcome& o = Run("x", (dir_ / "cube.obj").string());
    ASSERT_TRUE(o.result) << o.error;
    EXPECT_EQ(qm::ModelPreview::Describe(*o.result), "3D model  125 x 125 x 125 cm  12 triangles");
}

TEST_F(ModelLoaderTest, PracticeModelsBuildAtOnce) {
    Outcome& o = Run(qm::Primitives::IdAt(0), std::nullopt);
    ASSERT_TRUE(o.result) << o.error;
    // No frame passed: a practice model is built within the first Step, without waiting on a file.
    EXPECT_EQ(o.frames, 0);
    EXPECT_FLOAT_EQ(o.result->MetresPerUnit, 1);
    EXPECT_GT(qm::ModelSurface::CountTriangles(qm::ModelSurface::Renderers(*o.result->Root)), 0u);
}

} // namespace
