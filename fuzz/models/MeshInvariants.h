#pragma once
// What every mesh a reader returns must satisfy; a breach aborts so the fuzzer reports it.
#include <cstdlib>

#include "models/MeshData.h"

// An STL keeps its one part even when empty; an OBJ drops parts without triangles.
inline void CheckMeshInvariants(const qm::MeshData& mesh, bool emptyPartsAllowed = false) {
    if (mesh.Normals.size() != mesh.Positions.size()) std::abort();
    if (!mesh.Uvs.empty() && !mesh.HasUvs()) std::abort();
    if (!mesh.Colors.empty() && !mesh.HasColors()) std::abort();
    for (const auto& part : mesh.Parts) {
        if ((part.Indices.empty() && !emptyPartsAllowed) || part.Indices.size() % 3 != 0) std::abort();
        for (std::uint32_t i : part.Indices)
            if (i >= mesh.Positions.size()) std::abort();
    }
    try {
        mesh.Check(2000000);
    } catch (const qm::MeshFormatError&) {
    }
}
