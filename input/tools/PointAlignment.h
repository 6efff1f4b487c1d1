#pragma once
// Fits a picture layer to a real sheet by touching its corners with the tip of the right
// controller: two corners (top left, top right) give the position, heading and width, with the
// plane taken from the layer's orientation; three (adding bottom left) also give the plane's
// tilt. The picture's height always follows its aspect. The root component calls Update every
// frame while it is active, instead of the layer editor. Main thread.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "project/Enums.h"

namespace engine {
class Node;
}

namespace qm {

class Autosave;
class Controllers;
class LaserRouter;
class LayerStack;
class LayerView;
class StatusCard;
class ToolMenu;

class PointAlignment {
public:
    static constexpr float MinEdgeMetres = 0.02f;
    static constexpr std::array<std::string_view, 3> Corners{"top left", "top right", "bottom left"};
    static constexpr float TouchPulse = 0.3f, TouchPulseSeconds = 0.03f;
    static constexpr double ToastSeconds = 1.8, FailedToastSeconds = 3, AlignedToastSeconds = 4;

    // head is the eye node (the viewer of a free two-corner fit).
    PointAlignment(LayerStack& layers, Controllers& controllers, LaserRouter& lasers, ToolMenu& menu,
                   StatusCard& card, Autosave& autosave, engine::Node& head);
    PointAlignment(const PointAlignment&) = delete;
    PointAlignment& operator=(const PointAlignment&) = delete;

    // Why the layer cannot be fitted to corners (locked, or a model), with the button
    // placeholders unformatted; empty when it can. The menu disables its buttons by it.
    static std::string Refusal(const LayerView& view);
    // Starts on the active layer with 2 or 3 corners (more than 2 means 3); false with the reason
    // shown when the layer cannot be fitted.
    bool TryStart(int pointCount);
    // The frame step while active; canEdit: the session is ready and the right controller tracked.
    void Update(bool canEdit);
    // The room moved or was lost: corners touched so far belong to the old room, so the
    // alignment ends ("interrupted").
    void OnRoomChanged();

    // The pose of a layer whose top left, top right (and bottom left) corners were touched:
    // false when the top edge is shorter than MinEdgeMetres, or the third corner lies within
    // MinEdgeMetres of the top edge's line, or no plane can be made. aspect: width over height.
    static bool TrySolve(std::span<const engine::Vec3> corners, Orientation orientation, float aspect,
                         engine::Vec3 viewer, engine::Vec3& centre, engine::Quat& rotation, float& widthMetres);

    bool Active() const { return active_; }
    int PointCount() const { return pointCount_; }
    int PointsTouched() const { return int(touched_.size()); }
    // "Touch the paper's top left corner with the R tip" while active, else empty.
    std::string Prompt() const;

private:
    void Stop(std::string_view reason);
    void Apply(LayerView& view);

    LayerStack& layers_;
    Controllers& controllers_;
    LaserRouter& lasers_;
    ToolMenu& menu_;
    StatusCard& card_;
    Autosave& autosave_;
    engine::Node& head_;
    std::vector<engine::Vec3> touched_;
    std::weak_ptr<LayerView> view_;
    std::uint64_t startFrame_ = 0;
    int pointCount_ = 2;
    bool active_ = false;
};

} // namespace qm
