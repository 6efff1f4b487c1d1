/*
 * Builds a single unit quad on first use and shares it among all renderers created here, so a
 * change to the mesh shows on each of them.
 */
#include "layers/Quad.h"

#include "engine/scene/Scene.h"

namespace qm {

const std::shared_ptr<engine::Mesh>& Quad::Mesh() {
    static const std::shared_ptr<engine::Mesh> quad = [] {
        auto m = std::make_shared<engine::Mesh>("Unit quad");
        m->SetPositions({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
        m->SetUvs({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        m->SetNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
        // Two triangles wound the same way, sharing the diagonal between corners 1 and 2.
        m->SetIndices({0, 2, 1, 2, 3, 1});
        return m;
    }();
    return quad;
}

engine::MeshRenderer& Quad::Create(std::string name, engine::Node& parent) {
    engine::Node& node = parent.GetScene().Create(std::move(name), &parent);
    auto& renderer = node.Add<engine::MeshRenderer>();
    renderer.SetMesh(Mesh());
    return renderer;
}

} // namespace qm
