// The shell's small per-frame services: frame-time statistics, the eye-break reminder and the
// boot card, each on its own and in the root component.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/BootScreen.h"
#include "app/BreakReminder.h"
#include "app/FrameStats.h"
#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "app/log/BuildInfo.h"
#include "content/ImageLibrary.h"
#include "engine/input/Devices.h"
#include "layers/LayerStack.h"
#include "layers/LayerView.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "ui/Tour.h"
#include "ui/menu/MainMenu.h"
#include "tests/support/ControllerRig.h"
#include "tests/text/TextRender.h"
#include "tests/support/TestSupport.h"
#include "tests/xr/ReadyHeadset.h"
#include "ui/StatusCard.h"
#include "ui/theme/Theme.h"

namespace qm {
namespace {

using engine::Vec3;
namespace M = engine::Math;

// Private data and cache folders for a whole application, with storage, clock and log put back
// afterwards.
struct AppFolders {
    explicit AppFolders(const std::string& tag) : dir(tag) {
        engine::DeviceConfig config;
        config.persistentDataPath = dir / "data";
        config.temporaryCachePath = dir / "cache";
        engine::Device::Configure(config);
        Storage::Reset();
        engine::Time::Reset();
    }
    ~AppFolders() {
        AppLog::Close();
        Storage::Reset();
    }
    qmtest::TempDir dir;
};

std::vector<float> Milliseconds(std::initializer_list<float> ms) {
    std::vector<float> out;
    for (float m : ms) out.push_back(m / 1000);
    return out;
}

TEST(FrameStatsSummary, MedianIsTheUpperMiddleAndSlowIsOverHalfAgainTheMedian) {
    const auto s = FrameStats::Summarize(Milliseconds({40, 10, 12, 11}));
    EXPECT_NEAR(s.Fps, 4 / 0.073f, 1e-3f);
    EXPECT_FLOAT_EQ(s.MedianMS, 12);
    EXPECT_FLOAT_EQ(s.WorstMS, 40);
    EXPECT_FLOAT_EQ(s.SlowShare, 0.25f);
    FrameStats::Window w;
    w.frames = Milliseconds({10, 11, 12, 40});
    EXPECT_EQ(FrameStats::Line(w, "shown=1 models=0 menu=False"),
              "fps=54.8 median=12.0ms worst=40.0ms slow=25.0% shown=1 models=0 menu=False");
    // The display's figures and the step's cost, each only when known.
    w.frames = Milliseconds({11});
    w.gpu = Milliseconds({2.5f, 3.125f});
    w.steps = Milliseconds({0.04f, 0.05f, 0.31f});
    w.load = {0.5f, 0.7f};
    w.droppedAtStart = 100;
    w.dropped = 103;
    EXPECT_EQ(FrameStats::Line(w, "x"),
              "fps=90.9 median=11.0ms worst=11.0ms slow=0.0% gpu=3.125/3.125ms step=0.050/0.310ms load=70% dropped=3 x");
    w.frames.clear();
    EXPECT_EQ(FrameStats::Line(w, "x"), "");
}

class FrameWindows : public ::testing::Test {
protected:
    void SetUp() override { engine::Time::Reset(); }
    void TearDown() override { AppLog::Close(); }
    // One frame of `seconds`, added as the root component adds it.
    void Frame(FrameStats& stats, double seconds) {
        engine::Time::BeginFrame(seconds);
        stats.Add(static_cast<float>(seconds));
    }
    qmtest::LogCapture log;
    std::string scene = "menu=False";
    FrameStats::DisplayFigures display;
};

TEST_F(FrameWindows, PausesAreLeftOutAndAnEmptyWindowWritesNothing) {
    FrameStats stats([this] { return scene; }, [this] { return display; });
    Frame(stats, 0.5);
    Frame(stats, 0);   // not a frame
    Frame(stats, 1.2); // a hitch over a second
    while (log.Messages("frames").empty())
        Frame(stats, 0.1);
    // Only 0.5 s and the 0.1 s frames were kept: the median is 0.1 s, the 0.5 s frame is slow.
    const std::string first = log.Messages("frames")[0];
    EXPECT_TRUE(first.starts_with("fps=9.9 median=100.0ms worst=500.0ms slow=0.3% ")) << first;

    // A window in which every frame is a pause writes nothing, yet starts over.
    FrameStats paused([this] { return scene; }, [this] { return display; });
    for (int i = 0; i < 30; ++i)
        Frame(paused, 1.5);
    EXPECT_EQ(log.Messages("frames").size(), 1u);
    for (int i = 0; i < 300; ++i)
        Frame(paused, 0.1);
    EXPECT_EQ(log.Messages("frames").size(), 2u);
}

TEST_F(FrameWindows, SplitWritesOnlyAWindowOfTwoSecondsAndTheNextCarriesTheNewScene) {
    FrameStats stats([this] { return scene; }, [this] { return display; });
    display.dropped = 100;
    display.gpuSeconds = 823.5f; // a bad timer reading is not a frame's drawing
    Frame(stats, 0.1);
    display.gpuSeconds = 0.004f;
    for (int i = 0; i < 9; ++i)
        Frame(stats, 0.1); // 1 s
    scene = "menu=True";
    stats.Split();
    EXPECT_TRUE(log.Messages("frames").empty());
    for (int i = 0; i < 40; ++i)
        Frame(stats, 0.1); // 5 s
    display.dropped = 103;
    Frame(stats, 0.1);
    stats.Split();
    auto lines = log.Messages("frames");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("gpu=4.0/4.0ms dropped=3 menu=False")) << lines[0];
    for (int i = 0; i < 30; ++i)
        Frame(stats, 0.1);
    stats.Split();
    lines = log.Messages("frames");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("dropped=0 menu=True")) << lines[1];
    // Closing writes the window under way once it has lasted the split's minimum.
    for (int i = 0; i < 25; ++i)
        Frame(stats, 0.1);
    stats.Flush();
    EXPECT_EQ(log.Messages("frames").size(), 3u);
}

