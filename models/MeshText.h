#pragma once
// Line and word scanning shared by the ASCII STL, OBJ and MTL readers. Works on views into the
// file's bytes, so reading allocates nothing per line or word.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "models/MeshData.h"

namespace qm::MeshText {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

namespace Detail {
// 0: part of a word, 1: blank, 2: line end.
inline constexpr auto CharKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (unsigned char c : {' ', '\t', '\v', '\f'})
        kinds[c] = 1;
    kinds['\n'] = kinds['\r'] = 2;
    return kinds;
}();
inline unsigned Kind(char c) {
    return CharKinds[static_cast<unsigned char>(c)];
}
inline bool ScanFloatFast(const char*& cursor, const char* end, float& out);
} // namespace Detail

// Reads text line by line (LF, CR or CR LF end a line), giving each line's words with empty
// pieces dropped, in one pass over the bytes.
class Lines {
public:
    explicit Lines(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // False after the last line. `words` is reused between lines. A line of more than maxWords
    // words keeps its first maxWords - 1 and its last one, so no line, however long, makes the
    // list larger than that.
    bool Next(std::vector<std::string_view>& words, std::size_t maxWords) {
        words.clear();
        if (p_ >= end_) return false;
        const char* p = p_;
        const char* end = end_;
        for (;;) {
            while (p < end && Detail::Kind(*p) == 1)
                ++p;
            if (p == end || Detail::Kind(*p) == 2) break;
            const char* start = p;
            while (p < end && Detail::Kind(*p) == 0)
                ++p;
            std::string_view word(start, static_cast<std::size_t>(p - start));
            if (words.size() < maxWords)
                words.push_back(word);
            else if (maxWords > 0)
                words.back() = word;
        }
        if (p < end) {
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
        }
        p_ = p;
        return true;
    }

    // Word-at-a-time reading for the hot path of a reader: the next word of the current line
    // (false at its end), a float read straight from the bytes, and moving on to the next line.
    bool NextWord(std::string_view& word) {
        const char* p = p_;
        while (p < end_ && Detail::Kind(*p) == 1)
            ++p;
        if (p == end_ || Detail::Kind(*p) == 2) {
            p_ = p;
            return false;
        }
        const char* start = p;
        while (p < end_ && Detail::Kind(*p) == 0)
            ++p;
        word = std::string_view(start, static_cast<std::size_t>(p - start));
        p_ = p;
        return true;
    }
    // Skips the rest of the current line and its line end; false at the end of the text.
    bool NextLine() {
        const char* p = p_;
        while (p < end_ && Detail::Kind(*p) != 2)
            ++p;
        if (p < end_) {
            if (*p == '\r' && p + 1 < end_ && p[1] == '\n') ++p;
            ++p;
        }
        p_ = p;
        return p < end_;
    }
    bool AtEnd() const { return p_ >= end_; }
    // n floats in the common form straight from the bytes, each ending its word; on any other
    // input nothing is consumed and the caller takes the exact, word-by-word road.
    bool TryFloats(float* out, int n) {
        const char* p = p_;
        for (int i = 0; i < n; ++i) {
            while (p < end_ && Detail::Kind(*p) == 1)
                ++p;
            if (p == end_ || Detail::Kind(*p) == 2) return false;
            if (!Detail::ScanFloatFast(p, end_, out[i]) || (p < end_ && Detail::Kind(*p) == 0)) return false;
        }
        p_ = p;
        return true;
    }
    // Whether only blanks are left on the current line.
    bool RestIsBlank() const {
        const char* p = p_;
        while (p < end_ && Detail::Kind(*p) == 1)
            ++p;
        return p == end_ || Detail::Kind(*p) == 2;
    }
    const char* Mark() const { return p_; }
    void Reset(const char* mark) { p_ = mark; }

private:
    const char* p_;
    const char* end_;
};

// A word as it may appear in a message: short and printable.
inline std::string Quoted(std::string_view word) {
    constexpr std::size_t MaxChars = 32;
    std::string text = "\"";
    for (std::size_t i = 0; i < word.size() && i < MaxChars; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (word.size() > MaxChars) text += "...";
    return text + "\"";
}

namespace Detail {

inline float ParseFloatSlow(std::string_view word) {
    const char* first = word.data();
    const char* last = first + word.size();
    bool plus = first < last && *first == '+';
    if (plus) ++first;
    float value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr != last || first == last || (plus && *first == '-'))
        throw MeshFormatError("not a number: " + Quoted(word));
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as a float conversion would round.
        bool negative = *first == '-';
        std::string_view digits(first, static_cast<std::size_t>(last - first));
        std::size_t e = digits.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        float magnitude = tiny ? 0.0f : HUGE_VALF;
        return negative ? -magnitude : magnitude;
    }
    if (ec != std::errc()) throw MeshFormatError("not a number: " + Quoted(word));
    return value;
}

// The common case of a mesh file's number (at most 19 significant digits, a small exponent)
// in one exact double operation; anything else, or a result that could round twice, goes
// through std::from_chars. Either way the float is the correctly rounded one.
// Scans the number starting at `cursor`; on success moves it past the number, which the caller
// must check ends its word.
inline bool ScanFloatFast(const char*& cursor, const char* end, float& out) {
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = cursor;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    const char* digitsStart = p;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    std::ptrdiff_t digits = p - digitsStart;
    int exponent = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        exponent = -static_cast<int>(p - fraction);
        digits += p - fraction;
    }
    // Past 19 digits (leading zeros included) the mantissa may have wrapped.
    if (digits == 0 || digits > 19) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '-' || *p == '+')) negativeExponent = *p++ == '-';
        if (p == end || static_cast<unsigned>(*p - '0') >= 10) return false;
        int e = 0;
        for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p)
            if (e < 10000) e = e * 10 + (*p - '0');
        exponent += negativeExponent ? -e : e;
    }
    if (mantissa == 0) {
        out = negative ? -0.0f : 0.0f;
        cursor = p;
        return true;
    }
    if (mantissa > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22) return false;
    double value = static_cast<double>(mantissa);
    value = exponent < 0 ? value / Powers[-exponent] : value * Powers[exponent];
    // Rounding the double to float is exact unless the double sits on a float midpoint, and
    // float's subnormal range rounds at other bits.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x1fffffffu) == 0x10000000u || value < 1.1754944e-38 || value > 3.4028235e38) return false;
    float result = static_cast<float>(value);
    out = negative ? -result : result;
    cursor = p;
    return true;
}

inline bool TryParseFloatFast(std::string_view word, float& out) {
    const char* p = word.data();
    const char* end = p + word.size();
    return ScanFloatFast(p, end, out) && p == end;
}

} // namespace Detail

// Culture-independent float: optional sign, "." decimal mark, optional exponent.
inline float ParseFloat(std::string_view word) {
    float value;
    if (Detail::TryParseFloatFast(word, value)) return value;
    return Detail::ParseFloatSlow(word);
}

// Culture-independent 32-bit integer with optional sign.
inline std::int32_t ParseInt(std::string_view word) {
    const char* first = word.data();
    const char* last = first + word.size();
    bool plus = first < last && *first == '+';
    if (plus) ++first;
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range && ptr == last)
        throw MeshFormatError("number out of range: " + Quoted(word));
    if (ec != std::errc() || ptr != last || (plus && *first == '-'))
        throw MeshFormatError("not an integer: " + Quoted(word));
    return value;
}

} // namespace qm::MeshText
