#pragma once
// The Linux binding: a GLES 3 context made through EGL, handed to the runtime with
// XR_MNDX_egl_enable. Images are GLES textures (XrSwapchainImageOpenGLESKHR).
#include "engine/xr/XrGraphics.h"

namespace engine::xr {

class XrEglBinding final : public XrGraphicsBinding {
public:
    // Raw EGL handles (EGLDisplay, EGLConfig, EGLContext) of a context current on the host's thread.
    XrEglBinding(void* display, void* config, void* context);
    ~XrEglBinding() override;

    const char* ExtensionName() const override;
    // With XR_KHR_opengl_es_enable as well, the runtime is asked for its GLES requirements.
    std::vector<std::string> OptionalExtensions() const override;
    bool Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                 const std::vector<std::string>& enabledExtensions, std::string& error) override;
    const void* SessionBinding() const override;
    std::int64_t ChooseSwapchainFormat(const std::vector<std::int64_t>& runtimeFormats) const override {
        return ChooseGlColourFormat(runtimeFormats);
    }
    bool EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                         std::vector<std::uint32_t>& textures, std::string& error) const override;

private:
    struct Binding;
    Binding* binding_;
};

} // namespace engine::xr
