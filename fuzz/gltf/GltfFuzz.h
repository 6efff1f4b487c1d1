/*
 * Each broken expectation ends in std::abort, which a fuzzer reports as a crash, while input the
 * parser refuses simply returns. The mesh checks read the parsed result in place, before it is
 * moved into an importer that builds nodes under a root. The importer is handed a stub material
 * generator, which also checks the textures it receives.
 */
#pragma once
// Shared by the glTF fuzz targets: parse the bytes with no folder (so nothing outside them can
// be read), check what came out, and build it into a scene when it parsed.
#include <cstdlib>
#include <string_view>

#include "engine/gltf/GltfImporter.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"

namespace {

class PlainMaterials : public engine::gltf::MaterialGenerator {
public:
    std::shared_ptr<engine::Material> Default() override { return std::make_shared<engine::Material>(nullptr); }
    std::shared_ptr<engine::Material> Generate(const engine::gltf::MaterialInfo& info) override {
        // A missing texture is fine, but one that is passed must have positive sides.
        if (info.texture && (info.texture->Width() <= 0 || info.texture->Height() <= 0)) std::abort();
        return std::make_shared<engine::Material>(nullptr);
    }
};

inline void FuzzGltf(std::string_view bytes, bool binary) {
    engine::gltf::Limits limits;
    // 64 << 20 is 67,108,864 bytes, the ceiling given to the parser for decoded data.
    limits.maxDecodedBytes = 64ull << 20;
    engine::gltf::ParseResult result = engine::gltf::Parse(bytes, binary, {}, limits);
    // A refusal must name its reason.
    if (!result.model) {
        if (result.failure == engine::gltf::Failure::None) std::abort();
        return;
    }
    const engine::gltf::Parsed& model = *result.model;
    for (const auto& mesh : model.meshes) {
        // Normals are mandatory, UVs and colors optional: 3 positions need 3 normals and 0 or 3
        // UVs.
        if (mesh.normals.size() != mesh.positions.size()) std::abort();
        if (!mesh.uvs.empty() && mesh.uvs.size() != mesh.positions.size()) std::abort();
        if (!mesh.colors.empty() && mesh.colors.size() != mesh.positions.size()) std::abort();
        // With 3 positions the highest index allowed is 2.
        for (const auto& part : mesh.parts)
            for (std::uint32_t i : part.indices)
                if (i >= mesh.positions.size()) std::abort();
        for (const auto& p : mesh.positions)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
    }
    // Exactly 2,000,000 triangles still get built.
    if (model.SceneTriangles() > 2000000) return; // the loader refuses these before building
    PlainMaterials materials;
    engine::Scene scene;
    engine::Node& root = scene.Create("Model");
    engine::gltf::Importer importer(materials);
    // Don't read model after this move, as it refers into result.
    importer.LoadParsed(std::move(result));
    if (!importer.InstantiateMainScene(root)) std::abort();
    scene.Walk([](engine::Node& node) {
        if (auto* r = node.Get<engine::MeshRenderer>())
            if (r->GetMesh() && !r->GetMesh()->Valid()) std::abort();
    });
}

} // namespace
