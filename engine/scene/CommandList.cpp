/*
 * Records drawing calls as Command values appended to one vector, without drawing anything. Each
 * method fills in just the fields its kind uses and leaves the others at their defaults. Order
 * matters to the caller, because a target or a view and projection is a separate entry from the
 * draws that follow it.
 */
#include "engine/scene/CommandList.h"

namespace engine {

void CommandList::SetTarget(std::shared_ptr<RenderTarget> target) {
    Command c{Kind::SetTarget};
    c.target = std::move(target);
    commands_.push_back(std::move(c));
}

void CommandList::Clear(bool colour, bool depth, Vec4 clearColour) {
    Command c{Kind::Clear};
    c.clearColour = colour;
    c.clearDepth = depth;
    c.colour = clearColour;
    commands_.push_back(std::move(c));
}

void CommandList::SetViewProjection(const Mat4& view, const Mat4& projection) {
    Command c{Kind::SetViewProjection};
    c.view = view;
    c.projection = projection;
    commands_.push_back(std::move(c));
}

void CommandList::DrawMesh(std::shared_ptr<Mesh> mesh, const Mat4& matrix, std::shared_ptr<Material> material,
                           std::size_t subMesh, const PropertyBlock* block) {
    Command c{Kind::DrawMesh};
    c.mesh = std::move(mesh);
    c.matrix = matrix;
    c.material = std::move(material);
    c.subMesh = subMesh;
    if (block) {
        // Stored by value, so the caller's block need not outlive this call; hasBlock tells a
        // block that was passed, even an empty one, from none.
        c.block = *block;
        c.hasBlock = true;
    }
    commands_.push_back(std::move(c));
}

void CommandList::Blit(std::shared_ptr<Texture> source, std::shared_ptr<RenderTarget> target,
                       std::shared_ptr<Material> material) {
    Command c{Kind::Blit};
    c.source = std::move(source);
    c.target = std::move(target);
    c.material = std::move(material);
    commands_.push_back(std::move(c));
}

} // namespace engine
