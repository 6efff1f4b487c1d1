#pragma once
// Measures real distances in the room: the user touches points with the tip of the right
// controller (or with a laser point pushed out along its aim) and marks them with PlaceOrLock;
// consecutive marks form a chain, and each segment and the running total are shown in metric
// units. Marks stay as dots, lines and labels after the tool closes, move with the room when
// tracking re-anchors it, and are cleared on request or when the room is lost. The root
// component calls Update every frame while it is active (instead of the layer editor) and
// Render every frame. Main thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
class TextLabel;
namespace input {
class ControllerDevice;
}
} // namespace engine

namespace qm {

class Controllers;
class LaserRouter;
class LayerStack;
class StatusCard;
class ToolMenu;

class MeasureTool {
public:
    static constexpr float DotMM = 12;
    static constexpr float LineMM = 2.5f;
    static constexpr float TextEm = 0.011f;
    static constexpr float BeamMM = 1.2f;
    static constexpr float MaxReachMetres = 10;
    static constexpr float ReachSpeed = 0.4f;
    static constexpr float LabelLiftMetres = 0.025f;
    // A laser point on a surface stays on it for hits up to this far beyond the reach, so that
    // the reach shortened to the hit does not lose the surface in the next frame.
    static constexpr float SurfaceKeepMetres = 0.001f;
    static constexpr float MarkPulse = 0.3f, MarkPulseSeconds = 0.03f;
    static constexpr float SurfacePulse = 0.08f, SurfacePulseSeconds = 0.01f;
    static constexpr double ToastSeconds = 1.8;

    // The visuals go under root; head is the eye node they face.
    MeasureTool(engine::Node& root, Controllers& controllers, LaserRouter& lasers, ToolMenu& menu, StatusCard& card,
                engine::Node& head, LayerStack& layers);
    ~MeasureTool();
    MeasureTool(const MeasureTool&) = delete;
    MeasureTool& operator=(const MeasureTool&) = delete;

    // Closes the menu, starts a new chain and takes the frame from the next one on.
    void Start();
    // The frame step while active; canEdit: the session is ready and the right controller tracked.
    void Update(bool canEdit);
    // Every frame, active or not; ready: the session is ready.
    void Render(bool ready);
    // Removes every mark (while active, a new empty chain stays current). The room was lost.
    void Clear();
    // The room was re-anchored: every mark goes to shift + turn × mark.
    void MoveWithRoom(engine::Vec3 shift, engine::Quat turn);
    // Destroys every visual and the material.
    void Dispose();

    // "12.3 cm", "2.50 m", "1.23 km".
    static std::string Length(float metres);

    bool Active() const { return active_; }
    const std::string& Reading() const { return reading_; }
    int MarkCount() const;
    // Pressing HideLayer now clears every mark: active, some marks, none in the current chain.
    bool HideClears() const;
    float Reach() const { return reach_; }
    const std::vector<std::vector<engine::Vec3>>& Chains() const { return chains_; }

    // The drawn parts, for tests: the live cursor, beam, segment and its label (made at the
    // first Render), and the marks' dots, segment lines and labels.
    engine::MeshRenderer* Cursor() const { return cursor_; }
    engine::MeshRenderer* Beam() const { return beam_; }
    engine::MeshRenderer* LiveLine() const { return liveLine_; }
    engine::TextLabel* LiveLabel() const { return liveLabel_; }
    const std::vector<engine::MeshRenderer*>& Dots() const { return dots_; }
    const std::vector<engine::MeshRenderer*>& Lines() const { return lines_; }
    const std::vector<engine::TextLabel*>& Labels() const { return labels_; }

private:
    void Stop(std::string_view reason);
    void AdjustReach(const engine::input::ControllerDevice& right);
    // The measured point: the tip, or the laser's point at the reach or on the nearest layer.
    engine::Vec3 Point(const engine::input::ControllerDevice& right, bool& onSurface) const;
    void UpdateReading();
    static float ChainLength(const std::vector<engine::Vec3>& chain);
    std::vector<engine::Vec3>& Current() { return chains_.back(); }

    void Rebuild();
    void DestroyVisuals();
    engine::MeshRenderer& Shape(const std::string& name, engine::Vec4 colour, float radiusMM);
    engine::TextLabel& Label(const std::string& text);
    engine::Quat Facing(engine::Vec3 point) const;
    void PlaceDot(engine::MeshRenderer& dot, engine::Vec3 point) const;
    void PlaceLabel(engine::TextLabel& label, engine::Vec3 point, const std::string* text) const;
    // Hidden when the ends meet; else a quad along the segment, facing the viewer.
    void PlaceLine(engine::MeshRenderer& line, engine::Vec3 a, engine::Vec3 b, float thicknessMM, engine::Vec4 colour);
    void SetShown(bool shown);

    engine::Node& root_;
    Controllers& controllers_;
    LaserRouter& lasers_;
    ToolMenu& menu_;
    StatusCard& card_;
    engine::Node& head_;
    LayerStack& layers_;

    std::vector<std::vector<engine::Vec3>> chains_;
    // Kept from one rebuild to the next: a new mark adds a dot, a line and two labels, and only
    // labels whose text changed are laid out again.
    std::vector<engine::MeshRenderer*> dots_;
    // One per segment.
    std::vector<engine::MeshRenderer*> lines_;
    // One per mark and one per segment, in chain order.
    std::vector<engine::TextLabel*> labels_;
    engine::MeshRenderer* cursor_ = nullptr;
    engine::MeshRenderer* beam_ = nullptr;
    engine::MeshRenderer* liveLine_ = nullptr;
    engine::TextLabel* liveLabel_ = nullptr;
    std::shared_ptr<engine::Material> material_;
    engine::PropertyBlock block_;

    float reach_ = 0;
    bool wasOnSurface_ = false;
    // The point Update measured this frame.
    bool hasPoint_ = false;
    bool onSurface_ = false;
    engine::Vec3 point_{0};
    engine::Vec3 tip_{0};
    std::uint64_t startFrame_ = 0;
    bool shown_ = false;
    bool forceShow_ = true;
    bool dirty_ = true;
    bool active_ = false;
    std::string reading_;
};

} // namespace qm
