// Each guided tool's frame with 12 placed layers and both controllers tracked, beside the
// layer editor's idle frame (what the frame gives instead when no tool runs) and the bare ray
// tests against every layer. worst_us is the slowest iteration. The frame step's whole budget
// is 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/os/Console.h"
#include "engine/scene/Objects.h"
#include "input/editor/LayerEditor.h"
#include "input/grab/GrabMath.h"
#include "input/tools/HeightCheck.h"
#include "input/tools/MeasureTool.h"
#include "input/tools/PointAlignment.h"
#include "input/tools/ToolMenu.h"
#include "tests/support/ControllerRig.h"

using engine::Quat;
using engine::Vec3;
namespace Math = engine::Math;

namespace {

struct ClosedMenu : qm::ToolMenu {
    bool Visible() const override { return false; }
    void Close() override {}
    void Notice(const std::string&) override {}
};

// Twelve A4 layers on a 4 x 3 grid on the table; the right hand over the active one, its laser
// aimed along the row of layers.
struct Rig : qmtest::ControllerRig {
    engine::Node& head_ = scene_.Create("Tracked eyes", &root_);
    ClosedMenu menu_;
    std::unique_ptr<qm::LayerEditor> editor_;
    std::unique_ptr<qm::HeightCheck> height_;
    std::unique_ptr<qm::PointAlignment> alignment_;
    std::unique_ptr<qm::MeasureTool> measure_;

    Rig() : ControllerRig("qm-bench-tools") {
        engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
        head_.SetLocalPose({0, 1.3f, -0.3f}, Math::Euler({35, 0, 0}));
        MakeParts(12);
        editor_ = std::make_unique<qm::LayerEditor>(*layers_, catalogue_, project_, controllers_, *lasers_, *card_,
                                                    *autosave_, head_);
        height_ = std::make_unique<qm::HeightCheck>(*layers_, project_, controllers_, *lasers_, menu_, *card_,
                                                    *autosave_);
        alignment_ = std::make_unique<qm::PointAlignment>(*layers_, controllers_, *lasers_, menu_, *card_,
                                                          *autosave_, head_);
        measure_ = std::make_unique<qm::MeasureTool>(root_, controllers_, *lasers_, menu_, *card_, head_, *layers_);
        routines_.Step();
        PlaceOnGrid();
        for (const auto& view : layers_->Views())
            view->SetVisible(true);
        for (auto* c : {&left_, &right_}) {
            c->isTracked.Update(true);
            c->trackingState.Update(3);
        }
        left_.devicePosition.Update({-0.5f, 0.9f, 0.2f});
        left_.pointerPosition.Update({-0.5f, 0.9f, 0.2f});
        right_.devicePosition.Update({-0.36f, 0.78f, 0.3f});
        right_.pointerPosition.Update({-0.36f, 0.78f, 0.35f});
        right_.pointerRotation.Update(Math::Euler({40, 0, 0}));
        for (int i = 0; i < 3; ++i)
            Frame([this] { editor_->Update(true); });
    }
    ~Rig() {
        measure_->Dispose();
        engine::Objects::ReleaseDiscarded();
        engine::Console::SetSink({});
    }

