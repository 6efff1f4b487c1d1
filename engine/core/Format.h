#pragma once
// The number and time formats used in logs, files and texts, always with "." as the decimal
// mark whatever the process locale. Rounding of the last kept digit is half away from zero,
// applied to the shortest decimal form of the value (so 0.45f with one decimal gives 0.5).
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/core/Math.h"

namespace engine::Format {

// Exactly `decimals` decimals: Fixed(2.5, 1) = "2.5", Fixed(3, 4) = "3.0000" ("0.0", "F4").
std::string Fixed(double value, int decimals);
std::string Fixed(float value, int decimals);
// Between min and max decimals, trailing zeros dropped down to min ("0.#" = (0, 1), "0.0##" = (1, 3)).
std::string Decimals(double value, int minDecimals, int maxDecimals);
std::string Decimals(float value, int minDecimals, int maxDecimals);
// Lower-case hexadecimal without prefix ("{0:x}").
std::string Hex(std::uint64_t value);
// "True" or "False".
std::string Bool(bool value);
// "(x, y, z)" and "(x, y, z, w)" with four decimals per component.
std::string Vector(Vec3 v);
std::string Rotation(Quat q);
// The shortest text that reads back as the same float (0.45, not 0.449999988).
std::string Shortest(float value);
std::string Shortest(double value);

using Clock = std::chrono::system_clock;
// ISO 8601 round-trip form with seven fractional digits: 2025-03-01T14:05:02.1234567Z.
std::string RoundTripUtc(Clock::time_point t);
// yyyyMMddTHHmmssfffZ in UTC: 20250301T140502123Z.
std::string CompactUtc(Clock::time_point t);
// yyyyMMddTHHmmss in UTC.
std::string CompactUtcSeconds(Clock::time_point t);

} // namespace engine::Format
