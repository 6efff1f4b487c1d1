#pragma once
// The device's time zone. The desktop source reads the zone from the system (TZ,
// /etc/timezone, or the /etc/localtime link) and computes offsets with the C library; the
// headset's source (hosts/android) asks the platform's time-zone classes. A source may throw;
// callers fall back to the runtime's own local offset.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TimeZoneSource {
public:
    virtual ~TimeZoneSource() = default;
    // The default zone identifier ("Europe/Berlin"), possibly a raw path or "UTC".
    virtual std::string DefaultId() = 0;
    // A system property (the headset's "persist.sys.timezone"); "" when there is none.
    virtual std::string SystemProperty(std::string_view name) = 0;
    // The zone's offset from UTC at the given instant, daylight saving included.
    virtual std::int64_t OffsetMillis(const std::string& zone, std::int64_t utcMillis) = 0;

    // The platform's source; tests may install their own (nullptr restores the platform's).
    static TimeZoneSource& Platform();
    static void SetPlatform(TimeZoneSource* source);
};

// The offset of the process's own local zone at the given instant.
std::int64_t RuntimeLocalOffsetMillis(std::int64_t utcMillis);

} // namespace engine
