#include <gtest/gtest.h>

#include <stdexcept>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "content/ImageLibrary.h"
#include "engine/input/Devices.h"
#include "engine/os/Device.h"
#include "input/Controllers.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "tests/support/TestSupport.h"
#include "tests/xr/ReadyHeadset.h"
#include "xr/SessionGate.h"
#include "ui/presenter/StatusPresenter.h"
#include "project/Project.h"
#include "ui/StatusCard.h"

using namespace qm;

namespace {

struct AppFixture : ::testing::Test {
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir.Path();
        engine::Device::Configure(config);
    }
    void TearDown() override { AppLog::Close(); }
    // A project saved before, with its one layer empty: not a first start.
    static void SaveEmptyProject() {
        Project project;
        std::string error;
        ASSERT_TRUE(project.TrySave(error)) << error;
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> names;
        for (const auto& line : console.info) {
            auto at = line.find("\"eventName\":\"");
            if (at == std::string::npos) continue;
            at += 13;
            names.push_back(line.substr(at, line.find('"', at) - at));
        }
        return names;
    }
    qmtest::TempDir dir{"app"};
    qmtest::ConsoleCapture console;
};

class FailingApp : public QuillmarenApp {
public:
    using QuillmarenApp::QuillmarenApp;
    int updates = 0;
    void Update() override {
        ++updates;
        QuillmarenApp::Update();
    }

protected:
    void Build() override {
        try {
            throw std::out_of_range("layer 13");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("building the layer stack"));
        }
    }
};

} // namespace

TEST_F(AppFixture, BootCreatesOneRootComponentOnly) {
    SaveEmptyProject();
    engine::Scene scene;
    QuillmarenApp& first = QuillmarenApp::Boot(scene);
    QuillmarenApp& second = QuillmarenApp::Boot(scene);
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(scene.Roots().size(), 1u); // one "Quillmaren", everything else under it
    EXPECT_EQ(first.GetNode().Name(), "Quillmaren");
    EXPECT_TRUE(first.Built());

    engine::FrameLoop loop(scene);
    loop.RunFrame(1.0 / 90);
    loop.Quit();
    // The empty layer's load ends in the first frame; quitting saves what it changed.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"startup", "project", "clock", "images", "status", "image", "saved", "shutdown"}));
}

// Coming back to the application (files may have arrived meanwhile) scans the shared folders
// again at once; losing focus does not. Quitting with that scan still running drops it.
TEST_F(AppFixture, FocusComingBackRescansTheCatalogue) {
    engine::Scene scene;
    QuillmarenApp& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    engine::FrameLoop loop(scene);
    loop.RunFrame(1.0 / 90);
    const int before = app.Images().ScansStarted();
    loop.Focus(false);
    EXPECT_EQ(app.Images().ScansStarted(), before);
    loop.Focus(true);
    EXPECT_EQ(app.Images().ScansStarted(), before + 1);
    loop.Focus(false);
    loop.Focus(true); // forced: not held back by the last scan's age
    EXPECT_EQ(app.Images().ScansStarted(), before + 2);
    loop.Quit();
}

TEST_F(AppFixture, FailedBuildLogsTheFullTextAndStopsTheFrameStep) {
    engine::Scene scene;
    auto& app = scene.Create("Quillmaren").Add<FailingApp>();
    app.Start();
    EXPECT_FALSE(app.Built());
    EXPECT_FALSE(app.Enabled());

    auto failed = std::find_if(console.info.begin(), console.info.end(), [](const std::string& l) {
        return l.find("startup_failed") != std::string::npos;
    });
    ASSERT_NE(failed, console.info.end());
    EXPECT_NE(failed->find("std::runtime_error: building the layer stack ---> std::out_of_range: layer 13"),
              std::string::npos)
        << *failed;

    engine::FrameLoop loop(scene);
    for (int i = 0; i < 5; ++i)
        loop.RunFrame(1.0 / 90);
    EXPECT_EQ(app.updates, 0);
}

