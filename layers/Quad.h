#pragma once
// The shared unit quad: x-y plane, 1 × 1, its front (vertex order 0, 2, 1 clockwise) facing
// local -z; and nodes that show it.
#include <memory>
#include <string>

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"

namespace qm {

class Quad {
public:
    // "Unit quad", built on first use.
    static const std::shared_ptr<engine::Mesh>& Mesh();
    // A new node under parent (identity local pose) with a renderer showing the unit quad.
    static engine::MeshRenderer& Create(std::string name, engine::Node& parent);
};

} // namespace qm
