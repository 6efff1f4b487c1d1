#pragma once
// The frame probe on the stand-in runtime, driven as the engine's OpenXR layer drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/xr/XrFeature.h"
#include "tests/xr/standin/StandInRuntime.h"
#include "xr/FrameProbeFeature.h"

namespace qmtest {

// One submitted layer: a projection layer with straight alpha in the app space by default.
struct RigLayer {
    XrStructureType type = XR_TYPE_COMPOSITION_LAYER_PROJECTION;
    XrCompositionLayerFlags flags = 6;
    XrSpace space = XR_NULL_HANDLE; // app space when null
};

struct ProbeRig {
    using Probe = qm::FrameProbeFeature;
    engine::xr::XrSettings ownSettings;
    engine::xr::XrSettings* settings = &ownSettings;
    Probe probe;
    PFN_xrGetInstanceProcAddr gipa = nullptr;
    PFN_xrPollEvent pollEvent = nullptr;
    PFN_xrCreateReferenceSpace createSpace = nullptr;
    PFN_xrDestroySpace destroySpace = nullptr;
    PFN_xrLocateViews locateViews = nullptr;
    PFN_xrEndFrame endFrame = nullptr;
    XrSpace stage = XR_NULL_HANDLE;
    XrTime time = 1000;

    StandInRuntime& Runtime() { return StandInRuntime::Get(); }
    XrSession Session() { return Runtime().session; }

    // Hook, instance, system (with the stand-in's blend modes), session, STAGE app space,
    // begun and focused, unless `until` stops earlier.
    enum class Until { Instance, Session, Begun, Focused };
    void Start(Until until = Until::Focused);
    XrSpace CreateSpace(XrReferenceSpaceType type);
    void PollAll();
    // One locate (in `space`, the app space by default) and one frame end.
    XrResult Locate(XrSpace space = XR_NULL_HANDLE);
    using Layer = RigLayer;
    XrResult End(std::vector<Layer> layers = {Layer{}},
                 XrEnvironmentBlendMode mode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    // Locate and end, `n` times.
    void Frames(int n);
    std::vector<std::string> Lines();
    static bool Has(const std::vector<std::string>& lines, const std::string& part);
    static std::string Find(const std::vector<std::string>& lines, const std::string& part);
};

} // namespace qmtest