// The card is built hidden; the status presenter shows it ahead of the head once the head is
// tracked, with the state and what to do next, and writes a "status" line once per change.
// Without a head the banner says it instead. The development build's layout check finds nothing.
TEST_F(AppFixture, ThePresenterShowsTheCardAheadWithTheStateAndTheHint) {
    engine::DeviceConfig config = engine::Device::Config();
    config.developmentBuild = true;
    engine::Device::Configure(config);
    SaveEmptyProject();
    qmtest::LogCapture log;
    engine::Scene scene;
    QuillmarenApp& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    StatusCard& card = app.Card();
    EXPECT_EQ(card.Panel().Root().Parent(), &app.GetNode());
    EXPECT_FALSE(card.Visible());

    engine::FrameLoop loop(scene);
    loop.RunFrame(1.0 / 90);
    EXPECT_FALSE(card.Visible()); // no head: the banner speaks
    EXPECT_EQ(app.Presenter().State(), "BLOCKED");
    EXPECT_TRUE(app.Presenter().BannerText().starts_with("BLOCKED: ")) << app.Presenter().BannerText();

    {
        qmtest::ReadyHeadset headset;
        for (int i = 0; i < 120; ++i)
            loop.RunFrame(1.0 / 90);
        ASSERT_TRUE(app.Gate().Ready());
        // Ready, but the right controller is off: what blocks editing is said, not "PLACE".
        EXPECT_EQ(app.Presenter().State(), "BLOCKED");
        EXPECT_EQ(app.Presenter().Hint(), "Need tracked right Frame controller");
        EXPECT_TRUE(card.Visible());
        engine::Vec3 offset = card.Panel().Root().LocalPosition() - app.Head()->LocalPosition();
        EXPECT_NEAR(offset.z, StatusCard::AheadDistance, 1e-4f);
        EXPECT_NEAR(offset.y, -StatusCard::AheadDrop, 1e-4f);
        EXPECT_EQ(app.Presenter().BannerText(), "");

        engine::input::ControllerDevice right{"right"};
        right.SetUsage(engine::input::Usage::RightHand);
        right.isTracked.Update(true);
        right.trackingState.Update(3);
        engine::input::InputSystem::Add(right);
        for (int i = 0; i < 3; ++i)
            loop.RunFrame(1.0 / 90);
        EXPECT_EQ(app.Presenter().State(), "PLACE");
        EXPECT_EQ(card.Hint(), "Empty layer: pick a file in Menu > Library\n(pictures, PDF, SVG, 3D models, guides)");
        // Hints off: the hint goes; a blocker would still show.
        app.CurrentProject().settings.hints = false;
        loop.RunFrame(1.0 / 90);
        EXPECT_EQ(card.Hint(), "");
        app.CurrentProject().settings.hints = true;
        app.CurrentProject().settings.statusCard = StatusCardMode::Hidden;
        loop.RunFrame(1.0 / 90);
        EXPECT_FALSE(card.Visible());
        EXPECT_EQ(app.Presenter().BannerText(),
                  "PLACE: Empty layer: pick a file in Menu > Library (pictures,\nPDF, SVG, 3D models, guides)");
        // The banner's two lines sit on a dark plate that reaches past them on every side.
        {
            const engine::MeshRenderer& plate = app.Presenter().BannerBacking();
            ASSERT_TRUE(plate.Enabled());
            const engine::TextLabel* text = plate.GetNode().Parent()->Get<engine::TextLabel>();
            ASSERT_NE(text, nullptr);
            const engine::TextLayoutResult& layout = text->Layout();
            const engine::Vec3 at = plate.GetNode().LocalPosition(), size = plate.GetNode().LocalScale();
            ASSERT_FALSE(layout.quads.empty());
            for (const engine::GlyphQuad& glyph : layout.quads) {
                EXPECT_GT(glyph.min.x, at.x - size.x / 2);
                EXPECT_LT(glyph.max.x, at.x + size.x / 2);
                EXPECT_GT(glyph.min.y, at.y - size.y / 2);
                EXPECT_LT(glyph.max.y, at.y + size.y / 2);
            }
            EXPECT_GT(at.z, 0) << "behind the text, seen from the head";
        }
        // Nothing to say (the card shows again): no plate.
        app.CurrentProject().settings.statusCard = StatusCardMode::Ahead;
        loop.RunFrame(1.0 / 90);
        EXPECT_EQ(app.Presenter().BannerText(), "");
        EXPECT_FALSE(app.Presenter().BannerBacking().Enabled());
        engine::input::InputSystem::Remove(right);
        loop.RunFrame(1.0 / 90);
    }
    loop.Quit();
    // One line per change, not one a frame.
    const auto status = log.Messages("status");
    ASSERT_GE(status.size(), 3u);
    EXPECT_LE(status.size(), 6u) << ::testing::PrintToString(status);
    EXPECT_NE(std::find(status.begin(), status.end(), "BLOCKED: Need tracked right Frame controller"), status.end());
    for (const std::string& name : Events())
        EXPECT_NE(name, "ui_overlap");
}

