#pragma once
// Draws a mesh with one material per sub-mesh (the last material serves the remaining
// sub-meshes). Drawn while the component is enabled and its node active in the hierarchy.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/Node.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {

class Mesh;
class Material;
class MeshBatch;

class MeshRenderer : public Component {
public:
    explicit MeshRenderer(Node& node) : Component(node) { SetRole(Role::Renderer); }
    ~MeshRenderer() override;

    const std::shared_ptr<Mesh>& GetMesh() const { return mesh_; }
    void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }

    // The first material, or null.
    std::shared_ptr<Material> GetMaterial() const {
        return materials_.empty() ? nullptr : materials_.front();
    }
    void SetMaterial(std::shared_ptr<Material> material);
    const std::vector<std::shared_ptr<Material>>& Materials() const { return materials_; }
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }
    // The material that draws sub-mesh i, or null.
    const Material* MaterialFor(std::size_t subMesh) const;

    // Copies the block: later changes to the caller's block do not reach this renderer.
    void SetPropertyBlock(const PropertyBlock& block) {
        block_ = block;
        hasBlock_ = !block.Empty();
    }
    void ClearPropertyBlock() {
        block_.Clear();
        hasBlock_ = false;
    }
    bool HasPropertyBlock() const { return hasBlock_; }
    // Copies the renderer's block into out (empty when it has none).
    void GetPropertyBlock(PropertyBlock& out) const { out = block_; }
    const PropertyBlock& Block() const { return block_; }

    // Cameras draw renderers whose layer bit is in their culling mask (0..31).
    int Layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer & 31; }

    // Enabled and on an active node.
    bool Visible() const;

    // The batch that draws this renderer's mesh as part of its own (MeshBatch::Add), or none:
    // the renderer then does not draw it on its own.
    MeshBatch* Batch() const { return batch_; }

private:
    friend class MeshBatch;
    MeshBatch* batch_ = nullptr;
    std::size_t batchSlot_ = 0;
    std::shared_ptr<Mesh> mesh_;
    std::vector<std::shared_ptr<Material>> materials_;
    PropertyBlock block_;
    bool hasBlock_ = false;
    int layer_ = 0;
};

} // namespace engine
