// The root component's guided tools: started through its operations, they take the frame and
// the gizmo from the editor, and a room change ends a corner alignment under way.
#include <gtest/gtest.h>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "input/tools/HeightCheck.h"
#include "input/tools/PointAlignment.h"
#include "layers/LayerStack.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "xr/AlignmentGuard.h"

namespace qm {
namespace {

class ToolsInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir / "data";
        config.temporaryCachePath = dir / "cache";
        engine::Device::Configure(config);
        Storage::Reset();
    }
    void TearDown() override {
        loop.Quit();
        AppLog::Close();
        Storage::Reset();
    }

    qmtest::TempDir dir{"app-tools"};
    qmtest::LogCapture log;
    engine::Scene scene;
    engine::FrameLoop loop{scene};
};

TEST_F(ToolsInTheApp, ARoomChangeEndsTheCornerAlignment) {
    auto& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    for (bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "room lost" : "room moved");
        app.StartAlignment(2);
        ASSERT_TRUE(app.Alignment().Active());
        EXPECT_TRUE(app.ToolActive());
        if (lost)
            app.Guard().RoomLost();
        else
            app.Guard().RoomMoved(engine::Vec3(0.1f, 0, 0), engine::Math::Identity());
        EXPECT_FALSE(app.Alignment().Active());
        EXPECT_EQ(log.Messages("align").back(), "interrupted");
    }
}

// The room's reference changes while corners are being touched: the alignment ends at the
// change, before the guard has measured or given up on it.
TEST_F(ToolsInTheApp, ARoomChangeUnderWayEndsTheCornerAlignment) {
    auto& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    loop.RunFrame(1.0 / 90);
    app.StartAlignment(2);
    ASSERT_TRUE(app.Alignment().Active());
    app.Guard().Clear("test room change");
    EXPECT_TRUE(app.Guard().RoomChanging());
    loop.RunFrame(1.0 / 90);
    EXPECT_FALSE(app.Alignment().Active());
    EXPECT_EQ(log.Messages("align").back(), "interrupted");
}

TEST_F(ToolsInTheApp, AToolTakesTheGizmoFromTheEditor) {
    auto& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    LayerView& view = *app.Layers().Views()[0];
    app.StartHeightCheck();
    EXPECT_FALSE(app.Height().Active()) << "not placed";
    view.Aligned = true;
    view.Data->visible = true;
    EXPECT_TRUE(app.GizmoAllowed(true));
    app.StartHeightCheck();
    ASSERT_TRUE(app.Height().Active());
    EXPECT_EQ(app.Height().Layer(), &view);
    EXPECT_FALSE(app.GizmoAllowed(true));
    loop.RunFrame(1.0 / 90);
    EXPECT_EQ(app.Layers().Hovered(), nullptr);
}

} // namespace
} // namespace qm