TEST_F(AppFixture, TheTrackedHeadMovesTheEyesAndControllersRefreshFirst) {
    engine::Scene scene;
    QuillmarenApp& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    engine::FrameLoop loop(scene);

    engine::input::HeadDevice head{"head"};
    engine::input::ControllerDevice right{"right"};
    right.SetUsage(engine::input::Usage::RightHand);
    engine::input::InputSystem::Add(head);
    engine::input::InputSystem::Add(right);
    const engine::Quat turned = engine::Math::AngleAxis(30, engine::Math::Up);
    head.centreEyePosition.Update({0.1f, 1.3f, -0.2f});
    head.centreEyeRotation.Update(turned);

    // Not tracked: the eyes stay where they are.
    loop.RunFrame(1.0 / 90);
    EXPECT_EQ(app.Head()->LocalPosition(), engine::Vec3(0, 0, 0));
    EXPECT_EQ(app.Controllers().Right(), &right);
    EXPECT_FALSE(app.Controllers().RightTracked());

    head.isTracked.Update(true);
    head.trackingState.Update(3);
    right.isTracked.Update(true);
    right.trackingState.Update(3);
    right.faceBottom.Update(true);
    loop.RunFrame(1.0 / 90);
    EXPECT_NEAR(glm::distance(app.Head()->LocalPosition(), engine::Vec3(0.1f, 1.3f, -0.2f)), 0, 1e-6f);
    EXPECT_LT(engine::Math::Angle(app.Head()->LocalRotation(), turned), 0.01f);
    // The refresh ran in this frame: the press made before it is seen.
    EXPECT_TRUE(app.Controllers().Bindings().WasPressed(InputCommand::PlaceOrLock));

    // A head that keeps only its rotation turns the eyes (the pose driver) but does not count
    // as tracked, so the frame step leaves the position.
    head.trackingState.Update(2);
    head.centreEyePosition.Update({5, 5, 5});
    head.centreEyeRotation.Update(engine::Math::Identity());
    loop.RunFrame(1.0 / 90);
    EXPECT_FALSE(app.Controllers().HeadDeviceTracked());
    EXPECT_NEAR(glm::distance(app.Head()->LocalPosition(), engine::Vec3(0.1f, 1.3f, -0.2f)), 0, 1e-6f);
    EXPECT_LT(engine::Math::Angle(app.Head()->LocalRotation(), engine::Math::Identity()), 0.01f);
    loop.Quit();
}

// Measuring: the card's hint is the tool's reading over the bound buttons, and moving the
// controller writes no further "status" line.
TEST_F(AppFixture, TheMeasureHintIsTheReadingOverTheBoundButtons) {
    qmtest::LogCapture log;
    engine::Scene scene;
    QuillmarenApp& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    engine::FrameLoop loop(scene);
    qmtest::ReadyHeadset headset;
    engine::input::ControllerDevice right{"right"};
    right.SetUsage(engine::input::Usage::RightHand);
    right.isTracked.Update(true);
    right.trackingState.Update(3);
    right.devicePosition.Update({0, 1.0f, 0.4f});
    right.pointerPosition.Update({0, 1.0f, 0.46f});
    engine::input::InputSystem::Add(right);
    for (int i = 0; i < 120; ++i)
        loop.RunFrame(1.0 / 90);
    app.StartMeasure();
    loop.RunFrame(1.0 / 90);
    ASSERT_EQ(app.Presenter().State(), "MEASURE");
    const auto before = log.Messages("status").size();
    for (int i = 0; i < 30; ++i) {
        right.devicePosition.Update({0.01f * float(i), 1.0f, 0.4f});
        right.pointerPosition.Update({0.01f * float(i), 1.0f, 0.46f});
        loop.RunFrame(1.0 / 90);
    }
    EXPECT_EQ(log.Messages("status").size(), before);
    EXPECT_TRUE(app.Card().Hint().starts_with("Touch a point with the R tip")) << app.Card().Hint();
    EXPECT_NE(app.Card().Hint().find("A: mark point 1   B: done"), std::string::npos) << app.Card().Hint();
    engine::input::InputSystem::Remove(right);
    loop.Quit();
}