class Breaks : public ::testing::Test {
protected:
    Breaks() { rig.MakeParts(1, 0, &haptics); }
    void TearDown() override { AppLog::Close(); }
    void Run(BreakReminder& breaks, double seconds, double frame, bool tracing) {
        for (double t = 0; t < seconds - 1e-9; t += frame) {
            engine::Time::BeginFrame(frame);
            breaks.Update(tracing);
        }
    }
    qmtest::RecordingHaptics haptics;
    qmtest::ControllerRig rig{"breaks"};
    qmtest::LogCapture log;
};

// Twenty minutes of ready time in three stretches, with a pause not ready and frames of over a
// second between them (the headset off the head): one reminder, once the ready time adds up.
TEST_F(Breaks, ReadyTimeAddsUpOverPausesAndLongFramesDoNotCount) {
    rig.controllers_.Refresh();
    BreakReminder breaks(rig.project_, *rig.card_, rig.controllers_);
    Run(breaks, 600, 0.5, true);
    Run(breaks, 300, 0.5, false);
    Run(breaks, 400, 2.0, true); // each frame a pause of its own
    Run(breaks, 599, 0.5, true);
    EXPECT_TRUE(log.Messages("break_reminder").empty());
    EXPECT_NEAR(breaks.Elapsed(), 1199, 1e-6);
    Run(breaks, 1.5, 0.5, true);
    EXPECT_EQ(log.Messages("break_reminder"), std::vector<std::string>{"20-20-20"});
    std::string toast = rig.card_->ToastText();
    std::replace(toast.begin(), toast.end(), '\n', ' ');
    EXPECT_EQ(toast, "Eye break: look at something ~6 m away for 20 seconds");
    ASSERT_EQ(haptics.sent.size(), 1u);
    EXPECT_EQ(std::get<0>(haptics.sent[0]), &rig.left_);
    EXPECT_FLOAT_EQ(std::get<1>(haptics.sent[0]), 0.3f);
    EXPECT_FLOAT_EQ(std::get<2>(haptics.sent[0]), 0.1f);
    EXPECT_TRUE(rig.card_->Toasting());
    Run(breaks, 19, 0.5, true);
    EXPECT_TRUE(rig.card_->Toasting());
    Run(breaks, 1, 0.5, true);
    EXPECT_FALSE(rig.card_->Toasting());
}

TEST_F(Breaks, SwitchedOffNothingCounts) {
    rig.project_.settings.breakReminders = false;
    BreakReminder breaks(rig.project_, *rig.card_, rig.controllers_);
    Run(breaks, 1300, 0.5, true);
    EXPECT_EQ(breaks.Elapsed(), 0);
    EXPECT_TRUE(log.Messages("break_reminder").empty());
}

