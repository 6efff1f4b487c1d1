#include "app/BootScreen.h"

#include "app/log/AppLog.h"
#include "app/log/BuildInfo.h"
#include "common/Horizontal.h"
#include "engine/assets/Assets.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "engine/scene/Texture.h"
#include "ui/theme/Theme.h"

namespace qm {

namespace {

constexpr const char* RightControllerBlocker = "Need tracked right";

} // namespace

BootScreen::BootScreen(engine::Node& parent) : panel_("Boot screen", parent, SizeMM) {
    using engine::TextAnchor;
    panel_.Picture(UiPanel::Centered(-62, 0, 56, 56), [this] { return mark_; }, [] { return std::string(); });
    // The wordmark: "Quill" in the text colour, "maren" in Warm, both bold.
    panel_.Label({-26, 12}, [] { return "<b>Quill" + Theme::Coloured("maren", Theme::Warm()) + "</b>"; }, 12,
                 TextAnchor::MiddleLeft);
    panel_.Label({-26, -6}, [] { return BuildInfo::Short(); }, 5.6f, TextAnchor::MiddleLeft);
    panel_.Label({-26, -18}, [this] { return status_; }, 5.2f, TextAnchor::MiddleLeft);
    panel_.SetVisible(false);
    if (auto file = engine::Assets::Resolve(MarkAsset, {".png"}))
        markDecode_ = engine::ImageCodec::DecodeFileAsync(*file, markCancel_);
}

BootScreen::~BootScreen() {
    if (markDecode_) {
        markCancel_.Cancel();
        markDecode_->Wait();
    }
}

std::string BootScreen::StatusText(bool ready, const std::string& waiting) {
    // The gate is ready while the right controller is still off (editing waits for it), so
    // its blocker is read first: otherwise the user would never be told to switch it on.
    if (waiting.starts_with(RightControllerBlocker)) return "Turn on the right controller";
    if (ready) return "Ready";
    return "Waiting for tracking...";
}

float BootScreen::ScaleAt(double t, double c) {
    const double p = engine::Math::Clamp01(static_cast<float>(t / AnimateSeconds));
    const double eased = 1 - (1 - p) * (1 - p);
    return static_cast<float>((StartScale + (1 - StartScale) * eased) * Scale * (0.6 + 0.4 * c));
}

void BootScreen::TakeMark() {
    if (!markDecode_ || !markDecode_->IsCompleted()) return;
    if (!markDecode_->IsFaulted() && markDecode_->Result().error.empty()) {
        mark_ = engine::Texture::FromImage(markDecode_->Result().image, true, true);
        panel_.MarkDirty();
    } else {
        const std::string error =
            markDecode_->IsFaulted() ? std::string("decoding failed") : markDecode_->Result().error;
        AppLog::Write("boot_screen", std::string("mark not shown: ") + error);
    }
    markDecode_.reset();
}

void BootScreen::Update(engine::Vec3 head, engine::Quat headRotation, bool headTracked, bool ready,
                        const std::string& waiting) {
    if (finished_) return;
    TakeMark();
    const double now = engine::Time::UnscaledTime();

    // 1. Shown once, level with the eyes and straight ahead, as soon as the head is tracked.
    if (shownAt_ < 0) {
        if (!headTracked) return;
        shownAt_ = now;
        const engine::Vec3 facing = Horizontal::Facing(headRotation);
        panel_.Root().SetLocalPose(head + facing * Distance, engine::Math::LookRotation(facing, engine::Math::Up));
        panel_.SetVisible(true);
    }

    // 2-3.
    const std::string status = StatusText(ready, waiting);
    if (status != status_) {
        status_ = status;
        panel_.MarkDirty();
    }

    // 4. Closing begins after the minimum time once ready, or at the latest after MaxSeconds.
    const double t = now - shownAt_;
    if (closingAt_ < 0 && (t >= MaxSeconds || (t >= MinSeconds && ready))) closingAt_ = now;

    // 5. It shrinks and fades over AnimateSeconds, then hides for good.
    double c = 1;
    if (closingAt_ >= 0) c = 1 - engine::Math::Clamp01(static_cast<float>((now - closingAt_) / AnimateSeconds));
    if (c <= 0) {
        panel_.SetVisible(false);
        finished_ = true;
        AppLog::Write("boot_screen", "closed after " + engine::Format::Fixed(t, 1) + "s ready=" +
                                         engine::Format::Bool(ready));
        return;
    }

    // 6-7.
    panel_.Root().SetLocalScale(ScaleAt(t, c));
    panel_.Refresh();
}

} // namespace qm
