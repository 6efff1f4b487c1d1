#include "models/MeshData.h"

#include <cmath>
#include <fmt/format.h>

namespace qm {

std::size_t MeshData::TriangleCount() const {
    std::size_t count = 0;
    for (const Part& part : Parts)
        count += part.Indices.size() / 3;
    return count;
}

MeshData::Box MeshData::Bounds() const {
    if (Positions.empty()) return {};
    engine::Vec3 lo = Positions[0], hi = Positions[0];
    for (const engine::Vec3& p : Positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

void MeshData::ComputeNormals() {
    std::vector<engine::Vec3> sums(Positions.size(), engine::Vec3(0));
    const std::size_t count = Positions.size();
    for (const Part& part : Parts) {
        const std::size_t complete = part.Indices.size() / 3 * 3;
        for (std::size_t i = 0; i < complete; i += 3) {
            std::uint32_t a = part.Indices[i], b = part.Indices[i + 1], c = part.Indices[i + 2];
            // Indices come from our own readers and builders, but a bad one must not write astray.
            if (a >= count || b >= count || c >= count) continue;
            // Unnormalised, so larger triangles weigh more.
            engine::Vec3 face = glm::cross(Positions[b] - Positions[a], Positions[c] - Positions[a]);
            sums[a] += face;
            sums[b] += face;
            sums[c] += face;
        }
    }
    Normals.clear();
    Normals.reserve(count);
    for (const engine::Vec3& sum : sums) {
        if (sum == engine::Vec3(0)) {
            Normals.emplace_back(0, 1, 0);
            continue;
        }
        // In double: the sums of a finely divided mesh in metres are far below 1e-5 yet point
        // the right way, and must not turn into zero normals.
        glm::dvec3 d(sum);
        double length = glm::length(d);
        Normals.push_back(length > 0 && std::isfinite(length) ? engine::Vec3(d / length) : engine::Vec3(0));
    }
}

bool MeshData::Finite() const {
    for (const auto& p : Positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

void MeshData::Check(std::size_t maxTriangles) const {
    std::size_t triangles = TriangleCount();
    if (triangles == 0) throw MeshFormatError("the model has no faces");
    if (triangles > maxTriangles)
        throw MeshFormatError(
            fmt::format("{}k triangles, more than {}k", triangles / 1000, maxTriangles / 1000));
}

} // namespace qm
