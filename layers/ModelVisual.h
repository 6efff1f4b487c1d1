#pragma once
// A model layer's model: the loaded model stood upright on the layer's plane, scaled so that
// its largest side is the layer's width, drawn with the model shader in the layer's look,
// optionally cut by a horizontal section plane, with walls that can be made see-through,
// its animation, fades, glows and pins. Made by the layer stack when a model load is
// accepted; hidden until the layer fades in. Main thread.
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Mesh.h"
#include "layers/ModelPins.h"
#include "models/ModelLoader.h"
#include "models/ModelSurface.h"
#include "project/LayerData.h"

namespace engine {
class Animation;
class Material;
class MeshRenderer;
class Node;
} // namespace engine

namespace qm {

class ModelVisual {
public:
    static constexpr float TurntableDegreesPerSecond = 20.0f;
    static constexpr float ClayHighlight = 1.0f;
    static constexpr float SeeThroughOpacity = 0.3f;
    static constexpr float NoSection = 100000.0f;
    static constexpr engine::Vec4 ClayColor{0.82f, 0.78f, 0.72f, 1};
    static constexpr engine::Vec4 CutColor{0.95f, 0.45f, 0.2f, 1};
    static constexpr int WallQueue = 2991;
    // Forward (0, -1, 0), up (0, 0, -1): the model's up axis along the board's front.
    static engine::Quat StandUp();

    // Takes the loaded model and moves its top node under a new "Model" node of the anchor.
    ModelVisual(engine::Node& anchor, std::unique_ptr<ModelLoader::Result> loaded);
    ~ModelVisual();
    ModelVisual(const ModelVisual&) = delete;
    ModelVisual& operator=(const ModelVisual&) = delete;

    void Apply(const LayerData& layer, bool hovered, float brightness, bool softColours, float scale);
    // Writes the section plane (every frame while cut, so the cut follows the layer).
    void UpdateSection();
    void UpdatePins(engine::Vec3 eye, engine::Vec3 gaze);
    void SetFade(float fade);
    void SetGlow(float glow);
    void ToggleAnimation();
    void Dispose();

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    engine::Vec3 SizeMM() const { return sizeMM_; }
    const engine::Bounds& AnchorBounds() const { return anchorBounds_; }
    bool HasWalls() const { return !walls_.empty(); }
    int PinCount() const { return pins_ ? pins_->Count() : 0; }
    float NativeSizeMM() const;
    bool HasAnimation() const;
    bool Playing() const;
    bool IsCut() const { return sectionHeight_ < 1; }
    bool WritesDepth() const { return writesDepth_; }
    const std::vector<std::shared_ptr<engine::Material>>& Materials() const { return materials_; }
    const std::vector<engine::MeshRenderer*>& Renderers() const { return renderers_; }
    const ModelPins* Pins() const { return pins_.get(); }
    engine::Node* Root() const { return root_; }
    const ModelLoader::Result* Loaded() const { return loaded_.get(); }

    // A rotation of -90 degrees × modelUp about x: quarter turns for files whose up is not y.
    static engine::Quat UpTurn(int modelUp);

private:
    void SeparateWalls();
    float DepthWriteValue() const;

    std::unique_ptr<ModelLoader::Result> loaded_;
    engine::Node* anchor_;
    engine::Node* root_ = nullptr;
    engine::Node* content_ = nullptr;
    std::vector<engine::MeshRenderer*> renderers_;
    engine::Animation* animation_ = nullptr;
    engine::Bounds fileBounds_;
    std::vector<std::shared_ptr<engine::Material>> walls_;
    std::vector<std::shared_ptr<engine::Material>> materials_;
    std::unique_ptr<ModelPins> pins_;
    float sectionHeight_ = 1;
    engine::Vec4 sectionPlane_{0, 1, 0, NoSection};
    bool sectionWritten_ = false;
    float fade_ = 1;
    bool paused_ = false;
    std::vector<float> pausedSpeeds_;
    bool visible_ = true;
    bool writesDepth_ = true;
    bool showPins_ = true;
    int wallQueue_ = ModelSurface::Queue;
    engine::Vec3 sizeMM_{0, 0, 0};
    engine::Bounds anchorBounds_;
};

} // namespace qm
