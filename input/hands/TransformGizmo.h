#pragma once
// Handles drawn on the active layer while it is placed, unlocked and visible: three move
// arrows along the layer's own axes (X red, Y green, Z blue), a scale knob on the top-right
// corner, a spin ring in the layer's plane and a centre square that slides the layer within
// its plane. A laser aims at a handle and drags it with the trigger. Moves and spins write the
// layer's pose; the scale writes its record. Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
} // namespace engine

namespace qm {

class LayerView;

class TransformGizmo {
public:
    enum class Handle { None = 0, MoveX = 1, MoveY = 2, MoveZ = 3, Plane = 4, Spin = 5, Scale = 6 };

    static constexpr float ArrowLength = 0.11f;
    static constexpr float KnobRadius = 0.012f;
    static constexpr float ShaftWidth = 0.003f;
    static constexpr float PickTolerance = 0.0216f;
    static constexpr float RingTolerance = 0.012f;
    static constexpr float CentreHalfSize = 0.022f;
    static constexpr float RingShare = 0.55f;
    static constexpr float MinRingRadius = 0.06f;
    static constexpr float MaxRingRadius = 0.2f;
    static constexpr float MinGrabDistance = 0.05f;
    static constexpr float ArmsLength = 0.6f;
    static constexpr float PrecisionSpeed = 0.2f; // m/s
    static constexpr float MinGain = 0.2f;
    static constexpr float MinScaleLever = 0.01f;
    static constexpr float HoverAmplitude = 0.05f;
    static constexpr float GrabAmplitude = 0.2f;
    static constexpr float SnapHysteresis = 2; // degrees
    static constexpr int PartCount = 9;

    static constexpr std::array<Handle, 3> Axes{Handle::MoveX, Handle::MoveY, Handle::MoveZ};
    static constexpr std::array<int, 3> AxisColours{0xE06C75, 0x98C379, 0x61AFEF};

    // The nine parts go under parent, hidden.
    explicit TransformGizmo(engine::Node& parent);
    TransformGizmo(const TransformGizmo&) = delete;
    TransformGizmo& operator=(const TransformGizmo&) = delete;

    bool Dragging() const { return dragging_ != Handle::None; }
    Handle DraggingHandle() const { return dragging_; }
    Handle Hovered() const { return hovered_; }
    float SpinSnapDegrees = 0; // 0: no snapping

    // Hides every part and forgets hover and drag; true when a drag was under way.
    bool Hide();
    // The handle the ray points at on that layer; changes nothing.
    Handle PickAt(const engine::Ray& ray, const LayerView& view) const;
    // The same from the layer's pose and size; distance along the ray to what was picked.
    static Handle Pick(const engine::Ray& ray, engine::Vec3 centre, engine::Quat rotation,
                       engine::Vec2 sizeMM, float& distance);
    // One frame of hover, drag and drawing: changed gets "gizmo <Handle>" when a drag ends,
    // buzz an amplitude. True when a handle is hovered or dragged; hitDistance is where the
    // beam should end while dragging (0 otherwise: a hovered handle shows by its hot style).
    bool Update(const engine::Ray& ray, bool triggerPressed, bool triggerHeld, LayerView& view,
                engine::Vec3 head, const std::function<void(const std::string&)>& changed,
                const std::function<void(float)>& buzz, float& hitDistance);

    static std::string_view NameOf(Handle handle);
    static float RingRadius(engine::Vec2 sizeMM);
    // min(|step| / dt / PrecisionSpeed, 1), at least MinGain.
    static float DragGain(float stepMetres, float dtSeconds);
    // The 15° (or other) snap with hysteresis: the snapped angle that raw moves `snapped` to.
    static float SnapSpin(float raw, float snapped, float step);
    // A rotation whose +z is forward and +y lies towards up; when they are parallel another
    // perpendicular stands in for up.
    static engine::Quat Facing(engine::Vec3 forward, engine::Vec3 up);

    engine::MeshRenderer& Part(int index) const { return *parts_[index]; }

private:
    void StartDrag(const engine::Ray& ray, const LayerView& view, float pickDistance);
    void Drag(const engine::Ray& ray, LayerView& view);
    void Draw(const LayerView& view, engine::Vec3 head);
    void Paint(engine::MeshRenderer& part, engine::Vec4 colour, float opacity, engine::Vec2 sizeMM,
               float radius, float border, float borderOpacity);
    void DrawKnob(engine::MeshRenderer& part, engine::Vec3 at, float radius, engine::Vec4 colour, bool hot,
                  engine::Vec3 head);
    bool Hot(Handle handle) const { return hovered_ == handle || dragging_ == handle; }

    std::array<engine::MeshRenderer*, PartCount> parts_{};
    std::shared_ptr<engine::Material> material_;
    engine::PropertyBlock block_;
    Handle hovered_ = Handle::None;
    Handle dragging_ = Handle::None;
    engine::Vec3 startCentre_{0};
    engine::Quat startRotation_{1, 0, 0, 0};
    float startWidth_ = 0;
    float grabDistance_ = 0;
    engine::Vec3 grabPoint_{0};
    engine::Vec3 lastPoint_{0};
    engine::Vec3 travel_{0};
    float snappedSpin_ = 0;
};

} // namespace qm
