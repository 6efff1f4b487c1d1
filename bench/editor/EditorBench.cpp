// The layer editor's frame with 12 placed layers, both controllers tracked and their lasers
// in the room, beside a floor: the touch and ray tests against every layer that the grips'
// hover cannot avoid each frame. The frame step's whole budget is 0.5 ms.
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
#include "input/editor/LayerEditor.h"
#include "input/grab/GrabMath.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "ui/StatusCard.h"
#include "ui/Theme.h"

namespace fs = std::filesystem;
using engine::Quat;
using engine::Vec2;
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

// Twelve A4 layers on a 4 x 3 grid on the table; the right hand rests over the active one.
struct Rig {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-editor-" + std::to_string(::getpid()));
    engine::FixedBattery battery;
    engine::Scene scene;
    engine::Node& root = scene.Create("Quillmaren");
    engine::Node& head = scene.Create("Tracked eyes", &root);
    engine::RoutineRunner routines;
    EmptyCatalogue catalogue;
    qm::Project project;
    engine::input::ControllerDevice left{"left"}, right{"right"};
    std::unique_ptr<qm::Controllers> controllers;
    std::unique_ptr<qm::LayerStack> layers;
    std::unique_ptr<qm::Autosave> autosave;
    std::unique_ptr<qm::StatusCard> card;
    std::unique_ptr<qm::LaserRouter> lasers;
    std::unique_ptr<qm::LayerEditor> editor;
    std::vector<qm::UiPanel*> panels;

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
        head.SetLocalPose({0, 1.3f, -0.3f}, Math::Euler({35, 0, 0}));
        for (int i = 0; i < 12; ++i) {
            auto d = std::make_shared<qm::LayerData>();
            d->imageFile = "sample:" + std::to_string(i);
            project.layers.push_back(d);
        }
        controllers = std::make_unique<qm::Controllers>(project);
        layers = std::make_unique<qm::LayerStack>(project, catalogue, &routines, root);
        autosave = std::make_unique<qm::Autosave>(project, [this] { return layers->DescribeActive(); },
                                                  [this] { layers->CapturePlacements(); });
        card = std::make_unique<qm::StatusCard>(root);
        lasers = std::make_unique<qm::LaserRouter>(root, *controllers, project, *layers, autosave.get());
        editor = std::make_unique<qm::LayerEditor>(*layers, catalogue, project, *controllers, *lasers, *card,
                                                   *autosave, head);
        routines.Step();
        Quat flat = Math::LookRotation({0, -1, 0}, {0, 0, 1});
        for (int i = 0; i < 12; ++i) {
            qm::LayerView& view = *layers->Views()[std::size_t(i)];
            view.Transform->SetLocalPose({-0.36f + 0.24f * float(i % 4), 0.75f, 0.3f + 0.32f * float(i / 4)}, flat);
            view.Aligned = true;
            layers->Refresh(view);
        }
        for (auto* c : {&left, &right}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
            engine::input::InputSystem::Add(*c);
        }
        left.SetUsage(engine::input::Usage::LeftHand);
        right.SetUsage(engine::input::Usage::RightHand);
        left.devicePosition.Update({-0.5f, 0.9f, 0.2f});
        left.pointerPosition.Update({-0.5f, 0.9f, 0.2f});
        right.devicePosition.Update({-0.36f, 0.78f, 0.3f});
        right.pointerPosition.Update({-0.36f, 0.78f, 0.35f});
        right.pointerRotation.Update(Math::Euler({40, 0, 0}));
        for (int i = 0; i < 3; ++i) Frame(); // the grips' release after start-up
    }
    ~Rig() {
        for (auto* d : std::vector(engine::input::InputSystem::Devices()))
            engine::input::InputSystem::Remove(*d);
        engine::BatterySource::SetPlatform(nullptr);
        engine::Console::SetSink({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The editor's part of one frame: quick controls, then the editor's step.
    void Frame() {
        engine::Time::BeginFrame(1.0 / 90);
        controllers->Refresh();
        lasers->Update(panels, false, head.LocalPosition());
        editor->UpdateQuickControls();
        editor->Update(true);
    }
    // The editor alone, on the controls as they stand.
    void EditorFrame() {
        engine::Time::BeginFrame(1.0 / 90);
        editor->UpdateQuickControls();
        editor->Update(true);
    }
};

// Tracing: the active layer locked, the left stick fading it back and forth.
void BM_EditorTracingFade(benchmark::State& state) {
    Rig rig;
    rig.layers->Active()->Locked = true;
    float y = 0.8f;
    int n = 0;
    for (auto _ : state) {
        if (++n % 90 == 0) y = -y;
        rig.left.thumbstick.Update({0, y});
        rig.EditorFrame();
    }
}
BENCHMARK(BM_EditorTracingFade)->Unit(benchmark::kMicrosecond);

// Adjusting: the active layer unlocked, the right stick resizing it and the left one nudging.
void BM_EditorResizeAndNudge(benchmark::State& state) {
    Rig rig;
    float y = 0.6f;
    int n = 0;
    for (auto _ : state) {
        if (++n % 90 == 0) y = -y;
        rig.right.thumbstick.Update({0, y});
        rig.left.thumbstick.Update({0.5f, 0.5f});
        rig.EditorFrame();
    }
}
BENCHMARK(BM_EditorResizeAndNudge)->Unit(benchmark::kMicrosecond);

// Nothing pressed: the grips' hover over the layers, the flick and fade checks.
void BM_EditorIdle(benchmark::State& state) {
    Rig rig;
    for (auto _ : state)
        rig.EditorFrame();
}
BENCHMARK(BM_EditorIdle)->Unit(benchmark::kMicrosecond);

// The floor: both hands' touch and ray tests against the twelve layers, by hand.
void BM_ReferenceBareTouchAndRayTests(benchmark::State& state) {
    Rig rig;
    const std::vector<Vec3> hands{{-0.5f, 0.9f, 0.2f}, {-0.36f, 0.78f, 0.3f}};
    const std::vector<engine::Ray> rays{{{-0.5f, 0.9f, 0.2f}, {0, 0, 1}}, {{-0.36f, 0.78f, 0.35f}, {0, -0.64f, 0.77f}}};
    for (auto _ : state) {
        int hits = 0;
        for (std::size_t h = 0; h < hands.size(); ++h)
            for (const auto& view : rig.layers->Views()) {
                float d = 0;
                const Vec3 size = view->SizeMM();
                const Vec3 p = view->Transform->LocalPosition();
                const Quat r = view->Transform->LocalRotation();
                hits += qm::GrabMath::TryTouch(hands[h], p, r, {size.x / 1000, size.y / 1000}, d);
                hits += qm::GrabMath::TryRay(rays[h], p, r, {size.x / 1000, size.y / 1000}, d);
            }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ReferenceBareTouchAndRayTests)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
