#pragma once
// Corrects the height of a placed layer above the paper. A layer that floats a little above or
// below the paper seems to slide over the drawing as the head moves; the user sways the head,
// nudges the layer up or down in 1 mm steps with the right stick until it stays put, and
// confirms. For a layer placed by resting the controller, the confirmed gap between the
// controller's resting grip point and the layer becomes the rest height of every later
// placement. The root component calls Update every frame while it is active, instead of the
// layer editor. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "input/Steppers.h"

namespace qm {

class Autosave;
class Controllers;
class LaserRouter;
class LayerStack;
class LayerView;
class Project;
class StatusCard;
class ToolMenu;

class HeightCheck {
public:
    static constexpr float StepMetres = 0.001f;
    static constexpr double ConfirmDelaySeconds = 1;
    static constexpr float StepPulse = 0.06f, StepPulseSeconds = 0.01f;
    static constexpr double ToastSeconds = 1.8, LearnedToastSeconds = 3;

    HeightCheck(LayerStack& layers, Project& project, Controllers& controllers, LaserRouter& lasers, ToolMenu& menu,
                StatusCard& card, Autosave& autosave);
    HeightCheck(const HeightCheck&) = delete;
    HeightCheck& operator=(const HeightCheck&) = delete;

    // The tour's Completed ("Fit" when a check finishes).
    void SetTourCompleted(std::function<void(std::string_view)> completed) { tourCompleted_ = std::move(completed); }

    // Starts on the active layer; false (with the reason shown) when it is not placed or locked.
    bool TryStart();
    // The frame step while active; canEdit: the session is ready and the right controller tracked.
    void Update(bool canEdit);

    bool Active() const { return active_; }
    // The layer being checked while active (the root keeps it shown alone), else none.
    LayerView* Layer() const;
    // How far the layer has moved along its face direction since the start, in millimetres.
    float MovedMM() const;

    // "+2.0", "-4.0", or "0" for anything that rounds to zero: the log's signed millimetres.
    static std::string SignedMM(float mm);

private:
    void Finish(bool keep);
    void Interrupt();
    void Refuse(const std::string& text);

    LayerStack& layers_;
    Project& project_;
    Controllers& controllers_;
    LaserRouter& lasers_;
    ToolMenu& menu_;
    StatusCard& card_;
    Autosave& autosave_;
    std::function<void(std::string_view)> tourCompleted_;
    StickStepper stepper_;
    std::weak_ptr<LayerView> view_;
    engine::Vec3 startPosition_{0};
    std::uint64_t startFrame_ = 0;
    double startTime_ = 0;
    bool active_ = false;
};

} // namespace qm
