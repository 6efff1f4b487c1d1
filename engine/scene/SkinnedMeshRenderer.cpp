/*
 * Blends bone matrices per vertex and writes the result into a private copy of the shared mesh.
 * Each update starts again from the shared mesh's positions and normals, so deformation never
 * accumulates. The setters only store their data and may come in any order, since UpdateSkin
 * checks that the pieces fit before touching anything.
 */
#include "engine/scene/SkinnedMeshRenderer.h"

#include "engine/scene/Mesh.h"

namespace engine {

void SkinnedMeshRenderer::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    shared_ = mesh;
    // A kept copy would still have the previous mesh's vertex count; without one, UpdateSkin
    // clones the new mesh.
    skinned_.reset();
    SetMesh(std::move(mesh));
}

void SkinnedMeshRenderer::SetWeights(std::vector<std::array<std::uint16_t, 4>> joints, std::vector<Vec4> weights) {
    joints_ = std::move(joints);
    weights_ = std::move(weights);
}

void SkinnedMeshRenderer::SetBones(std::vector<Node*> bones, std::vector<Mat4> inverseBind) {
    bones_ = std::move(bones);
    inverseBind_ = std::move(inverseBind);
    inverseBind_.resize(bones_.size(), Mat4(1.0f));
}

void SkinnedMeshRenderer::UpdateSkin() {
    if (!shared_ || bones_.empty()) return;
    const auto& positions = shared_->Positions();
    const auto& normals = shared_->Normals();
    if (joints_.size() != positions.size() || weights_.size() != positions.size()) return;

    const Mat4 toLocal = GetNode().WorldToLocal();
    palette_.resize(bones_.size());
    // Read right to left: bind-pose mesh space, bone space, world, this node's space.
    for (std::size_t i = 0; i < bones_.size(); ++i)
        palette_[i] = bones_[i] ? toLocal * bones_[i]->LocalToWorld() * inverseBind_[i] : Mat4(1.0f);

    if (!skinned_) {
        skinned_ = std::make_shared<Mesh>(*shared_);
        SetMesh(skinned_);
    }
    auto& outPositions = skinned_->MutablePositions();
    auto& outNormals = skinned_->MutableNormals();
    const bool withNormals = normals.size() == positions.size() && outNormals.size() == positions.size();
    for (std::size_t v = 0; v < positions.size(); ++v) {
        Mat4 m(0.0f);
        float total = 0;
        for (int k = 0; k < 4; ++k) {
            float w = weights_[v][k];
            std::uint16_t j = joints_[v][k];
            // Skipped influences leave total short: weights 0.5 and 0.25 sum to 0.75, so the blend
            // is scaled by 4/3.
            if (w <= 0 || j >= palette_.size()) continue;
            m += palette_[j] * w;
            total += w;
        }
        // Unweighted vertices stay where the bind pose put them.
        if (total <= 0) m = Mat4(1.0f);
        else if (total != 1.0f) m *= 1.0f / total;
        outPositions[v] = Vec3(m * Vec4(positions[v], 1.0f));
        if (withNormals) outNormals[v] = Vec3(m * Vec4(normals[v], 0.0f));
    }
    skinned_->MarkChanged();
}

} // namespace engine
