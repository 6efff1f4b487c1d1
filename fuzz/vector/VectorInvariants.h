#pragma once
// What every tessellation must hold, whatever the input: indices inside their piece, three per
// triangle, finite vertices.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/vector/Svg.h"

inline void CheckGeometry(const std::vector<engine::vector::Geometry>& pieces) {
    for (const auto& g : pieces) {
        if (g.indices.size() % 3 != 0) std::abort();
        for (auto i : g.indices)
            if (i >= g.vertices.size()) std::abort();
        for (const auto& v : g.vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) std::abort();
    }
}
