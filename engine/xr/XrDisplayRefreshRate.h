#pragma once
// The display refresh rate through XR_FB_display_refresh_rate: a feature that enables the
// extension when the runtime lists it and is set up while a session runs.
#include <vector>

#include "engine/xr/XrFeature.h"

namespace engine::xr {

// What the application needs of the refresh-rate support (tests give their own).
class RefreshRateControl {
public:
    virtual ~RefreshRateControl() = default;
    // True from the session's begin (with the extension enabled) until it ends or is destroyed.
    virtual bool Initialized() const = 0;
    // The rates the display offers, in the runtime's order; empty when there are none or on failure.
    virtual std::vector<float> AvailableRates() const = 0;
    // The request's result (0 for success), -1 when not set up.
    virtual int Request(float hz) = 0;
    // The rate in use, -1 when not set up or on failure.
    virtual float Current() const = 0;
};

class XrDisplayRefreshRate final : public XrFeature, public RefreshRateControl {
public:
    static constexpr const char* Id = "org.quillmaren.displayrefreshrate";
    const char* FeatureId() const override { return Id; }
    std::vector<std::string> OptionalExtensions() const override;
    bool OnInstanceCreate(const XrInstanceInfo& info) override;
    void OnSessionCreate(XrSession session) override { session_ = session; }
    void OnSessionBegin(XrSession session) override;
    void OnSessionEnd(XrSession) override { initialized_ = false; }
    void OnSessionDestroy(XrSession) override;
    void OnInstanceDestroy(XrInstance) override;

    bool Initialized() const override { return initialized_; }
    std::vector<float> AvailableRates() const override;
    int Request(float hz) override;
    float Current() const override;

private:
    bool enabled_ = false;
    bool initialized_ = false;
    XrSession session_ = XR_NULL_HANDLE;
    PFN_xrEnumerateDisplayRefreshRatesFB enumerate_ = nullptr;
    PFN_xrRequestDisplayRefreshRateFB request_ = nullptr;
    PFN_xrGetDisplayRefreshRateFB get_ = nullptr;
};

} // namespace engine::xr
