// One frame's input for the application: finding both controllers and the head in the device
// list, their tracked rule, and all twelve commands' press edges (with the stick filter), beside
// the least that can answer the same twelve questions: reading the twelve button controls of
// two controllers held in hand.
#include <benchmark/benchmark.h>

#include "engine/input/Devices.h"
#include "input/Controllers.h"
#include "project/Project.h"

namespace {

using engine::input::ControllerDevice;
using engine::input::HeadDevice;
using engine::input::InputSystem;
using qm::InputCommand;

struct Rig {
    qm::Project project;
    HeadDevice head{"head"};
    ControllerDevice left{"left"}, right{"right"};
    qm::Controllers controllers{project};
    Rig() {
        left.SetUsage(engine::input::Usage::LeftHand);
        right.SetUsage(engine::input::Usage::RightHand);
        for (engine::input::InputDevice* d : {static_cast<engine::input::InputDevice*>(&head),
                                              static_cast<engine::input::InputDevice*>(&left),
                                              static_cast<engine::input::InputDevice*>(&right)}) {
            d->isTracked.Update(true);
            d->trackingState.Update(3);
            InputSystem::Add(*d);
        }
        // Two overrides, as a user who moved a command has.
        controllers.Bindings().Rebind(InputCommand::PlaceOrLock, qm::ControllerButton::FaceInside);
        left.thumbstickClicked.Update(true);
        right.faceInside.Update(true);
    }
};

void BM_RefreshAndTwelveCommands(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.controllers.Refresh();
        int pressed = 0;
        for (InputCommand c : qm::Bindings::Commands())
            pressed += rig.controllers.Bindings().WasPressed(c) ? 1 : 0;
        benchmark::DoNotOptimize(pressed);
        benchmark::DoNotOptimize(rig.controllers.HeadDeviceTracked());
    }
}
BENCHMARK(BM_RefreshAndTwelveCommands);

void BM_ReferenceTwelveControlsInHand(benchmark::State& state) {
    Rig rig;
    const engine::input::ButtonControl* controls[12] = {
        &rig.right.faceInside, &rig.right.faceOutside, &rig.right.faceTop,  &rig.right.gripPressed,
        &rig.left.gripPressed, &rig.left.faceTop,      &rig.left.faceBottom, &rig.left.faceOutside,
        &rig.left.faceInside,  &rig.left.thumbstickClicked, &rig.left.shoulder, &rig.right.shoulder};
    for (auto _ : state) {
        benchmark::DoNotOptimize(controls);
        int pressed = 0;
        for (const auto* c : controls)
            pressed += c->WasPressedThisFrame() ? 1 : 0;
        benchmark::DoNotOptimize(pressed);
    }
}
BENCHMARK(BM_ReferenceTwelveControlsInHand);

} // namespace

BENCHMARK_MAIN();
