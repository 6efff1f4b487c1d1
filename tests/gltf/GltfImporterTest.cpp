// The glTF importer on small files written here: what it reads (local files inside the
// model's folder and data: URIs, within the budget), what it refuses, and what it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/assets/ImageCodec.h"
#include "engine/gltf/GltfImporter.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkinnedMeshRenderer.h"
#include "engine/scene/Texture.h"
#include "tests/gltf/GltfWriter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using engine::Vec3;
using engine::gltf::Failure;
using engine::gltf::Parse;
using qmtest::GltfWriter;

// Stands in for the program's own material generator: it records what the importer asks for and
// answers with a bare material built on a null pointer. Tests read the record after
// InstantiateMainScene to see what was taken from the glTF.
class Materials : public engine::gltf::MaterialGenerator {
public:
    std::shared_ptr<engine::Material> Default() override {
        ++defaults;
        return std::make_shared<engine::Material>(nullptr);
    }
    std::shared_ptr<engine::Material> Generate(const engine::gltf::MaterialInfo& info) override {
        // Stored by value, so the description can still be read once the call that delivered it
        // has returned.
        infos.push_back(info);
        return std::make_shared<engine::Material>(nullptr);
    }
    int defaults = 0;
    std::vector<engine::gltf::MaterialInfo> infos;
};

// Mirroring one axis changes the handedness: x = 1 becomes -1 while y and z stay. It also turns a
// triangle inside out, so the last two corners must swap as well or the face would point the other
// way.
TEST(GltfImporter, ReadsATriangleIntoTheScenesLeftHandedAxes) {
    GltfWriter w;
    w.Triangle({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // The arguments are the bytes, whether they are declared binary, the folder for external files
    // and the limits. An empty folder is enough here because the triangle needs no file beside it.
    auto result = Parse(w.Json(), false, {}, {});
    ASSERT_TRUE(result.model) << result.error;
    const auto& mesh = result.model->meshes.at(0);
    ASSERT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.positions[0], Vec3(-1, 0, 0)); // x mirrored
    // The mirror turns the winding: corners 0, 2, 1.
    EXPECT_EQ(mesh.parts.at(0).indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(mesh.normals.size(), 3u);
    EXPECT_EQ(result.model->SceneTriangles(), 1u);
}

// Every URI that is not data: must name a regular file inside the model's folder; the scan
// reads the JSON as JSON, so escapes cannot hide a scheme.
TEST(GltfImporter, RefusesRemoteAndUnresolvableParts) {
    qmtest::TempDir dir("gltf");
    fs::create_directories(dir / "model");
    // This file really exists and has the right size, so the "../outside.bin" case fails because
    // of where it lies and not because it is absent.
    qmtest::WriteFile(dir / "outside.bin", std::string(36, '\0'));
    qmtest::WriteFile(dir / "model" / "good.bin", std::string(36, '\0'));
    // Remote is expected for a scheme or a leading "//", and Unreadable for a local name that
    // cannot be used. "%2E" decodes to ".", so "good%2Ebin" reaches good.bin, while "%zz" is no
    // valid hex escape and is refused.
    struct Case {
        std::string uri;
        Failure failure;
    } cases[] = {
        {"https://example.com/a.bin", Failure::Remote},
        {"https:\\/\\/example.com/a.bin", Failure::Remote}, // JSON escape of "/"
        {"HTTP://example.com/a.bin", Failure::Remote},
        {"//example.com/a.bin", Failure::Remote},
        {"file:///etc/passwd", Failure::Remote},
        {"ftp:a.bin", Failure::Remote},
        {"../outside.bin", Failure::Unreadable},
        {"/etc/hostname", Failure::Unreadable},
        {"missing.bin", Failure::Unreadable},
        {"good%zz.bin", Failure::Unreadable},
        {"", Failure::Unreadable},
        {"good.bin", Failure::None},
        {"good%2Ebin", Failure::None},
    };
    for (const auto& c : cases) {
        // The URI is pasted in unescaped. The C++ literal "\\/" therefore arrives as the JSON
        // escape "\/", which only a JSON reader turns back into "/".
        std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":")" + c.uri + R"("}]})";
        auto result = Parse(json, false, dir / "model", {});
        EXPECT_EQ(result.failure, c.failure) << c.uri << ": " << result.error;
    }
    // A remote part anywhere refuses the model even after a part that cannot be resolved.
    std::string both = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":1,"uri":"nothing.bin"},)"
                       R"({"byteLength":1,"uri":"https://example.com/a.bin"}]})";
    // The first buffer alone would give Unreadable, like missing.bin above. Getting Remote shows
    // that the outcome does not depend on which buffer comes first.
    EXPECT_EQ(Parse(both, false, dir / "model", {}).failure, Failure::Remote);
    // No folder (bytes from a resource): no external file at all.
    EXPECT_EQ(Parse(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"good.bin"}]})", false, {}, {}).failure,
              Failure::Unreadable);
}

