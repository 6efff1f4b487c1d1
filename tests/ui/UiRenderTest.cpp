#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/os/Battery.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "tests/text/TextRender.h"
#include "ui/theme/Icons.h"
#include "ui/StatusCard.h"
#include "ui/theme/Theme.h"
#include "ui/UiPanel.h"

// Reference images of the toolkit and the status card, drawn with the real shaders. The
// pixel density is the headset's: 2160 pixels across a 110 degree eye, times the eye-texture
// scale of 1.25, about 24.5 pixels per degree.
using namespace qm;
using engine::Vec2;
using engine::Vec3;

namespace {

constexpr float PixelsPerDegree = 2160 * 1.25f / 110;
// A room-like grey standing for passthrough behind the semi-transparent panels.
constexpr engine::Vec4 Room{0.42f, 0.40f, 0.37f, 1};

float FovFor(int heightPixels) {
    return static_cast<float>(heightPixels) / PixelsPerDegree;
}

std::shared_ptr<engine::Texture> Gradient(int w, int h, int seed) {
    auto t = std::make_shared<engine::Texture>(w, h);
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(std::size_t(y) * w + x) * 4];
            bool check = ((x / 8) + (y / 8)) % 2 == 0;
            px[0] = std::uint8_t(60 + 180 * x / w);
            px[1] = std::uint8_t(seed ? 90 + 120 * y / h : 200 - 120 * y / h);
            px[2] = std::uint8_t(check ? 200 : 120);
            px[3] = 255;
        }
    t->SetPixels(std::move(p));
    return t;
}

class UiRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!render_.Start(error)) GTEST_SKIP() << "no headless GLES: " << error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        Theme::Apply(false, 1);
        engine::Time::Reset();
        engine::Time::BeginFrame(1);
    }
    void TearDown() override { engine::BatterySource::SetPlatform(nullptr); }

    qmtest::HeadlessRender render_;
};

} // namespace

// One of each control in each of its states, 0.5 m away.
TEST_F(UiRender, PanelShowsEveryControlInEveryState) {
    engine::Scene scene;
    UiPanel panel("Controls", scene.Create("Room"), {340, 240});
    panel.Root().SetLocalPosition({0, 0, 0.5f});
    auto photo = Gradient(160, 100, 0), portrait = Gradient(90, 140, 1);
    auto none = [] { return std::shared_ptr<engine::Texture>(); };
    auto yes = [] { return true; };
    auto no = [] { return false; };

    panel.Label({-160, 106}, [] { return "<b>Controls</b>   normal, hovered, on, pressed, disabled"; }, 8,
                engine::TextAnchor::MiddleLeft);
    panel.Label({160, 106}, [] { return Theme::Coloured("warm", Theme::Warm()) + " text"; }, 6,
                engine::TextAnchor::MiddleRight);

    // Buttons.
    panel.Button({-160, 70, 56, 20}, "Normal", {});
    panel.Button({-96, 70, 56, 20}, "Hovered", {}).HoverCount = 1;
    panel.Button({-32, 70, 56, 20}, "On", {}, yes);
    UiElement& pressed = panel.Button({32, 70, 56, 20}, "Pressed", {});
    panel.Button({96, 70, 56, 20}, "Disabled", {}, {}, no);
    // With icons: alone, beside the text, above it; hovered and on; disabled.
    panel.Button({-160, 26, 36, 36}, "", {}).WithIcon(Icons::Close);
    panel.Button({-116, 26, 76, 36}, "Open", {}).WithIcon(Icons::Open);
    panel.Button({-32, 26, 52, 36}, "Layers", {}).WithIcon(Icons::Layers, true);
    UiElement& lock = panel.Button({28, 26, 76, 36}, "Lock", {}, yes).WithIcon(Icons::Lock);
    lock.HoverCount = 1;
    panel.Button({112, 26, 36, 36}, "", {}, {}, no).WithIcon(Icons::Delete);

    // Sliders: empty, half and hovered, full, disabled.
    auto fixed = [](float v) { return [v] { return v; }; };
    auto percent = [](float v) { return [v] { return std::to_string(int(std::lround(v * 100))) + "%"; }; };
    panel.Slider({-160, 2, 110, 14}, fixed(0), [](float) {}, percent(0));
    panel.Slider({-10, 2, 110, 14}, fixed(0.5f), [](float) {}, percent(0.5f)).HoverCount = 1;
    panel.Slider({-160, -20, 110, 14}, fixed(1), [](float) {}, percent(1));
    panel.Slider({-10, -20, 110, 14}, fixed(0.3f), [](float) {}, percent(0.3f), no);

    // Tiles: a picture, on, hovered waiting for its picture; pictures: a portrait, none yet.
    panel.Tile({-160, -102, 54, 72}, [&] { return photo; }, [] { return "Photo"; }, {});
    panel.Tile({-100, -102, 54, 72}, [&] { return photo; }, [] { return "Chosen"; }, {}, yes);
    panel.Tile({-40, -102, 54, 72}, none, [] { return "Hovered"; }, {}, {}, [] { return "loading"; }).HoverCount = 1;
    panel.Picture({24, -102, 60, 72}, [&] { return portrait; }, [] { return "no picture"; });
    panel.Picture({92, -102, 60, 72}, none, [] { return "no picture"; });
    // Handles: idle and hovered.
    panel.Handle({-160, -116, 60, 6}, "Move");
    panel.Handle({92, -116, 60, 6}, "Move").HoverCount = 1;

    EXPECT_TRUE(panel.FindLayoutProblems().empty()) << panel.FindLayoutProblems().front();
    pressed.Press();
    panel.Refresh();

    engine::Image image;
    std::string error;
    ASSERT_TRUE(render_.Draw(scene, 960, 700, FovFor(700), Room, image, error)) << error;
    qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/ui/references/panel-controls.png");
}

