#pragma once
// The OpenXR headers as the engine uses them: core types only here; the graphics bindings are
// included by the files that need them (EGL on Linux, OpenGL ES on Android).
#include <openxr/openxr.h>

#include <string>

namespace engine::xr {

// "XR_ERROR_RUNTIME_FAILURE (-2)" style text for messages.
std::string ResultText(XrResult result);

} // namespace engine::xr
