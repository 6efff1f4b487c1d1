#pragma once
// The XR input subsystem's tracking origin: whether the tracking space stands on the room's
// floor (the OpenXR STAGE space) or follows the device (LOCAL), a request to change it, and a
// notification when the origin was updated (the mode changed, or the runtime moved the space
// the origin is on). The OpenXR host is one; tests register their own. Main thread.
#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace engine::xr {

enum class TrackingOriginMode { NotSpecified, Device, Floor };

// "NotSpecified", "Device", "Floor".
std::string_view TrackingOriginName(TrackingOriginMode mode);

class XrInputSubsystem {
public:
    virtual ~XrInputSubsystem();
    XrInputSubsystem() = default;
    XrInputSubsystem(const XrInputSubsystem&) = delete;
    XrInputSubsystem& operator=(const XrInputSubsystem&) = delete;

    virtual bool Running() const = 0;
    virtual TrackingOriginMode GetTrackingOriginMode() const = 0;
    virtual std::vector<TrackingOriginMode> GetSupportedTrackingOriginModes() const = 0;
    // True when the mode is in effect afterwards.
    virtual bool TrySetTrackingOriginMode(TrackingOriginMode mode) = 0;

    Event<XrInputSubsystem&> TrackingOriginUpdated;

    // The subsystems that exist, in the order they were registered.
    static const std::vector<XrInputSubsystem*>& Instances() { return instances_; }

protected:
    // Listed until Unregister or destruction.
    void Register();
    void Unregister();

private:
    static inline std::vector<XrInputSubsystem*> instances_;
};

} // namespace engine::xr
