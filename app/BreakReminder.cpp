#include "app/BreakReminder.h"

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "input/Controllers.h"
#include "project/Project.h"
#include "ui/StatusCard.h"

namespace qm {

BreakReminder::BreakReminder(const Project& project, StatusCard& card, const Controllers& controllers)
    : project_(project), card_(card), controllers_(controllers) {}

void BreakReminder::Update(bool tracing) {
    if (!tracing || !project_.settings.breakReminders) return;
    // A frame that took a second or more was a pause (the headset off the head, the app in
    // the background), not time spent looking at the paper.
    const float frame = engine::Time::UnscaledDeltaTime();
    if (!(frame > 0 && frame < 1)) return;
    elapsed_ += frame;
    if (elapsed_ <= IntervalSeconds) return;
    elapsed_ = 0;
    card_.Toast("Eye break: look at something ~6 m away for 20 seconds", ToastSeconds);
    const auto* hand = controllers_.Left() ? controllers_.Left() : controllers_.Right();
    controllers_.Buzz(hand, PulseAmplitude, PulseSeconds);
    AppLog::Write("break_reminder", "20-20-20");
}

} // namespace qm
