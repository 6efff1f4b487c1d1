/*
 * Checks how a battery's level and state are derived from a folder of power-supply attribute
 * files, and how another source can stand in for the platform's own. The first test writes each
 * table row as a small folder tree, lets SysfsBattery read it and compares the result with the
 * row. The second works on the source shared through BatterySource, so it has to take its own
 * object out again before it ends.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/os/Battery.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

// A power-supply class folder: one sub-folder per supply with its attribute files.
void Supply(const qmtest::TempDir& root, const std::string& name, const std::map<std::string, std::string>& attributes) {
    // Each value ends in a newline, as in the kernel's own attribute files, so the reader has to
    // cope with it in numbers and words alike.
    for (const auto& [file, value] : attributes)
        qmtest::WriteFile(root / (name + "/" + file), value + "\n");
}

} // namespace

TEST(Battery, SysfsFindsTheSystemBatteryAndItsState) {
    // The expected level is a fraction from 0 to 1, or -1 when no level can be told; the state is
    // expected separately, so a known level may come with an unknown state.
    struct Case {
        const char* name;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        float level;
        BatteryState state;
    };
    // Without a capacity file the level is the counter now divided by the full one: 15000000 /
    // 60000000 gives 0.25 and 500 / 1000 gives 0.5. A capacity of 104 is held at 1, while text
    // that is no number leaves the level at -1.
    const Case cases[] = {
        {"no supplies", {}, -1, BatteryState::Unknown},
        {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, -1, BatteryState::Unknown},
        {"capacity in percent",
         {{"AC", {{"type", "Mains"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "87"}, {"status", "Charging"}}}},
         0.87f, BatteryState::Charging},
        {"full", {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Full"}}}}, 1, BatteryState::Full},
        {"not charging", {{"BAT1", {{"type", "Battery"}, {"capacity", "60"}, {"status", "Not charging"}}}}, 0.6f,
         BatteryState::NotCharging},
        {"energy counters",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "15000000"}, {"energy_full", "60000000"}, {"status", "Discharging"}}}},
         0.25f, BatteryState::Discharging},
        {"charge counters, unknown status",
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "500"}, {"charge_full", "1000"}, {"status", "Weird"}}}}, 0.5f,
         BatteryState::Unknown},
        {"a mouse's battery does not count",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}}}, -1,
         BatteryState::Unknown},
        {"an absent battery is skipped for the next",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "40"}, {"status", "Discharging"}}}},
         0.4f, BatteryState::Discharging},
        {"garbage level", {{"BAT0", {{"type", "Battery"}, {"capacity", "lots"}}}}, -1, BatteryState::Unknown},
        {"over 100 percent", {{"BAT0", {{"type", "Battery"}, {"capacity", "104"}}}}, 1, BatteryState::Unknown},
    };
    for (const Case& c : cases) {
        // A new folder for every row keeps the supplies of one case out of the next.
        qmtest::TempDir root("battery");
        for (const auto& [name, attributes] : c.supplies)
            Supply(root, name, attributes);
        BatteryStatus status = SysfsBattery(root.Path()).Read();
        EXPECT_FLOAT_EQ(status.level, c.level) << c.name;
        EXPECT_EQ(status.state, c.state) << c.name;
    }
    // A folder that does not exist is a device without a battery.
    EXPECT_FALSE(SysfsBattery("/nonexistent/power_supply").Read().Known());
}

TEST(Battery, AnInstalledSourceReplacesThePlatformsUntilRemoved) {
    FixedBattery fixed({0.5f, BatteryState::Charging});
    // The source is installed by pointer and lives on this test's stack, so it must stay installed
    // no longer than this function runs.
    BatterySource::SetPlatform(&fixed);
    EXPECT_EQ(&BatterySource::Platform(), &fixed);
    EXPECT_FLOAT_EQ(BatterySource::Platform().Read().level, 0.5f);
    // The change shows through Platform() without a second SetPlatform, because the installed
    // object itself is read.
    fixed.Set({0.2f, BatteryState::Discharging});
    EXPECT_EQ(BatterySource::Platform().Read().state, BatteryState::Discharging);
    // Passing null takes the local object out before it is destroyed. The checks above are EXPECT,
    // not ASSERT, so a failed one still lets the test get here.
    BatterySource::SetPlatform(nullptr);
    EXPECT_NE(&BatterySource::Platform(), &fixed);
}
