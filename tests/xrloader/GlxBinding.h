#pragma once
// A desktop GL context through GLX on an X display (Xvfb in tests), handed to the runtime with
// XR_KHR_opengl_enable: the binding the core validation layer knows, so the whole session runs
// under it. The tests only clear the swapchain images; the application's GLES renderer is
// tested through the EGL binding.
#include <memory>
#include <string>

#include "engine/xr/XrGraphics.h"

namespace qmtest {

class GlxBinding final : public engine::xr::XrGraphicsBinding {
public:
    // None (with the reason) when there is no X display or GLX context.
    static std::unique_ptr<GlxBinding> Create(std::string& error);
    ~GlxBinding() override;

    const char* ExtensionName() const override;
    bool Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                 const std::vector<std::string>& enabledExtensions, std::string& error) override;
    const void* SessionBinding() const override;
    std::int64_t ChooseSwapchainFormat(const std::vector<std::int64_t>& formats) const override;
    bool EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                         std::vector<std::uint32_t>& textures, std::string& error) const override;

    // Fills a swapchain image with one straight-alpha colour.
    void Clear(std::uint32_t texture, int width, int height, float r, float g, float b, float a);

private:
    GlxBinding() = default;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Starts Xvfb for the test process when no DISPLAY is set; stops it at exit.
bool EnsureXDisplay(std::string& error);

} // namespace qmtest
