// The root component's own placing: a layer made from the menu put in front of the user, and
// the reference board pinned as a new layer.
#include <gtest/gtest.h>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"

namespace qm {
namespace {

namespace M = engine::Math;
using engine::Vec3;

class PlacingInTheApp : public ::testing::Test {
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
    static std::string Unwrapped(std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

    qmtest::TempDir dir{"app-placing"};
    qmtest::LogCapture log;
    engine::Scene scene;
    engine::FrameLoop loop{scene};
};

// A picture stands upright facing the user at least 1.2 m ahead, 15 cm below the eyes; a model
// lies flat, facing up, its top towards the user's facing.
TEST_F(PlacingInTheApp, PlaceInFrontStandsPicturesAndLaysModelsFlat) {
    auto& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    app.Head()->SetLocalPose({0.2f, 1.6f, 0.1f}, M::Euler({0, 90, 0})); // facing +x
    for (const char* id : {"sample:01-mandala", "sample3d:cube"}) {
        SCOPED_TRACE(id);
        LayerView* view = app.Layers().Add(nullptr);
        ASSERT_TRUE(view);
        view->Data->imageFile = id;
        app.PlaceInFront(*view);
        const bool model = std::string(id).starts_with("sample3d:");
        const Vec3 p = view->Transform->LocalPosition();
        EXPECT_NEAR(p.y, 1.45f, 1e-5f);
        EXPECT_GE(p.x - 0.2f, 1.2f - 1e-5f);
        EXPECT_NEAR(p.z, 0.1f, 1e-5f);
        EXPECT_TRUE(view->Aligned);
        EXPECT_FALSE(view->Locked);
        EXPECT_EQ(view->Data->orientation, model ? Orientation::Flat : Orientation::Upright);
        const Vec3 face = view->Normal();
        if (model) {
            EXPECT_LT(glm::distance(face, Vec3(0, 1, 0)), 1e-4f);
        } else {
            EXPECT_LT(glm::distance(face, Vec3(-1, 0, 0)), 1e-4f); // towards the user
        }
    }
    EXPECT_EQ(log.Messages("placed_in_front").size(), 2u);
    EXPECT_EQ(Unwrapped(app.Card().ToastText()), "New layer in front of you: grab it with R grip");
}

TEST_F(PlacingInTheApp, PinReferenceAddsABoardUntilTwelveLayers) {
    auto& app = QuillmarenApp::Boot(scene);
    ASSERT_TRUE(app.Built());
    ASSERT_TRUE(app.PinReference());
    EXPECT_EQ(app.Layers().ActiveIndex(), 1);
    EXPECT_EQ(app.CurrentProject().layers[1]->frame, FrameStyle::Wood);
    ASSERT_EQ(log.Messages("reference").size(), 1u);
    EXPECT_EQ(log.Messages("reference")[0].rfind("pinned layer=2 space=", 0), 0u);
    while (app.Layers().CanAdd())
        app.Layers().Add(nullptr);
    EXPECT_FALSE(app.PinReference());
    EXPECT_EQ(Unwrapped(app.Card().ToastText()), "All 12 layers are in use");
    EXPECT_EQ(app.CurrentProject().layers.size(), 12u);
}

} // namespace
} // namespace qm
