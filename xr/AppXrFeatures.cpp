/*
 * Creates each OpenXR feature on first use and keeps it until the program ends, so All and the
 * single accessors hand out the same objects.
 */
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

engine::xr::XrInput& AppXrFeatures::Input() {
    // The refusal handler is attached inside the static's initializer, once, before a caller can
    // get the input and suggest bindings.
    static engine::xr::XrInput& input = [] () -> engine::xr::XrInput& {
        static engine::xr::XrInput made;
        ReportRefusals(made);
        return made;
    }();
    return input;
}

void AppXrFeatures::ReportRefusals(engine::xr::XrInput& input) {
    input.Refused = [](const std::string& text) { FrameProbeFeature::Note("BINDINGS refused " + text); };
}

std::vector<engine::xr::XrFeature*> AppXrFeatures::All() {
    return {&Probe(), &RefreshRate(), &Input()};
}

engine::xr::RefreshRateControl* AppXrFeatures::RefreshRateControl() {
    return RefreshRate().Attached() ? &RefreshRate() : nullptr;
}

} // namespace qm
