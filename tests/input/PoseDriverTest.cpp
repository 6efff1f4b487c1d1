#include "engine/input/TrackedPoseDriver.h"

#include <gtest/gtest.h>

#include "engine/input/Devices.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace {

using engine::Vec3;
namespace input = engine::input;

// Moves its node somewhere else in Update, after the driver has run.
class Nudger : public engine::Behaviour {
public:
    using Behaviour::Behaviour;
    void Update() override { GetNode().SetLocalPosition({9, 9, 9}); }
};

TEST(TrackedPoseDriver, FollowsTheTrackedHeadAtUpdateAndAgainBeforeRendering) {
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    engine::Node& eye = scene.Create("eye");
    auto& driver = eye.Add<input::TrackedPoseDriver>();
    driver.BindToHead();
    eye.Add<Nudger>();
    Vec3 drawnAt{-1, -1, -1};
    loop.Render = [&] { drawnAt = eye.LocalPosition(); };

    input::HeadDevice head{"head"};
    input::InputSystem::Add(head);
    head.centreEyePosition.Update({0.1f, 1.2f, 0.3f});
    head.centreEyeRotation.Update(engine::Math::AngleAxis(40, engine::Math::Up));
    // Not tracked: the node keeps what it has (the nudge).
    loop.RunFrame(0.01);
    EXPECT_EQ(drawnAt, Vec3(9, 9, 9));

    head.isTracked.Update(true);
    head.trackingState.Update(input::TrackingPosition | input::TrackingRotation);
    loop.RunFrame(0.01);
    EXPECT_EQ(drawnAt, Vec3(0.1f, 1.2f, 0.3f)) << "applied again just before rendering";
    EXPECT_LT(engine::Math::Angle(eye.LocalRotation(), engine::Math::AngleAxis(40, engine::Math::Up)), 0.01f);

    // Only before rendering, or only at the update.
    driver.updateType = input::TrackedPoseDriver::UpdateType::Update;
    loop.RunFrame(0.01);
    EXPECT_EQ(drawnAt, Vec3(9, 9, 9));
    driver.updateType = input::TrackedPoseDriver::UpdateType::BeforeRender;
    loop.RunFrame(0.01);
    EXPECT_EQ(drawnAt, Vec3(0.1f, 1.2f, 0.3f));

    // Rotation only: the position stays where the nudge put it.
    driver.trackingType = input::TrackedPoseDriver::TrackingType::RotationOnly;
    loop.RunFrame(0.01);
    EXPECT_EQ(drawnAt, Vec3(9, 9, 9));
    input::InputSystem::Remove(head);
    EXPECT_EQ(input::TrackedPoseDriver::FindHead(), nullptr);
}

} // namespace
