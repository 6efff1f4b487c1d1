/*
 * Turns the wall clock into local time by adding a cached zone offset. Now() drives the work: once
 * the recheck time has passed it runs Resolve(), which refreshes the offset and the zone name
 * together. Zone() returns what the last Resolve() stored, so it is empty until Now() has been
 * called.
 */
#include "app/log/LocalClock.h"

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "engine/core/Time.h"
#include "engine/core/WallClock.h"
#include "engine/os/TimeZone.h"

namespace qm {

namespace {

std::int64_t UtcMillisNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(engine::WallClock::Now().time_since_epoch()).count();
}

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // The demangled name is allocated with malloc, so it must be released with free, not delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

bool LocalClock::IsUniversal(std::string_view zone) {
    // An empty id counts as universal, so a blank answer also leads Resolve() to the system
    // property.
    return zone.empty() || zone == "GMT" || zone == "UTC" || zone == "Etc/UTC" || zone == "Etc/GMT";
}

std::string LocalClock::CleanZone(std::string_view raw) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = raw.find_first_not_of(space);
    if (first == std::string_view::npos) return "";
    raw = raw.substr(first, raw.find_last_not_of(space) - first + 1);
    constexpr std::string_view marker = "zoneinfo/";
    // Keeps what follows the last marker: "/usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris".
    auto at = raw.rfind(marker);
    return std::string(at == std::string_view::npos ? raw : raw.substr(at + marker.size()));
}

void LocalClock::Resolve() {
    // Set before anything can throw, so a failed lookup also waits for the next recheck instead of
    // repeating on every call.
    nextCheck_ = engine::Time::UnscaledTime() + RecheckSeconds;
    std::int64_t now = UtcMillisNow();
    try {
        auto& source = engine::TimeZoneSource::Platform();
        // If a lookup throws, this stays unset and the next recheck tries again; a universal
        // result is kept.
        if (!deviceZone_) {
            std::string id = CleanZone(source.DefaultId());
            if (IsUniversal(id)) id = CleanZone(source.SystemProperty("persist.sys.timezone"));
            deviceZone_ = id;
        }
        if (IsUniversal(*deviceZone_)) {
            offset_ = std::chrono::milliseconds(0);
            zone_ = "UTC";
        } else {
            offset_ = std::chrono::milliseconds(source.OffsetMillis(*deviceZone_, now));
            zone_ = *deviceZone_;
        }
    } catch (const std::exception& e) {
        offset_ = std::chrono::milliseconds(engine::RuntimeLocalOffsetMillis(now));
        zone_ = "local (" + TypeName(typeid(e)) + ")";
    } catch (...) {
        offset_ = std::chrono::milliseconds(engine::RuntimeLocalOffsetMillis(now));
        zone_ = "local (unknown)";
    }
}

LocalClock::TimePoint LocalClock::Now() {
    if (engine::Time::UnscaledTime() >= nextCheck_) Resolve();
    return engine::WallClock::Now() + offset_;
}

void LocalClock::Reset() {
    offset_ = std::chrono::milliseconds(0);
    // Far below any clock reading, so the next Now() resolves at once.
    nextCheck_ = -1e300;
    deviceZone_.reset();
    zone_.clear();
}

} // namespace qm