// The card as the user sees it: ahead at its real size 1 m away, and on the wrist, each with
// a toast showing, at the headset's pixel density.
TEST_F(UiRender, StatusCardAheadAndOnTheWrist) {
    engine::FixedBattery battery({0.875f, engine::BatteryState::Charging});
    engine::BatterySource::SetPlatform(&battery);
    struct Case {
        const char* name;
        bool wrist;
    };
    for (Case c : {Case{"card-ahead", false}, Case{"card-wrist", true}}) {
        engine::Scene scene;
        // The head sits at the camera (the origin); the room is turned so that the camera looks
        // straight at the card.
        engine::Node& room = scene.Create("Room");
        const Vec3 head{0, 0, 0};
        const Vec3 toCard = c.wrist ? Vec3(0, 0, 0.45f) : Vec3(0, -StatusCard::AheadDrop, StatusCard::AheadDistance);
        room.SetLocalRotation(engine::Math::Inverse(engine::Math::LookRotation(glm::normalize(toCard))));
        StatusCard card(room);
        card.SetClock([] { return LocalClock::TimePoint(std::chrono::hours(14) + std::chrono::minutes(5)); });
        card.SetVisible(true);
        card.Set("<b>Layer 2/3</b>   EDITING", "Fox sketch - Lines Dashed", "Opacity 45%   210 x 297 mm",
                 "Grip on any layer: grab   both grips: scale, turn\nTrigger on arrows, ring, knob   A: lock");
        card.Toast("Saved to the project library as \"Fox sketch\": open it again from Menu > Projects",
                   StatusCard::DefaultToastSeconds);
        if (c.wrist)
            card.FollowWrist(toCard - Vec3(0, StatusCard::WristLift * 1.15f, 0), head, 1.15f);
        else
            card.FollowAhead(head, engine::Math::Identity(), 1.15f);
        EXPECT_NEAR(glm::distance(card.Panel().Root().Position(),
                                  room.TransformPoint(toCard)), 0, 1e-5f);
        card.Tick();
        EXPECT_TRUE(card.Panel().FindLayoutProblems().empty());

        engine::Image image;
        std::string error;
        ASSERT_TRUE(render_.Draw(scene, 720, 400, FovFor(400), Room, image, error)) << error;
        qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/ui/references" / (std::string(c.name) + ".png"));
    }
}

// A panel's texts are one merged mesh: a text that changes, a group of controls that hides and
// a slider's value that moves show in the next frame, as a panel made that way from the start
// shows them.
TEST_F(UiRender, PanelTextChangesShowInTheNextFrame) {
    struct Made {
        engine::Scene scene;
        std::unique_ptr<UiPanel> panel;
        engine::Node* group = nullptr;
        std::string title;
        float value = 0.2f;
        explicit Made(std::string text) : title(std::move(text)) {
            panel = std::make_unique<UiPanel>("Texts", scene.Create("Room"), Vec2(200, 120));
            panel->Root().SetLocalPosition({0, 0, 0.4f});
            panel->Label({-90, 45}, [this] { return title; }, 8);
            panel->Slider({-90, 10, 100, 14}, [this] { return value; }, [this](float v) { value = v; },
                          [this] { return std::to_string(int(std::lround(value * 100))) + "%"; });
            group = &panel->BeginGroup("Page");
            panel->Button({-90, -40, 80, 24}, "Second", {});
            panel->Button({10, -40, 80, 24}, "Third", {}).WithIcon(Icons::Close);
            panel->EndGroup();
            panel->Refresh();
        }
        engine::Image Draw(qmtest::HeadlessRender& render) {
            engine::Image image;
            std::string error;
            EXPECT_TRUE(render.Draw(scene, 320, 200, FovFor(200), Room, image, error)) << error;
            return image;
        }
    };
    auto worst = [](const engine::Image& a, const engine::Image& b) {
        int w = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            w = std::max(w, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
        return w;
    };
    Made changing("First title");
    const engine::Image first = changing.Draw(render_);
    changing.title = "A longer second title";
    changing.value = 0.85f;
    changing.group->SetActive(false);
    changing.panel->MarkDirty();
    changing.panel->Refresh();
    const engine::Image next = changing.Draw(render_);

    Made fresh("A longer second title");
    fresh.value = 0.85f;
    fresh.group->SetActive(false);
    fresh.panel->MarkDirty();
    fresh.panel->Refresh();
    EXPECT_GT(worst(first, next), 100);
    EXPECT_LE(worst(next, fresh.Draw(render_)), 2);

    // And back: the group shows again with its texts.
    changing.group->SetActive(true);
    fresh.group->SetActive(true);
    EXPECT_LE(worst(changing.Draw(render_), fresh.Draw(render_)), 2);
}
