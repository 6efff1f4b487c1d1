/*
 * Stores a mesh's arrays and keeps its bounds and version in step with them. Setters replace a
 * whole array and raise the version; those that alter positions go through MarkChanged, which also
 * recomputes the bounds. Array sizes are not compared when set, so arrays may arrive in any order,
 * and Valid checks the finished result.
 */
#include "engine/scene/Mesh.h"

#include <algorithm>

#include <fmt/format.h>

namespace engine {

void Mesh::SetPositions(std::vector<Vec3> positions) {
    positions_ = std::move(positions);
    MarkChanged();
}

void Mesh::SetNormals(std::vector<Vec3> normals) {
    normals_ = std::move(normals);
    ++version_;
}

void Mesh::SetUvs(std::vector<Vec2> uvs) {
    uvs_ = std::move(uvs);
    ++version_;
}

void Mesh::SetColors(std::vector<Vec4> colors) {
    colors_ = std::move(colors);
    ++version_;
}

const std::vector<std::uint32_t>& Mesh::Indices(std::size_t subMesh) const {
    // A static empty list lets an out-of-range sub-mesh return a reference that stays valid.
    static const std::vector<std::uint32_t> none;
    return subMesh < subMeshes_.size() ? subMeshes_[subMesh] : none;
}

void Mesh::SetSubMeshCount(std::size_t count) {
    // At least one sub-mesh remains, even for a count of 0; shrinking drops the index lists past
    // the end.
    subMeshes_.resize(std::max<std::size_t>(count, 1));
    ++version_;
}

void Mesh::SetIndices(std::vector<std::uint32_t> indices, std::size_t subMesh) {
    // Setting sub-mesh 3 on a mesh with one creates 1 and 2 as empty lists.
    if (subMesh >= subMeshes_.size()) subMeshes_.resize(subMesh + 1);
    subMeshes_[subMesh] = std::move(indices);
    ++version_;
}

// Does not raise the version, even when it adds sub-meshes. A later call that grows the list can
// invalidate the returned reference.
std::vector<std::uint32_t>& Mesh::MutableIndices(std::size_t subMesh) {
    if (subMesh >= subMeshes_.size()) subMeshes_.resize(subMesh + 1);
    return subMeshes_[subMesh];
}

std::size_t Mesh::IndexCount() const {
    std::size_t n = 0;
    for (const auto& s : subMeshes_)
        n += s.size();
    return n;
}

void Mesh::MarkChanged() {
    RecalculateBounds();
    ++version_;
}

void Mesh::RecalculateBounds() {
    if (positions_.empty()) {
        bounds_ = {};
        return;
    }
    // Starts from the first point rather than zero, so a mesh away from the origin gets tight
    // bounds. Corners (0,0,0) and (2,4,6) give centre and extents (1,2,3).
    Vec3 lo = positions_[0], hi = positions_[0];
    for (const Vec3& p : positions_) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    bounds_.center = (lo + hi) * 0.5f;
    bounds_.extents = (hi - lo) * 0.5f;
}

void Mesh::RecalculateNormals() {
    std::vector<Vec3> n(positions_.size(), Vec3(0));
    for (const auto& indices : subMeshes_)
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // A triangle with an index past the positions adds nothing, and the loop condition
            // ignores one or two leftover indices.
            if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
            // Left-handed, clockwise front: the cross product order gives the outward normal.
            Vec3 face = glm::cross(positions_[b] - positions_[a], positions_[c] - positions_[a]);
            // The cross product's length is twice the triangle's area, so adding it before
            // normalising lets larger triangles weigh more.
            n[a] += face;
            n[b] += face;
            n[c] += face;
        }
    for (Vec3& v : n) {
        float len = glm::length(v);
        // Vertices without a usable triangle, or whose faces cancel out, get a fixed unit normal
        // instead of a division by zero.
        v = len > 1e-12f ? v / len : Vec3(0, 0, -1);
    }
    normals_ = std::move(n);
    ++version_;
}

void Mesh::Clear() {
    positions_.clear();
    normals_.clear();
    uvs_.clear();
    colors_.clear();
    subMeshes_.assign(1, {});
    MarkChanged();
}

// Empty optional arrays pass. It stops at the first problem, and error is written only on failure.
bool Mesh::Valid(std::string* error) const {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::size_t n = positions_.size();
    if (!normals_.empty() && normals_.size() != n) return fail("normals do not match the positions");
    if (!uvs_.empty() && uvs_.size() != n) return fail("texture coordinates do not match the positions");
    if (!colors_.empty() && colors_.size() != n) return fail("colours do not match the positions");
    for (const auto& indices : subMeshes_) {
        if (indices.size() % 3 != 0) return fail("index count is not a multiple of 3");
        for (std::uint32_t i : indices)
            if (i >= n) return fail(fmt::format("index {} is out of range", i));
    }
    return true;
}

} // namespace engine