TEST(GltfImporter, BinaryHeaderIsCheckedStrictly) {
    GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const std::string good = w.Glb();
    EXPECT_TRUE(Parse(good, true, {}, {}).model);
    // Returns a changed copy, so each case differs from the good file in a single 32-bit field.
    // The offsets are 4 for the version, 8 for the total length, 12 for the first chunk's length
    // and 16 for its type. The value is copied in the machine's byte order, which fits the format
    // on little-endian machines.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    // The JSON starts at byte 20, after a 12-byte header and an 8-byte chunk header, so the binary
    // chunk's own length field lies at 20 + jsonLength.
    std::uint32_t jsonLength;
    std::memcpy(&jsonLength, good.data() + 12, 4);
    // In the wrapping case 20 + 0xFFFFFFF4 is 8 in 32-bit arithmetic, which would look like an end
    // well inside the file; the check has to survive that. The "too short" case has 19 bytes, one
    // fewer than the two headers need.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text named .glb", w.Json()},
        {"version 1", patched(4, 1)},
        {"total beyond the bytes", patched(8, static_cast<std::uint32_t>(good.size() + 1))},
        {"JSON chunk wraps in 32 bits", patched(12, 0xFFFFFFF4u)},
        {"JSON chunk of 0", patched(12, 0)},
        {"first chunk not JSON", patched(16, 0x004E4942)},
        {"binary chunk past the end", patched(20 + jsonLength, 0xFFFFFFF0u)},
        {"too short", good.substr(0, 19)},
    };
    for (const auto& c : cases) {
        auto result = Parse(c.bytes, true, {}, {});
        EXPECT_FALSE(result.model) << c.what;
        EXPECT_EQ(result.failure, Failure::Unreadable) << c.what;
    }
    // A binary file with another name is still checked as binary.
    EXPECT_FALSE(Parse(patched(12, 0xFFFFFFF4u), false, {}, {}).model);
    EXPECT_TRUE(Parse(good, false, {}, {}).model);
}

TEST(GltfImporter, CoordinatesThatAreNotFiniteRefuseTheModel) {
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate in one corner is enough to refuse the whole model. Negating x does not
    // help, since an infinity stays infinite and a NaN stays a NaN.
    for (float bad : {std::nanf(""), inf, -inf}) {
        GltfWriter w;
        w.Triangle({0, 0, 0}, {bad, 0, 0}, {0, 1, 0});
        auto result = Parse(w.Json(), false, {}, {});
        EXPECT_EQ(result.failure, Failure::Unreadable) << bad;
    }
    // 1e39 is beyond a float: a node placed there is refused too.
    GltfWriter w;
    // The largest float is about 3.4e38, so 1e39 is a valid JSON number that has no finite float
    // value. The corners are good here, which leaves the translation as the sole reason to refuse.
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    w.nodeExtra = R"(,"translation":[1e39,0,0])";
    EXPECT_EQ(Parse(w.Json(), false, {}, {}).failure, Failure::Unreadable);
}

