#pragma once
// The graphics side of an OpenXR session: which extension it needs, the binding structure for
// xrCreateSession, the swapchain format, and the GL texture names of a swapchain's images.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/xr/OpenXr.h"

namespace engine::xr {

class XrGraphicsBinding {
public:
    virtual ~XrGraphicsBinding() = default;
    virtual const char* ExtensionName() const = 0;
    // Further extensions the binding uses when the runtime lists them.
    virtual std::vector<std::string> OptionalExtensions() const { return {}; }
    // Chained into XrInstanceCreateInfo::next (Android passes its VM and activity here).
    virtual const void* InstanceCreateNext() const { return nullptr; }
    // Extensions the instance cannot be created without, besides ExtensionName().
    virtual std::vector<std::string> RequiredExtensions() const { return {}; }
    // Called once the system is chosen and before the session is created (bindings ask the
    // runtime for its graphics requirements here).
    virtual bool Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                         const std::vector<std::string>& enabledExtensions, std::string& error) = 0;
    // The structure to chain into XrSessionCreateInfo::next.
    virtual const void* SessionBinding() const = 0;
    // One of the runtime's formats, in its order of preference; 0 when none will do.
    virtual std::int64_t ChooseSwapchainFormat(const std::vector<std::int64_t>& runtimeFormats) const = 0;
    // The GL texture name of every image of the swapchain.
    virtual bool EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                                 std::vector<std::uint32_t>& textures, std::string& error) const = 0;
};

// Shared by the GL bindings: images come as XrSwapchainImageOpenGLESKHR-shaped structures
// (type, next, GL name) of the given structure type.
bool EnumerateGlImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain, XrStructureType type,
                       std::vector<std::uint32_t>& textures, std::string& error);
// Asks for the OpenGL ES requirements (XR_KHR_opengl_es_enable), as the runtime expects before
// a GLES session, and checks that a GLES 3.0 context meets them.
bool CheckGlesRequirements(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                           std::string& error);
// RGBA8, else sRGB RGBA8, in the runtime's order.
std::int64_t ChooseGlColourFormat(const std::vector<std::int64_t>& runtimeFormats);

} // namespace engine::xr
