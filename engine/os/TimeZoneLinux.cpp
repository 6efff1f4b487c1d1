/*
 * Finds the system's zone name, and turns a zone and an instant into an offset by switching the
 * process's TZ around one localtime_r call. Platform hands out the installed source, or else one
 * desktop source built on first use. RuntimeLocalOffsetMillis needs no zone name, so it can serve
 * when a source throws.
 */
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine/os/TimeZone.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

class DesktopTimeZone final : public TimeZoneSource {
public:
    std::string DefaultId() override {
        // A leading colon is TZ syntax, not part of the name: ":Europe/Berlin" gives
        // "Europe/Berlin".
        if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
        if (std::ifstream in("/etc/timezone"); in) {
            std::string line;
            if (std::getline(in, line) && !line.empty()) return line;
        }
        std::error_code ec;
        fs::path target = fs::read_symlink("/etc/localtime", ec);
        if (!ec) return target.string();
        return "";
    }

    std::string SystemProperty(std::string_view) override { return ""; }

    std::int64_t OffsetMillis(const std::string& zone, std::int64_t utcMillis) override {
        // The C library quietly treats an unknown zone as UTC; refuse it instead so that the
        // caller falls back to the local offset.
        if (zone.find("..") != std::string::npos || !fs::exists(fs::path("/usr/share/zoneinfo") / zone))
            throw std::runtime_error("unknown time zone: " + zone);
        // An unset TZ means something other than an empty one, so the optional remembers which to
        // put back.
        std::optional<std::string> saved;
        if (const char* tz = std::getenv("TZ")) saved = tz;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
        std::time_t t = static_cast<std::time_t>(utcMillis / 1000);
        std::tm local{};
        ::localtime_r(&t, &local);
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        // tm_gmtoff counts seconds east of UTC: 3600 becomes 3600000.
        return static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
    }
};

TimeZoneSource* installed = nullptr;

} // namespace

TimeZoneSource& TimeZoneSource::Platform() {
    static DesktopTimeZone desktop;
    return installed ? *installed : desktop;
}

// The pointer is borrowed: the source must live as long as it is installed.
void TimeZoneSource::SetPlatform(TimeZoneSource* source) {
    installed = source;
}

std::int64_t RuntimeLocalOffsetMillis(std::int64_t utcMillis) {
    std::time_t t = static_cast<std::time_t>(utcMillis / 1000);
    std::tm local{};
    ::localtime_r(&t, &local);
    return static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
}

} // namespace engine
