/*
 * Turns numbers and UTC times into text. Fixed and Decimals take a value's shortest decimal digits
 * from to_chars, then round and pad them as text, so binary error in the value doesn't sway the
 * rounding. Vector and Rotation build on Fixed. The three time functions share UtcParts, which
 * splits a time point into calendar fields and 100 ns ticks.
 */
#include "engine/core/Format.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <system_error>

namespace engine::Format {

namespace {

// Shortest round-trip digits of v in plain (not scientific) notation.
template <class T> std::string PlainShortest(T v) {
    // Room for every finite double in plain notation: the largest has 309 integer digits, the
    // smallest 324 decimals.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

// Rounds a plain decimal text to at most `decimals` decimals, half away from zero, and pads
// it with zeros to at least `minDecimals`.
std::string RoundText(std::string s, int minDecimals, int decimals) {
    // With the sign off, the carry works on the magnitude, so halves move away from zero. decimals
    // must not be negative, as it indexes frac.
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    auto dot = s.find('.');
    std::string intPart = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (static_cast<int>(frac.size()) > decimals) {
        // The first dropped digit decides. For 0.45 to one decimal, "45" is cut to "4" and the '5'
        // rounds digits "04" up to "05", giving 0.5.
        bool up = frac[decimals] >= '5';
        frac.resize(decimals);
        if (up) {
            std::string digits = intPart + frac;
            int i = static_cast<int>(digits.size()) - 1;
            for (; i >= 0; --i) {
                if (digits[i] == '9') {
                    digits[i] = '0';
                } else {
                    ++digits[i];
                    break;
                }
            }
            // The carry ran past the first digit: 9.96 to one decimal goes from "99" to "00" to
            // "100", which splits from the right into 10 and 0.
            if (i < 0) digits.insert(digits.begin(), '1');
            intPart = digits.substr(0, digits.size() - frac.size());
            frac = digits.substr(digits.size() - frac.size());
        }
    }
    while (static_cast<int>(frac.size()) > minDecimals && !frac.empty() && frac.back() == '0')
        frac.pop_back();
    while (static_cast<int>(frac.size()) < minDecimals)
        frac.push_back('0');
    // Drops the sign when nothing but zeros is left: -0.04 to one decimal is "0.0", not "-0.0".
    bool zero = intPart.find_first_not_of('0') == std::string::npos &&
                frac.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero) ? "-" : "";
    out += intPart.empty() ? "0" : intPart;
    if (!frac.empty()) out += "." + frac;
    return out;
}

template <class T> std::string Special(T v) {
    if (std::isnan(v)) return "NaN";
    return v > 0 ? "Infinity" : "-Infinity";
}

std::tm UtcParts(Clock::time_point t, long long& ticks) {
    using namespace std::chrono;
    auto sinceEpoch = t.time_since_epoch();
    // floor, not a truncating cast, keeps the remainder positive before 1970: -0.25 s becomes
    // second -1 plus 7500000 ticks.
    auto secs = floor<seconds>(sinceEpoch);
    ticks = duration_cast<nanoseconds>(sinceEpoch - secs).count() / 100;
    std::time_t tt = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return tm;
}

} // namespace

std::string Fixed(double value, int decimals) {
    return Decimals(value, decimals, decimals);
}
std::string Fixed(float value, int decimals) {
    return Decimals(value, decimals, decimals);
}

std::string Decimals(double value, int minDecimals, int maxDecimals) {
    if (!std::isfinite(value)) return Special(value);
    return RoundText(PlainShortest(value), minDecimals, maxDecimals);
}

// Must not widen to double first: 0.45f would become 0.449999988 and round to 0.4 at one decimal.
std::string Decimals(float value, int minDecimals, int maxDecimals) {
    if (!std::isfinite(value)) return Special(value);
    return RoundText(PlainShortest(value), minDecimals, maxDecimals);
}

std::string Hex(std::uint64_t value) {
    return fmt::format("{:x}", value);
}
std::string Bool(bool value) {
    return value ? "True" : "False";
}

std::string Vector(Vec3 v) {
    return "(" + Fixed(v.x, 4) + ", " + Fixed(v.y, 4) + ", " + Fixed(v.z, 4) + ")";
}

std::string Rotation(Quat q) {
    return "(" + Fixed(q.x, 4) + ", " + Fixed(q.y, 4) + ", " + Fixed(q.z, 4) + ", " + Fixed(q.w, 4) + ")";
}

// Without a format argument to_chars picks the shorter of plain and scientific notation, so 1e20f
// gives "1e+20", unlike Decimals.
std::string Shortest(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string Shortest(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string RoundTripUtc(Clock::time_point t) {
    long long ticks = 0;
    std::tm tm = UtcParts(t, ticks);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ticks);
}

std::string CompactUtc(Clock::time_point t) {
    long long ticks = 0;
    std::tm tm = UtcParts(t, ticks);
    // Division truncates ticks to milliseconds, so the field stays within 999: 1234567 gives 123.
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ticks / 10000);
}

std::string CompactUtcSeconds(Clock::time_point t) {
    long long ticks = 0;
    std::tm tm = UtcParts(t, ticks);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace engine::Format
