// The lasers, the gizmo and the hand grab, one frame each, with 12 placed layers and three
// panels of 24 buttons, beside a floor: the bare ray tests the same frame cannot avoid (both
// hands against every panel and every layer). The frame step's whole budget is 0.5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/os/Console.h"
#include "input/grab/GrabMath.h"
#include "input/hands/HandGrab.h"
#include "tests/support/ControllerRig.h"
#include "ui/UiPanel.h"

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

// Twelve A4 layers on a 4 x 3 grid on the table, three panels in front of the user, both
// controllers tracked: the left laser on a panel button, the right one on the gizmo's ring.
struct Rig : qmtest::ControllerRig {
    std::unique_ptr<qm::HandGrab> grab_;
    std::vector<std::unique_ptr<qm::UiPanel>> panelStore_;
    Vec3 head_{0, 1.3f, -0.3f};

    Rig() : ControllerRig("qm-bench-input") {
        engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
        MakeParts(12);
        grab_ = std::make_unique<qm::HandGrab>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                               *autosave_, nullptr);
        routines_.Step();
        PlaceOnGrid();
        // The active layer stands upright ahead, where the right laser reaches its ring.
        layers_->Views()[0]->Transform->SetLocalPose({0.3f, 1.2f, 0.5f}, Math::Identity());
        for (int p = 0; p < 3; ++p) {
            auto panel =
                std::make_unique<qm::UiPanel>("Panel " + std::to_string(p), root_, engine::Vec2{300, 200});
            panel->Root().SetLocalPosition({-0.5f + 0.35f * float(p), 1.3f, 0.7f});
            for (int b = 0; b < 24; ++b)
                panel->Button(
                    qm::UiPanel::Centered(-120 + 48.0f * float(b % 6), -60 + 40.0f * float(b / 6), 40, 30),
                    "Button", [] {});
            panels_.push_back(panel.get());
            panelStore_.push_back(std::move(panel));
        }
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
        }
        left_.pointerPosition.Update({-0.5f, 1.3f, 0.2f});
        left_.devicePosition.Update({-0.5f, 1.3f, 0.2f});
        right_.pointerPosition.Update({0.36f, 1.2f, 0.2f});
        right_.devicePosition.Update({0.36f, 1.2f, 0.2f});
        controllers_.Refresh();
    }
    ~Rig() { engine::Console::SetSink({}); }

    // One frame of the hands' steps, in the frame step's order: lasers, grips, holding.
    void Frame(bool gizmoAllowed) {
        engine::Time::BeginFrame(1.0 / 90);
        controllers_.Refresh();
        lasers_->Update(panels_, gizmoAllowed, head_);
        grab_->UpdateGrips(true);
        if (grab_->Holding()) grab_->UpdateHolding();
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
    rig.right_.trigger.Update(1);
    rig.right_.triggerPressed.Update(true);
    int i = 0;
    for (auto _ : state) {
        float a = 0.001f * float(i++ % 200);
        rig.right_.pointerPosition.Update({0.36f + a, 1.2f + a, 0.2f});
        rig.Frame(true);
    }
    state.counters["dragging"] = rig.lasers_->Gizmo().Dragging() ? 1 : 0;
}
BENCHMARK(BM_HandsGizmoDrag)->Unit(benchmark::kMicrosecond);

// A layer held with both grips while the hands spread and turn.
void BM_HandsTwoHandGrab(benchmark::State& state) {
    Rig rig;
    qm::LayerView& view = *rig.layers_->Views()[5];
    Vec3 c = view.Transform->LocalPosition();
    rig.right_.devicePosition.Update(c + Vec3(0.1f, 0.03f, 0));
    rig.left_.devicePosition.Update(c + Vec3(-0.1f, 0.03f, 0));
    rig.right_.pointerPosition.Update(c + Vec3(0.1f, 0.03f, 0));
    rig.left_.pointerPosition.Update(c + Vec3(-0.1f, 0.03f, 0));
    rig.Frame(false);
    rig.right_.gripPressed.Update(true);
    rig.Frame(false);
    rig.left_.gripPressed.Update(true);
    rig.Frame(false);
    int i = 0;
    for (auto _ : state) {
        float s = 1 + 0.002f * float(i % 100);
        Quat turn = Math::AngleAxis(0.1f * float(i++ % 300), Math::Up);
        rig.right_.devicePosition.Update(c + turn * Vec3(0.1f * s, 0.03f, 0));
        rig.left_.devicePosition.Update(c + turn * Vec3(-0.1f * s, 0.03f, 0));
        rig.right_.gripPressed.Update(true);
        rig.left_.gripPressed.Update(true);
        rig.Frame(false);
    }
    state.counters["twoHands"] = rig.grab_->CurrentMode() == qm::HandGrab::Mode::TwoHands ? 1 : 0;
}
BENCHMARK(BM_HandsTwoHandGrab)->Unit(benchmark::kMicrosecond);

// The floor: both hands' rays against the three panels and the twelve layers, by hand.
void BM_ReferenceBareRayTests(benchmark::State& state) {
    Rig rig;
    std::vector<engine::Ray> rays{{{-0.5f, 1.3f, 0.2f}, {0, 0, 1}}, {{0.36f, 1.2f, 0.2f}, {0, 0, 1}}};
    for (auto _ : state) {
        int hits = 0;
        for (const engine::Ray& ray : rays) {
            for (qm::UiPanel* panel : rig.panels_) {
                engine::Vec2 mm;
                float d = 0;
                hits += panel->Raycast(ray, mm, d);
            }
            for (const auto& view : rig.layers_->Views()) {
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
