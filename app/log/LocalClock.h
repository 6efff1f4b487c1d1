#pragma once
// Local wall-clock time and the name of the zone in use, on a device whose runtime may report
// universal time even when the user's zone is set elsewhere. The zone is found once per run;
// the offset is recomputed at most every ten minutes. Main thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class LocalClock {
public:
    static constexpr double RecheckSeconds = 600;
    using TimePoint = std::chrono::system_clock::time_point;

    // The local date and time, carried in a system_clock time point (format it as UTC).
    static TimePoint Now();
    static const std::string& Zone() { return zone_; }
    static std::string CleanZone(std::string_view raw);
    static bool IsUniversal(std::string_view zone);
    // Tests: forget the resolved zone and offset.
    static void Reset();

private:
    static void Resolve();
    static inline std::chrono::milliseconds offset_{0};
    static inline double nextCheck_ = -1e300;
    static inline std::optional<std::string> deviceZone_;
    static inline std::string zone_;
};

} // namespace qm
