/*
 * Merges the meshes of many renderers into one mesh, with one sub-mesh per distinct material,
 * drawn by the renderer on the batch's own node. Members join through Add; each pass then runs
 * BeginPass, Note for every member to be shown, and EndPass. EndPass compares what was noted with
 * what the last build used and calls Rebuild only on a difference. Each member caches its
 * transformed vertices, so a rebuild transforms only dirty members and merely joins the rest.
 */
#include "engine/scene/MeshBatch.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"

namespace engine {

MeshBatch::MeshBatch(Node& node) : Component(node), mesh_(std::make_shared<Mesh>(node.Name() + " batch")) {
    SetRole(Role::MeshBatch);
    // A renderer already on the node is reused, and its mesh is replaced by the batch's.
    renderer_ = node.Get<MeshRenderer>();
    if (!renderer_) renderer_ = &node.Add<MeshRenderer>();
    renderer_->SetMesh(mesh_);
}

// Members may outlive the batch, so their back pointers are cleared.
MeshBatch::~MeshBatch() {
    for (Member& m : members_)
        if (m.renderer) m.renderer->batch_ = nullptr;
}

bool MeshBatch::Add(MeshRenderer& member) {
    if (&member == renderer_ || member.batch_) return false;
    // Only below the batch's node (whose own renderer draws the batch), and not below another
    // batch on the way (which draws what lies below it).
    for (const Node* n = &member.GetNode(); n != &GetNode(); n = n->Parent()) {
        // Running past the root means the member is not below the batch's node.
        if (!n) return false;
        if (n->Get<MeshBatch>()) return false;
    }
    member.batch_ = this;
    // The slot lets Note and Forget reach the entry without a search; it must match the entry's
    // index.
    member.batchSlot_ = members_.size();
    members_.push_back({});
    members_.back().renderer = &member;
    changed_ = true;
    return true;
}

void MeshBatch::Remove(MeshRenderer& member) {
    if (member.batch_ != this) return;
    Forget(member);
    member.batch_ = nullptr;
}

void MeshBatch::Forget(MeshRenderer& member) {
    Member& m = members_[member.batchSlot_];
    // The entry is emptied rather than erased, so the other members' slots stay right until
    // Rebuild compacts the list. The member's own batch_ is left to the caller.
    m = Member{};
    ++removed_;
    changed_ = true;
}

void MeshBatch::BeginPass() {
    // A new number outdates every earlier mark at once, with no loop over the members.
    ++pass_;
}

void MeshBatch::Note(const MeshRenderer& member, const Mat4& local) {
    if (member.batch_ != this) return;
    Member& m = members_[member.batchSlot_];
    m.seen = pass_;
    // An exact byte comparison: any difference in the matrix, however small, marks the vertices
    // for transforming again.
    if (std::memcmp(&m.local, &local, sizeof(Mat4)) != 0) {
        m.local = local;
        m.dirty = true;
    }
}

void MeshBatch::EndPass() {
    bool changed = changed_;
    for (Member& m : members_) {
        if (!m.renderer) continue;
        // A member not noted in this pass counts as hidden, and its geometry leaves the batch.
        const bool shown = m.seen == pass_;
        if (shown != m.shown) changed = true;
        m.shown = shown;
        if (!shown) continue;
        const Mesh* mesh = m.renderer->GetMesh().get();
        // The version catches a mesh edited in place, where the pointer stays the same.
        if (mesh != m.mesh || (mesh && mesh->Version() != m.meshVersion)) {
            m.mesh = mesh;
            m.meshVersion = mesh ? mesh->Version() : 0;
            m.dirty = true;
        }
        const auto& materials = m.renderer->Materials();
        bool same = materials.size() == m.materials.size();
        for (std::size_t i = 0; same && i < materials.size(); ++i)
            same = materials[i].get() == m.materials[i];
        if (!same) {
            m.materials.clear();
            for (const auto& material : materials)
                m.materials.push_back(material.get());
            // New materials only regroup the indices, so the cached vertices stay valid and the
            // member is not made dirty.
            changed = true;
        }
        if (m.dirty) changed = true;
    }
    if (!changed) return;
    changed_ = false;
    Rebuild();
}

void MeshBatch::Rebuild() {
    // Removed members leave their place; the rest keep their order.
    if (removed_ > 0) {
        members_.erase(std::remove_if(members_.begin(), members_.end(), [](const Member& m) { return !m.renderer; }),
                       members_.end());
        // Erasing shifted the entries, so each slot is written again.
        for (std::size_t i = 0; i < members_.size(); ++i)
            members_[i].renderer->batchSlot_ = i;
        removed_ = 0;
    }
    std::vector<Vec3> positions;
    std::vector<Vec2> uvs;
    std::vector<Vec4> colours;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::vector<std::uint32_t>> indices;
    bool hasUvs = false, hasColours = false;
    // This pass must finish before any joining: whether the batch has texture coordinates or
    // colours depends on all shown members.
    for (Member& m : members_) {
        if (!m.shown || !m.mesh) continue;
        if (m.dirty) {
            const auto& p = m.mesh->Positions();
            m.positions.resize(p.size());
            for (std::size_t i = 0; i < p.size(); ++i)
                m.positions[i] = Vec3(m.local * Vec4(p[i], 1));
            m.uvs = m.mesh->Uvs();
            m.colours = m.mesh->Colors();
            m.dirty = false;
        }
        hasUvs = hasUvs || !m.uvs.empty();
        hasColours = hasColours || !m.colours.empty();
    }
    for (Member& m : members_) {
        if (!m.shown || !m.mesh || m.positions.empty()) continue;
        // Indices are shifted by the vertices already joined: after a member of 24 vertices, the
        // next one's index 0 becomes 24.
        const auto base = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), m.positions.begin(), m.positions.end());
        if (hasUvs) {
            // Each attribute array must stay as long as the positions. A member without a fitting
            // array is padded, with zero here and with white for colours below.
            if (m.uvs.size() == m.positions.size())
                uvs.insert(uvs.end(), m.uvs.begin(), m.uvs.end());
            else
                uvs.resize(positions.size(), Vec2(0));
        }
        if (hasColours) {
            if (m.colours.size() == m.positions.size())
                colours.insert(colours.end(), m.colours.begin(), m.colours.end());
            else
                colours.resize(positions.size(), Vec4(1));
        }
        for (std::size_t s = 0; s < m.mesh->SubMeshCount(); ++s) {
            const auto& sub = m.mesh->Indices(s);
            const auto& all = m.renderer->Materials();
            if (sub.empty() || all.empty()) continue;
            // Sub-meshes beyond the material list use the last one: with 2 materials, sub-mesh 3
            // takes material 1.
            const std::shared_ptr<Material>& material = all[std::min(s, all.size() - 1)];
            // Members sharing the same material object land in one sub-mesh, so materials and
            // indices stay parallel, in order of first use.
            auto at = std::find(materials.begin(), materials.end(), material);
            if (at == materials.end()) {
                materials.push_back(material);
                indices.emplace_back();
                at = materials.end() - 1;
            }
            auto& out = indices[std::size_t(at - materials.begin())];
            for (std::uint32_t i : sub)
                out.push_back(base + i);
        }
    }
    mesh_->Clear();
    mesh_->SetPositions(std::move(positions));
    mesh_->SetUvs(std::move(uvs));
    mesh_->SetColors(std::move(colours));
    // One empty sub-mesh remains even when nothing is shown.
    mesh_->SetSubMeshCount(std::max<std::size_t>(indices.size(), 1));
    for (std::size_t s = 0; s < indices.size(); ++s)
        mesh_->SetIndices(std::move(indices[s]), s);
    renderer_->SetMaterials(std::move(materials));
    ++rebuilds_;
}

} // namespace engine
