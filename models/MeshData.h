#pragma once
// The application's own triangle mesh: what the STL and OBJ readers and the practice models
// produce, and what the model loader turns into a displayable mesh. Coordinates are already in
// the scene's left-handed space (x right, y up, z forward); units are the file's.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace qm {

// A reader's or Check's refusal, with the short lower-case text the user sees after "Cannot load: ".
class MeshFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MeshData {
public:
    struct Part {
        std::vector<std::uint32_t> Indices; // three per triangle
        engine::Vec4 Color{1, 1, 1, 1};
        std::string TexturePath; // full path of the base-colour texture; empty for none
    };

    // An axis-aligned box by centre and half size.
    struct Box {
        engine::Vec3 Center{0, 0, 0};
        engine::Vec3 Extents{0, 0, 0};
        engine::Vec3 Min() const { return Center - Extents; }
        engine::Vec3 Max() const { return Center + Extents; }
    };

    std::vector<engine::Vec3> Positions;
    std::vector<engine::Vec3> Normals; // one per position once a reader has finished
    std::vector<engine::Vec2> Uvs;     // empty or one per position
    std::vector<engine::Vec4> Colors;  // linear RGBA; empty or one per position
    std::vector<Part> Parts;

    std::size_t TriangleCount() const;
    bool HasUvs() const { return !Uvs.empty() && Uvs.size() == Positions.size(); }
    bool HasColors() const { return !Colors.empty() && Colors.size() == Positions.size(); }
    // The box around all positions; a zero box at the origin for an empty mesh.
    Box Bounds() const;

    // Every position is a finite number (a reader refuses a model where one is not, so no NaN
    // size is ever shown or saved).
    bool Finite() const;
    // Replaces Normals with area-weighted smooth vertex normals.
    void ComputeNormals();
    // Throws MeshFormatError when the mesh has no triangles or more than maxTriangles.
    void Check(std::size_t maxTriangles) const;
};

} // namespace qm
