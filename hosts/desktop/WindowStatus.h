#pragma once
// The line of text the simulated headset's window shows below the eye (XR_QM_simulator_window,
// when the runtime offers it): the launcher gives it what the status card says, so that it can
// be read whatever the eye's size. A feature of the OpenXR host; main thread.
#include <string>

#include "engine/xr/XrFeature.h"
#include "simulator/SimulatorWindowExtension.h"

namespace host {

class WindowStatus final : public engine::xr::XrFeature {
public:
    const char* FeatureId() const override { return "org.quillmaren.simulatorwindow"; }
    std::vector<std::string> OptionalExtensions() const override { return {XR_QM_SIMULATOR_WINDOW_EXTENSION_NAME}; }
    bool OnInstanceCreate(const engine::xr::XrInstanceInfo& info) override;
    void OnSessionCreate(XrSession session) override { session_ = session; }
    void OnSessionDestroy(XrSession) override { session_ = XR_NULL_HANDLE; }
    void OnInstanceDestroy(XrInstance) override { set_ = nullptr; }

    // Sends the text when it changed since the last one sent; nothing without the extension.
    void Show(const std::string& text);

private:
    PFN_xrSetSimulatorStatusTextQM set_ = nullptr;
    XrSession session_ = XR_NULL_HANDLE;
    std::string shown_;
    bool sent_ = false;
};

} // namespace host
