#pragma once
// Repairs for stored numbers: a value that is not a number falls back, anything else is kept
// within its bounds; an enumeration value that names no member falls back.
#include <algorithm>
#include <cmath>

namespace qm {

class Numbers {
public:
    // An infinity is limited like any other value; only not-a-number takes the fallback.
    static float ClampOrDefault(float value, float min, float max, float fallback) {
        if (std::isnan(value)) return fallback;
        return std::clamp(value, min, max);
    }

    // Enumerations here are numbered 0..count-1 and declare MemberCount(E) beside themselves.
    template <typename E> static constexpr bool IsDefined(E value) {
        const auto n = static_cast<long long>(value);
        return n >= 0 && n < MemberCount(value);
    }

    template <typename E> static constexpr E DefinedOr(E value, E fallback) {
        return IsDefined(value) ? value : fallback;
    }
};

} // namespace qm
