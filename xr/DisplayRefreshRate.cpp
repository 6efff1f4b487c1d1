/*
 * Turns a requested rate into the nearest one the display reports and keeps the outcome as a
 * status text. Update repeats a request only while it is pending. Request leaves it pending as
 * long as the control is not initialized; after that each call makes one attempt, and a refused
 * rate or an empty list is not retried by itself.
 */
#include "xr/DisplayRefreshRate.h"

#include <cmath>
#include <vector>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"

namespace qm {

using engine::Format::Decimals;
using engine::Format::Fixed;

void DisplayRefreshRate::Update(int requestedHz) {
    // Without the platform's support the first frame already says so.
    if (pending_ && (!control_ || control_->Initialized())) Request(requestedHz);
}

void DisplayRefreshRate::Request(int requestedHz) {
    if (!control_) {
        status_ = "Refresh rate control unavailable";
        pending_ = false;
        return;
    }
    if (!control_->Initialized()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    std::vector<float> rates = control_->AvailableRates();
    if (rates.empty()) {
        status_ = "No refresh rates reported";
        return;
    }
    float target = requestedHz == 0 ? AutoTargetHz : float(requestedHz);
    // The nearest rate wins and a tie keeps the earlier one: with 72, 80 and 120 reported, the
    // automatic target of 90 picks 80.
    float chosen = rates.front();
    for (float r : rates)
        if (std::abs(r - target) < std::abs(chosen - target)) chosen = r;
    std::string available;
    for (float r : rates)
        available += (available.empty() ? "" : "/") + Fixed(r, 0);
    int result = control_->Request(chosen);
    if (result == 0)
        status_ = "Display " + Fixed(chosen, 0) + " Hz (available " + available + ")";
    else
        status_ = "Refresh rate request failed: " + Fixed(chosen, 0) + " Hz, result " + std::to_string(result) +
                  " (available " + available + ")";
    AppLog::Write("refresh_rate", "available=" + available + " requested=" + Fixed(target, 0) + " chosen=" +
                                      Fixed(chosen, 0) + " result=" + std::to_string(result) +
                                      " reported=" + Decimals(control_->Current(), 0, 1));
}

} // namespace qm
