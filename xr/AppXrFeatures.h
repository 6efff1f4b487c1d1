#pragma once
// The OpenXR features the application asks of the engine's OpenXR layer: the frame probe,
// the display refresh rate and the controllers' input. The OpenXR host registers them before it creates the instance.
#include <vector>

#include "engine/xr/XrDisplayRefreshRate.h"
#include "engine/xr/XrInput.h"
#include "xr/FrameProbeFeature.h"

namespace qm {

class AppXrFeatures {
public:
    // In the order their hooks wrap xrGetInstanceProcAddr (the probe nearest the runtime).
    static std::vector<engine::xr::XrFeature*> All();
    static FrameProbeFeature& Probe();
    static engine::xr::XrDisplayRefreshRate& RefreshRate();
    // The head and controllers on OpenXR actions; the host syncs it before each frame's step.
    static engine::xr::XrInput& Input();
    // Sends the input's refused binding suggestions to the probe's lines ("BINDINGS refused
    // <profile>: <result>"), which the session gate logs as "openxr".
    static void ReportRefusals(engine::xr::XrInput& input);
    // The refresh-rate support when an OpenXR layer took the features on, else null.
    static engine::xr::RefreshRateControl* RefreshRateControl();
};

} // namespace qm
