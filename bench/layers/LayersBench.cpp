// The layer stack's per-frame work with 12 placed layers (visibility and fades, animation,
// one pick with a ray) beside plain loops doing the same arithmetic on bare arrays, and an
// undo with 12 layers on the real stack beside a serialisation of the whole project.
#include <benchmark/benchmark.h>

#include <array>

#include "engine/core/Time.h"
#include "engine/os/Console.h"
#include "engine/scene/Scene.h"
#include "input/grab/GrabMath.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/UndoHistory.h"
#include "ui/theme/Theme.h"

using namespace qm;
using engine::Quat;
using engine::Vec3;
namespace M = engine::Math;

namespace {

// Every load ends at once with nothing to show.
class InstantContent : public LayerContent {
public:
    engine::Routine Load(std::string, LoadDone done, std::function<bool()>, int) override {
        done(nullptr, "", {});
        co_return;
    }
    std::string LabelOf(std::string_view id) const override { return std::string(id); }
    void Rescan(bool) override {}
    int EntryCount() const override { return 1; }
    std::string EntryId(int) const override { return "sample:test-pattern"; }
    int IndexOf(std::string_view) const override { return 0; }
};

struct Room {
    Room() {
        std::string error;
        if (!Theme::Load(error)) throw std::runtime_error(error);
        root = &scene.Create("Quillmaren");
        project.layers.clear();
        for (int i = 0; i < Project::MaxLayers; ++i) {
            auto d = std::make_shared<LayerData>();
            d->imageFile = "sample:test-pattern";
            d->opacity = 0.3f + 0.05f * float(i);
            project.layers.push_back(d);
        }
        stack = std::make_unique<LayerStack>(project, content, &runner, *root);
        runner.Step();
        for (int i = 0; i < Project::MaxLayers; ++i) {
            auto& v = *stack->Views()[std::size_t(i)];
            // A fan of boards in front of the user, as twelve layers on a wall and a table would be.
            v.Transform->SetLocalPose({0.25f * float(i % 4) - 0.4f, 0.6f + 0.35f * float(i / 4), 0.8f},
                                      M::AngleAxis(float(i) * 3, M::Up));
            v.Aligned = true;
        }
        stack->RefreshAll();
    }
    engine::Scene scene;
    engine::Node* root = nullptr;
    engine::RoutineRunner runner;
    InstantContent content;
    Project project;
    std::unique_ptr<LayerStack> stack;
};

const engine::Ray Pointer{{0.05f, 1.1f, 0.1f}, glm::normalize(Vec3(0.1f, -0.05f, 1))};

// Steady state: every layer shown, nothing changes (what almost every frame is).
void StackFrame12(benchmark::State& state) {
    Room room;
    engine::Time::BeginFrame(1.0 / 90);
    for (int i = 0; i < 30; ++i)
        room.stack->UpdateVisibility(true, false, nullptr);
    for (auto _ : state) {
        room.stack->Animate(1.0f / 90, {0, 1.2f, 0}, M::Forward);
        room.stack->UpdateVisibility(true, false, nullptr);
        benchmark::DoNotOptimize(room.stack->Pick({0.4f, 0.9f, 0.3f}, &Pointer));
    }
}
BENCHMARK(StackFrame12);

// Every layer fading (peek held and let go in turn), so each frame writes every board.
void StackFrame12Fading(benchmark::State& state) {
    Room room;
    engine::Time::BeginFrame(1.0 / 90);
    bool peeking = false;
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 16 == 0) peeking = !peeking;
        room.stack->Animate(1.0f / 90, {0, 1.2f, 0}, M::Forward);
        room.stack->UpdateVisibility(true, peeking, nullptr);
        benchmark::DoNotOptimize(room.stack->Pick({0.4f, 0.9f, 0.3f}, &Pointer));
    }
}
BENCHMARK(StackFrame12Fading);

// Reference: the same fades and the same touch, ray and aim tests on bare arrays.
void RefBareArrays12(benchmark::State& state) {
    Room room;
    std::array<float, 12> fades{};
    std::array<Vec3, 12> positions;
    std::array<Quat, 12> rotations;
    std::array<engine::Vec2, 12> sizes;
    for (int i = 0; i < 12; ++i) {
        auto& v = *room.stack->Views()[std::size_t(i)];
        positions[std::size_t(i)] = v.Transform->LocalPosition();
        rotations[std::size_t(i)] = v.Transform->LocalRotation();
        sizes[std::size_t(i)] = v.Board.OuterMillimetres() / 1000.0f;
    }
    const float step = (1.0f / 90) / LayerStack::FadeSeconds;
    for (auto _ : state) {
        for (auto& f : fades)
            f = std::min(f + step, 1.0f);
        int best = -1;
        float bestRay = 1e9f, bestAngle = GrabMath::AimAssistDegrees;
        for (std::size_t i = 0; i < 12; ++i) {
            float d = 0;
            GrabMath::TryTouch({0.4f, 0.9f, 0.3f}, positions[i], rotations[i], sizes[i], d);
            if (GrabMath::TryRay(Pointer, positions[i], rotations[i], sizes[i], d) && d < bestRay) {
                bestRay = d;
                best = int(i);
            }
            engine::Bounds box{{0, 0, 0}, {sizes[i].x / 2, sizes[i].y / 2, 0}};
            float a = GrabMath::AimAngle(Pointer, positions[i], rotations[i], box);
            if (a < bestAngle) bestAngle = a;
        }
        benchmark::DoNotOptimize(fades);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(RefBareArrays12);

// Undo over the real stack: a burst begun (its snapshot kept), then undone; the views are
// reused and all twelve boards refreshed.
void UndoOnStack12(benchmark::State& state) {
    Room room;
    Autosave autosave(room.project, nullptr, nullptr);
    UndoHistory history(room.project, *room.stack, autosave);
    for (auto _ : state) {
        autosave.Schedule();
        auto& d = *room.project.layers[3];
        d.opacity = d.opacity == 0.5f ? 0.6f : 0.5f;
        if (!history.Undo()) state.SkipWithError("nothing to undo");
    }
}
BENCHMARK(UndoOnStack12)->Unit(benchmark::kMicrosecond);

void SnapshotOnStack12(benchmark::State& state) {
    Room room;
    Autosave autosave(room.project, nullptr, nullptr);
    UndoHistory history(room.project, *room.stack, autosave);
    for (auto _ : state)
        benchmark::DoNotOptimize(history.Take());
}
BENCHMARK(SnapshotOnStack12)->Unit(benchmark::kMicrosecond);

// Reference: the project file's text, what every save builds.
void RefSerialiseProject12(benchmark::State& state) {
    Room room;
    for (auto _ : state)
        benchmark::DoNotOptimize(room.project.ToJsonText());
}
BENCHMARK(RefSerialiseProject12)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
