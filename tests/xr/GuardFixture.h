#pragma once
// A layer stack with placed layers, the status card, autosave and a head trail, for the
// alignment guard and the session gate; the clock and the head are stepped by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/core/Time.h"
#include "engine/os/Device.h"
#include "engine/scene/Scene.h"
#include "tests/xr/NoContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "ui/theme/Theme.h"
#include "xr/AlignmentGuard.h"
#include "xr/HeadTrail.h"

namespace qmtest {


class GuardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir / "data";
        config.temporaryCachePath = dir / "cache";
        engine::Device::Configure(config);
        qm::Storage::Reset();
        std::string error;
        ASSERT_TRUE(qm::Theme::Load(error)) << error;
        root = &scene.Create("Quillmaren");
        Build();
    }
    // A fresh stack of two unplaced layers, guard, trail and clock.
    void Build() {
        if (layers) {
            guard.reset();
            layers->Dispose();
        }
        engine::Time::Reset();
        trail.Clear();
        roomShift = engine::Vec3(0);
        roomTurn = engine::Math::Identity();
        epoch = 0;
        project = qm::Project();
        project.layers.clear();
        for (int i = 0; i < 2; ++i)
            project.layers.push_back(std::make_shared<qm::LayerData>());
        layers = std::make_unique<qm::LayerStack>(project, content, nullptr, *root);
        if (!card) card = std::make_unique<qm::StatusCard>(*root);
        autosave = std::make_unique<qm::Autosave>(project, [] { return std::string(); },
                                                  [this] { layers->CapturePlacements(); });
        guard = std::make_unique<qm::AlignmentGuard>(*layers, project, card.get(), trail, autosave.get());
    }
    void TearDown() override {
        guard.reset();
        layers->Dispose();
        qm::Storage::Reset();
    }
    static qm::Project Reread() {
        std::string message;
        return qm::Project::LoadOrDefault(message);
    }
    // The toast as one line (the card wraps it).
    std::string Toast() const {
        std::string text = card->ToastText();
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    qm::LayerView& View(int i) { return *layers->Views()[std::size_t(i)]; }
    void Place(int i, engine::Vec3 p, engine::Quat r = engine::Math::Identity(), bool locked = false) {
        View(i).Transform->SetLocalPose(p, r);
        View(i).Aligned = true;
        View(i).Locked = locked;
    }
    // One frame of `seconds`: the clock moves on; a tracked head leaves a sample in `epoch`,
    // seen through the room's move so far; then the gate's verdict reaches the guard.
    void Frame(bool ready = true, bool tracked = true, double seconds = 1.0 / 90) {
        engine::Time::BeginFrame(seconds);
        const double t = engine::Time::UnscaledTime();
        engine::Vec3 p(0.05f * float(t), 1.2f, 0.02f * float(t));
        engine::Quat r = engine::Math::AngleAxis(5 * float(t), engine::Math::Up);
        if (tracked) trail.Add({t, roomTurn * p + roomShift, roomTurn * r, epoch});
        guard->Expire();
        if (ready)
            guard->Resume();
        else
            guard->Interrupt("probe or tracking unavailable");
    }
    void Frames(int n, bool ready = true, bool tracked = true) {
        for (int i = 0; i < n; ++i)
            Frame(ready, tracked);
    }
    // The room moves now (as the runtime's STAGE change does) and the guard is told.
    void MoveRoom(engine::Vec3 shift, engine::Quat turn = engine::Math::Identity()) {
        roomShift = turn * roomShift + shift;
        roomTurn = turn * roomTurn;
        ++epoch;
        guard->Clear("OpenXR room reference epoch=" + std::to_string(epoch));
    }

    qmtest::TempDir dir{"guard"};
    engine::Scene scene;
    engine::Node* root = nullptr;
    NoContent content;
    qm::Project project;
    std::unique_ptr<qm::LayerStack> layers;
    std::unique_ptr<qm::StatusCard> card;
    std::unique_ptr<qm::Autosave> autosave;
    qm::HeadTrail trail;
    std::unique_ptr<qm::AlignmentGuard> guard;
    qmtest::LogCapture log;
    engine::Vec3 roomShift{0, 0, 0};
    engine::Quat roomTurn = engine::Math::Identity();
    std::int64_t epoch = 0;
};

} // namespace qmtest
