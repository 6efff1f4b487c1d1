/*
 * Turns result codes into text and holds the settings shared between application and host.
 * Supported blend modes are kept as one 64-bit mask, which later requests are checked against. The
 * settings are atomics, each stored on its own, so two values set together may be seen one at a
 * time.
 */
#include "engine/xr/XrFeature.h"

#include <algorithm>

#include <fmt/format.h>
#include <openxr/openxr_reflection.h>

namespace engine::xr {

std::string ResultText(XrResult result) {
    const char* name = nullptr;
    switch (result) {
// The OpenXR reflection list expands this once per known result, so names follow the headers;
// other codes fall to the plain number.
#define QM_XR_RESULT_CASE(n, v)                                                                        \
    case n:                                                                                            \
        name = #n;                                                                                     \
        break;
        XR_LIST_ENUM_XrResult(QM_XR_RESULT_CASE)
#undef QM_XR_RESULT_CASE
    default:
        break;
    }
    return name ? fmt::format("{} ({})", name, int(result)) : fmt::format("XrResult {}", int(result));
}

namespace {
std::uint64_t Bit(XrEnvironmentBlendMode mode) {
    // Mode 3 gives 8; modes outside 1 to 63 give 0, which avoids an invalid shift and matches
    // nothing.
    return mode > 0 && mode < 64 ? std::uint64_t(1) << unsigned(mode) : 0;
}
} // namespace

void XrSettings::SetEnvironmentBlendMode(XrEnvironmentBlendMode mode) {
    std::uint64_t supported = supported_.load(std::memory_order_acquire);
    // An empty mask means nothing was reported yet, so the mode is accepted. With modes 1 and 3
    // the mask is 10, and asking for 2 (bit 4) is silently ignored.
    if (supported != 0 && !(supported & Bit(mode))) return;
    blend_.store(mode, std::memory_order_release);
}

void XrSettings::SetAllowRecentering(bool allow, float floorOffsetMetres) {
    floorOffset_.store(floorOffsetMetres, std::memory_order_release);
    allowRecentering_.store(allow, std::memory_order_release);
}

void XrSettings::SetSupportedBlendModes(const std::vector<XrEnvironmentBlendMode>& modes) {
    std::uint64_t bits = 0;
    for (auto m : modes)
        bits |= Bit(m);
    supported_.store(bits, std::memory_order_release);
    // The first listed mode replaces the current choice; an empty list leaves it alone.
    if (!modes.empty()) blend_.store(modes.front(), std::memory_order_release);
}

bool XrSettings::BlendModeSupported(XrEnvironmentBlendMode mode) const {
    return (supported_.load(std::memory_order_acquire) & Bit(mode)) != 0;
}

bool XrInstanceInfo::ExtensionEnabled(const std::string& name) const {
    return std::find(enabledExtensions.begin(), enabledExtensions.end(), name) != enabledExtensions.end();
}

} // namespace engine::xr
