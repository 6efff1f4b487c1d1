/*
 * Makes materials for the model shader and measures node trees. Renderers flattens a tree into a
 * list, which BoundsIn and CountTriangles then walk, both choosing each mesh through MeshOf so
 * that size and count describe the same geometry. Boxes are held as a centre and half sizes, and
 * are moved between spaces by their eight corners. Apart from the shader, which is looked up once
 * and shared by the materials, no state is kept between calls.
 */
#include "models/ModelSurface.h"

#include <functional>
#include <limits>

#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Shader.h"
#include "engine/scene/SkinnedMeshRenderer.h"
#include "engine/scene/Texture.h"

namespace qm {

using engine::Bounds;
using engine::Vec3;

namespace {

const std::shared_ptr<engine::Shader>& ModelShader() {
    static std::shared_ptr<engine::Shader> shader = engine::Shader::Find("Shaders/Model");
    return shader;
}

// The three low bits of i pick the sign on x, y and z: i = 5 (binary 101) gives +x, -y, +z.
template <class Corner> void EachCorner(const Bounds& b, Corner&& corner) {
    for (int i = 0; i < 8; ++i)
        corner(b.center + Vec3(i & 1 ? b.extents.x : -b.extents.x, i & 2 ? b.extents.y : -b.extents.y,
                               i & 4 ? b.extents.z : -b.extents.z));
}

} // namespace

std::shared_ptr<engine::Material> ModelSurface::NewMaterial(engine::Vec4 colour, std::shared_ptr<engine::Texture> texture) {
    auto material = std::make_shared<engine::Material>(ModelShader());
    material->SetName("Model");
    material->SetRenderQueue(Queue);
    material->SetColor(engine::Shader::PropertyToId("_BaseColor"), colour);
    // Noted before the move below, which leaves texture null.
    const bool hasTexture = texture != nullptr;
    if (texture) material->SetTexture(engine::Shader::PropertyToId("_MainTex"), std::move(texture));
    material->SetFloat(engine::Shader::PropertyToId("_HasTex"), hasTexture ? 1.0f : 0.0f);
    return material;
}

// The flag sits on the renderer, so renderers that share a material can still differ in it.
void ModelSurface::UseVertexColors(engine::MeshRenderer& renderer) {
    engine::PropertyBlock block;
    renderer.GetPropertyBlock(block);
    block.SetFloat(engine::Shader::PropertyToId("_VertexColors"), 1.0f);
    renderer.SetPropertyBlock(block);
}

std::vector<engine::MeshRenderer*> ModelSurface::Renderers(engine::Node& node) {
    std::vector<engine::MeshRenderer*> found;
    std::vector<engine::Node*> pending{&node};
    // A stack of its own instead of recursion, so a very deep tree cannot exhaust the call stack.
    while (!pending.empty()) {
        engine::Node* n = pending.back();
        pending.pop_back();
        for (const auto& c : n->Components())
            if (auto* r = dynamic_cast<engine::MeshRenderer*>(c.get())) found.push_back(r);
        const auto& children = n->Children();
        // Pushed last to first, because the stack hands back the newest: children A, B are visited
        // as A, everything under A, then B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
    return found;
}

// A skinned renderer without a shared mesh falls through to the plain mesh. The pointer does not
// own the mesh.
const engine::Mesh* ModelSurface::MeshOf(const engine::MeshRenderer& renderer) {
    if (auto* skinned = dynamic_cast<const engine::SkinnedMeshRenderer*>(&renderer))
        if (skinned->SharedMesh()) return skinned->SharedMesh().get();
    return renderer.GetMesh().get();
}

Bounds ModelSurface::BoundsIn(const engine::Node* space, const std::vector<engine::MeshRenderer*>& renderers) {
    // Starts inside out, so the first corner sets both ends. The low end of float is -max(), as
    // min() is the smallest positive value.
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    bool any = false;
    const engine::Mat4 toSpace = space ? space->WorldToLocal() : engine::Mat4(1.0f);
    for (const auto* renderer : renderers) {
        const engine::Mesh* mesh = MeshOf(*renderer);
        // Skipped before any is set, so an empty mesh neither stretches the box nor prevents the
        // fallback.
        if (!mesh || mesh->Positions().empty()) continue;
        // Applied right to left: mesh to world, then world to space.
        const engine::Mat4 m = toSpace * renderer->GetNode().LocalToWorld();
        EachCorner(mesh->GetBounds(), [&](Vec3 p) {
            Vec3 q = Vec3(m * engine::Vec4(p, 1.0f));
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        });
        any = true;
    }
    if (!any) return Bounds{Vec3(0), Vec3(0.5f)};
    return Bounds{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// The centre turns about the origin too, and the result may be larger than the input: half sizes
// of 0.5 turned 45 degrees about y become 0.707 in x and z.
Bounds ModelSurface::Turned(const Bounds& bounds, engine::Quat turn) {
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    EachCorner(bounds, [&](Vec3 p) {
        Vec3 q = turn * p;
        lo = glm::min(lo, q);
        hi = glm::max(hi, q);
    });
    return Bounds{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// A mesh used by two renderers counts twice, a null mesh adds nothing, and indices left over after
// whole triples are dropped: 7 indices give 2.
std::uint64_t ModelSurface::CountTriangles(const std::vector<engine::MeshRenderer*>& renderers) {
    std::uint64_t total = 0;
    for (const auto* renderer : renderers)
        if (const engine::Mesh* mesh = MeshOf(*renderer))
            for (std::size_t i = 0; i < mesh->SubMeshCount(); ++i) total += mesh->Indices(i).size() / 3;
    return total;
}

} // namespace qm
