#include "xr/AppXrFeatures.h"

namespace qm {

FrameProbeFeature& AppXrFeatures::Probe() {
    static FrameProbeFeature probe;
    return probe;
}

engine::xr::XrDisplayRefreshRate& AppXrFeatures::RefreshRate() {
    static engine::xr::XrDisplayRefreshRate refreshRate;
    return refreshRate;
}

std::vector<engine::xr::XrFeature*> AppXrFeatures::All() {
    return {&Probe(), &RefreshRate()};
}

engine::xr::RefreshRateControl* AppXrFeatures::RefreshRateControl() {
    return RefreshRate().Attached() ? &RefreshRate() : nullptr;
}

} // namespace qm
