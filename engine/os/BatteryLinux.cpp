/*
 * Finds a system battery among the power-supply folders and turns its text attributes into a level
 * and a state. Folders are listed, sorted and filtered, and the first one that yields a level is
 * returned. Unreadable or malformed attributes count as unknown rather than as errors.
 */
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "engine/os/Battery.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// The first line of a small attribute file, trimmed; empty when it cannot be read.
std::string Attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// A non-negative integer attribute, or -1.
long long Number(const fs::path& folder, const char* name) {
    std::string text = Attribute(folder, name);
    long long value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "85" gives 85, while "85%", an empty string or an overflowing
    // number gives -1.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

BatteryState StateOf(const std::string& status) {
    if (status == "Charging") return BatteryState::Charging;
    if (status == "Discharging") return BatteryState::Discharging;
    if (status == "Not charging") return BatteryState::NotCharging;
    if (status == "Full") return BatteryState::Full;
    return BatteryState::Unknown;
}

// The level from "capacity" (percent), else from the energy or charge counters.
float LevelOf(const fs::path& folder) {
    long long capacity = Number(folder, "capacity");
    // Capped at 100, so a reported 104 still gives 1.0.
    if (capacity >= 0) return static_cast<float>(std::min(capacity, 100LL)) / 100.0f;
    // Both counters must come from the same pair, as only their ratio matters: 30 now of 40 full
    // gives 0.75. Requiring a full value above zero avoids dividing by zero.
    for (auto [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        long long n = Number(folder, now), f = Number(folder, full);
        if (n >= 0 && f > 0) return std::min(1.0f, static_cast<float>(double(n) / double(f)));
    }
    return -1;
}

// Not owned: whoever installs a source must keep it alive until it is replaced.
BatterySource* installed = nullptr;

} // namespace

BatteryStatus SysfsBattery::Read() {
    std::error_code ec;
    std::vector<fs::path> supplies;
    // The error-code overloads report failure without throwing, so a missing folder simply gives
    // an empty list.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
        supplies.push_back(it->path());
    // Directory order is unspecified; sorting keeps the choice the same between reads when there
    // are several batteries.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path& folder : supplies) {
        if (Attribute(folder, "type") != "Battery") continue;
        // Batteries of attached devices (a mouse, a game pad) say so; the system's do not.
        if (Attribute(folder, "scope") == "Device") continue;
        // Only an explicit "0" excludes a battery; a missing attribute reads as empty and passes.
        if (Attribute(folder, "present") == "0") continue;
        BatteryStatus status;
        status.level = LevelOf(folder);
        status.state = StateOf(Attribute(folder, "status"));
        // A battery with a state but no level is passed over in favour of a later one.
        if (status.Known()) return status;
    }
    return {};
}

BatterySource& BatterySource::Platform() {
    static SysfsBattery desktop;
    return installed ? *installed : desktop;
}

void BatterySource::SetPlatform(BatterySource* source) {
    installed = source;
}

} // namespace engine
