// Entry points: XR_QM_simulator_window.
#include <cstring>

#include "simulator/SimulatorWindowExtension.h"
#include "simulator/api/Api.h"

namespace simulator::api {

// Keeps one line of caller text on the session's instance, replacing the one before it.
XrResult SetSimulatorStatusTextQM(XrSession session, const char* text) {
    return OnSession("xrSetSimulatorStatusTextQM", session, [&](Session& s, Lock&) {
        if (!text) return XR_ERROR_VALIDATION_FAILURE;
        // strnlen stops at the limit, so longer text is cut there.
        std::string line(text, strnlen(text, XrQmSimulatorStatusTextMax));
        for (char& c : line)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        s.instance.statusText = std::move(line);
        return s.SessionResult();
    });
}

} // namespace simulator::api