// The budget covers the glTF and every file it names, each file once; a part named over and
// over cannot multiply what is read.
TEST(GltfImporter, ByteBudgetCountsTheFileAndItsPartsOnce) {
    qmtest::TempDir dir("gltf");
    engine::gltf::Limits limits;
    limits.maxBytes = 4096;
    // Writes a glTF of exactly gltfBytes that names a.bin the given number of times, then loads it
    // from disk. Both files are overwritten on each call, so the cases do not affect one another.
    auto write = [&](std::size_t gltfBytes, std::size_t binBytes, int references) {
        std::string buffers;
        for (int i = 0; i < references; ++i)
            buffers += std::string(i ? "," : "") + R"({"byteLength":)" + std::to_string(binBytes) + R"(,"uri":"a.bin"})";
        std::string json = R"({"asset":{"version":"2.0"},"buffers":[)" + buffers + "]}";
        // Trailing spaces are legal in JSON, so padding sets the size without changing the
        // meaning. gltfBytes must be at least the length of the text, or resize would cut it off.
        json.resize(gltfBytes, ' ');
        qmtest::WriteFile(dir / "a.gltf", json);
        qmtest::WriteFile(dir / "a.bin", std::string(binBytes, '\0'));
        return engine::gltf::ParseFile(dir / "a.gltf", limits).failure;
    };
    // The limit is inclusive: 2048 + 2048 is exactly 4096 and passes, while one more byte in
    // either file makes 4097 and fails.
    EXPECT_EQ(write(2048, 2048, 1), Failure::None);
    EXPECT_EQ(write(2049, 2048, 1), Failure::TooLarge);
    EXPECT_EQ(write(2048, 2049, 1), Failure::TooLarge);
    EXPECT_EQ(write(2048, 1000, 2), Failure::None); // one file, counted once
    // Counted once, 3000 + 1000 = 4000 would fit, so it is the twenty references that cause this
    // refusal.
    EXPECT_EQ(write(3000, 1000, 20), Failure::TooLarge); // but never read without bound
    // Spaces alone are not valid JSON, yet the answer is TooLarge and not Unreadable: size is
    // judged before content.
    qmtest::WriteFile(dir / "big.gltf", std::string(4097, ' '));
    EXPECT_EQ(engine::gltf::ParseFile(dir / "big.gltf", limits).failure, Failure::TooLarge);
    // A missing glTF has its own failure, unlike a missing part, which gives Unreadable.
    EXPECT_EQ(engine::gltf::ParseFile(dir / "none.gltf", limits).failure, Failure::Missing);
}

// A picture over a limit is dropped and the model keeps its colours.
TEST(GltfImporter, PicturesObeyTheLimitsAndOnlyTheyAreDropped) {
    // 8 pixels with a longest side of 4, and 4 * 2 * 4 = 32 bytes once decoded. The limits below
    // are derived from these numbers.
    engine::Image small(4, 2, 4);
    std::fill(small.pixels.begin(), small.pixels.end(), 200);
    std::string png, error;
    ASSERT_TRUE(engine::ImageCodec::EncodePng(small, png, error)) << error;
    struct Case {
        const char* what;
        engine::gltf::Limits limits;
        bool kept;
    };
    // Each of these sets one limit just below what the picture needs and leaves the others at
    // their defaults: side 3 against 4, 7 pixels against 8, one byte less than the PNG, and 31
    // decoded bytes against 32. A drop can thus be traced to a single limit.
    engine::gltf::Limits side, pixels, bytes, budget;
    side.maxPictureSide = 3;
    pixels.maxPicturePixels = 7;
    bytes.maxPictureBytes = png.size() - 1;
    budget.maxDecodedBytes = 4 * 2 * 4 - 1;
    Case cases[] = {{"within", {}, true}, {"side", side, false}, {"pixels", pixels, false},
                    {"bytes", bytes, false}, {"decoded budget", budget, false}};
    for (const auto& c : cases) {
        GltfWriter w;
        w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        w.picture = png;
        auto result = Parse(w.Json(), false, {}, c.limits);
        ASSERT_TRUE(result.model) << c.what << ": " << result.error;
        // A dropped picture keeps its entry in the list, with an empty image, so the count is
        // still 1.
        ASSERT_EQ(result.model->pictures.size(), 1u);
        EXPECT_EQ(!result.model->pictures[0].image.Empty(), c.kept) << c.what;
    }
    // Not a picture at all: dropped as well.
    GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    w.picture = "not a picture";
    auto result = Parse(w.Json(), false, {}, {});
    ASSERT_TRUE(result.model) << result.error;
    EXPECT_TRUE(result.model->pictures[0].image.Empty());
}

