#pragma once
// The date and time of day (UTC): the system's clock, unless a host gives its own. A headless
// run on the simulated headset takes it from the simulated display time, so that what shows
// the time (the status card's clock) is the same in every run of the same script.
// Set the source before the frames start; Now may be called from the main thread only.
#include <chrono>
#include <functional>
#include <string_view>

namespace engine {

class WallClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static TimePoint Now() { return source_ ? source_() : std::chrono::system_clock::now(); }
    // An empty source gives the system's clock back.
    static void SetSource(std::function<TimePoint()> source) { source_ = std::move(source); }

    // "YYYY-MM-DD" and "HH:MM" or "HH:MM:SS" as a time point whose fields read as UTC; false
    // for anything else, or a day or time that does not exist.
    static bool ParseDateTime(std::string_view date, std::string_view time, TimePoint& out);

private:
    static inline std::function<TimePoint()> source_;
};

} // namespace engine
