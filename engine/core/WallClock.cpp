/*
 * Parses a date and a time of day, such as "2025-03-01" with "14:05" or "14:05:02", into a time
 * point, taking the fields as UTC. Digits and Separator move a shared cursor forward only on
 * success, and out is written only after every check has passed.
 */
#include "engine/core/WallClock.h"

#include <charconv>

namespace engine {

namespace {

// Exactly `digits` digits at `at`, then `at` moves past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t digits, int& out) {
    if (text.size() < at + digits) return false;
    for (std::size_t i = at; i < at + digits; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // Cannot fail or overflow: callers ask for at most four characters, and all were checked to be
    // digits.
    std::from_chars(text.data() + at, text.data() + at + digits, out);
    at += digits;
    return true;
}

bool Separator(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

} // namespace

bool WallClock::ParseDateTime(std::string_view date, std::string_view time, TimePoint& out) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::size_t at = 0;
    if (!Digits(date, at, 4, y) || !Separator(date, at, '-') || !Digits(date, at, 2, mo) ||
        !Separator(date, at, '-') || !Digits(date, at, 2, d) || at != date.size())
        return false;
    at = 0;
    if (!Digits(time, at, 2, h) || !Separator(time, at, ':') || !Digits(time, at, 2, mi)) return false;
    if (at != time.size() && (!Separator(time, at, ':') || !Digits(time, at, 2, s) || at != time.size())) return false;
    const year_month_day day{year{y}, month{unsigned(mo)}, std::chrono::day{unsigned(d)}};
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2025-02-29 does not.
    if (!day.ok() || h > 23 || mi > 59 || s > 59) return false;
    out = sys_days{day} + hours{h} + minutes{mi} + seconds{s};
    return true;
}

} // namespace engine
