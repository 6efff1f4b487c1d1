// The simulated controllers' cost per xrSyncActions: the application's action set (14 actions,
// each for both hands) bound through the runtime's own controller profile, states taken for
// every action and subaction path, beside the least a sync can do: copying one stored value
// per action and subaction path.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "simulator/Controllers.h"
#include "simulator/Runtime.h"

namespace {

// Everything a sync reads, built once outside the timed loop. The instance owns the action set and
// its actions; set is a borrowed pointer into it.
struct SyncRig {
    simulator::Instance instance;
    simulator::ActionSet* set = nullptr;
    SyncRig() {
        instance.extensions.insert(simulator::profiles::Extension);
        auto owned = std::make_unique<simulator::ActionSet>();
        set = owned.get();
        set->attached = true;
        XrPath hands[2] = {instance.paths.Intern("/user/hand/left"), instance.paths.Intern("/user/hand/right")};
        // The order matters: handles 1 to 14 follow it, and BM_SyncActions reads index 8,
        // face_bottom/click, by position after changing that button.
        const std::pair<const char*, XrActionType> actions[] = {
            {"input/grip/pose", XR_ACTION_TYPE_POSE_INPUT},           {"input/aim/pose", XR_ACTION_TYPE_POSE_INPUT},
            {"input/thumbstick", XR_ACTION_TYPE_VECTOR2F_INPUT},      {"input/thumbstick/click", XR_ACTION_TYPE_BOOLEAN_INPUT},
            {"input/trigger/value", XR_ACTION_TYPE_FLOAT_INPUT},      {"input/trigger/click", XR_ACTION_TYPE_BOOLEAN_INPUT},
            {"input/squeeze/value", XR_ACTION_TYPE_FLOAT_INPUT},      {"input/squeeze/click", XR_ACTION_TYPE_BOOLEAN_INPUT},
            {"input/face_bottom/click", XR_ACTION_TYPE_BOOLEAN_INPUT}, {"input/face_top/click", XR_ACTION_TYPE_BOOLEAN_INPUT},
            {"input/face_outside/click", XR_ACTION_TYPE_BOOLEAN_INPUT}, {"input/face_inside/click", XR_ACTION_TYPE_BOOLEAN_INPUT},
            {"input/shoulder/click", XR_ACTION_TYPE_BOOLEAN_INPUT},   {"output/haptic", XR_ACTION_TYPE_VIBRATION_OUTPUT},
        };
        XrPath profile = instance.paths.Intern(simulator::profiles::Own);
        // Starts at 1 because 0 is XR_NULL_HANDLE.
        uint64_t handle = 1;
        for (const auto& [component, type] : actions) {
            auto a = std::make_unique<simulator::Action>();
            a->handle = handle++;
            a->set = set;
            a->type = type;
            a->subactionPaths = {hands[0], hands[1]};
            // The trailing slash completes the binding path, as in
            // /user/hand/left/input/grip/pose. Two hands for 14 actions give 28 suggestions.
            for (const char* hand : {"/user/hand/left/", "/user/hand/right/"})
                instance.actions.suggested[profile].push_back(
                    {XrAction(a->handle), instance.paths.Intern(std::string(hand) + component)});
            set->actions.push_back(std::move(a));
        }
        // Moving the unique_ptr leaves the set itself where it is, so the raw pointer taken above
        // stays valid.
        instance.actions.sets.push_back(std::move(owned));
        // Comes last, when the instance already holds the suggestions and the set.
        instance.controllers.Attach(instance);
    }
};

void BM_SyncActions(benchmark::State& state) {
    SyncRig rig;
    std::vector<const simulator::ActionSet*> active{rig.set};
    // In OpenXR the null path stands for all of an action's subaction paths, so neither hand is
    // filtered out.
    std::vector<XrPath> subactions{XR_NULL_PATH};
    XrTime time = 1;
    // Drives the button: bit 4 of the count is 0 for iterations 1 to 15, 1 for 16 to 31, then 0
    // again, so the value flips every 16 syncs.
    int i = 0;
    for (auto _ : state) {
        // A button that changes now and then, as a user's hands do.
        rig.instance.controllers.Set(1, simulator::Control::FaceBottom, float((++i >> 4) & 1));
        // XrTime is in nanoseconds, so each sync lands one 90 Hz frame after the previous one.
        rig.instance.controllers.Sync(rig.instance, active, subactions, time += 11'111'111, true);
    }
    benchmark::DoNotOptimize(rig.instance.controllers.StateOf(*rig.set->actions[8], XR_NULL_PATH));
}
BENCHMARK(BM_SyncActions);

void BM_ReferenceCopyOneValuePerState(benchmark::State& state) {
    // 14 actions x (both hands, left, right).
    std::vector<float> source(42), synced(42);
    int i = 0;
    for (auto _ : state) {
        // The same slot and the same rhythm as the button in BM_SyncActions, so both loops see
        // equally frequent changes.
        source[8] = float((++i >> 4) & 1);
        benchmark::DoNotOptimize(source.data());
        for (std::size_t k = 0; k < source.size(); ++k) synced[k] = source[k];
        // Makes the copied values observable, or the compiler could drop the copy.
        benchmark::DoNotOptimize(synced.data());
    }
}
BENCHMARK(BM_ReferenceCopyOneValuePerState);

} // namespace