TEST(GltfImporter, BuildsNodesMaterialsTexturesAndSkipsCycles) {
    engine::Image small(2, 2, 4);
    std::string png, error;
    ASSERT_TRUE(engine::ImageCodec::EncodePng(small, png, error));
    GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    w.picture = png;
    w.baseColor = {0.5f, 0.25f, 1, 1};
    // Node 0 has the mesh and child 1; child 1 names node 0 again (a cycle).
    w.extraNodes = R"(,{"name":"wall: back","children":[0]})";
    // The fragment begins with a comma because it continues the JSON object of node 0, whereas
    // extraNodes continues the list of nodes.
    w.nodeExtra = R"(,"children":[1])";
    Materials materials;
    engine::Scene scene;
    engine::Node& root = scene.Create("Model");
    engine::gltf::Importer importer(materials);
    // The parsed model is handed over first; InstantiateMainScene then builds it beneath the given
    // node.
    importer.LoadParsed(Parse(w.Json(), false, {}, {}));
    ASSERT_TRUE(importer.InstantiateMainScene(root)) << importer.Error();
    EXPECT_FALSE(importer.InstantiateMainScene(root)); // once
    // Still one child, so the refused second call added nothing to the root.
    ASSERT_EQ(root.Children().size(), 1u);
    engine::Node& node = *root.Children()[0];
    ASSERT_EQ(node.Children().size(), 1u);
    EXPECT_EQ(node.Children()[0]->Name(), "wall: back");
    // The cycle is cut here: node 0 is already built when its child names it, so it is not built
    // again. Following the link would never end.
    EXPECT_TRUE(node.Children()[0]->Children().empty());
    auto* renderer = node.Get<engine::MeshRenderer>();
    ASSERT_TRUE(renderer && renderer->GetMesh());
    EXPECT_EQ(renderer->GetMesh()->IndexCount(), 3u);
    ASSERT_EQ(materials.infos.size(), 1u);
    EXPECT_EQ(materials.infos[0].baseColorFactor, engine::Vec4(0.5f, 0.25f, 1, 1));
    ASSERT_TRUE(materials.infos[0].texture);
    EXPECT_EQ(materials.infos[0].texture->Width(), 2);
    EXPECT_EQ(materials.infos[0].texture->AnisoLevel(), 4);
    EXPECT_EQ(importer.Created().size(), 2u); // the mesh and the texture
}

TEST(GltfImporter, SkinnedMeshFollowsItsAnimatedBone) {
    GltfWriter w;
    w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    w.skinned = true;
    Materials materials;
    engine::Scene scene;
    engine::Node& root = scene.Create("Model");
    engine::gltf::Importer importer(materials);
    importer.LoadParsed(Parse(w.Json(), false, {}, {}));
    ASSERT_TRUE(importer.InstantiateMainScene(root)) << importer.Error();
    // The animation sits on the node passed to the importer, not on one of the imported nodes.
    auto* animation = root.Get<engine::Animation>();
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->Clips().size(), 1u);
    engine::SkinnedMeshRenderer* skin = nullptr;
    // Searches the whole scene, so the test does not depend on which node carries the skinned
    // renderer.
    scene.Walk([&](engine::Node& n) {
        if (auto* s = n.Get<engine::SkinnedMeshRenderer>()) skin = s;
    });
    ASSERT_TRUE(skin);
    animation->Play();
    animation->Advance(0.5f); // the bone moves up by 1 over one second: 0.5 now
    // GetMesh gives the posed mesh and SharedMesh the unposed one. This corner starts at y = 0, so
    // its height equals the bone's movement.
    EXPECT_NEAR(skin->GetMesh()->Positions()[0].y, 0.5f, 1e-4f);
    EXPECT_EQ(skin->SharedMesh()->Positions()[0].y, 0.0f); // the bind pose stays
    // At speed 0 the clip gains 0.25 * 0 = 0 seconds, so the corner stays at 0.5; at normal speed
    // it would have reached 0.75.
    animation->States()[0].speed = 0;
    animation->Advance(0.25f);
    EXPECT_NEAR(skin->GetMesh()->Positions()[0].y, 0.5f, 1e-4f);
}

} // namespace
