// The layer editor's frame with 12 placed layers, both controllers tracked and their lasers
// in the room, beside a floor: the touch and ray tests against every layer that the grips'
// hover cannot avoid each frame. The frame step's whole budget is 0.5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/os/Console.h"
#include "input/editor/LayerEditor.h"
#include "input/grab/GrabMath.h"
#include "tests/support/ControllerRig.h"

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

// Twelve A4 layers on a 4 x 3 grid on the table; the right hand rests over the active one.
struct Rig : qmtest::ControllerRig {
    engine::Node& head_ = scene_.Create("Tracked eyes", &root_);
    std::unique_ptr<qm::LayerEditor> editor_;

    Rig() : ControllerRig("qm-bench-editor") {
        engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
        head_.SetLocalPose({0, 1.3f, -0.3f}, Math::Euler({35, 0, 0}));
        MakeParts(12);
        editor_ = std::make_unique<qm::LayerEditor>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                                    *autosave_, head_);
        routines_.Step();
        PlaceOnGrid();
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
        }
        left_.devicePosition.Update({-0.5f, 0.9f, 0.2f});
        left_.pointerPosition.Update({-0.5f, 0.9f, 0.2f});
        right_.devicePosition.Update({-0.36f, 0.78f, 0.3f});
        right_.pointerPosition.Update({-0.36f, 0.78f, 0.35f});
        right_.pointerRotation.Update(Math::Euler({40, 0, 0}));
        for (int i = 0; i < 3; ++i) Frame(); // the grips' release after start-up
    }
    ~Rig() { engine::Console::SetSink({}); }

    // The editor's part of one frame: quick controls, then the editor's step.
    void Frame() {
        engine::Time::BeginFrame(1.0 / 90);
        controllers_.Refresh();
        lasers_->Update(panels_, false, head_.LocalPosition());
        editor_->UpdateQuickControls();
        editor_->Update(true);
    }
    // The editor alone, on the controls as they stand.
    void EditorFrame() {
        engine::Time::BeginFrame(1.0 / 90);
        editor_->UpdateQuickControls();
        editor_->Update(true);
    }
};

// Tracing: the active layer locked, the left stick fading it back and forth.
void BM_EditorTracingFade(benchmark::State& state) {
    Rig rig;
    rig.layers_->Active()->Locked = true;
    float y = 0.8f;
    int n = 0;
    for (auto _ : state) {
        if (++n % 90 == 0) y = -y;
        rig.left_.thumbstick.Update({0, y});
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
        rig.right_.thumbstick.Update({0, y});
        rig.left_.thumbstick.Update({0.5f, 0.5f});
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
            for (const auto& view : rig.layers_->Views()) {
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
