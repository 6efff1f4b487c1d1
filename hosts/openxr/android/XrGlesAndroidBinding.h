/*
 * Supplies the platform-specific parts that the OpenXR host needs for its graphics. The
 * constructor fills two structures, one chained into instance creation and the other into session
 * creation. Checking requirements, choosing a format and listing images are passed on to shared GL
 * helpers.
 */
#pragma once
// The Android binding: the application's GLES 3 context handed to the runtime with
// XR_KHR_opengl_es_enable, and the activity handed over with XR_KHR_android_create_instance.
// Built with the NDK only (see README.md).
#include <EGL/egl.h>
#include <jni.h>
#define XR_USE_PLATFORM_ANDROID
#define XR_USE_GRAPHICS_API_OPENGL_ES
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include "engine/xr/XrGraphics.h"

namespace host::android {

class XrGlesAndroidBinding final : public engine::xr::XrGraphicsBinding {
public:
    XrGlesAndroidBinding(JavaVM* vm, jobject activity, EGLDisplay display, EGLConfig config, EGLContext context);

    const char* ExtensionName() const override { return XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME; }
    std::vector<std::string> RequiredExtensions() const override {
        return {XR_KHR_ANDROID_CREATE_INSTANCE_EXTENSION_NAME};
    }
    // Points into this object, as SessionBinding does, so the binding must stay alive and in place
    // until the instance and session have been created.
    const void* InstanceCreateNext() const override { return &instanceInfo_; }
    bool Prepare(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, XrSystemId system,
                 const std::vector<std::string>&, std::string& error) override {
        return engine::xr::CheckGlesRequirements(getProcAddr, instance, system, error);
    }
    const void* SessionBinding() const override { return &binding_; }
    std::int64_t ChooseSwapchainFormat(const std::vector<std::int64_t>& formats) const override {
        return engine::xr::ChooseGlColourFormat(formats);
    }
    bool EnumerateImages(PFN_xrEnumerateSwapchainImages enumerate, XrSwapchain swapchain,
                         std::vector<std::uint32_t>& textures, std::string& error) const override {
        // The structure type tells the shared helper which kind of swapchain image the runtime is
        // to fill in.
        return engine::xr::EnumerateGlImages(enumerate, swapchain, XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR, textures,
                                             error);
    }

private:
    // The type tag is set here because the runtime identifies a chained structure by it; the
    // remaining fields start as zero.
    XrInstanceCreateInfoAndroidKHR instanceInfo_{XR_TYPE_INSTANCE_CREATE_INFO_ANDROID_KHR};
    XrGraphicsBindingOpenGLESAndroidKHR binding_{XR_TYPE_GRAPHICS_BINDING_OPENGL_ES_ANDROID_KHR};
};

} // namespace host::android
