#pragma once
// The two laser pointers (one UiPointer per hand) and the one transform gizmo. Once a frame
// the root component hands it the panels that can be pointed at, whether the gizmo may show
// and the head position; it updates both pointers, keeps the active hand (the one used last,
// whose controller other parts buzz and use) and lends one pointer to the gizmo.
// Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "input/hands/TransformGizmo.h"
#include "input/records/InputTypes.h"
#include "ui/UiPointer.h"

namespace engine {
class Node;
namespace input {
class ControllerDevice;
}
} // namespace engine

namespace qm {

class Autosave;
class Controllers;
class LayerStack;
class Project;
class UiPanel;

class LaserRouter {
public:
    static constexpr float HapticPulseSeconds = 0.015f;

    // The pointers and the gizmo go under root. autosave, when given, starts saving what is
    // pending as a gizmo drag starts, so that the drag is an undo step of its own.
    LaserRouter(engine::Node& root, Controllers& controllers, Project& project, LayerStack& layers,
                Autosave* autosave = nullptr);
    LaserRouter(const LaserRouter&) = delete;
    LaserRouter& operator=(const LaserRouter&) = delete;

    void Update(const std::vector<UiPanel*>& panels, bool gizmoAllowed, engine::Vec3 head);
    // Hides the gizmo; a drag under way ends with "gizmo drag ended early".
    void CancelGizmo();

    // The controller of the active hand, else the right one, else the left one, else none.
    engine::input::ControllerDevice* ActiveController() const;
    Hand ActiveHand() const { return activeHand_; }
    bool IsOverUi(Hand hand) const { return Pointer(hand).OverUi(); }
    bool IsDraggingHandle(Hand hand) const { return gizmo_.Dragging() && gizmoHand_ == hand; }
    bool DraggingGizmo() const { return gizmo_.Dragging(); }

    UiPointer& Pointer(Hand hand) { return *pointers_[Index(hand)]; }
    const UiPointer& Pointer(Hand hand) const { return *pointers_[Index(hand)]; }
    TransformGizmo& Gizmo() { return gizmo_; }
    // One haptic pulse on that hand's controller.
    void Pulse(Hand hand, float amplitude) const { buzz_[Index(hand)](amplitude); }

    // Raised with "gizmo <Handle>" when a drag ends, or "gizmo drag ended early".
    engine::Event<const std::string&> GizmoChanged;

private:
    static int Index(Hand hand) { return hand == Hand::Right ? 1 : 0; }
    void UpdatePointer(Hand hand, const std::vector<UiPanel*>& panels, bool gizmoAllowed, engine::Vec3 head);
    std::optional<Hand> ChooseGizmoHand() const;
    void GizmoStep(Hand hand, engine::Vec3 head);

    Controllers& controllers_;
    Project& project_;
    LayerStack& layers_;
    Autosave* autosave_;
    std::array<std::unique_ptr<UiPointer>, 2> pointers_;
    std::array<std::function<void(float)>, 2> buzz_;
    TransformGizmo gizmo_;
    std::function<void(const std::string&)> onGizmoChanged_;
    Hand activeHand_ = Hand::Right;
    std::optional<Hand> gizmoHand_;
};

} // namespace qm