    template <class Step> void Frame(Step step) {
        engine::Time::BeginFrame(1.0 / 90);
        controllers_.Refresh();
        lasers_->Update(panels_, false, head_.LocalPosition());
        step();
    }
    // Twenty marks in five chains, the tool then stopped: what stays drawn.
    void MarkChains() {
        measure_->Start();
        for (int c = 0; c < 5; ++c) {
            if (c > 0) measure_->Start();
            for (int m = 0; m < 4; ++m) {
                const Vec3 at{-0.4f + 0.2f * float(m), 0.76f, 0.2f + 0.15f * float(c)};
                engine::Time::BeginFrame(1.0 / 90);
                right_.pointerPosition.Update(at);
                right_.faceBottom.Update(true);
                controllers_.Refresh();
                measure_->Update(true);
                measure_->Render(true);
                engine::Time::BeginFrame(1.0 / 90);
                right_.faceBottom.Update(false);
                controllers_.Refresh();
                measure_->Update(true);
            }
        }
        right_.pointerPosition.Update({-0.36f, 0.78f, 0.35f});
        engine::Objects::ReleaseDiscarded();
    }
};

// Times each iteration for the worst one; the clock reads cost a few tens of nanoseconds.
template <class Body> void Timed(benchmark::State& state, Body body) {
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_us"] = worst;
}

// The reference: the layer editor's idle frame (the grips' hover, flick and fade checks).
void BM_ReferenceEditorIdle(benchmark::State& state) {
    Rig rig;
    Timed(state, [&] { rig.Frame([&] { rig.editor_->Update(true); }); });
}
BENCHMARK(BM_ReferenceEditorIdle)->Unit(benchmark::kMicrosecond);

// The floor: the right laser's ray against the twelve layers' boxes, by hand.
void BM_ReferenceBareRayTests(benchmark::State& state) {
    Rig rig;
    const engine::Ray ray{{-0.36f, 0.78f, 0.35f}, Math::Euler({40, 0, 0}) * Vec3(0, 0, 1)};
    Timed(state, [&] {
        int hits = 0;
        for (const auto& view : rig.layers_->Views()) {
            float d = 0;
            hits += qm::GrabMath::TryRayBox(ray, view->Transform->LocalPosition(), view->Transform->LocalRotation(),
                                            view->GrabBounds(), d);
        }
        benchmark::DoNotOptimize(hits);
    });
}
BENCHMARK(BM_ReferenceBareRayTests)->Unit(benchmark::kMicrosecond);

// The height check with the right stick held down: a 1 mm step every 0.1 s, up and down.
void BM_HeightCheckStepping(benchmark::State& state) {
    Rig rig;
    rig.height_->TryStart();
    float y = 0.6f;
    int n = 0;
    Timed(state, [&] {
        if (++n % 90 == 0) y = -y;
        rig.right_.thumbstick.Update({0, y});
        rig.Frame([&] { rig.height_->Update(true); });
    });
}
BENCHMARK(BM_HeightCheckStepping)->Unit(benchmark::kMicrosecond);

// The corner alignment waiting for the next corner.
void BM_AlignmentWaiting(benchmark::State& state) {
    Rig rig;
    rig.alignment_->TryStart(3);
    Timed(state, [&] {
        rig.Frame([&] {
            rig.alignment_->Update(true);
            benchmark::DoNotOptimize(rig.alignment_->Prompt());
        });
    });
}
BENCHMARK(BM_AlignmentWaiting)->Unit(benchmark::kMicrosecond);

// Measuring with the laser pushed out over the layers (twelve ray tests), twenty marks drawn,
// the live segment and its label following the point.
void BM_MeasureLaserOverTwentyMarks(benchmark::State& state) {
    Rig rig;
    rig.MarkChains();
    rig.measure_->Start();
    rig.right_.thumbstick.Update({0, 1});
    for (int i = 0; i < 60; ++i)
        rig.Frame([&] { rig.measure_->Update(true); });
    rig.right_.thumbstick.Update({0, 0});
    rig.Frame([&] {
        rig.measure_->Update(true);
        rig.measure_->Render(true);
    });
    rig.right_.faceBottom.Update(true); // the first mark of the new chain
    rig.Frame([&] {
        rig.measure_->Update(true);
        rig.measure_->Render(true);
    });
    rig.right_.faceBottom.Update(false);
    float x = 0.001f;
    int n = 0;
    Timed(state, [&] {
        if (++n % 90 == 0) x = -x;
        rig.right_.pointerPosition.Update(rig.right_.pointerPosition.ReadValue() + Vec3(x, 0, 0));
        rig.Frame([&] {
            rig.measure_->Update(true);
            rig.measure_->Render(true);
        });
    });
}
BENCHMARK(BM_MeasureLaserOverTwentyMarks)->Unit(benchmark::kMicrosecond);

// The tool closed: only the twenty marks' drawing, every frame.
void BM_MeasureMarksShown(benchmark::State& state) {
    Rig rig;
    rig.MarkChains();
    Timed(state, [&] { rig.measure_->Render(true); });
}
BENCHMARK(BM_MeasureMarksShown)->Unit(benchmark::kMicrosecond);

// The frame of a new mark: every dot, line and label made again (with twenty marks).
void BM_MeasureRebuildTwentyMarks(benchmark::State& state) {
    Rig rig;
    rig.MarkChains();
    Timed(state, [&] {
        rig.measure_->MoveWithRoom(Vec3(0), Math::Identity()); // marks the visuals for rebuilding
        rig.measure_->Render(true);
        engine::Objects::ReleaseDiscarded();
    });
}
BENCHMARK(BM_MeasureRebuildTwentyMarks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
