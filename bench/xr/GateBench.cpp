// The session gate's and the alignment guard's cost per frame with a ready, healthy session
// (the frame probe on the stand-in runtime, a floor origin, a tracked head), beside the probe's
// own snapshot that the gate takes each frame; and one recovery over a full head trail, beside
// reading the trail alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/Time.h"
#include "engine/os/Console.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "tests/xr/NoContent.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "tests/xr/ReadyHeadset.h"
#include "ui/theme/Theme.h"
#include "xr/AlignmentGuard.h"
#include "xr/HeadTrail.h"
#include "xr/OriginRecovery.h"
#include "xr/SessionGate.h"

namespace {

using engine::Quat;
using engine::Vec3;
namespace M = engine::Math;


// Twelve placed layers, the guard and the gate over a ready headset.
struct Rig {
    engine::Scene scene;
    qmtest::NoContent content;
    qm::Project project;
    qm::HeadTrail trail;
    std::unique_ptr<qm::LayerStack> layers;
    std::unique_ptr<qm::AlignmentGuard> guard;
    std::unique_ptr<qm::SessionGate> gate;
    std::unique_ptr<qm::Controllers> controllers;
    qmtest::ReadyHeadset headset;

    Rig() {
        engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
        std::string error;
        qm::Theme::Load(error);
        project.layers.clear();
        for (int i = 0; i < qm::Project::MaxLayers; ++i)
            project.layers.push_back(std::make_shared<qm::LayerData>());
        layers = std::make_unique<qm::LayerStack>(project, content, nullptr, scene.Create("Quillmaren"));
        for (const auto& v : layers->Views()) {
            v->Transform->SetLocalPose({0.1f, 0.75f, 0.4f}, M::Identity());
            v->Aligned = true;
        }
        guard = std::make_unique<qm::AlignmentGuard>(*layers, project, nullptr, trail, nullptr);
        gate = std::make_unique<qm::SessionGate>(*guard);
        controllers = std::make_unique<qm::Controllers>(project);
        engine::Time::Reset();
        // Past the first frames: the origin found, the first epochs seen.
        for (int i = 0; i < 120; ++i)
            Frame();
    }
    ~Rig() {
        gate.reset();
        guard.reset();
        layers->Dispose();
        engine::Console::SetSink({});
    }
    void Frame() {
        engine::Time::BeginFrame(1.0 / 90);
        headset.rig.Frames(1);
        controllers->Refresh();
        gate->Update(*controllers);
        guard->Expire();
    }
};

void BM_GateAndGuardFrame(benchmark::State& state) {
    Rig rig;
    if (!rig.gate->Ready()) state.SkipWithError(rig.gate->Blocker(true, false, false).c_str());
    for (auto _ : state) {
        engine::Time::BeginFrame(1.0 / 90);
        rig.controllers->Refresh();
        rig.gate->Update(*rig.controllers);
        rig.guard->Expire();
        rig.gate->CheckBeforeRender();
    }
}
BENCHMARK(BM_GateAndGuardFrame);

void BM_ReferenceProbeCapture(benchmark::State& state) {
    Rig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::FrameProbeFeature::Capture());
}
BENCHMARK(BM_ReferenceProbeCapture);

// A full trail of walking and turning with a 10 cm jump at one epoch boundary near its start.
void FillTrail(qm::HeadTrail& trail) {
    for (int i = 0; i < qm::HeadTrail::Capacity; ++i) {
        double t = i / 90.0;
        Vec3 p(0.1f * float(t), 1.2f, 0.05f * float(t));
        Quat r = M::AngleAxis(8 * float(t), M::Up);
        if (i >= 30) p += Vec3(0, 0, 0.1f);
        trail.Add({t, p, r, i >= 30 ? 1 : 0});
    }
}

void BM_RecoveryOverAFullTrail(benchmark::State& state) {
    qm::HeadTrail trail;
    FillTrail(trail);
    std::vector<qm::HeadSample> samples;
    for (auto _ : state) {
        trail.Since(trail.OldestTime(), samples);
        Vec3 shift;
        Quat turn;
        benchmark::DoNotOptimize(qm::OriginRecovery::TrySolve(samples, shift, turn));
    }
}
BENCHMARK(BM_RecoveryOverAFullTrail);

void BM_ReferenceReadTheTrail(benchmark::State& state) {
    qm::HeadTrail trail;
    FillTrail(trail);
    std::vector<qm::HeadSample> samples;
    for (auto _ : state) {
        trail.Since(trail.OldestTime(), samples);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_ReferenceReadTheTrail);

} // namespace
