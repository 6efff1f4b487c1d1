/*
 * Fills the two OpenXR structures with the caller's handles, which are stored without taking
 * ownership and must stay valid while the runtime uses them.
 */
#include "hosts/openxr/android/XrGlesAndroidBinding.h"

namespace host::android {

XrGlesAndroidBinding::XrGlesAndroidBinding(JavaVM* vm, jobject activity, EGLDisplay display, EGLConfig config,
                                           EGLContext context) {
    instanceInfo_.applicationVM = vm;
    instanceInfo_.applicationActivity = activity;
    binding_.display = display;
    binding_.config = config;
    binding_.context = context;
}

} // namespace host::android
