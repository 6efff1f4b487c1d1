/*
 * Picks the material for each sub-mesh and takes a dying renderer out of its batch, which holds a
 * raw pointer to it.
 */
#include "engine/scene/MeshRenderer.h"

#include "engine/scene/Material.h"
#include "engine/scene/MeshBatch.h"

namespace engine {

MeshRenderer::~MeshRenderer() {
    if (batch_) batch_->Forget(*this);
}

void MeshRenderer::SetMaterial(std::shared_ptr<Material> material) {
    if (materials_.empty())
        materials_.push_back(std::move(material));
    else
        materials_.front() = std::move(material);
}

const Material* MeshRenderer::MaterialFor(std::size_t subMesh) const {
    if (materials_.empty()) return nullptr;
    // With two materials, sub-mesh 5 gets materials_[1]; the entry itself may be null.
    return materials_[subMesh < materials_.size() ? subMesh : materials_.size() - 1].get();
}

bool MeshRenderer::Visible() const {
    return Enabled() && GetNode().ActiveInHierarchy();
}

} // namespace engine
