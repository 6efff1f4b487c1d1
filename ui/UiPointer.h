#pragma once
// One controller's laser for panels: a thin beam from the controller and a round dot where it
// meets a panel. Each frame it is handed the controller's pointer pose, the trigger value, an
// extra click press and the panels that can be pointed at; it hovers the control under the dot,
// clicks buttons and tiles on a trigger press, drags sliders while the trigger is held and
// carries a panel by its handle. The laser router owns two (one per hand) and lends their ray
// and trigger to the transform gizmo. Main thread only.
#include <functional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
} // namespace engine

namespace qm {

class UiElement;
class UiPanel;

class UiPointer {
public:
    static constexpr float PressThreshold = 0.55f;
    static constexpr float ReleaseThreshold = 0.3f;
    static constexpr float SmoothingRate = 25; // per second
    static constexpr float StickyHoverMM = 4;
    static constexpr float StubLength = 0.25f;  // m
    static constexpr float BeamWidth = 0.0015f; // m
    static constexpr float BeamOpacity = 0.5f;
    static constexpr float StubOpacity = 0.18f;
    static constexpr float HandleBeamOpacity = 0.55f;
    static constexpr float DotMM = 7;
    static constexpr float PressedDotMM = 5;
    static constexpr float HandleDotMM = 6;
    static constexpr float DotOpacity = 0.95f;
    static constexpr float DotLift = 0.002f; // m back along the ray from the surface
    static constexpr float HoverBuzz = 0.05f;
    static constexpr float GrabBuzz = 0.15f;
    static constexpr float ClickBuzz = 0.22f;
    static constexpr double ClickFlashSeconds = 0.18;

    // The beam and dot quads go under parent; the pointer starts hidden.
    explicit UiPointer(engine::Node& parent);
    UiPointer(const UiPointer&) = delete;
    UiPointer& operator=(const UiPointer&) = delete;

    // One frame of pointing. origin and rotation: the controller's pointer pose; head: the head
    // position; trigger: 0..1; extraClick: another bound button went down this frame and acts
    // as a click; panels in the caller's order; keepBeam shows the beam with no panels.
    void Update(engine::Vec3 origin, engine::Quat rotation, engine::Vec3 head, float trigger, bool extraClick,
                const std::vector<UiPanel*>& panels, bool keepBeam);
    // Draws the beam to a hit that is not a panel's, at that distance along the ray.
    void ShowHit(float distance);
    // Hides beam and dot and ends hover, drag and carry. A trigger still held when the pointer
    // is next shown must be released before it presses again.
    void Hide();

    // Amplitude 0..1; absent means no haptics.
    std::function<void(float)> Haptic;

    const engine::Ray& Ray() const { return ray_; }
    bool Active() const { return active_; }
    bool OverUi() const { return overUi_; }
    bool TriggerHeld() const { return triggerDown_; }
    bool TriggerPressed() const { return triggerPressed_; }
    UiElement* Hovered() const { return hovered_; }

    engine::MeshRenderer& Beam() const { return *beam_; }
    engine::MeshRenderer& Dot() const { return *dot_; }

private:
    void Buzz(float amplitude) const {
        if (Haptic) Haptic(amplitude);
    }
    void SetHovered(UiElement* candidate, bool buzz);
    void Activate(UiElement& element, UiPanel& panel, engine::Vec2 mm, float distance);
    void DragSlider();
    void Carry();
    void DrawBeam(engine::Vec3 from, engine::Vec3 to, float opacity);
    void DrawDot(engine::Vec3 point, engine::Vec3 direction, float sizeMM, engine::Vec4 colour);
    void Style(engine::MeshRenderer& quad, engine::Vec4 colour, float opacity, engine::Vec2 sizeMM,
               float radius);

    engine::MeshRenderer* beam_ = nullptr;
    engine::MeshRenderer* dot_ = nullptr;
    std::shared_ptr<engine::Material> material_;
    engine::PropertyBlock block_;

    UiElement* hovered_ = nullptr;
    UiElement* dragging_ = nullptr;
    UiPanel* dragPanel_ = nullptr;
    UiPanel* movingPanel_ = nullptr;
    float moveDistance_ = 0;
    engine::Vec3 moveOffset_{0};

    engine::Vec3 smoothOrigin_{0};
    engine::Quat smoothRotation_{1, 0, 0, 0};
    bool smoothed_ = false;
    engine::Vec3 rawOrigin_{0};
    engine::Vec3 lastHead_{0};
    engine::Ray ray_;
    bool active_ = false;
    bool overUi_ = false;
    bool triggerDown_ = false;
    bool triggerPressed_ = false;
    // Shown again after Hide: a trigger already held is taken as held, not as a press.
    bool adoptTrigger_ = true;
};

} // namespace qm
