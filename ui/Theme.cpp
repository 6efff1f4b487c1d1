/*
 * Supplies the interface colours and the text helpers that labels and cards share. SetEm and
 * LineWidth are two sides of one size rule: the first splits a height into font size and character
 * size, the second uses both to turn glyph advances into a width. Shorten and Wrap count decoded
 * code points, so a multi-byte character is never cut in half. They count tag characters like any
 * others, whereas LineWidth skips tags, so text should go through Coloured after it has been
 * wrapped or shortened.
 */
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "engine/text/Utf8.h"

namespace qm {

using engine::TextLabel;

namespace {

struct Palette {
    int panel, surface, hover, accent, ink, dim;
};
constexpr Palette Normal{0x1B2129, 0x29313B, 0x36414D, 0x3FB8C9, 0xE3E8ED, 0x7A8794};
constexpr Palette WarmPalette{0x221E1A, 0x332C25, 0x433A31, 0xE0A458, 0xF2E6D3, 0x8C8070};
constexpr int WarmRgb = 0xFFB45C;
constexpr int DangerRgb = 0xE06C75;

// A fixed set that does not depend on the locale and accepts any char32_t, unlike std::isspace.
// Wrap uses it to swallow the space at a break.
bool IsWhiteSpace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

} // namespace

// These are constant-initialised, so static initialisers in other sources can read them whatever
// the start-up order.
constinit Colour Theme::panel_ = Theme::Hex(Normal.panel);
constinit Colour Theme::surface_ = Theme::Hex(Normal.surface);
constinit Colour Theme::hover_ = Theme::Hex(Normal.hover);
constinit Colour Theme::accent_ = Theme::Hex(Normal.accent);
constinit Colour Theme::ink_ = Theme::Hex(Normal.ink);
constinit Colour Theme::dim_ = Theme::Hex(Normal.dim);

Colour Theme::Warm() {
    return Hex(WarmRgb);
}
Colour Theme::Danger() {
    return Hex(DangerRgb);
}

void Theme::SetEm(TextLabel& label, float em) {
    // Halves go to the even neighbour (the default rounding mode).
    float size = std::nearbyint(em * FontSizePerMetre);
    int fontSize =
        static_cast<int>(std::clamp(size, static_cast<float>(MinFontSize), static_cast<float>(MaxFontSize)));
    // Derived from the rounded and clamped font size, so fontSize * characterSize / 10 still comes
    // back to em. With em 0.05 and font size 20 the character size is 0.025.
    label.SetSizes(fontSize, em * 10 / static_cast<float>(fontSize));
}

float Theme::LineWidth(TextLabel& label) {
    const std::string& text = label.Text();
    if (text.empty()) return 0;
    engine::Font& font = *label.GetFont();
    int size = label.FontSize();
    std::u32string chars = engine::Utf8::Decode(text);
    // The whole text is requested at the same size and style that the loop below uses to look up
    // the advances. A character without metrics adds no width.
    font.RequestCharacters(chars, size, engine::FontStyle::Normal);
    float widest = 0;
    float width = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == '<') {
            std::size_t close = chars.find('>', i + 1);
            // An unclosed tag runs to the end of the text.
            if (close == std::u32string::npos) break;
            i = close;
            continue;
        }
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0;
            continue;
        }
        engine::CharacterInfo info;
        if (font.GetCharacterInfo(c, size, engine::FontStyle::Normal, info)) width += info.advance;
    }
    // The last line has no newline after it, so it is compared here.
    widest = std::max(widest, width);
    return widest * label.CharacterSize() / 10;
}

std::string Theme::Shorten(std::string_view text, int length) {
    std::u32string chars = engine::Utf8::Decode(text);
    // The size is compared as a signed number; as an unsigned one, a negative length would turn
    // huge and let the text through.
    if (static_cast<long long>(chars.size()) <= length) return std::string(text);
    // A length below one leaves room for nothing, not even the mark.
    if (length < 1) return {};
    // The mark takes one of the allowed places: "drawing" at length 5 becomes "draw~".
    chars.resize(static_cast<std::size_t>(length) - 1);
    chars.push_back('~');
    return engine::Utf8::Encode(chars);
}

std::string Theme::Wrap(std::string_view text, int lineLength, int maxLines) {
    // A line length below one could never make progress.
    std::size_t limit = static_cast<std::size_t>(std::max(lineLength, 1));
    std::size_t keep = static_cast<std::size_t>(std::max(maxLines, 1));
    std::u32string all = engine::Utf8::Decode(text);
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = all.find('\n', start);
        std::u32string piece =
            all.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        while (piece.size() > limit) {
            // The search includes the index just past the limit, so a word that fills the line
            // exactly stays whole: "hello world" at limit 5 breaks at index 5. With no space, or
            // only one at index 0, the line is cut at the limit, since a cut at 0 would give an
            // empty line.
            std::size_t space = piece.rfind(' ', limit);
            std::size_t cut = (space == std::u32string::npos || space == 0) ? limit : space;
            lines.push_back(piece.substr(0, cut));
            std::size_t rest = cut;
            while (rest < piece.size() && IsWhiteSpace(piece[rest]))
                ++rest;
            piece.erase(0, rest);
        }
        lines.push_back(std::move(piece));
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    if (lines.size() > keep) {
        lines.resize(keep);
        std::u32string& last = lines.back();
        // The mark must fit within the limit: "hello world" at limit 5 with one line allowed
        // becomes "hell~". A shorter last line keeps its text and gains the mark.
        if (last.size() >= limit) last.resize(limit - 1);
        last.push_back('~');
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += engine::Utf8::Encode(lines[i]);
    }
    return out;
}

std::string Theme::Coloured(std::string_view text, Colour colour) {
    // Clamping keeps each channel to two hex digits; 0.5 becomes 127.5, rounds to 128 and prints
    // as 80. Alpha is dropped.
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return fmt::format("<color=#{:02X}{:02X}{:02X}>{}</color>", byte(colour.r), byte(colour.g),
                       byte(colour.b), text);
}

} // namespace qm
