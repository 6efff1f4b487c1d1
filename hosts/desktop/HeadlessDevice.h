#pragma once
// What a headless run shows of the device it runs on, made the same in every run: the date and
// time come from the frames' time from a fixed start (2026-03-02 10:00 UTC, or the script's
// "clock" line), the time zone is the script's (UTC by default) whatever TZ says, and the
// battery is unknown. So the same script gives the same screenshot in another minute, another
// time zone and on another machine. Main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace host {

struct ClockStart {
    std::chrono::system_clock::time_point local; // the local date and time, its fields as UTC's
    std::string zone = "UTC";
};

// The start a script's "clock DATE TIME [ZONE]" line gives (the last one wins), else the
// default; false with a message for a line the launcher cannot use (a zone without zoneinfo).
bool ReadClockStart(std::string_view script, ClockStart& start, std::string& error);

// The frame of the script's last command (its "at" frames and "wait" steps as the runtime
// counts them), at least 1: a headless run without --frames ends there.
std::uint64_t LastScriptFrame(std::string_view script);

class HeadlessDevice {
public:
    // secondsSinceStart: the run's own time since its first frame.
    HeadlessDevice(const ClockStart& start, std::function<double()> secondsSinceStart);
    // The platform's clock, zone and battery again.
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

private:
    struct Sources;
    std::unique_ptr<Sources> sources_;
};

} // namespace host
