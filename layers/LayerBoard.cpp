/*
 * Shows one layer's picture on a quad with a material of its own. Apply sets the size and shader
 * values from the layer and remembers the corner look and whether the picture could be shown;
 * UpdatePicture and SetCornerGlow later adjust single values from that state. Dispose comes last,
 * since the other setters use the material it gives up.
 */
#include "layers/LayerBoard.h"

#include "engine/scene/Objects.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

namespace qm {

LayerBoard::LayerBoard(engine::Node& anchor, int order)
    : meshRenderer_(&Quad::Create("Image", anchor)),
      material_(std::make_shared<engine::Material>(Theme::ImageShader())) {
    meshRenderer_->SetMaterial(material_);
    // Starts hidden, and Apply does not enable it.
    meshRenderer_->SetEnabled(false);
    SetOrder(order);
}

void LayerBoard::SetOrder(int order) {
    material_->SetRenderQueue(RenderQueues::Layers + order);
}

float LayerBoard::Aspect(const engine::Texture* texture, int rotation) {
    float aspect = texture ? float(texture->Width()) / float(texture->Height()) : PlaceholderAspect;
    // An odd rotation swaps width and height. Adding 2 handles negative values, whose remainder is
    // -1 in C++: rotation -1 turns 1.5 into 0.667.
    if (((rotation % 2) + 2) % 2 == 1) aspect = 1.0f / aspect;
    return aspect;
}

void LayerBoard::Apply(const LayerData& layer, const std::shared_ptr<engine::Texture>& texture,
                       bool softColours, bool active, float brightness, bool hovered, float scale) {
    float aspect = Aspect(texture.get(), layer.rotation);
    millimetres_ = {layer.widthMM * scale, layer.widthMM * scale / aspect};
    float frame = layer.FrameMM();
    // The frame lies outside the picture, on both sides: width 200 at scale 2 and aspect 2 gives
    // 400 × 200 mm, and a 10 mm frame makes it 440 × 240, a quad of 0.44 × 0.24 m.
    outerMillimetres_ = millimetres_ + engine::Vec2(2 * frame * scale);
    Transform().SetLocalScale(engine::Vec3(outerMillimetres_.x / 1000.0f, outerMillimetres_.y / 1000.0f, 1));

    engine::Vec4 tint = layer.TintColor(softColours);
    engine::Vec4 corner;
    // Hovering overrides both the active colour and a layer whose corners are switched off.
    if (hovered) {
        corner = {1, 1, 1, 1};
    } else {
        corner = active ? Theme::Warm() : Theme::Dim();
        corner.a = active ? ActiveCornerOpacity : InactiveCornerOpacity;
    }
    bool corners = hovered || layer.corners;

    auto& m = *material_;
    m.SetTexture(ShaderIds::MainTex, texture);
    picture_ = texture.get();
    // A streamed texture that is not resident yet is drawn as no picture until UpdatePicture finds
    // it loaded.
    pictureShown_ = texture && (!texture->Streamed() || texture->Resident());
    m.SetFloat(ShaderIds::HasTex, pictureShown_ ? 1.0f : 0.0f);
    m.SetFloat(ShaderIds::Empty, layer.imageFile == "sample:test-pattern" ? 0.0f : 1.0f);
    m.SetFloat(ShaderIds::Opacity, layer.opacity);
    // Brightness scales the colour only; alpha stays as the tint gives it.
    m.SetColor(ShaderIds::Tint, {tint.r * brightness, tint.g * brightness, tint.b * brightness, tint.a});
    m.SetFloat(ShaderIds::Mode, float(int(layer.mode)));
    m.SetFloat(ShaderIds::LineWidth, float(layer.lineWidth));
    m.SetFloat(ShaderIds::LineStyle, float(int(layer.lineStyle)));
    m.SetFloat(ShaderIds::Detail, float(layer.detail));
    m.SetFloat(ShaderIds::Mirror, layer.mirror ? 1.0f : 0.0f);
    m.SetFloat(ShaderIds::Rotation, float(layer.rotation));
    m.SetFloat(ShaderIds::Grid, float(int(layer.grid)));
    m.SetFloat(ShaderIds::GridSquares, float(layer.gridSquares));
    m.SetFloat(ShaderIds::Corners, corners ? 1.0f : 0.0f);
    m.SetFloat(ShaderIds::Frame, float(int(layer.frame)));
    m.SetFloat(ShaderIds::FrameMM, frame * scale);
    m.SetVector(ShaderIds::SizeMM, {outerMillimetres_.x, outerMillimetres_.y, 0, 0});
    m.SetColor(ShaderIds::CornerColor, corner);

    appliedCorner_ = corner;
    appliedCorners_ = corners;
}

void LayerBoard::UpdatePicture() {
    // Does work only while a picture is waiting, and only ever switches it on; the next Apply
    // decides afresh.
    if (!picture_ || pictureShown_ || !picture_->Resident()) return;
    pictureShown_ = true;
    material_->SetFloat(ShaderIds::HasTex, 1.0f);
}

void LayerBoard::SetFade(float fade) {
    material_->SetFloat(ShaderIds::Fade, fade);
}

// Blends from the colour Apply stored, not from the last glow, so repeated calls do not add up and
// 0 restores the applied look. A channel of 0.2 at glow 0.5 becomes 0.2 + 0.8 × 0.5 = 0.6.
void LayerBoard::SetCornerGlow(float glow) {
    material_->SetFloat(ShaderIds::Corners, appliedCorners_ || glow > 0 ? 1.0f : 0.0f);
    float g = engine::Math::Clamp01(glow);
    engine::Vec4 c = appliedCorner_ + (engine::Vec4(1) - appliedCorner_) * g;
    material_->SetColor(ShaderIds::CornerColor, c);
}

void LayerBoard::Dispose() {
    // The move below leaves material_ empty, so a second call does nothing.
    if (!material_) return;
    // The renderer lets go of the material before it is discarded.
    meshRenderer_->SetMaterial(nullptr);
    engine::Objects::Discard(std::shared_ptr<void>(std::move(material_)));
}

} // namespace qm
