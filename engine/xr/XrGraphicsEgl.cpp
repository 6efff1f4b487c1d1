/*
 * Hands an existing EGL context to OpenXR and reads back the GL textures the runtime makes for it.
 * The binding object stores the raw handles in the structure that is chained into session
 * creation, and checks the runtime's GLES version first when the extension for that is enabled.
 * The free functions hold the parts that do not depend on EGL, so another GLES binding can use
 * them too.
 */
#include "engine/xr/XrGraphicsEgl.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL_ES
#include <openxr/openxr_platform.h>

#include <algorithm>

#include <fmt/format.h>

namespace engine::xr {

// Defined here so that the EGL and OpenXR platform headers stay out of the class's header.
struct XrEglBinding::Binding {
    XrGraphicsBindingEGLMNDX egl{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
};

// Stores the handles without taking them over: the destructor frees the structure, not the
// context.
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

std::vector<std::string> XrEglBinding::OptionalExtensions() const {
    return {XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME};
}

// The requirements function belongs to the optional extension, so without it there is nothing to
// ask and the binding counts as ready.
bool XrEglBinding::Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                           const std::vector<std::string>& enabledExtensions, std::string& error) {
    if (std::find(enabledExtensions.begin(), enabledExtensions.end(), XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME) ==
        enabledExtensions.end())
        return true;
    return CheckGlesRequirements(getProcAddr, instance, system, error);
}

bool CheckGlesRequirements(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                           std::string& error) {
    PFN_xrVoidFunction f = nullptr;
    XrResult r = getProcAddr(instance, "xrGetOpenGLESGraphicsRequirementsKHR", &f);
    if (XR_FAILED(r) || !f) {
        error = "xrGetOpenGLESGraphicsRequirementsKHR: " + ResultText(r);
        return false;
    }
    XrGraphicsRequirementsOpenGLESKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_ES_KHR};
    r = reinterpret_cast<PFN_xrGetOpenGLESGraphicsRequirementsKHR>(f)(instance, system, &requirements);
    if (XR_FAILED(r)) {
        error = "xrGetOpenGLESGraphicsRequirementsKHR: " + ResultText(r);
        return false;
    }
    constexpr XrVersion ours = XR_MAKE_VERSION(3, 0, 0);
    // XrVersion keeps the major number in the highest bits, so a plain comparison orders versions:
    // a minimum of 3.1 exceeds 3.0 and is refused, a minimum of 2.0 passes.
    if (requirements.minApiVersionSupported > ours) {
        error = fmt::format("the runtime needs OpenGL ES {}.{}, we have 3.0",
                            XR_VERSION_MAJOR(requirements.minApiVersionSupported),
                            XR_VERSION_MINOR(requirements.minApiVersionSupported));
        return false;
    }
    return true;
}

const void* XrEglBinding::SessionBinding() const {
    // Points into the binding object, so it is valid as long as that object lives.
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
    // OpenXR wants the structure type set in each element before the call that fills them.
    std::vector<XrSwapchainImageOpenGLESKHR> images(count, XrSwapchainImageOpenGLESKHR{type});
    r = enumerate(swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
    if (XR_FAILED(r)) {
        error = "xrEnumerateSwapchainImages: " + ResultText(r);
        return false;
    }
    // Reached after both calls succeeded, so a failure leaves the caller's list untouched. The
    // order is kept because an acquired image index selects from this list.
    textures.clear();
    for (std::uint32_t i = 0; i < count; ++i)
        textures.push_back(images[i].image);
    return true;
}

std::int64_t ChooseGlColourFormat(const std::vector<std::int64_t>& runtimeFormats) {
    // Our preference decides, not the position in the runtime's list: given sRGB first and RGBA8
    // second, this returns GL_RGBA8.
    for (std::int64_t wanted : {std::int64_t(GL_RGBA8), std::int64_t(GL_SRGB8_ALPHA8)})
        if (std::find(runtimeFormats.begin(), runtimeFormats.end(), wanted) != runtimeFormats.end()) return wanted;
    return 0;
}

} // namespace engine::xr
