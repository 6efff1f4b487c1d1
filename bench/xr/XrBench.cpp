// What the frame probe adds to the two calls it watches on every frame: xrEndFrame with four
// layers (two projection layers, a quad and a cylinder) and xrLocateViews for the stereo views.
// Each is timed straight into the runtime below the probe (the reference) and through the
// probe's wrapper, on the same in-process stand-in runtime, so the difference is the probe's
// own work: the layer scan, a few fields under its lock and, every 300th frame, one line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/xr/XrFeature.h"
#include "tests/xr/standin/StandInRuntime.h"
#include "xr/FrameProbeFeature.h"

namespace {

using qm::FrameProbeFeature;
using qmtest::StandInRuntime;

// Holds entry points fetched twice, through the probe's loader and from the runtime itself, and
// one frame's layers ready to submit. layers points into projections and quads, so neither vector
// may grow or be reassigned after the constructor, and a copied Rig would still point into the
// original.
struct Rig {
    engine::xr::XrSettings settings;
    FrameProbeFeature probe;
    PFN_xrEndFrame probedEnd = nullptr, directEnd = nullptr;
    PFN_xrLocateViews probedLocate = nullptr, directLocate = nullptr;
    XrSpace stage = XR_NULL_HANDLE, local = XR_NULL_HANDLE;
    std::vector<XrCompositionLayerProjection> projections;
    std::vector<XrCompositionLayerQuad> quads;
    std::vector<const XrCompositionLayerBaseHeader*> layers;

    // Pfn must be the function type that belongs to name: the loader returns an untyped pointer
    // and the cast checks nothing.
    template <typename Pfn> static Pfn Get(PFN_xrGetInstanceProcAddr gipa, const char* name) {
        PFN_xrVoidFunction f = nullptr;
        gipa(StandInRuntime::Get().instance, name, &f);
        return reinterpret_cast<Pfn>(f);
    }

    // Takes the probe through a whole OpenXR start-up in the order an application would: hook,
    // instance, system, session, spaces, begin, focus. The runtime is reset first because it is
    // shared by the process.
    Rig() {
        auto& runtime = StandInRuntime::Get();
        runtime.Reset();
        probe.Attach(settings);
        // Names looked up through this loader pass through the probe first; the direct pointers
        // below bypass it by asking the runtime's own loader.
        PFN_xrGetInstanceProcAddr gipa = probe.HookGetInstanceProcAddr(&StandInRuntime::GetInstanceProcAddr);
        probedEnd = Get<PFN_xrEndFrame>(gipa, "xrEndFrame");
        probedLocate = Get<PFN_xrLocateViews>(gipa, "xrLocateViews");
        directEnd = Get<PFN_xrEndFrame>(&StandInRuntime::GetInstanceProcAddr, "xrEndFrame");
        directLocate = Get<PFN_xrLocateViews>(&StandInRuntime::GetInstanceProcAddr, "xrLocateViews");
        // Fetched through the probe's loader, so that both spaces below are created by way of the
        // probe and not behind its back.
        auto create = Get<PFN_xrCreateReferenceSpace>(gipa, "xrCreateReferenceSpace");
        probe.OnInstanceCreate({runtime.instance, gipa, {}});
        settings.SetSupportedBlendModes(runtime.blendModes);
        probe.OnSystemChange(7);
        probe.OnSessionCreate(runtime.session);
        XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
        // The rest of the structure is zero, and a quaternion of four zeros is no rotation; w = 1
        // makes it the identity.
        info.poseInReferenceSpace.orientation.w = 1;
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
        create(runtime.session, &info, &stage);
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
        create(runtime.session, &info, &local);
        probe.OnAppSpaceChange(stage);
        probe.OnSessionBegin(runtime.session);
        probe.OnSessionStateChange(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED);

        projections.assign(2, XrCompositionLayerProjection{XR_TYPE_COMPOSITION_LAYER_PROJECTION});
        for (auto& p : projections) {
            p.layerFlags = 6;
            p.space = stage;
        }
        quads.assign(2, XrCompositionLayerQuad{XR_TYPE_COMPOSITION_LAYER_QUAD});
        quads[0].space = local;
        // Only the type marks this entry as a cylinder. The storage is still a quad, whose fields
        // match a cylinder's up to the pose.
        quads[1].type = XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR;
        quads[1].space = local;
        // OpenXR composes layers in array order, so each projection layer here has a quad or
        // cylinder drawn over it.
        layers = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projections[0]),
                  reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quads[0]),
                  reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projections[1]),
                  reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quads[1])};
    }

    // Discards the queued lines so that the log queue does not keep growing through a long run.
    void Drain() {
        std::string line;
        while (FrameProbeFeature::TryDequeueLog(line)) {
        }
    }
};

// Built on first use, before the caller's timed loop, and kept until exit. The benchmarks share it
// because constructing another Rig would reset the runtime under the first.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Both variants run the same loop on the same frame description; only the function pointer and the
// draining differ.
void EndFrame(benchmark::State& state, bool probed) {
    Rig& rig = TheRig();
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
    info.layerCount = std::uint32_t(rig.layers.size());
    info.layers = rig.layers.data();
    PFN_xrEndFrame end = probed ? rig.probedEnd : rig.directEnd;
    XrSession session = StandInRuntime::Get().session;
    // Counts probed calls only, so Drain runs at calls 300, 600 and so on. It runs inside the
    // timed loop and is part of the measured cost.
    std::int64_t n = 0;
    for (auto _ : state) {
        // One frame at 90 Hz in nanoseconds (1,000,000,000 / 90), so each call in a run sees a
        // later display time.
        info.displayTime += 11'111'111;
        benchmark::DoNotOptimize(end(session, &info));
        // The main thread drains the queue once a frame in the application; here every 300.
        if (probed && ++n % 300 == 0) rig.Drain();
    }
    // Adds a calls-per-second figure, as one item is one call.
    state.SetItemsProcessed(state.iterations());
}

void LocateViews(benchmark::State& state, bool probed) {
    Rig& rig = TheRig();
    XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.space = rig.stage;
    XrViewState viewState{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    std::uint32_t count = 0;
    PFN_xrLocateViews locate = probed ? rig.probedLocate : rig.directLocate;
    XrSession session = StandInRuntime::Get().session;
    for (auto _ : state) {
        info.displayTime += 11'111'111;
        // The 2 is the capacity of views and must match its length; count receives the number of
        // views.
        benchmark::DoNotOptimize(locate(session, &info, &viewState, 2, &count, views));
    }
    state.SetItemsProcessed(state.iterations());
}

// The second argument names the case and the third becomes probed. Compare the two cases of one
// function to get the probe's share.
BENCHMARK_CAPTURE(EndFrame, reference_runtime_only, false);
BENCHMARK_CAPTURE(EndFrame, through_probe, true);
BENCHMARK_CAPTURE(LocateViews, reference_runtime_only, false);
BENCHMARK_CAPTURE(LocateViews, through_probe, true);

} // namespace

BENCHMARK_MAIN();
