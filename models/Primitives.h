#pragma once
// The built-in practice models: solids generated in code, in metres, standing on y = 0 with
// smooth normals, and the packaged practice scene. Content ids are Prefix + key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "models/MeshData.h"
#include "project/Enums.h"

namespace qm {

class Primitives {
public:
    static constexpr std::string_view Prefix = "sample3d:";
    static constexpr int Segments = 48;
    static constexpr int Rings = 24;
    static constexpr std::size_t Count = 6;
    static constexpr std::size_t SceneCount = 1;

    struct SceneAsset {
        std::optional<std::string> AssetPath; // none when the id names no scene
        ModelLook Look = ModelLook::Clay;
        float Scale = 0;
    };

    static std::string IdAt(std::size_t i);
    static std::string LabelAt(std::size_t i);
    static std::string SceneIdAt(std::size_t i);
    static std::string SceneLabelAt(std::size_t i);

    // The scene whose prefixed id equals id; (none, Clay, 0) otherwise.
    static SceneAsset Scene(std::string_view id);
    // A new mesh for the generated model whose prefixed id equals id; none otherwise.
    static std::optional<MeshData> Build(std::string_view id);

    // Shape builders; each appends its own vertices and triangles to the mesh's first part.
    static void Grid(MeshData::Part& part, std::uint32_t first, int rows, int columns);
    static void Box(MeshData& mesh, engine::Vec3 centre, engine::Vec3 size);
    static void Ellipsoid(MeshData& mesh, engine::Vec3 centre, engine::Vec3 radii);
    static void Lathe(MeshData& mesh, engine::Vec3 bottom, float height, float bottomRadius, float topRadius);
    static void Cap(MeshData& mesh, engine::Vec3 centre, float radius, engine::Vec3 normal);
    static void Limb(MeshData& mesh, engine::Vec3 from, engine::Vec3 to, float radius);
};

} // namespace qm
