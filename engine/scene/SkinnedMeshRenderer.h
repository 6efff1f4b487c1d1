#pragma once
// A mesh renderer whose mesh follows a skeleton: SharedMesh() is the mesh in its bind pose,
// with four joint indices and weights per vertex; UpdateSkin() deforms it on the CPU by the
// bones' present world transforms into the mesh that is drawn (a copy made on the first
// update that moves anything). Bones are nodes of the same model; the renderer never owns them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/MeshRenderer.h"

namespace engine {

class SkinnedMeshRenderer : public MeshRenderer {
public:
    using MeshRenderer::MeshRenderer;

    const std::shared_ptr<Mesh>& SharedMesh() const { return shared_; }
    // Also makes it the drawn mesh until the first skin update.
    void SetSharedMesh(std::shared_ptr<Mesh> mesh);

    // One entry per vertex of the shared mesh; joint numbers index Bones().
    void SetWeights(std::vector<std::array<std::uint16_t, 4>> joints, std::vector<Vec4> weights);
    // Bones and their inverse bind matrices (mesh space to each bone's space), index-parallel.
    void SetBones(std::vector<Node*> bones, std::vector<Mat4> inverseBind);
    const std::vector<Node*>& Bones() const { return bones_; }

    // Deforms the shared mesh by the bones' world transforms, in this renderer's node space.
    // Does nothing when the skin is incomplete (weights or bones missing).
    void UpdateSkin();

private:
    std::shared_ptr<Mesh> shared_;
    std::shared_ptr<Mesh> skinned_;
    std::vector<std::array<std::uint16_t, 4>> joints_;
    std::vector<Vec4> weights_;
    std::vector<Node*> bones_;
    std::vector<Mat4> inverseBind_;
    std::vector<Mat4> palette_;
};

} // namespace engine
