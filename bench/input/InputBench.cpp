// The lasers, the gizmo and the hand grab, one frame each, with 12 placed layers and three
// panels of 24 buttons, beside a floor: the bare ray tests the same frame cannot avoid (both
// hands against every panel and every layer). The frame step's whole budget is 0.5 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/os/Battery.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "input/grab/GrabMath.h"
#include "input/hands/HandGrab.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "ui/StatusCard.h"
#include "ui/Theme.h"
#include "ui/UiPanel.h"

namespace fs = std::filesystem;
using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

class EmptyCatalogue : public qm::LayerContent {
public:
    engine::Routine Load(std::string, LoadDone done, std::function<bool()>, int) override {
        done(nullptr, "", {});
        co_return;
    }
    std::string LabelOf(std::string_view id) const override { return std::string(id); }
    void Rescan(bool) override {}
    int EntryCount() const override { return 0; }
    std::string EntryId(int) const override { return {}; }
    int IndexOf(std::string_view) const override { return -1; }
};

// Twelve A4 layers on a 4 x 3 grid on the table, three panels in front of the user, both
// controllers tracked: the left laser on a panel button, the right one on the gizmo's ring.
struct Rig {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-input-" + std::to_string(::getpid()));
    engine::FixedBattery battery;
    engine::Scene scene;
    engine::Node& root = scene.Create("Quillmaren");
    engine::RoutineRunner routines;
    EmptyCatalogue catalogue;
    qm::Project project;
    engine::input::ControllerDevice left{"left"}, right{"right"};
    std::unique_ptr<qm::Controllers> controllers;
    std::unique_ptr<qm::LayerStack> layers;
    std::unique_ptr<qm::Autosave> autosave;
    std::unique_ptr<qm::StatusCard> card;
    std::unique_ptr<qm::LaserRouter> lasers;
    std::unique_ptr<qm::HandGrab> grab;
    std::vector<std::unique_ptr<qm::UiPanel>> panelStore;
    std::vector<qm::UiPanel*> panels;
    Vec3 head{0, 1.3f, -0.3f};

