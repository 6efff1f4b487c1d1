/*
 * Shows a small floating card of text lines and moves it either ahead of the user's head or above
 * a controller. The panel's labels read the stored strings, the clock and the last battery status
 * through lambdas, so Set and Toast just replace strings and mark the panel dirty. Tick collects
 * and starts battery reads on the shared task pool, then refreshes the panel. FollowAhead and
 * FollowWrist share placed_: while it is false the next placement snaps, and afterwards the card
 * eases towards its target. Hiding the card or changing between the two modes clears it.
 */
#include "ui/StatusCard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "common/Horizontal.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::Vec3;

namespace {

// The time point already carries the local offset, so it is split as UTC; localtime_r would apply
// the zone a second time.
std::string HourMinute(LocalClock::TimePoint local) {
    std::time_t t = std::chrono::system_clock::to_time_t(local);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

// The fraction of the way an exponential approach at `rate` covers in this frame.
float Approach(float rate) {
    // The exponential makes the motion independent of the frame rate: at rate 3 a frame of 1/60 s
    // covers 1 - e^-0.05, about 4.9 %, and two such frames cover as much as one of 1/30 s.
    return engine::Math::Clamp01(1 - std::exp(-rate * engine::Time::UnscaledDeltaTime()));
}

} // namespace

StatusCard::StatusCard(engine::Node& parent) : panel_("Status card", parent, SizeMM) {
    using engine::TextAnchor;
    panel_.Label({-70, 27}, [this] { return title_; }, 7, TextAnchor::MiddleLeft);
    panel_.Label({70, 27}, [this] { return CornerText(clock_(), battery_); }, 6, TextAnchor::MiddleRight);
    panel_.Label({-70, 13}, [this] { return detail_; }, 6, TextAnchor::MiddleLeft);
    panel_.Label({-70, 0}, [this] { return numbers_; }, 5.6f, TextAnchor::MiddleLeft);
    panel_.Label({-70, -20}, [this] { return HintLine(); }, 5.2f, TextAnchor::MiddleLeft);
    panel_.SetVisible(false);
    // The first reading is taken here, at start-up; later ones on a worker.
    batterySource_ = &engine::BatterySource::Platform();
    battery_ = batterySource_->Read();
    nextBatteryRead_ = engine::Time::UnscaledTime() + BatteryPollSeconds;
}

StatusCard::~StatusCard() {
    // The worker reads through the source, which may go with the card's owner.
    if (batteryRead_) batteryRead_->Wait();
}

void StatusCard::SetVisible(bool visible) {
    panel_.SetVisible(visible);
    if (!visible) placed_ = false;
}

bool StatusCard::Toasting() const {
    return engine::Time::UnscaledTime() < toastUntil_;
}

// hint_ is left untouched, so the hint line falls back to it once toastUntil_, an absolute
// unscaled time, has passed.
void StatusCard::Toast(std::string_view message, double seconds) {
    toast_ = Theme::Wrap(message, HintLineLength, HintLines);
    toastUntil_ = engine::Time::UnscaledTime() + seconds;
    panel_.MarkDirty();
}

void StatusCard::Set(std::string title, std::string detail, std::string numbers, std::string_view hint) {
    title_ = std::move(title);
    detail_ = std::move(detail);
    numbers_ = std::move(numbers);
    hint_ = Theme::Wrap(hint, HintLineLength, HintLines);
    panel_.MarkDirty();
}

std::string StatusCard::HintLine() const {
    // The colour tag is added here, after wrapping, so its characters do not count towards the
    // line length and toast_ itself stays plain.
    return Toasting() ? Theme::Coloured(toast_, Theme::Warm()) : hint_;
}

namespace {

// The line without the labels' rich-text tags (<b>, </b>, <color=#RRGGBB[AA]>, </color>).
std::string WithoutTags(std::string_view line) {
    // Gives the length of the tag that starts at this index, or 0 when the '<' there is ordinary
    // text, which the loop below then copies.
    auto tagLength = [&](std::size_t at) -> std::size_t {
        std::string_view rest = line.substr(at);
        for (std::string_view tag : {"<b>", "</b>", "</color>"})
            if (rest.starts_with(tag)) return tag.size();
        if (!rest.starts_with("<color=#")) return 0;
        std::size_t hex = 0;
        while (8 + hex < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[8 + hex]))) ++hex;
        // The prefix "<color=#" is 8 characters long, so "<color=#FFB45C>" has 6 hex digits, its
        // '>' at index 14 and a length of 9 + 6 = 15.
        return (hex == 6 || hex == 8) && 8 + hex < rest.size() && rest[8 + hex] == '>' ? 9 + hex : 0;
    };
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (std::size_t n = line[i] == '<' ? tagLength(i) : 0) {
            i += n;
            continue;
        }
        out += line[i++];
    }
    return out;
}

} // namespace

