/*
 * Looks up the runtime's status-text function when the instance is created; Show calls it with the
 * current session.
 */
#include "hosts/desktop/WindowStatus.h"

namespace host {

bool WindowStatus::OnInstanceCreate(const engine::xr::XrInstanceInfo& info) {
    set_ = nullptr;
    if (!info.ExtensionEnabled(XR_QM_SIMULATOR_WINDOW_EXTENSION_NAME)) return true;
    PFN_xrVoidFunction function = nullptr;
    if (XR_FAILED(info.getInstanceProcAddr(info.instance, "xrSetSimulatorStatusTextQM", &function))) return false;
    set_ = reinterpret_cast<PFN_xrSetSimulatorStatusTextQM>(function);
    return true;
}

void WindowStatus::Show(const std::string& text) {
    // sent_ lets a first empty text through, although it equals the initial shown_. After a failed
    // call the same text is tried again.
    if (!set_ || session_ == XR_NULL_HANDLE || (sent_ && text == shown_)) return;
    if (XR_SUCCEEDED(set_(session_, text.c_str()))) {
        shown_ = text;
        sent_ = true;
    }
}

} // namespace host
