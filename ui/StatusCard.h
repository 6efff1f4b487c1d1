#pragma once
// The small floating card that says which layer is active and what to do next, with a clock
// and battery corner and short messages (toasts) from any part. It decides nothing: the
// status presenter sets its lines and calls one follow operation a frame (ahead of the user,
// or above the left wrist), any part may Toast. Main thread only; the battery is read on a
// worker every BatteryPollSeconds.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/log/LocalClock.h"
#include "engine/core/Math.h"
#include "engine/core/Tasks.h"
#include "engine/os/Battery.h"
#include "ui/UiPanel.h"

namespace engine {
class Node;
}

namespace qm {

class StatusCard {
public:
    static constexpr double DefaultToastSeconds = 1.8;
    static constexpr float AheadDistance = 1.0f;   // m, horizontally ahead of the head
    static constexpr float AheadDrop = 0.32f;      // m below eye height
    static constexpr float AheadScale = 2.4f;      // times the interface scale
    static constexpr float RecentreDegrees = 32;   // gaze off the card by more: glide back
    static constexpr float RecentreDistance = 0.35f; // m off AheadDistance: glide back
    static constexpr float GlideRate = 3;          // per second
    static constexpr float SettleDistance = 0.02f; // m: a glide ends this close to its target
    static constexpr float WristLift = 0.12f;      // m above the controller, times the scale
    static constexpr float WristSmoothing = 16;    // per second
    static constexpr int HintLineLength = 52;
    static constexpr int HintLines = 2;
    static constexpr float LowBattery = 0.15f;     // at or below: the read-out turns Warm
    static constexpr double BatteryPollSeconds = 10;
    static constexpr engine::Vec2 SizeMM{156, 78};

    // The card's panel ("Status card", hidden) under parent, the tracking-space node: the
    // follow operations take positions in parent's coordinates.
    explicit StatusCard(engine::Node& parent);
    ~StatusCard();
    StatusCard(const StatusCard&) = delete;
    StatusCard& operator=(const StatusCard&) = delete;

    UiPanel& Panel() { return panel_; }
    bool Visible() const { return panel_.Visible(); }
    // Hiding also forgets the placement, so the card snaps into place when shown again.
    void SetVisible(bool visible);
    bool Toasting() const;

    // Shows the message (wrapped to two lines of 52 characters) in place of the hint for
    // `seconds`; replaces any toast still showing.
    void Toast(std::string_view message, double seconds = DefaultToastSeconds);
    // The four lines; the hint is wrapped as a toast is.
    void Set(std::string title, std::string detail, std::string numbers, std::string_view hint);
    void MarkDirty() { panel_.MarkDirty(); }
    // Refreshes the panel; once a frame while the card is visible.
    void Tick();

    // Places the card for this frame 1 m ahead of the head and a little below the eyes; it
    // stays put while the user looks around within RecentreDegrees, then glides back.
    void FollowAhead(engine::Vec3 head, engine::Quat headRotation, float scale);
    // Places the card for this frame above the controller (the left wrist), turned to the head.
    void FollowWrist(engine::Vec3 controller, engine::Vec3 head, float scale);

    // The corner's clock (the local clock unless a test sets another).
    void SetClock(std::function<LocalClock::TimePoint()> clock) { clock_ = std::move(clock); }

    const std::string& Hint() const { return hint_; }
    const std::string& ToastText() const { return toast_; }
    // What the hint line shows now: the toast in Warm while one shows, else the hint.
    std::string HintLine() const;
    // What the card says now as plain text, its lines joined by "  |  ": title, detail, numbers,
    // then the toast while one shows, else the hint. "" when it says nothing.
    std::string PlainText() const;

    // "14:05   88%+": the local time, then the battery when the device knows it.
    static std::string CornerText(LocalClock::TimePoint local, engine::BatteryStatus battery);
    // At or below LowBattery, compared in thousandths so that the level's precision (a float
    // 0.15, a double, 15 / 100) does not decide.
    static bool IsLow(engine::BatteryStatus battery);

private:
    enum class Mode { None, Ahead, Wrist };
    void Follow(Mode mode);
    void PollBattery();

    UiPanel panel_;
    std::function<LocalClock::TimePoint()> clock_ = [] { return LocalClock::Now(); };
    std::string title_, detail_, numbers_, hint_, toast_;
    double toastUntil_ = -1;
    bool placed_ = false;
    bool gliding_ = false;
    Mode mode_ = Mode::None;
    engine::BatterySource* batterySource_ = nullptr;
    engine::BatteryStatus battery_;
    std::shared_ptr<engine::Task<engine::BatteryStatus>> batteryRead_;
    double nextBatteryRead_ = 0;
};

} // namespace qm