    Rig() {
        engine::DeviceConfig config;
        config.persistentDataPath = dir / "data";
        config.temporaryCachePath = dir / "cache";
        engine::Device::Configure(config);
        qm::Storage::Reset();
        engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
        engine::BatterySource::SetPlatform(&battery);
        std::string error;
        qm::Theme::Load(error);
        engine::Time::Reset();
        for (int i = 0; i < 12; ++i) {
            auto d = std::make_shared<qm::LayerData>();
            d->imageFile = "sample:" + std::to_string(i);
            project.layers.push_back(d);
        }
        controllers = std::make_unique<qm::Controllers>(project);
        layers = std::make_unique<qm::LayerStack>(project, catalogue, &routines, root);
        autosave = std::make_unique<qm::Autosave>(
            project, [this] { return layers->DescribeActive(); }, [this] { layers->CapturePlacements(); });
        card = std::make_unique<qm::StatusCard>(root);
        lasers = std::make_unique<qm::LaserRouter>(root, *controllers, project, *layers, autosave.get());
        grab = std::make_unique<qm::HandGrab>(*layers, catalogue, project, *controllers, *lasers, *card,
                                              *autosave, nullptr);
        routines.Step();
        Quat flat = Math::LookRotation({0, -1, 0}, {0, 0, 1});
        for (int i = 0; i < 12; ++i) {
            qm::LayerView& view = *layers->Views()[std::size_t(i)];
            view.Transform->SetLocalPose({-0.36f + 0.24f * float(i % 4), 0.75f, 0.3f + 0.32f * float(i / 4)},
                                         flat);
            view.Aligned = true;
            layers->Refresh(view);
        }
        // The active layer stands upright ahead, where the right laser reaches its ring.
        layers->Views()[0]->Transform->SetLocalPose({0.3f, 1.2f, 0.5f}, Math::Identity());
        for (int p = 0; p < 3; ++p) {
            auto panel =
                std::make_unique<qm::UiPanel>("Panel " + std::to_string(p), root, engine::Vec2{300, 200});
            panel->Root().SetLocalPosition({-0.5f + 0.35f * float(p), 1.3f, 0.7f});
            for (int b = 0; b < 24; ++b)
                panel->Button(
                    qm::UiPanel::Centered(-120 + 48.0f * float(b % 6), -60 + 40.0f * float(b / 6), 40, 30),
                    "Button", [] {});
            panels.push_back(panel.get());
            panelStore.push_back(std::move(panel));
        }
        for (auto* c : {&left, &right}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
            engine::input::InputSystem::Add(*c);
        }
        left.SetUsage(engine::input::Usage::LeftHand);
        right.SetUsage(engine::input::Usage::RightHand);
        left.pointerPosition.Update({-0.5f, 1.3f, 0.2f});
        left.devicePosition.Update({-0.5f, 1.3f, 0.2f});
        right.pointerPosition.Update({0.36f, 1.2f, 0.2f});
        right.devicePosition.Update({0.36f, 1.2f, 0.2f});
        controllers->Refresh();
    }
    ~Rig() {
        for (auto* d : std::vector(engine::input::InputSystem::Devices()))
            engine::input::InputSystem::Remove(*d);
        engine::BatterySource::SetPlatform(nullptr);
        engine::Console::SetSink({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One frame of the hands' steps, in the frame step's order: lasers, grips, holding.
    void Frame(bool gizmoAllowed) {
        engine::Time::BeginFrame(1.0 / 90);
        controllers->Refresh();
        lasers->Update(panels, gizmoAllowed, head);
        grab->UpdateGrips(true);
        if (grab->Holding()) grab->UpdateHolding();
    }
};

// Pointing and hovering: both lasers, the gizmo drawn and picked, both hands' layer hover.
void BM_HandsPointing(benchmark::State& state) {
    Rig rig;
    for (auto _ : state)
        rig.Frame(true);
}
BENCHMARK(BM_HandsPointing)->Unit(benchmark::kMicrosecond);

// A gizmo drag under way: the right trigger held on the ring while the hand sweeps.
void BM_HandsGizmoDrag(benchmark::State& state) {
    Rig rig;
    rig.Frame(true);
    rig.right.trigger.Update(1);
    rig.right.triggerPressed.Update(true);
    int i = 0;
    for (auto _ : state) {
        float a = 0.001f * float(i++ % 200);
        rig.right.pointerPosition.Update({0.36f + a, 1.2f + a, 0.2f});
        rig.Frame(true);
    }
    state.counters["dragging"] = rig.lasers->Gizmo().Dragging() ? 1 : 0;
}
BENCHMARK(BM_HandsGizmoDrag)->Unit(benchmark::kMicrosecond);

// A layer held with both grips while the hands spread and turn.
void BM_HandsTwoHandGrab(benchmark::State& state) {
    Rig rig;
    qm::LayerView& view = *rig.layers->Views()[5];
    Vec3 c = view.Transform->LocalPosition();
    rig.right.devicePosition.Update(c + Vec3(0.1f, 0.03f, 0));
    rig.left.devicePosition.Update(c + Vec3(-0.1f, 0.03f, 0));
    rig.right.pointerPosition.Update(c + Vec3(0.1f, 0.03f, 0));
    rig.left.pointerPosition.Update(c + Vec3(-0.1f, 0.03f, 0));
    rig.Frame(false);
    rig.right.gripPressed.Update(true);
    rig.Frame(false);
    rig.left.gripPressed.Update(true);
    rig.Frame(false);
    int i = 0;
    for (auto _ : state) {
        float s = 1 + 0.002f * float(i % 100);
        Quat turn = Math::AngleAxis(0.1f * float(i++ % 300), Math::Up);
        rig.right.devicePosition.Update(c + turn * Vec3(0.1f * s, 0.03f, 0));
        rig.left.devicePosition.Update(c + turn * Vec3(-0.1f * s, 0.03f, 0));
        rig.right.gripPressed.Update(true);
        rig.left.gripPressed.Update(true);
        rig.Frame(false);
    }
    state.counters["twoHands"] = rig.grab->CurrentMode() == qm::HandGrab::Mode::TwoHands ? 1 : 0;
}
BENCHMARK(BM_HandsTwoHandGrab)->Unit(benchmark::kMicrosecond);

// The floor: both hands' rays against the three panels and the twelve layers, by hand.
void BM_ReferenceBareRayTests(benchmark::State& state) {
    Rig rig;
    std::vector<engine::Ray> rays{{{-0.5f, 1.3f, 0.2f}, {0, 0, 1}}, {{0.36f, 1.2f, 0.2f}, {0, 0, 1}}};
    for (auto _ : state) {
        int hits = 0;
        for (const engine::Ray& ray : rays) {
            for (qm::UiPanel* panel : rig.panels) {
                engine::Vec2 mm;
                float d = 0;
                hits += panel->Raycast(ray, mm, d);
            }
            for (const auto& view : rig.layers->Views()) {
                float d = 0;
                Vec3 size = view->SizeMM();
                hits +=
                    qm::GrabMath::TryRay(ray, view->Transform->LocalPosition(),
                                         view->Transform->LocalRotation(), {size.x / 1000, size.y / 1000}, d);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ReferenceBareRayTests)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
