#pragma once
// Line and word scanning shared by the ASCII STL, OBJ and MTL readers. Works on views into the
// file's bytes, so reading allocates nothing per line or word.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "models/MeshData.h"

namespace qm::MeshText {

// Splits text at LF, CR or CR LF.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const char* start = text_.data() + pos_;
        std::size_t left = text_.size() - pos_;
        const void* lf = std::memchr(start, '\n', left);
        std::size_t length = lf ? static_cast<const char*>(lf) - start : left;
        if (const void* cr = std::memchr(start, '\r', length)) {
            // A CR ends the line; when an LF follows at once, the pair counts as one end.
            std::size_t at = static_cast<const char*>(cr) - start;
            line = std::string_view(start, at);
            pos_ += at + 1;
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
            return true;
        }
        line = std::string_view(start, length);
        pos_ += length + (lf ? 1 : 0);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The line's words with empty pieces dropped; `words` is reused between lines.
inline void Split(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        while (p < end && IsBlank(*p))
            ++p;
        if (p == end) break;
        const char* start = p;
        while (p < end && !IsBlank(*p))
            ++p;
        words.emplace_back(start, static_cast<std::size_t>(p - start));
    }
}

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

// Culture-independent float: optional sign, "." decimal mark, optional exponent.
inline float ParseFloat(std::string_view word) {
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
