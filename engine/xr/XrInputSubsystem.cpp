/*
 * Turns origin modes into names and keeps the shared list of registered subsystems; the destructor
 * unregisters, so a destroyed subsystem does not stay listed.
 */
#include "engine/xr/XrInputSubsystem.h"

#include <algorithm>

namespace engine::xr {

std::string_view TrackingOriginName(TrackingOriginMode mode) {
    switch (mode) {
    case TrackingOriginMode::Device: return "Device";
    case TrackingOriginMode::Floor: return "Floor";
    default: return "NotSpecified";
    }
}

XrInputSubsystem::~XrInputSubsystem() {
    Unregister();
}

void XrInputSubsystem::Register() {
    // A second call changes nothing and keeps the first position.
    if (std::find(instances_.begin(), instances_.end(), this) == instances_.end()) instances_.push_back(this);
}

void XrInputSubsystem::Unregister() {
    std::erase(instances_, this);
}

} // namespace engine::xr
