/*
 * Turns label markup into a flat list of characters, each carrying its own style. Parse scans
 * once, keeping a bold depth and a stack of colours as tags open and close, and leaves it to
 * ParseHexColour to accept or reject a colour value. Malformed markup is no error.
 */
#include "engine/text/RichText.h"

namespace engine {

namespace {

int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

} // namespace

bool RichText::ParseHexColour(std::u32string_view text, Vec4& out) {
    // Only these lengths leave whole digit pairs after the '#', so text[i + 1] below stays in
    // range.
    if (text.size() != 7 && text.size() != 9) return false;
    if (text[0] != '#') return false;
    // Alpha stays 1 with six digits: "#FF8000" gives 1, 128/255, 0 and 1.
    float channels[4] = {1, 1, 1, 1};
    for (std::size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        channels[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return true;
}

std::vector<StyledChar> RichText::Parse(std::u32string_view text, bool rich) {
    std::vector<StyledChar> out;
    out.reserve(text.size());
    // Bold and colour are tracked apart, so their tags may overlap without nesting.
    int boldDepth = 0;
    std::vector<Vec4> colours;
    auto emit = [&](char32_t c) {
        StyledChar s;
        s.c = c;
        s.bold = boldDepth > 0;
        s.coloured = !colours.empty();
        if (s.coloured) s.colour = colours.back();
        out.push_back(s);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!rich || text[i] != '<') {
            emit(text[i]);
            continue;
        }
        std::size_t close = text.find('>', i + 1);
        if (close == std::u32string_view::npos) {
            emit(text[i]);
            continue;
        }
        std::u32string_view tag = text.substr(i + 1, close - i - 1);
        static constexpr std::u32string_view ColourTag = U"color=";
        bool known = true;
        Vec4 colour;
        if (tag == U"b") {
            ++boldDepth;
        } else if (tag == U"/b" && boldDepth > 0) {
            --boldDepth;
        } else if (tag.starts_with(ColourTag) && ParseHexColour(tag.substr(ColourTag.size()), colour)) {
            colours.push_back(colour);
        } else if (tag == U"/color" && !colours.empty()) {
            colours.pop_back();
        } else {
            // Only the '<' is emitted and scanning goes on right after it, so in "<<b>" the second
            // '<' still opens bold.
            known = false;
        }
        if (known)
            i = close;
        else
            emit(text[i]);
    }
    return out;
}

} // namespace engine
