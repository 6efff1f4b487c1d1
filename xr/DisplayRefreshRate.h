#pragma once
// Applies the user's display refresh rate (0 = automatic, 90 Hz) once the session has begun and
// again whenever the user picks another, and keeps a one-line status for the settings page.
// Main thread only.
#include <string>

#include "engine/xr/XrDisplayRefreshRate.h"

namespace qm {

class DisplayRefreshRate {
public:
    static constexpr float AutoTargetHz = 90.f;

    // `control` is the platform's refresh-rate support, or null when it has none.
    explicit DisplayRefreshRate(engine::xr::RefreshRateControl* control = nullptr) : control_(control) {}

    // Once per frame with the setting: makes a pending request once the session allows it.
    void Update(int requestedHz);
    // The user's choice (and the pending one, from Update).
    void Request(int requestedHz);
    const std::string& Status() const { return status_; }
    bool Pending() const { return pending_; }

private:
    engine::xr::RefreshRateControl* control_;
    bool pending_ = true;
    std::string status_ = "Refresh rate: waiting for the session";
};

} // namespace qm
