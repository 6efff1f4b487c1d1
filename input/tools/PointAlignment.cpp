/*
 * Collects touched corner points over several frames and turns them into a layer's pose and width.
 * TryStart keeps a weak reference to the active layer and the frame number; Update then ends the
 * alignment when that layer is gone, no longer active or locked, or the menu opens, and otherwise
 * adds a point per PlaceOrLock press. With enough points, Apply passes them to TrySolve, which
 * works on its arguments alone, and writes the result to the layer.
 */
#include "input/tools/PointAlignment.h"

#include <algorithm>
#include <cmath>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/scene/Node.h"
#include "input/Controllers.h"
#include "input/hands/LaserRouter.h"
#include "input/tools/ToolMenu.h"
#include "layers/LayerBoard.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/LayerData.h"
#include "ui/StatusCard.h"

namespace qm {

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

// Compared with squared lengths, so it stands for a vector length of 0.0001.
constexpr float MinSquared = 1e-8f;

// Removes from v its part in the direction of along, which need not be of unit length: v (1, 1, 0)
// and along (2, 0, 0) give 2 / 4 = 0.5 and so (0, 1, 0). A zero along returns v unchanged instead
// of dividing by zero.
Vec3 Without(Vec3 v, Vec3 along) {
    const float lengthSquared = glm::dot(along, along);
    if (lengthSquared <= 0) return v;
    return v - along * (glm::dot(v, along) / lengthSquared);
}

Vec3 Level(Vec3 v) {
    return {v.x, 0, v.z};
}

} // namespace

PointAlignment::PointAlignment(LayerStack& layers, Controllers& controllers, LaserRouter& lasers, ToolMenu& menu,
                               StatusCard& card, Autosave& autosave, engine::Node& head)
    : layers_(layers), controllers_(controllers), lasers_(lasers), menu_(menu), card_(card), autosave_(autosave),
      head_(head) {}

// The lock is tested first, so a locked model gets the unlock text. TryStart resolves the
// placeholder through Bindings().Format.
std::string PointAlignment::Refusal(const LayerView& view) {
    if (view.Locked) return "Unlock the layer ({PlaceOrLock}) first";
    if (view.IsModel()) return "Corner alignment fits flat pictures to a sheet; models stand on their base";
    return {};
}

std::string PointAlignment::Prompt() const {
    if (!active_) return {};
    // Clamped so that the index stays valid once all three corners are in.
    const std::size_t next = std::min(touched_.size(), Corners.size() - 1);
    return "Touch the paper's " + std::string(Corners[next]) + " corner with the R tip";
}

// A start while already active begins again with no points. Without an active layer it returns
// false and shows nothing.
bool PointAlignment::TryStart(int pointCount) {
    LayerView* view = layers_.Active();
    if (!view) return false;
    if (const std::string refusal = Refusal(*view); !refusal.empty()) {
        ToolMenu::Refuse(menu_, card_, controllers_.Bindings().Format(refusal), ToastSeconds);
        return false;
    }
    // Closed only after the refusal, which goes to the menu while it shows, and before the first
    // Update, which would stop the alignment on seeing it open.
    if (menu_.Visible()) menu_.Close();
    pointCount_ = pointCount > 2 ? 3 : 2;
    touched_.clear();
    view_ = layers_.Views()[std::size_t(layers_.ActiveIndex())];
    // Update skips this frame, so the press that led here is not also taken as a corner or as a
    // cancel.
    startFrame_ = engine::Time::FrameCount();
    active_ = true;
    AppLog::Write("align", "started points=" + std::to_string(pointCount_) +
                               " layer=" + std::to_string(layers_.ActiveIndex() + 1));
    return true;
}

// Clears the points, so a caller that still needs them must copy them first. "done" is not logged
// here because Apply writes its own outcome.
void PointAlignment::Stop(std::string_view reason) {
    active_ = false;
    touched_.clear();
    if (reason != "done") AppLog::Write("align", std::string(reason));
}

void PointAlignment::OnRoomChanged() {
    if (active_) Stop("interrupted");
}

void PointAlignment::Update(bool canEdit) {
    if (!active_) return;
    auto view = view_.lock();
    // Tested before canEdit, so an interruption ends the alignment even while the controller is
    // not tracked. The local shared pointer keeps the layer alive through Apply.
    if (menu_.Visible() || !view || layers_.Active() != view.get() || view->Locked) {
        Stop("interrupted");
        return;
    }
    // Without canEdit the alignment only pauses and keeps its points.
    if (!canEdit || engine::Time::FrameCount() == startFrame_) return;

    Bindings& bindings = controllers_.Bindings();
    if (bindings.WasPressed(InputCommand::HideLayer)) {
        Stop("cancelled");
        card_.Toast("Alignment cancelled", ToastSeconds);
        return;
    }
    const engine::input::ControllerDevice* right = controllers_.Right();
    if (right && bindings.WasPressed(InputCommand::PlaceOrLock) && !lasers_.IsOverUi(Hand::Right)) {
        touched_.push_back(right->pointerPosition.ReadValue());
        controllers_.Buzz(right, TouchPulse, TouchPulseSeconds);
        if (int(touched_.size()) >= pointCount_) Apply(*view);
    }
}