class Boot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        engine::Time::Reset();
    }
    void TearDown() override { AppLog::Close(); }
    // Frames at 90 Hz until `seconds` after the card showed; ready from readyAt on.
    void RunUntil(BootScreen& boot, double seconds, double readyAt, const std::string& waiting = "") {
        while (engine::Time::UnscaledTime() < shownAt + seconds - 1e-9 && !boot.Finished()) {
            engine::Time::BeginFrame(1.0 / 90);
            const bool ready = engine::Time::UnscaledTime() >= shownAt + readyAt;
            boot.Update(head, M::Identity(), true, ready, waiting);
        }
    }
    std::string Label(BootScreen& boot, std::size_t i) { return boot.Panel().Elements()[i]->Label->Text(); }

    engine::Scene scene;
    engine::Node& room = scene.Create("Quillmaren");
    Vec3 head{0, 1.6f, 0};
    double shownAt = 0;
    qmtest::LogCapture log;
};

TEST_F(Boot, WaitsForTheHeadThenGrowsAheadAtEyeHeight) {
    BootScreen boot(room);
    for (int i = 0; i < 20; ++i) {
        engine::Time::BeginFrame(1.0 / 90);
        boot.Update(head, M::Identity(), false, true, "");
    }
    // Not shown yet, so not finished either: what waits for the card must keep waiting.
    EXPECT_FALSE(boot.Active());
    EXPECT_FALSE(boot.Finished());
    engine::Time::BeginFrame(1.0 / 90);
    shownAt = engine::Time::UnscaledTime();
    boot.Update(head, M::Euler({0, 90, 0}), true, false, "");
    ASSERT_TRUE(boot.Active());
    const Vec3 at = boot.Panel().Root().LocalPosition();
    EXPECT_LT(glm::distance(at, Vec3(1.3f, 1.6f, 0)), 1e-5f);
    EXPECT_FLOAT_EQ(boot.Panel().Root().LocalScale().x, 1.87f);
    RunUntil(boot, 0.35, 100);
    EXPECT_NEAR(boot.Panel().Root().LocalScale().x, 2.2f, 1e-5f);
    EXPECT_EQ(Label(boot, 2), BuildInfo::Short());
    EXPECT_EQ(Label(boot, 3), "Waiting for tracking...");
}

TEST_F(Boot, StaysTheMinimumTimeOnceReadyAndAtMostTheMaximum) {
    struct Case {
        double readyAt;
        std::string closed;
    };
    for (const Case& c : {Case{1, "closed after 2.6s ready=True"}, Case{100, "closed after 8.4s ready=False"}}) {
        SCOPED_TRACE(c.closed);
        engine::Time::Reset();
        qmtest::LogCapture lines;
        BootScreen boot(room);
        engine::Time::BeginFrame(1.0 / 90);
        shownAt = engine::Time::UnscaledTime();
        boot.Update(head, M::Identity(), true, false, "");
        RunUntil(boot, 20, c.readyAt);
        EXPECT_TRUE(boot.Finished());
        EXPECT_FALSE(boot.Active());
        const double closedAfter = engine::Time::UnscaledTime() - shownAt;
        const double closesFrom = c.readyAt < BootScreen::MinSeconds ? BootScreen::MinSeconds : BootScreen::MaxSeconds;
        // Closing begins on the first frame at or after its time; the card is gone on the first
        // frame at or after the animation's end.
        EXPECT_GE(closedAfter, closesFrom + BootScreen::AnimateSeconds - 1e-9);
        EXPECT_LT(closedAfter, closesFrom + BootScreen::AnimateSeconds + 2.0 / 90 + 1e-9);
        EXPECT_EQ(lines.Messages("boot_screen"), std::vector<std::string>{c.closed});
        // It never comes back.
        boot.Update(head, M::Identity(), true, true, "");
        EXPECT_FALSE(boot.Active());
    }
}

TEST_F(Boot, StatusSaysWhatIsMissing) {
    struct Case {
        bool ready;
        std::string waiting, status;
    };
    for (const Case& c : {
             Case{true, "", "Ready"},
             // The gate is ready while the right controller is off: the user is told to switch it on.
             Case{true, "Need tracked right Frame controller", "Turn on the right controller"},
             Case{false, "Need tracked right Frame controller", "Turn on the right controller"},
             Case{false, "Tracking / session unavailable: place again on recovery", "Waiting for tracking..."},
             Case{false, "", "Waiting for tracking..."},
         }) {
        SCOPED_TRACE(c.waiting);
        EXPECT_EQ(BootScreen::StatusText(c.ready, c.waiting), c.status);
    }
    BootScreen boot(room);
    EXPECT_EQ(boot.Status(), "Starting...");
    engine::Time::BeginFrame(1.0 / 90);
    boot.Update(head, M::Identity(), true, true, "Need tracked right Frame controller");
    boot.Panel().Refresh();
    EXPECT_EQ(Label(boot, 3), "Turn on the right controller");
}

