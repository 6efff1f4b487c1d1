#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <set>
#include <thread>
#include <string>

#include "engine/core/Time.h"
#include "engine/os/Battery.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "input/records/Bindings.h"
#include "ui/StatusCard.h"
#include "ui/StatusHints.h"
#include "ui/theme/Theme.h"

using namespace qm;
using engine::BatteryState;
using engine::BatteryStatus;
using engine::Vec3;

namespace {

class Card : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        Theme::Apply(false, 1);
        engine::Time::Reset();
        engine::BatterySource::SetPlatform(&battery_);
    }
    void TearDown() override { engine::BatterySource::SetPlatform(nullptr); }
    static void Step(double seconds) { engine::Time::BeginFrame(seconds); }
    // The hint line's label (the fifth label of the card).
    static std::string Shown(StatusCard& card, std::size_t line) {
        return card.Panel().Elements()[line]->Label->Text();
    }

    engine::FixedBattery battery_;
    engine::Scene scene_;
    engine::Node& room_ = scene_.Create("Room");
};

LocalClock::TimePoint At(int hours, int minutes) {
    return LocalClock::TimePoint(std::chrono::hours(24 * 20000 + hours) + std::chrono::minutes(minutes));
}

constexpr const char* WarmTag = "<color=#FFB45C>";

} // namespace

