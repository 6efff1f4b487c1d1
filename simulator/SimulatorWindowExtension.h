#pragma once
// XR_QM_simulator_window: the simulated headset's window shows a line of text the application
// gives it (Quillmaren: what its status card says), so that a person at the window can read it
// whatever the eye's size. Header-only, for the runtime and for applications.
#include <openxr/openxr.h>

#define XR_QM_SIMULATOR_WINDOW_EXTENSION_NAME "XR_QM_simulator_window"

// Texts longer than this are cut; text is UTF-8, one line (line breaks show as spaces).
constexpr unsigned XrQmSimulatorStatusTextMax = 512;
// XR_ERROR_HANDLE_INVALID for an unknown session, XR_ERROR_VALIDATION_FAILURE for a null text.
typedef XrResult(XRAPI_PTR* PFN_xrSetSimulatorStatusTextQM)(XrSession session, const char* text);
