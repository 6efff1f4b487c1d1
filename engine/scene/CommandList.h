#pragma once
// Recorded drawing for off-screen images (previews, conversions): set a target, clear, set
// the view and projection, draw meshes with a material and a block, copy textures. The
// renderer runs the list later (Renderer::Execute) in recorded order; multisampled targets
// are resolved when drawing into them ends. The list keeps what it references alive.
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {

class Mesh;
class Material;
class RenderTarget;
class Texture;

class CommandList {
public:
    enum class Kind { SetTarget, Clear, SetViewProjection, DrawMesh, Blit };
    struct Command {
        Kind kind;
        std::shared_ptr<RenderTarget> target;
        Vec4 colour{0, 0, 0, 0};
        bool clearColour = true;
        bool clearDepth = true;
        Mat4 view{1};
        Mat4 projection{1};
        std::shared_ptr<Mesh> mesh;
        Mat4 matrix{1};
        std::shared_ptr<Material> material;
        std::size_t subMesh = 0;
        PropertyBlock block;
        bool hasBlock = false;
        std::shared_ptr<Texture> source;
    };

    void SetTarget(std::shared_ptr<RenderTarget> target);
    void Clear(bool colour, bool depth, Vec4 clearColour);
    // Projection for GL clip space (see Camera::Projection).
    void SetViewProjection(const Mat4& view, const Mat4& projection);
    void DrawMesh(std::shared_ptr<Mesh> mesh, const Mat4& matrix, std::shared_ptr<Material> material,
                  std::size_t subMesh = 0, const PropertyBlock* block = nullptr);
    // Filtered copy of the whole texture over the whole target, through the material when one
    // is given (it samples "_MainTex"), else a plain copy.
    void Blit(std::shared_ptr<Texture> source, std::shared_ptr<RenderTarget> target,
              std::shared_ptr<Material> material = nullptr);

    const std::vector<Command>& Commands() const { return commands_; }
    void Reset() { commands_.clear(); }

private:
    std::vector<Command> commands_;
};

} // namespace engine
