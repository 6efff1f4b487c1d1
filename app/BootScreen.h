#pragma once
// The card the user first sees: the product's mark, name and version and a one-line status.
// It shows as soon as the head is tracked, stays at least MinSeconds and until the session is
// ready (at most MaxSeconds), then shrinks away; it never comes back in the run. Main thread
// only; the mark is decoded on a worker and shown from the frame it is ready.
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Math.h"
#include "ui/UiPanel.h"

namespace engine {
class Node;
class Texture;
} // namespace engine

namespace qm {

class BootScreen {
public:
    static constexpr double MinSeconds = 2.2;
    static constexpr double MaxSeconds = 8;
    static constexpr double AnimateSeconds = 0.35;
    static constexpr float Distance = 1.3f;   // m ahead of the eyes
    static constexpr float StartScale = 0.85f;
    static constexpr float Scale = 2.2f;
    static constexpr engine::Vec2 SizeMM{190, 70};
    static constexpr const char* MarkAsset = "Branding/Mark";

    // The hidden panel "Boot screen" under parent (the tracking-space node).
    explicit BootScreen(engine::Node& parent);
    ~BootScreen();
    BootScreen(const BootScreen&) = delete;
    BootScreen& operator=(const BootScreen&) = delete;

    // The card is showing (growing, steady or closing).
    bool Active() const { return panel_.Visible(); }
    // The card has been shown and has closed: what may come after it (the tour) can start.
    bool Finished() const { return finished_; }
    const std::string& Status() const { return status_; }
    UiPanel& Panel() { return panel_; }
    // The mark's texture once decoded; none while decoding or when the asset is missing.
    const std::shared_ptr<engine::Texture>& Mark() const { return mark_; }

    // Once a frame: head pose in the parent's space; waiting is the session gate's blocker
    // text (empty when nothing blocks).
    void Update(engine::Vec3 head, engine::Quat headRotation, bool headTracked, bool ready,
                const std::string& waiting);

    // "Ready", "Turn on the right controller" or "Waiting for tracking...".
    static std::string StatusText(bool ready, const std::string& waiting);
    // The card's scale t seconds after showing, with closing factor c (1 until it closes).
    static float ScaleAt(double t, double c);

private:
    void TakeMark();

    UiPanel panel_;
    std::shared_ptr<engine::Texture> mark_;
    std::shared_ptr<engine::Task<engine::ImageCodec::DecodeResult>> markDecode_;
    engine::CancelToken markCancel_;
    std::string status_ = "Starting...";
    double shownAt_ = -1;
    double closingAt_ = -1;
    bool finished_ = false;
};

} // namespace qm
