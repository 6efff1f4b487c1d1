#pragma once
// The model shader's materials and the boxes of a model's meshes, shared by the loader, the
// model visual and the preview. Main thread.
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Mesh.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
class Texture;
} // namespace engine

namespace qm {

class ModelSurface {
public:
    static constexpr int Queue = 2990;

    // A material of "Shaders/Model" (loaded once, on the first material made) with the base
    // colour (gamma space) and the texture when given; queue 2990.
    static std::shared_ptr<engine::Material> NewMaterial(engine::Vec4 colour, std::shared_ptr<engine::Texture> texture);
    // Sets "_VertexColors" 1 in the renderer's own property block, keeping its other values.
    static void UseVertexColors(engine::MeshRenderer& renderer);
    // Every renderer under node (inactive ones included), skinned ones too, in hierarchy order.
    static std::vector<engine::MeshRenderer*> Renderers(engine::Node& node);
    // The mesh a renderer draws: a skinned renderer's shared mesh, else its mesh; may be null.
    static const engine::Mesh* MeshOf(const engine::MeshRenderer& renderer);
    // The box around the meshes' own bounds taken to world space and then into space (world
    // itself when null); centre 0 and size 1 when there are no meshes.
    static engine::Bounds BoundsIn(const engine::Node* space, const std::vector<engine::MeshRenderer*>& renderers);
    // The box around the eight corners of bounds rotated by turn about the origin.
    static engine::Bounds Turned(const engine::Bounds& bounds, engine::Quat turn);
    // Triangles of every sub-mesh of every renderer's mesh.
    static std::uint64_t CountTriangles(const std::vector<engine::MeshRenderer*>& renderers);
};

} // namespace qm