TEST_F(Card, CornerShowsTheTimeAndTheBattery) {
    struct Case {
        float level;
        BatteryState state;
        const char* expected;
    };
    const Case cases[] = {
        {0.875f, BatteryState::Charging, "14:05   88%+"},
        {0.125f, BatteryState::Discharging, "14:05   <color=#FFB45C>12%</color>"},
        {0.15f, BatteryState::Discharging, "14:05   <color=#FFB45C>15%</color>"},
        {0.15f, BatteryState::Charging, "14:05   15%+"},
        {0.15f, BatteryState::Full, "14:05   15%+"},
        {0.15f, BatteryState::NotCharging, "14:05   <color=#FFB45C>15%</color>"},
        {0.16f, BatteryState::Discharging, "14:05   16%"},
        {1.0f, BatteryState::Full, "14:05   100%+"},
        {0.0f, BatteryState::Unknown, "14:05   <color=#FFB45C>0%</color>"},
        {-1.0f, BatteryState::Charging, "14:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusCard::CornerText(At(14, 5), {c.level, c.state}), c.expected) << c.level;
    EXPECT_EQ(StatusCard::CornerText(At(9, 0), {}), "09:00");
}

// Exactly 0.15 is low however the platform came to it.
TEST_F(Card, LowBatteryDoesNotDependOnTheLevelsPrecision) {
    volatile float fifteen = 15, hundred = 100;
    const float levels[] = {0.15f, static_cast<float>(0.15), fifteen / hundred, 0.1f + 0.05f, 1.5f / 10.0f,
                            std::nextafter(0.15f, 1.0f), 0.1504f};
    for (float level : levels)
        EXPECT_TRUE(StatusCard::IsLow({level, BatteryState::Discharging})) << std::hexfloat << level;
    EXPECT_FALSE(StatusCard::IsLow({0.151f, BatteryState::Discharging}));
    EXPECT_FALSE(StatusCard::IsLow({-1, BatteryState::Discharging}));
}

TEST_F(Card, ToastsShowForTheirTimeInPlaceOfTheHint) {
    StatusCard card(room_);
    card.SetVisible(true);
    card.Set("<b>Layer 1/1</b>   PLACE", "detail", "numbers", "The hint");
    Step(10);
    card.Toast("Saved", 1.8);
    EXPECT_TRUE(card.Toasting());
    card.Tick();
    EXPECT_EQ(Shown(card, 4), std::string(WarmTag) + "Saved</color>");
    EXPECT_EQ(Shown(card, 0), "<b>Layer 1/1</b>   PLACE");
    Step(1.79);
    EXPECT_TRUE(card.Toasting());
    engine::Time::Reset();
    Step(11.8);
    EXPECT_FALSE(card.Toasting());
    // Nothing marks the card dirty when a toast ends; the timed refresh brings the hint back.
    card.Tick();
    EXPECT_EQ(Shown(card, 4), "The hint");

    // A second toast replaces the first and counts from its own post time.
    card.Toast("First", 5);
    Step(1);
    card.Toast("Second", 1);
    Step(0.5);
    card.MarkDirty();
    card.Tick();
    EXPECT_EQ(Shown(card, 4), std::string(WarmTag) + "Second</color>");
    Step(0.6);
    EXPECT_FALSE(card.Toasting());

    // Three lines' worth is cut to two, the second ending in "~"; hints wrap the same way.
    card.Toast("Line one\nLine two\nLine three", 3);
    EXPECT_EQ(card.ToastText(), "Line one\nLine two~");
    std::string word(52, 'a');
    card.Toast(word + " " + word + " " + word, 3);
    EXPECT_EQ(card.ToastText(), word + "\n" + std::string(51, 'a') + "~");
    card.Set("", "", "", "one two three four five six seven eight nine ten eleven twelve");
    EXPECT_EQ(card.Hint(), "one two three four five six seven eight nine ten\neleven twelve");

    // Toasts posted while hidden show if the card comes back in time.
    card.SetVisible(false);
    card.Toast("While hidden", 2);
    Step(1);
    card.SetVisible(true);
    card.Tick();
    EXPECT_EQ(Shown(card, 4), std::string(WarmTag) + "While hidden</color>");
}

TEST_F(Card, PlainTextIsWhatItSaysWithoutTheMarkup) {
    // What the simulator window's bottom line shows.
    StatusCard card(room_);
    EXPECT_EQ(card.PlainText(), "");
    card.Set("<b>Layer 1/2</b>   <color=#FFB347>LOCKED</color>", "", "Opacity 45%", "Fade with the stick");
    EXPECT_EQ(card.PlainText(), "Layer 1/2   LOCKED  |  Opacity 45%  |  Fade with the stick");
    card.Toast("Cannot load: <b>file is missing</b>\nsecond line", 2);
    EXPECT_EQ(card.PlainText(), "Layer 1/2   LOCKED  |  Opacity 45%  |  Cannot load: file is missing second line");
    // Only the labels' own tags go; anything else that looks like one is text.
    card.Set("a < b <i>c</i> <color=#12>d", "", "", "");
    EXPECT_EQ(card.PlainText().substr(0, 26), "a < b <i>c</i> <color=#12>");
}

TEST_F(Card, CornerReadsTheBatteryOnAWorker) {
    battery_.Set({0.5f, BatteryState::Discharging});
    StatusCard card(room_);
    card.SetVisible(true);
    card.Tick();
    EXPECT_NE(Shown(card, 1).find("   50%"), std::string::npos) << Shown(card, 1);
    battery_.Set({-1, BatteryState::Unknown});
    Step(StatusCard::BatteryPollSeconds); // starts the next read
    card.Tick();
    for (int i = 0; i < 500 && Shown(card, 1).size() != 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Step(0.1);
        card.Tick();
    }
    EXPECT_TRUE(std::regex_match(Shown(card, 1), std::regex("[0-2][0-9]:[0-5][0-9]"))) << Shown(card, 1);
}

TEST_F(Card, AheadTheCardWaitsThenGlidesBack) {
    StatusCard card(room_);
    card.SetVisible(true);
    engine::Node& root = card.Panel().Root();
    const Vec3 head{0, 1.6f, 0};
    Step(1.0 / 72);
    card.FollowAhead(head, engine::Math::Identity(), 1.15f);
    EXPECT_NEAR(glm::distance(root.LocalPosition(), Vec3(0, 1.28f, 1.0f)), 0, 1e-5f);
    EXPECT_NEAR(root.LocalScale().x, 2.76f, 1e-5f);
    // It faces the user: its forward axis points from the head to the card.
    EXPECT_NEAR(glm::dot(root.Forward(), glm::normalize(root.LocalPosition() - head)), 1, 1e-5f);

    struct Case {
        float turnDegrees;
        bool glides;
    };
    for (Case c : {Case{30, false}, Case{33, true}}) {
        StatusCard turned(room_);
        turned.SetVisible(true);
        turned.FollowAhead(head, engine::Math::Identity(), 1);
        Vec3 before = turned.Panel().Root().LocalPosition();
        engine::Quat look = engine::Math::AngleAxis(c.turnDegrees, engine::Math::Up);
        turned.FollowAhead(head, look, 1);
        Vec3 after = turned.Panel().Root().LocalPosition();
        EXPECT_EQ(glm::distance(before, after) > 1e-4f, c.glides) << c.turnDegrees;
        if (!c.glides) continue;
        // The glide ends within 2 cm of the new target and stops there.
        Vec3 target = head + look * engine::Math::Forward + Vec3(0, -0.32f, 0);
        int frames = 0;
        for (; frames < 1000 && glm::distance(turned.Panel().Root().LocalPosition(), target) >= 0.02f; ++frames) {
            Step(1.0 / 72);
            turned.FollowAhead(head, look, 1);
        }
        EXPECT_LT(frames, 300);
        Vec3 settled = turned.Panel().Root().LocalPosition();
        Step(1.0 / 72);
        turned.FollowAhead(head, look, 1);
        EXPECT_NEAR(glm::distance(settled, turned.Panel().Root().LocalPosition()), 0, 1e-6f);
        EXPECT_LT(glm::distance(settled, target), 0.02f);
    }

    // Stepping back 0.4 m starts a glide, 0.3 m does not.
    for (auto [back, glides] : {std::pair{0.4f, true}, std::pair{0.3f, false}}) {
        StatusCard walked(room_);
        walked.SetVisible(true);
        walked.FollowAhead(head, engine::Math::Identity(), 1);
        Vec3 before = walked.Panel().Root().LocalPosition();
        walked.FollowAhead(head - Vec3(0, 0, back), engine::Math::Identity(), 1);
        EXPECT_EQ(glm::distance(before, walked.Panel().Root().LocalPosition()) > 1e-4f, glides) << back;
    }

    // Standing up moves the card up with the eyes, without sliding sideways.
    Step(1.0 / 72);
    Vec3 before = root.LocalPosition();
    card.FollowAhead(head + Vec3(0, 0.2f, 0), engine::Math::Identity(), 1.15f);
    EXPECT_GT(root.LocalPosition().y, before.y);
    EXPECT_FLOAT_EQ(root.LocalPosition().x, before.x);
    EXPECT_FLOAT_EQ(root.LocalPosition().z, before.z);

    // Hidden and shown again, it snaps to its new place.
    card.SetVisible(false);
    card.SetVisible(true);
    card.FollowAhead(head, engine::Math::AngleAxis(90, engine::Math::Up), 1.15f);
    EXPECT_NEAR(glm::distance(root.LocalPosition(), Vec3(1.0f, 1.28f, 0)), 0, 1e-5f);
}

TEST_F(Card, OnTheWristItRidesAboveTheController) {
    StatusCard card(room_);
    card.SetVisible(true);
    engine::Node& root = card.Panel().Root();
    const Vec3 head{0, 1.6f, 0}, controller{0.2f, 1.0f, 0.3f};
    Step(1.0 / 72);
    card.FollowWrist(controller, head, 1.15f);
    // The first placement is exact: no smoothing.
    EXPECT_NEAR(glm::distance(root.LocalPosition(), controller + Vec3(0, 0.138f, 0)), 0, 1e-6f);
    EXPECT_NEAR(root.LocalScale().x, 1.15f, 1e-6f);
    EXPECT_NEAR(glm::dot(root.Forward(), glm::normalize(root.LocalPosition() - head)), 1, 1e-5f);
    // Then it follows smoothly.
    card.FollowWrist(controller + Vec3(0.1f, 0, 0), head, 1.15f);
    float moved = root.LocalPosition().x - (controller.x);
    EXPECT_GT(moved, 0.01f);
    EXPECT_LT(moved, 0.1f);
    // A target at the head is ignored.
    Vec3 kept = root.LocalPosition();
    card.FollowWrist(head - Vec3(0, 0.138f, 0), head, 1.15f);
    EXPECT_EQ(root.LocalPosition(), kept);
}

// Changing mode while shown snaps the card into the new place instead of gliding there
// from the wrist, at the ahead scale, right in front of the eyes.
TEST_F(Card, AChangeOfModeSnaps) {
    StatusCard card(room_);
    card.SetVisible(true);
    engine::Node& root = card.Panel().Root();
    const Vec3 head{0, 1.6f, 0};
    Step(1.0 / 72);
    card.FollowWrist({-0.2f, 1.1f, 0.3f}, head, 1);
    card.FollowWrist({-0.2f, 1.1f, 0.3f}, head, 1);
    card.FollowAhead(head, engine::Math::Identity(), 1);
    EXPECT_NEAR(glm::distance(root.LocalPosition(), Vec3(0, 1.28f, 1.0f)), 0, 1e-5f);
    // And back: the first wrist placement after ahead is exact too.
    card.FollowWrist({-0.2f, 1.1f, 0.3f}, head, 1);
    EXPECT_NEAR(glm::distance(root.LocalPosition(), Vec3(-0.2f, 1.22f, 0.3f)), 0, 1e-5f);
}

// Every fixed hint fits the card's two lines of 52 characters with the longest button label
// in each placeholder, so none is re-broken or cut when shown.
TEST_F(Card, EveryFixedHintFitsWithTheLongestButtonLabel) {
    std::string longest;
    for (Hand hand : {Hand::Right, Hand::Left})
        for (ControllerButton button : Bindings::Buttons) {
            std::string label = Bindings::LabelOf(hand, button);
            if (label.size() > longest.size()) longest = label;
        }
    EXPECT_EQ(longest, "R stick click");
    const std::regex placeholder("\\{[A-Za-z]+\\}");
    for (const char* hint : StatusHints::All) {
        std::string shown = std::regex_replace(hint, placeholder, longest);
        EXPECT_EQ(Theme::Wrap(shown, StatusCard::HintLineLength, StatusCard::HintLines), shown) << hint;
        // The placeholders name commands.
        static const std::set<std::string> commands{"PlaceOrLock", "HideLayer", "BringToHand", "Grab", "Peek"};
        std::string text = hint;
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
            EXPECT_TRUE(commands.count(it->str().substr(1, it->str().size() - 2))) << it->str();
    }
}
