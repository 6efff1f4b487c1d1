#include "engine/xr/XrGraphicsEgl.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL_ES
#include <openxr/openxr_platform.h>

#include <algorithm>

#include <fmt/format.h>

namespace engine::xr {

struct XrEglBinding::Binding {
    XrGraphicsBindingEGLMNDX egl{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
};

XrEglBinding::XrEglBinding(void* display, void* config, void* context) : binding_(new Binding) {
    binding_->egl.getProcAddress = &eglGetProcAddress;
    binding_->egl.display = display;
    binding_->egl.config = config;
    binding_->egl.context = context;
}

XrEglBinding::~XrEglBinding() {
    delete binding_;
}

const char* XrEglBinding::ExtensionName() const {
    return XR_MNDX_EGL_ENABLE_EXTENSION_NAME;
}

const void* XrEglBinding::SessionBinding() const {
    return &binding_->egl;
}

bool XrEglBinding::EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                                   std::vector<std::uint32_t>& textures, std::string& error) const {
    return EnumerateGlImages(enumerate, swapchain, XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR, textures, error);
}

bool EnumerateGlImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain, XrStructureType type,
                       std::vector<std::uint32_t>& textures, std::string& error) {
    std::uint32_t count = 0;
    XrResult r = enumerate(swapchain, 0, &count, nullptr);
    if (XR_FAILED(r)) {
        error = "xrEnumerateSwapchainImages: " + ResultText(r);
        return false;
    }
    std::vector<XrSwapchainImageOpenGLESKHR> images(count, XrSwapchainImageOpenGLESKHR{type});
    r = enumerate(swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
    if (XR_FAILED(r)) {
        error = "xrEnumerateSwapchainImages: " + ResultText(r);
        return false;
    }
    textures.clear();
    for (std::uint32_t i = 0; i < count; ++i)
        textures.push_back(images[i].image);
    return true;
}

std::int64_t ChooseGlColourFormat(const std::vector<std::int64_t>& runtimeFormats) {
    for (std::int64_t wanted : {std::int64_t(GL_RGBA8), std::int64_t(GL_SRGB8_ALPHA8)})
        if (std::find(runtimeFormats.begin(), runtimeFormats.end(), wanted) != runtimeFormats.end()) return wanted;
    return 0;
}

} // namespace engine::xr
