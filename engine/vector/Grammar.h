#pragma once
// The small grammars of SVG attribute values: numbers, lengths, lists. Internal to the importer.
#include <string_view>
#include <vector>

namespace engine::vector::grammar {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A cursor over attribute text.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    bool End() const { return i >= s.size(); }
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    void SkipSpace() {
        while (i < s.size() && IsSpace(s[i])) ++i;
    }
    // White space with at most one comma.
    void SkipSeparator() {
        SkipSpace();
        if (Peek() == ',') {
            ++i;
            SkipSpace();
        }
    }
    // An SVG number ("-1.5e3", ".5", "5."); false leaves the cursor where it was.
    bool Number(double& out);
    // A single 0 or 1 (arc flags may be written without separators).
    bool Flag(bool& out);
};

// Trims white space at both ends.
std::string_view Trim(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Every number of a list separated by white space and commas; false when something else is in it.
bool NumberList(std::string_view s, std::vector<double>& out);

} // namespace engine::vector::grammar