TEST_F(Boot, TheMarkIsDecodedOnAWorkerAndShownWhenReady) {
    BootScreen boot(room);
    for (int i = 0; i < 500 && !boot.Mark(); ++i) {
        engine::Time::BeginFrame(1.0 / 90);
        boot.Update(head, M::Identity(), true, false, "");
        if (!boot.Mark()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(boot.Mark()) << "the built mark (build/assets/Branding/Mark.png) was not shown";
    EXPECT_EQ(boot.Mark()->Width(), 512);
}

// In the whole application: the boot card shows once the head is tracked and the tour begins
// only after the card has closed, never before it first appeared; finishing it is saved.
TEST(BootInTheApp, TheTourBeginsOnlyAfterTheBootCardHasClosed) {
    AppFolders folders("app-boot");
    qmtest::LogCapture log;
    {
        qmtest::ReadyHeadset headset;
        headset.Track(false);
        engine::Scene scene;
        engine::FrameLoop loop{scene};
        auto& app = QuillmarenApp::Boot(scene);
        ASSERT_TRUE(app.Built());
        for (int i = 0; i < 90; ++i)
            loop.RunFrame(1.0 / 90);
        EXPECT_FALSE(app.Boot().Active()); // no head yet: not shown, and no tour either
        EXPECT_FALSE(app.Tour().Active());
        headset.Track(true);
        for (int i = 0; i < 90; ++i)
            loop.RunFrame(1.0 / 90);
        EXPECT_TRUE(app.Boot().Active());
        EXPECT_FALSE(app.Tour().Active());
        for (int i = 0; i < 90 * 9 && !app.Boot().Finished(); ++i)
            loop.RunFrame(1.0 / 90);
        EXPECT_TRUE(app.Boot().Finished());
        loop.RunFrame(1.0 / 90);
        EXPECT_TRUE(app.Tour().Active());
        EXPECT_EQ(log.Messages("tutorial"), std::vector<std::string>{"started"});
        EXPECT_TRUE(app.InteractivePanels().size() == 1 && app.InteractivePanels()[0] == &app.Tour().Panel());

        // Skip tour: the card goes, the tutorial is done and saved with the next save.
        app.Tour().Panel().Elements()[3]->Press();
        EXPECT_FALSE(app.Tour().Active());
        EXPECT_TRUE(app.CurrentProject().settings.tutorialDone);
        loop.Quit();
    }
    EXPECT_EQ(log.Messages("tutorial"), (std::vector<std::string>{"started", "finished at step Welcome"}));
    EXPECT_NE(qmtest::ReadFile(Project::CurrentPath()).find("\"tutorialDone\": true"), std::string::npos);
    const auto closed = log.Messages("boot_screen");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(closed[0].starts_with("closed after ")) << closed[0];
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// The boot card as the user sees it at its full size 1.3 m ahead, at the headset's pixel
// density (about 24.5 pixels a degree), with the built mark.
TEST(BootRender, TheCardShowsTheMarkNameVersionAndStatus) {
    qmtest::HeadlessRender render;
    std::string error;
    if (!render.Start(error)) GTEST_SKIP() << "no headless GLES: " << error;
    ASSERT_TRUE(Theme::Load(error)) << error;
    Theme::Apply(false, 1);
    engine::Time::Reset();
    engine::Scene scene;
    engine::Node& room = scene.Create("Room");
    BootScreen boot(room);
    for (int i = 0; i < 500 && !boot.Mark(); ++i) {
        engine::Time::BeginFrame(1.0 / 90);
        boot.Update({0, 0, 0}, engine::Math::Identity(), true, true, "");
        if (!boot.Mark()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(boot.Mark());
    for (int i = 0; i < 45; ++i) { // grown to full size, not yet closing
        engine::Time::BeginFrame(1.0 / 90);
        boot.Update({0, 0, 0}, engine::Math::Identity(), true, true, "");
    }
    ASSERT_TRUE(boot.Active());
    EXPECT_TRUE(boot.Panel().FindLayoutProblems().empty()) << boot.Panel().FindLayoutProblems().front();
    constexpr float PixelsPerDegree = 2160 * 1.25f / 110;
    engine::Image image;
    ASSERT_TRUE(render.Draw(scene, 480, 200, 200 / PixelsPerDegree, {0.42f, 0.40f, 0.37f, 1}, image, error)) << error;
    qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/app/references/boot-card.png");
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// The tour's menu step is done by opening the menu or by closing it; Help starts the tour
// again from its first step with the menu closed.
TEST(TourInTheApp, OpeningOrClosingTheMenuCompletesTheMenuStep) {
    AppFolders folders("app-tour-menu");
    {
        engine::Scene scene;
        engine::FrameLoop loop{scene};
        auto& app = QuillmarenApp::Boot(scene);
        ASSERT_TRUE(app.Built());
        loop.RunFrame(1.0 / 90);
        for (bool openFirst : {true, false}) {
            SCOPED_TRACE(openFirst ? "opening" : "closing");
            if (!openFirst) app.ToggleMenu(); // open before the step comes up
            app.StartTour();
            EXPECT_FALSE(app.Menu().Visible()); // Help closes the menu first
            if (!openFirst) {
                app.ToggleMenu();
                ASSERT_TRUE(app.Menu().Visible());
            }
            while (app.Tour().Current() != Tour::Step::Menu)
                app.Tour().Panel().Elements()[5]->Press(); // Next
            app.ToggleMenu();
            EXPECT_EQ(app.Tour().Current(), Tour::Step::Done);
            if (app.Menu().Visible()) app.ToggleMenu();
        }
        loop.Quit();
    }
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// A first start gives the tour a drawing to place on its one layer, and the welcome card's
// "(or press A)" moves the tour on without placing it: the next A places it and completes the
// tour's placing step. A second start on the same folder is no first start.
TEST(TourInTheApp, AFirstStartToursADrawingAndTheWelcomesPlaceButtonMovesItOn) {
    AppFolders folders("app-first-start");
    qmtest::LogCapture log;
    {
        qmtest::ReadyHeadset headset;
        engine::input::ControllerDevice right{"right"};
        right.SetUsage(engine::input::Usage::RightHand);
        right.isTracked.Update(true);
        right.trackingState.Update(3);
        right.devicePosition.Update({0, 0.76f, 0.5f}); // on the paper ahead, its laser far from the card
        right.pointerRotation.Update(M::Euler({90, 0, 0}));
        engine::input::InputSystem::Add(right);
        engine::Scene scene;
        engine::FrameLoop loop{scene};
        auto& app = QuillmarenApp::Boot(scene);
        ASSERT_TRUE(app.Built());
        if (!app.Images().Find(ImageLibrary::FirstStartId)) GTEST_SKIP() << "the sample pictures are not built";
        EXPECT_EQ(app.CurrentProject().layers.front()->imageFile, ImageLibrary::FirstStartId);
        EXPECT_EQ(log.Messages("project").back(), "first start: layer 1 shows Botanical");
        for (int i = 0; i < 90 * 10 && !app.Tour().Active(); ++i)
            loop.RunFrame(1.0 / 90);
        ASSERT_TRUE(app.Tour().Active());
        ASSERT_EQ(app.Tour().Current(), Tour::Step::Welcome);
        auto pressA = [&] {
            right.faceBottom.Update(true);
            loop.RunFrame(1.0 / 90);
            right.faceBottom.Update(false);
            for (int i = 0; i < 5; ++i)
                loop.RunFrame(1.0 / 90);
        };
        pressA();
        EXPECT_EQ(app.Tour().Current(), Tour::Step::Place);
        EXPECT_FALSE(app.Layers().Active()->Aligned) << "the welcome's A placed the layer";
        EXPECT_TRUE(log.Messages("placed").empty());
        pressA();
        EXPECT_TRUE(app.Layers().Active()->Aligned);
        EXPECT_EQ(log.Messages("placed").size(), 1u);
        EXPECT_EQ(app.Tour().Current(), Tour::Step::Fit);
        loop.Quit();
        engine::input::InputSystem::Remove(right);
    }
    // Saved with its drawing: the next start restores it and adds nothing.
    AppLog::Close();
    qmtest::LogCapture again;
    {
        engine::Scene scene;
        auto& app = QuillmarenApp::Boot(scene);
        ASSERT_TRUE(app.Built());
        EXPECT_EQ(app.CurrentProject().layers.front()->imageFile, ImageLibrary::FirstStartId);
        for (const std::string& line : again.Messages("project"))
            EXPECT_FALSE(line.starts_with("first start")) << line;
        engine::FrameLoop loop{scene};
        loop.RunFrame(1.0 / 90);
        loop.Quit();
    }
}

} // namespace
} // namespace qm
