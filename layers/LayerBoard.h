#pragma once
// One flat layer on a quad sized to its real size and drawn with the image shader; all of its
// look is per-material properties written here. Main thread only.
#include <memory>

#include "engine/core/Math.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Texture.h"
#include "project/LayerData.h"

namespace qm {

class LayerBoard {
public:
    static constexpr float ActiveCornerOpacity = 0.95f;
    static constexpr float InactiveCornerOpacity = 0.6f;
    static constexpr float PlaceholderAspect = 0.7070707f;

    // The quad "Image" under anchor with its own image-shader material; hidden at first.
    LayerBoard(engine::Node& anchor, int order);

    void SetOrder(int order);
    bool Visible() const { return meshRenderer_->Enabled(); }
    void SetVisible(bool visible) { meshRenderer_->SetEnabled(visible); }

    // Width over height of the texture (the placeholder's without one), inverted for odd turns.
    static float Aspect(const engine::Texture* texture, int rotation);

    void Apply(const LayerData& layer, const std::shared_ptr<engine::Texture>& texture, bool softColours,
               bool active, float brightness, bool hovered, float scale);
    void SetFade(float fade);
    // Shows the applied picture once the renderer holds all of it (a streamed picture arrives
    // over several frames; until then the board shows the placeholder). Cheap when nothing
    // changed: call it every frame.
    void UpdatePicture();
    // Moves the applied corner colour towards opaque white by glow (0..1).
    void SetCornerGlow(float glow);
    // Releases the material at the end of the frame; the quad goes with its anchor.
    void Dispose();

    engine::MeshRenderer& Renderer() const { return *meshRenderer_; }
    const std::shared_ptr<engine::Material>& GetMaterial() const { return material_; }
    engine::Node& Transform() const { return meshRenderer_->GetNode(); }
    engine::Vec2 Millimetres() const { return millimetres_; }
    engine::Vec2 OuterMillimetres() const { return outerMillimetres_; }
    engine::Vec4 AppliedCorner() const { return appliedCorner_; }
    bool AppliedCorners() const { return appliedCorners_; }

private:
    engine::MeshRenderer* meshRenderer_;
    std::shared_ptr<engine::Material> material_;
    engine::Vec4 appliedCorner_{1, 1, 1, 1};
    bool appliedCorners_ = false;
    const engine::Texture* picture_ = nullptr; // the applied texture
    bool pictureShown_ = false;
    engine::Vec2 millimetres_{0, 0};
    engine::Vec2 outerMillimetres_{0, 0};
};

} // namespace qm