// Builds three axes: e along the top edge, u up the picture and f into it, away from its viewer.
// Upright corners (0, 1, 2) and (0.4, 1, 2) with aspect 2 give width 0.4, height 0.2 and centre
// (0.2, 0.9, 2). On failure centre and rotation stay untouched, but widthMetres may already be
// written.
bool PointAlignment::TrySolve(std::span<const Vec3> corners, Orientation orientation, float aspect, Vec3 viewer,
                              Vec3& centre, Quat& rotation, float& widthMetres) {
    // The negated comparison also refuses a NaN aspect.
    if (corners.size() < 2 || !(aspect > 0)) return false;
    const Vec3 tl = corners[0], tr = corners[1];
    Vec3 e = tr - tl;
    Vec3 f, u;
    if (corners.size() >= 3) {
        // The picture's up, in the sheet's plane. A third corner on (or near) the top edge's line
        // says nothing about the tilt: refused like corners too close together.
        u = Without(tl - corners[2], e);
        if (glm::length(u) < MinEdgeMetres) return false;
        f = glm::cross(e, u);
    } else if (orientation == Orientation::Upright) {
        u = Math::Up;
        // The height difference between the touches is dropped so that the top edge is level; the
        // width is then the horizontal distance, and the height of the top left corner counts.
        e = Level(e);
        f = glm::cross(e, u);
    } else if (orientation == Orientation::Flat) {
        e = Level(e);
        f = Vec3(0, -1, 0);
        // Looking straight down, an edge along +x puts the picture's top towards +z.
        u = glm::cross(f, e);
    } else {
        // Looks from the viewer to the middle of the edge, made perpendicular to the edge. A
        // viewer in line with the edge leaves f near zero, which the check below refuses.
        f = Without((tl + tr) * 0.5f - viewer, e);
        u = glm::cross(f, e);
    }
    widthMetres = glm::length(e);
    // Must precede the normalising, which has no valid result for a zero vector.
    if (widthMetres < MinEdgeMetres || glm::dot(f, f) < MinSquared || glm::dot(u, u) < MinSquared) return false;
    rotation = Math::LookRotation(glm::normalize(f), glm::normalize(u));
    centre = tl + e * 0.5f - glm::normalize(u) * (widthMetres / aspect / 2);
    return true;
}

void PointAlignment::Apply(LayerView& view) {
    const int points = pointCount_;
    const std::vector<Vec3> corners = touched_;
    // Stop empties touched_, hence the copies above. A failed fit therefore also ends the
    // alignment and leaves the layer as it was.
    Stop("done");
    LayerData& data = *view.Data;
    const float aspect = LayerBoard::Aspect(view.Texture.get(), data.rotation);
    Vec3 centre;
    Quat rotation;
    float width = 0;
    if (!TrySolve(corners, data.orientation, aspect, head_.LocalPosition(), centre, rotation, width)) {
        card_.Toast("Those corners are too close together; try again", FailedToastSeconds);
        AppLog::Write("align", "failed: corners too close or in a line");
        return;
    }
    view.Transform->SetLocalPose(centre, rotation);
    // The stored width excludes the layer's scale, which LayerBoard::Apply multiplies in again:
    // 0.42 m measured at scale 2 is stored as 210 mm, if within the limits.
    data.widthMM = std::clamp(width * 1000 / layers_.ScaleOf(view), LayerData::MinWidthMM, LayerData::MaxWidthMM);
    data.paper = Paper::Free;
    // Three corners can give any tilt, which an upright or flat orientation could not describe;
    // two corners took their plane from the orientation, so it stays.
    if (points == 3) data.orientation = Orientation::Free;
    data.visible = true;
    view.Aligned = true;
    view.Locked = false;
    view.RestPoint.reset();
    layers_.Refresh(view);
    AppLog::Write("align", "aligned points=" + std::to_string(points) + " width=" +
                               std::to_string(std::lround(data.widthMM)) + "mm " + PoseText(view));
    card_.Toast(controllers_.Bindings().Format("Aligned. Floating? Position > Height check"), AlignedToastSeconds);
    autosave_.Schedule();
}

} // namespace qm
