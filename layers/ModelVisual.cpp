/*
 * Places, colours, cuts and animates a loaded model under a layer's anchor. The constructor takes
 * over the load, hangs its top node under a new root node, gives walls their own materials and
 * puts these and the loaded ones in one list. Apply works out pose, size and colours from the
 * layer and writes to that list; the fade, glow and section methods later rewrite single values in
 * it. Two nodes share the pose: the root stands, places and scales the model, while the content
 * node below it carries the quarter turns.
 */
#include "layers/ModelVisual.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/scene/Animation.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "layers/tables/ShaderIds.h"

namespace qm {

using engine::Quat;
using engine::Vec3;
using engine::Vec4;

namespace {
const int CullId = engine::Shader::PropertyToId("_Cull");
}

Quat ModelVisual::StandUp() {
    return engine::Math::LookRotation(Vec3(0, -1, 0), Vec3(0, 0, -1));
}

// The turn decides which axis of the file ends up on y: 0 keeps y, 1 brings up z, 2 brings up -y
// and 3 brings up -z.
Quat ModelVisual::UpTurn(int modelUp) {
    return engine::Math::AngleAxis(-90.0f * static_cast<float>(modelUp), engine::Math::Right);
}

ModelVisual::ModelVisual(engine::Node& anchor, std::unique_ptr<ModelLoader::Result> loaded)
    : loaded_(std::move(loaded)), anchor_(&anchor) {
    // 1. "Model" under the anchor; the model's own top node under it with an identity pose.
    root_ = &anchor.GetScene().Create("Model", &anchor);
    content_ = loaded_->Root;
    content_->SetParent(root_);
    content_->SetLocalPose(Vec3(0), engine::Math::Identity());
    content_->SetLocalScale(1.0f);
    content_->SetActive(true);
    // 2. Renderers, the file's box in the model's own space, the animation.
    renderers_ = ModelSurface::Renderers(*content_);
    fileBounds_ = ModelSurface::BoundsIn(content_, renderers_);
    std::vector<engine::Node*> pending{content_};
    while (!pending.empty() && !animation_) {
        engine::Node* n = pending.back();
        pending.pop_back();
        animation_ = n->Get<engine::Animation>();
        for (engine::Node* c : n->Children()) pending.push_back(c);
    }
    // 3. Walls get their own materials.
    SeparateWalls();
    materials_ = loaded_->Materials;
    materials_.insert(materials_.end(), walls_.begin(), walls_.end());
    // 4. Pins, with their labels under the anchor.
    pins_ = std::make_unique<ModelPins>(*content_, anchor);
    // 5. The animation loops from the start.
    if (HasAnimation()) {
        animation_->SetLooping(true);
        animation_->Play();
    }
    // 6. Hidden until the layer fades in.
    SetVisible(false);
}

ModelVisual::~ModelVisual() {
    Dispose();
}

void ModelVisual::SeparateWalls() {
    // Keyed by the original, so wall meshes that shared a material share one copy, while other
    // meshes keep the original and stay as they are when walls turn see-through.
    std::map<const engine::Material*, std::shared_ptr<engine::Material>> copies;
    for (engine::MeshRenderer* renderer : renderers_) {
        bool wall = false;
        // The name may sit on any node from the mesh up to the model's top node, so a whole branch
        // under one "wall:" node counts.
        for (engine::Node* n = &renderer->GetNode(); n && n != root_; n = n->Parent())
            if (ModelPins::IsWall(n->Name())) {
                wall = true;
                break;
            }
        if (!wall) continue;
        std::vector<std::shared_ptr<engine::Material>> materials = renderer->Materials();
        for (auto& material : materials) {
            if (!material) continue;
            auto& copy = copies[material.get()];
            if (!copy) {
                copy = std::make_shared<engine::Material>(*material);
                walls_.push_back(copy);
                loaded_->Owned.push_back(copy);
            }
            material = copy;
        }
        renderer->SetMaterials(std::move(materials));
    }
}

float ModelVisual::NativeSizeMM() const {
    const Vec3 size = fileBounds_.extents * 2.0f;
    // Extents are half sizes: 0.5, 1 and 0.25 at one metre per unit give 2000 mm. This reads the
    // load, so it must not be called after Dispose.
    return loaded_->MetresPerUnit * std::max({size.x, size.y, size.z}) * 1000;
}

bool ModelVisual::HasAnimation() const {
    return animation_ && !animation_->Clips().empty();
}

bool ModelVisual::Playing() const {
    return HasAnimation() && animation_->IsPlaying() && !paused_;
}

float ModelVisual::DepthWriteValue() const {
    // A half-faded model that wrote depth would hide things behind it that are drawn later, so
    // depth waits for the full fade.
    return writesDepth_ && fade_ >= 1 ? 1.0f : 0.0f;
}

void ModelVisual::Apply(const LayerData& layer, bool hovered, float brightness, bool softColours, float scale) {
    // 1-3. The turned box and the scale that makes its largest side the layer's width.
    const Quat turn = UpTurn(layer.modelUp);
    const engine::Bounds b = ModelSurface::Turned(fileBounds_, turn);
    const Vec3 size = b.extents * 2.0f;
    const float largest = std::max({size.x, size.y, size.z});
    // With a largest side of 4 units and a width of 200 mm at scale 1, s is 0.05. A box without
    // size keeps scale 1 instead of dividing by zero.
    const float s = largest > 0 ? (layer.widthMM * scale / 1000) / largest : 1.0f;
    // 4. The bottom centre of the turned model on the anchor's origin.
    const Quat standUp = StandUp();
    root_->SetLocalRotation(standUp);
    // The root maps a point to its position plus the stood-up, scaled point, so the negated bottom
    // centre lands exactly on zero.
    root_->SetLocalPosition(standUp * (-s * Vec3(b.center.x, b.center.y - b.extents.y, b.center.z)));
    root_->SetLocalScale(s);
    content_->SetLocalRotation(turn);
    // 5. Sizes: width, depth, height.
    sizeMM_ = Vec3(size.x, size.z, size.y) * s * 1000.0f;
    // The height is in z: a turned box of 4 by 2 by 1 units at s = 0.05 gives 200, 50 and 100 mm.
    // The bounds therefore run from the plane at z = 0 to -0.1 m.
    const Vec3 metres = sizeMM_ / 1000.0f;
    anchorBounds_ = engine::Bounds{Vec3(0, 0, -metres.z / 2), metres / 2.0f};
    // 6.
    sectionHeight_ = layer.sectionHeight;
    // 7. Colour.
    Vec4 colour = layer.tint != Tint::Auto ? LayerData::Tints[static_cast<std::size_t>(layer.tint)]
                  : layer.modelLook == ModelLook::XRay ? LayerData::AutoLineColor
                                                       : ClayColor;
    // Moves the colour 35 % towards its own grey and alpha 35 % towards opaque: an alpha of 0.4
    // becomes 0.61.
    if (softColours) {
        const float luma = 0.299f * colour.r + 0.587f * colour.g + 0.114f * colour.b;
        colour = Vec4(Vec3(colour) + (Vec3(luma) - Vec3(colour)) * 0.35f, colour.a + (1 - colour.a) * 0.35f);
    }
    // 8.
    writesDepth_ = layer.modelLook != ModelLook::XRay;
    showPins_ = !layer.hidePins;
    // 9. Every material.
    for (const auto& material : materials_) {
        material->SetFloat(ShaderIds::Look, static_cast<float>(layer.modelLook));
        material->SetColor(ShaderIds::Tint, colour);
        material->SetFloat(ShaderIds::Opacity, layer.opacity);
        material->SetFloat(ShaderIds::Brightness, brightness);
        material->SetColor(ShaderIds::CutColor, CutColor);
        // SetGlow writes the same value, so the last call wins: Apply replaces a glow until the
        // next SetGlow.
        material->SetFloat(ShaderIds::Highlight, hovered ? ClayHighlight : 0.0f);
        material->SetFloat(ShaderIds::DepthWrite, DepthWriteValue());
        // A cut model shows its inside (in the cut colour) through the cut; x-ray shows the
        // sides it hides.
        const bool backFaces = layer.sectionHeight < 1 || layer.modelLook == ModelLook::XRay;
        material->SetFloat(CullId, backFaces ? 0.0f : 2.0f);
    }
    // 10. See-through walls in the clay and textured looks.
    const bool seeThrough =
        layer.seeThroughWalls && (layer.modelLook == ModelLook::Clay || layer.modelLook == ModelLook::Textured);
    const int queue = seeThrough ? WallQueue : ModelSurface::Queue;
    // Must follow the loop above, which writes the layer's look and opacity to the walls too. For
    // the same reason, switching see-through off has only the queue to restore here.
    for (const auto& wall : walls_) {
        if (seeThrough) {
            wall->SetFloat(ShaderIds::Look, static_cast<float>(ModelLook::Ghost));
            wall->SetFloat(ShaderIds::Opacity, SeeThroughOpacity);
        }
        if (queue != wallQueue_) wall->SetRenderQueue(queue);
    }
    wallQueue_ = queue;
    // 11.
    UpdateSection();
}

void ModelVisual::UpdateSection() {
    Vec4 plane(0, 1, 0, NoSection);
    if (sectionHeight_ < 1 && root_->Parent()) {
        Vec3 n = anchor_->TransformDirection(Vec3(0, 0, -1));
        const float length = glm::length(n);
        n = length > 1e-6f ? n / length : Vec3(0);
        // The anchor's -z is the model's up, and twice the half height is the height: a model 0.2
        // m tall cut at 0.5 gives z = -0.1. The bounds must already be those of the current Apply.
        const Vec3 p = anchor_->TransformPoint(Vec3(0, 0, -2 * anchorBounds_.extents.z * sectionHeight_));
        plane = Vec4(n, glm::dot(n, p));
    }
    // Called every frame while cut: a layer that has not moved leaves its materials alone.
    if (plane == sectionPlane_ && sectionWritten_) return;
    sectionPlane_ = plane;
    // The uncut plane equals the member's initial value, so without this flag the first call would
    // write nothing to the materials.
    sectionWritten_ = true;
    for (const auto& material : materials_) material->SetVector(ShaderIds::Section, plane);
}

void ModelVisual::UpdatePins(Vec3 eye, Vec3 gaze) {
    if (pins_) pins_->Update(visible_ && showPins_ && fade_ > 0.5f, eye, gaze);
}

void ModelVisual::SetFade(float fade) {
    fade_ = fade;
    for (const auto& material : materials_) {
        material->SetFloat(ShaderIds::Fade, fade);
        material->SetFloat(ShaderIds::DepthWrite, DepthWriteValue());
    }
}

void ModelVisual::SetGlow(float glow) {
    for (const auto& material : materials_) material->SetFloat(ShaderIds::Highlight, glow);
}

// A stopped animation starts at speed 1, a running one is paused by setting its speeds to 0, and a
// paused one gets its speeds back. The paused_ flag tells the last two apart.
void ModelVisual::ToggleAnimation() {
    if (!HasAnimation()) return;
    if (!animation_->IsPlaying()) {
        animation_->SetLooping(true);
        animation_->Play();
        paused_ = false;
        for (auto& state : animation_->States()) state.speed = 1;
        return;
    }
    paused_ = !paused_;
    auto& states = animation_->States();
    if (paused_) {
        pausedSpeeds_.clear();
        for (auto& state : states) {
            pausedSpeeds_.push_back(state.speed);
            state.speed = 0;
        }
        return;
    }
    // Resuming gives every clip back the speed it had when paused.
    for (std::size_t i = 0; i < states.size(); ++i) states[i].speed = i < pausedSpeeds_.size() ? pausedSpeeds_[i] : 1.0f;
}

// Only the renderers are switched here; the pins follow at the next UpdatePins.
void ModelVisual::SetVisible(bool visible) {
    visible_ = visible;
    for (engine::MeshRenderer* renderer : renderers_) renderer->SetEnabled(visible);
}

void ModelVisual::Dispose() {
    // The pins point at nodes of the model, so they go first. The null checks let the destructor
    // repeat this call.
    if (pins_) pins_->Dispose();
    pins_.reset();
    if (loaded_) loaded_->Discard();
    loaded_.reset();
    if (root_) engine::Objects::Discard(root_);
    root_ = nullptr;
    content_ = nullptr;
    renderers_.clear();
    animation_ = nullptr;
    materials_.clear();
    walls_.clear();
}

} // namespace qm