std::string StatusCard::PlainText() const {
    std::string text;
    for (const std::string* line : {&title_, &detail_, &numbers_, Toasting() ? &toast_ : &hint_}) {
        if (line->empty()) continue;
        if (!text.empty()) text += "  |  ";
        text += WithoutTags(*line);
    }
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

void StatusCard::Tick() {
    PollBattery();
    panel_.Refresh();
}

void StatusCard::PollBattery() {
    // A finished read is collected on a later tick, never waited for here. A faulted one leaves
    // the last known status in place.
    if (batteryRead_ && batteryRead_->IsCompleted()) {
        if (!batteryRead_->IsFaulted()) battery_ = batteryRead_->Result();
        batteryRead_.reset();
    }
    double now = engine::Time::UnscaledTime();
    // At most one read is in flight, even when it takes longer than the poll interval; the
    // interval counts from the start of a read.
    if (batteryRead_ || now < nextBatteryRead_) return;
    nextBatteryRead_ = now + BatteryPollSeconds;
    // The lambda captures the source pointer rather than the card, so the worker never touches the
    // card's members and battery_ is written on the calling thread alone.
    batteryRead_ = engine::TaskPool::Shared().Run([source = batterySource_] { return source->Read(); });
}

std::string StatusCard::CornerText(LocalClock::TimePoint local, engine::BatteryStatus battery) {
    std::string time = HourMinute(local);
    if (!battery.Known()) return time;
    // Halves go to the even neighbour (the default rounding mode).
    auto percent = static_cast<long>(std::nearbyint(static_cast<double>(battery.level) * 100));
    std::string readout = fmt::format("{}%{}", percent, battery.OnCharger() ? "+" : "");
    // On the charger a low level keeps the normal colour: 0.12 reads "12%+" there, and a Warm
    // "12%" off it.
    if (IsLow(battery) && !battery.OnCharger()) readout = Theme::Coloured(readout, Theme::Warm());
    return time + "   " + readout;
}

bool StatusCard::IsLow(engine::BatteryStatus battery) {
    constexpr double LowThousandths = 150; // LowBattery
    // 0.15f is slightly above 0.15 as a double, yet both round to 150 and count as low; 0.151
    // gives 151 and does not. The limit is written out here, so a change to LowBattery must be
    // made in both places.
    return battery.Known() && std::nearbyint(static_cast<double>(battery.level) * 1000) <= LowThousandths;
}

// A change of mode while the card is shown snaps it into its new place instead of gliding
// there from the old one (from the wrist, 0.4 m in front of the eyes, at the ahead scale).
void StatusCard::Follow(Mode mode) {
    if (mode_ != mode) placed_ = false;
    mode_ = mode;
}

void StatusCard::FollowAhead(Vec3 head, engine::Quat headRotation, float scale) {
    Follow(Mode::Ahead);
    engine::Node& card = panel_.Root();
    Vec3 facing = Horizontal::Facing(headRotation);
    Vec3 target = head + facing * AheadDistance + Vec3(0, -AheadDrop, 0);

    // A glide left over from before the snap ends further down in this same call, because the
    // distance to the target is then zero.
    if (!placed_) {
        card.SetLocalPosition(target);
        placed_ = true;
    } else {
        // Drift is judged in the horizontal plane only, so standing up or sitting down starts no
        // glide. If the head moves 0.4 m straight towards a card 1 m away, the length is 0.6,
        // which is off by more than 0.35, and a glide starts.
        Vec3 offset = card.LocalPosition() - head;
        offset.y = 0;
        float length = glm::length(offset);
        if (length > 0) {
            // Rounding can push the dot product just past 1, where acos would return NaN and the
            // comparison would fail.
            float cosine = std::clamp(glm::dot(facing, offset / length), -1.0f, 1.0f);
            if (glm::degrees(std::acos(cosine)) > RecentreDegrees) gliding_ = true;
        }
        if (std::abs(length - AheadDistance) > RecentreDistance) gliding_ = true;
    }

    float k = Approach(GlideRate);
    Vec3 position = card.LocalPosition();
    // Once started, a glide runs on until it is within SettleDistance. Testing the drift limits
    // instead would stop the card at their edge.
    if (gliding_) {
        position += (target - position) * k;
        if (engine::Math::SqrMagnitude(target - position) < SettleDistance * SettleDistance) gliding_ = false;
    }
    // Height follows in every frame, so the card stays as far below the eyes when the user
    // stands up or sits down, without sliding sideways.
    position.y += (target.y - position.y) * k;
    card.SetLocalPosition(position);

    // Closer than 1 cm there is no dependable direction to look along, so the card keeps its last
    // rotation.
    if (glm::length(position - head) > 0.01f)
        card.SetLocalRotation(engine::Math::LookRotation(position - head, engine::Math::Up));
    card.SetLocalScale(scale * AheadScale);
}

void StatusCard::FollowWrist(Vec3 controller, Vec3 head, float scale) {
    Follow(Mode::Wrist);
    engine::Node& card = panel_.Root();
    Vec3 target = controller + Vec3(0, WristLift * scale, 0);
    // Leaves the card where it was. placed_ is unchanged by this return, so a pending snap still
    // happens on the next usable frame.
    if (glm::length(target - head) <= 0.01f) return;
    engine::Quat desired = engine::Math::LookRotation(target - head, engine::Math::Up);
    // A factor of 1 puts the card exactly on the target and the desired rotation, which makes the
    // same two lines below serve for the snap.
    float k = placed_ ? Approach(WristSmoothing) : 1.0f;
    card.SetLocalPosition(card.LocalPosition() + (target - card.LocalPosition()) * k);
    card.SetLocalRotation(engine::Math::Slerp(card.LocalRotation(), desired, k));
    card.SetLocalScale(scale);
    placed_ = true;
}

} // namespace qm
