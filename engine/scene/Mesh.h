#pragma once
// A triangle mesh: positions, optional normals, texture coordinates and vertex colours (one
// per position when present), 32-bit indices in one or more sub-meshes, and local bounds.
// Every change bumps Version(), which the renderer compares to re-upload in place; change
// the arrays through the setters, or through the Mutable* accessors followed by MarkChanged.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/GpuResource.h"

namespace engine {

struct Bounds {
    Vec3 center{0, 0, 0};
    Vec3 extents{0, 0, 0}; // half the size on each axis
    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
};

class Mesh {
public:
    explicit Mesh(std::string name = {}) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    const std::vector<Vec3>& Positions() const { return positions_; }
    const std::vector<Vec3>& Normals() const { return normals_; }
    const std::vector<Vec2>& Uvs() const { return uvs_; }
    const std::vector<Vec4>& Colors() const { return colors_; }
    // Positions also recompute the bounds.
    void SetPositions(std::vector<Vec3> positions);
    void SetNormals(std::vector<Vec3> normals);
    void SetUvs(std::vector<Vec2> uvs);
    void SetColors(std::vector<Vec4> colors);

    // Sub-mesh i is drawn with the renderer's material i (or its last material).
    std::size_t SubMeshCount() const { return subMeshes_.size(); }
    const std::vector<std::uint32_t>& Indices(std::size_t subMesh = 0) const;
    void SetSubMeshCount(std::size_t count);
    void SetIndices(std::vector<std::uint32_t> indices, std::size_t subMesh = 0);
    std::size_t IndexCount() const;

    // For building in place without copies; call MarkChanged after.
    std::vector<Vec3>& MutablePositions() { return positions_; }
    std::vector<Vec3>& MutableNormals() { return normals_; }
    std::vector<Vec2>& MutableUvs() { return uvs_; }
    std::vector<Vec4>& MutableColors() { return colors_; }
    std::vector<std::uint32_t>& MutableIndices(std::size_t subMesh = 0);
    // Records a change made through the Mutable* accessors (bounds included).
    void MarkChanged();

    const Bounds& GetBounds() const { return bounds_; }
    void RecalculateBounds();
    // Smooth normals from the triangles (area weighted).
    void RecalculateNormals();
    void Clear();

    // False when an attribute array or an index does not fit the positions.
    bool Valid(std::string* error = nullptr) const;
    std::uint64_t Version() const { return version_; }

    const GpuSlot& Gpu() const { return gpu_; }

private:
    std::string name_;
    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Vec2> uvs_;
    std::vector<Vec4> colors_;
    std::vector<std::vector<std::uint32_t>> subMeshes_{1};
    Bounds bounds_;
    std::uint64_t version_ = 1;
    GpuSlot gpu_;
};

} // namespace engine
