/*
 * Turns a script's text into a fixed start and a last frame, and swaps the process-wide clock,
 * zone and battery sources for ones that follow the script. The two script functions each scan the
 * text on their own and keep no state. The constructor converts the start that ReadClockStart
 * filled into a UTC instant, then installs sources that the object itself owns. They stay in force
 * until it is destroyed.
 */
#include "hosts/desktop/HeadlessDevice.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "engine/core/WallClock.h"
#include "engine/os/Battery.h"
#include "engine/os/TimeZone.h"

namespace host {

namespace {

constexpr std::string_view DefaultDate = "2026-03-02", DefaultTime = "10:00";

bool Universal(std::string_view zone) { return zone == "UTC" || zone == "Etc/UTC"; }

// The zone the script named, with the offsets the platform's zone database gives it.
class FixedZone final : public engine::TimeZoneSource {
public:
    FixedZone(std::string zone, engine::TimeZoneSource& database) : zone_(std::move(zone)), database_(database) {}
    std::string DefaultId() override { return zone_; }
    std::string SystemProperty(std::string_view) override { return ""; }
    std::int64_t OffsetMillis(const std::string& zone, std::int64_t utcMillis) override {
        // Uses the zone asked for, not zone_, so other zones keep their real offsets.
        return Universal(zone) ? 0 : database_.OffsetMillis(zone, utcMillis);
    }

private:
    std::string zone_;
    engine::TimeZoneSource& database_;
};

} // namespace

bool ReadClockStart(std::string_view script, ClockStart& start, std::string& error) {
    engine::WallClock::ParseDateTime(DefaultDate, DefaultTime, start.local);
    start.zone = "UTC";
    std::istringstream in{std::string(script)};
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0] != "clock") continue;
        // The runtime checks the line's form when it reads the script; this takes what it means.
        if (w.size() < 3 || !engine::WallClock::ParseDateTime(w[1], w[2], start.local)) {
            error = "the script's clock line needs YYYY-MM-DD HH:MM[:SS] [ZONE]: " + line;
            return false;
        }
        // Set on each clock line, so a later line without a zone goes back to UTC instead of
        // keeping an earlier line's zone.
        start.zone = w.size() > 3 ? w[3] : "UTC";
        std::error_code ec;
        // A folder such as "America" is refused too, and the error code keeps the lookup from
        // throwing.
        if (!Universal(start.zone) && !std::filesystem::is_regular_file("/usr/share/zoneinfo/" + start.zone, ec)) {
            error = "the script's clock names a zone this machine does not know: " + start.zone;
            return false;
        }
    }
    return true;
}

std::uint64_t LastScriptFrame(std::string_view script) {
    std::uint64_t cursor = 0, last = 1;
    std::istringstream in{std::string(script)};
    std::string line;
    auto number = [](const std::string& word, std::uint64_t& out) {
        if (word.empty()) return false;
        std::size_t used = 0;
        try {
            // Base 0 also takes hex, so "0x10" is 16; a word with a tail, such as "12ab", fails
            // the length check below.
            out = std::stoull(word, &used, 0);
        } catch (const std::exception&) {
            return false;
        }
        return used == word.size();
    };
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        std::uint64_t n = 0;
        // Waits move the cursor, while "at" lines leave it alone. With "wait 30", "at 100 x",
        // "wait 20" and then a plain command, the cursor ends at 50 and the result is 100. A
        // trailing wait adds nothing.
        if (w[0] == "wait" && w.size() == 2 && number(w[1], n))
            cursor += n;
        else if (w[0] == "at" && w.size() >= 3 && number(w[1], n))
            last = std::max(last, n);
        else
            last = std::max(last, cursor);
    }
    return last;
}

struct HeadlessDevice::Sources {
    FixedZone zone;
    engine::FixedBattery battery;
    Sources(const std::string& name, engine::TimeZoneSource& database) : zone(name, database) {}
};

HeadlessDevice::HeadlessDevice(const ClockStart& start, std::function<double()> secondsSinceStart) {
    // Taken before SetPlatform below, because FixedZone forwards its lookups to this source.
    engine::TimeZoneSource& database = engine::TimeZoneSource::Platform();
    // The start is local time in its zone: the UTC instant is the one whose local time it is.
    auto local = start.local;
    auto utc = local;
    if (!Universal(start.zone)) {
        const auto millis = [](auto t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
        };
        // The offset depends on the UTC instant being sought, so the first lookup treats local
        // time as UTC and the second corrects it. For 03:30 in New York on 2026-03-08, -5 h gives
        // 08:30 UTC, where the offset is -4 h, hence 07:30.
        std::int64_t offset = database.OffsetMillis(start.zone, millis(local));
        utc = local - std::chrono::milliseconds(offset);
        offset = database.OffsetMillis(start.zone, millis(utc));
        utc = local - std::chrono::milliseconds(offset);
    }
    sources_ = std::make_unique<Sources>(start.zone, database);
    engine::TimeZoneSource::SetPlatform(&sources_->zone);
    engine::BatterySource::SetPlatform(&sources_->battery);
    engine::WallClock::SetSource([utc, seconds = std::move(secondsSinceStart)] {
        return utc + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         std::chrono::duration<double>(seconds()));
    });
}

// Runs before sources_ is freed, so the globals never point at dead objects.
HeadlessDevice::~HeadlessDevice() {
    engine::WallClock::SetSource({});
    engine::TimeZoneSource::SetPlatform(nullptr);
    engine::BatterySource::SetPlatform(nullptr);
}

} // namespace host
