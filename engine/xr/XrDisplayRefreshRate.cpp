/*
 * Looks up three functions of an optional runtime extension and guards their use with two flags.
 * enabled_ is settled at instance creation; initialized_ copies it when a session begins and is
 * cleared when the session ends or is destroyed. The rate methods test only initialized_, which
 * keeps them from calling a null function pointer.
 */
#include "engine/xr/XrDisplayRefreshRate.h"

#include "engine/xr/XrFunctions.h"

namespace engine::xr {

std::vector<std::string> XrDisplayRefreshRate::OptionalExtensions() const {
    return {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME};
}

bool XrDisplayRefreshRate::OnInstanceCreate(const XrInstanceInfo& info) {
    enabled_ = false;
    // Lacking the extension is no failure: the feature stays off and the rate methods give empty
    // or -1.
    if (!info.ExtensionEnabled(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME)) return true;
    auto gipa = info.getInstanceProcAddr;
    enumerate_ = Lookup<PFN_xrEnumerateDisplayRefreshRatesFB>(gipa, info.instance, "xrEnumerateDisplayRefreshRatesFB");
    request_ = Lookup<PFN_xrRequestDisplayRefreshRateFB>(gipa, info.instance, "xrRequestDisplayRefreshRateFB");
    get_ = Lookup<PFN_xrGetDisplayRefreshRateFB>(gipa, info.instance, "xrGetDisplayRefreshRateFB");
    enabled_ = enumerate_ && request_ && get_;
    return enabled_;
}

void XrDisplayRefreshRate::OnSessionBegin(XrSession session) {
    session_ = session;
    initialized_ = enabled_;
}

void XrDisplayRefreshRate::OnSessionDestroy(XrSession) {
    initialized_ = false;
    session_ = XR_NULL_HANDLE;
}

void XrDisplayRefreshRate::OnInstanceDestroy(XrInstance) {
    initialized_ = enabled_ = false;
    enumerate_ = nullptr;
    request_ = nullptr;
    get_ = nullptr;
}

std::vector<float> XrDisplayRefreshRate::AvailableRates() const {
    if (!initialized_) return {};
    std::uint32_t count = 0;
    // With capacity 0 this call only asks for the count, which sizes the buffer for the second
    // call.
    if (XR_FAILED(enumerate_(session_, 0, &count, nullptr))) return {};
    std::vector<float> rates(count);
    if (XR_FAILED(enumerate_(session_, count, &count, rates.data()))) return {};
    // The second call rewrites count, so the vector is cut to what was really filled.
    rates.resize(count);
    return rates;
}

int XrDisplayRefreshRate::Request(float hz) {
    if (!initialized_) return -1;
    return int(request_(session_, hz));
}

float XrDisplayRefreshRate::Current() const {
    if (!initialized_) return -1;
    float hz = 0;
    return XR_SUCCEEDED(get_(session_, &hz)) ? hz : -1.f;
}

} // namespace engine::xr
