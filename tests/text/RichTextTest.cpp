/*
 * Checks the two steps that text passes through before layout: UTF-8 bytes become code points, and
 * tags in them become per-character bold and colour. Describe turns the parsed characters back
 * into a compact string, so each case in the table is one comparison. Neither step rejects its
 * input: tags that cannot be used stay as text, and malformed bytes become U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/text/RichText.h"
#include "engine/text/Utf8.h"

using namespace engine;

namespace {

// Renders parsed characters as "c" for plain, "C" style markers: bold in [], colour as {hex}.
std::string Describe(const std::vector<StyledChar>& chars) {
    std::string out;
    for (const StyledChar& s : chars) {
        std::string c = Utf8::Encode(std::u32string(1, s.c));
        // Brackets go on before the colour is appended, so a character with both reads
        // "[w]{FFB45CFF}".
        if (s.bold) c = "[" + c + "]";
        if (s.coloured) {
            char hex[16];
            // Adding 0.5 rounds, so that hex 80, stored as 128/255, prints as 80 even if the
            // product lands just under 128. Channels from 0 to 1 give ten characters and the
            // terminator, which fit the buffer.
            std::snprintf(hex, sizeof hex, "{%02X%02X%02X%02X}", static_cast<int>(s.colour.r * 255 + 0.5f),
                          static_cast<int>(s.colour.g * 255 + 0.5f),
                          static_cast<int>(s.colour.b * 255 + 0.5f),
                          static_cast<int>(s.colour.a * 255 + 0.5f));
            c += hex;
        }
        out += c;
    }
    return out;
}

} // namespace

TEST(RichText, TagsNestAndUnknownOrUnmatchedTagsStayText) {
    struct Case {
        const char* text;
        bool rich;
        const char* expected;
    };
    // Nested tags return to the enclosing style when closed: in the third case the inner close
    // leaves "c" bold, and only the outer one makes "d" plain. Six colour digits imply an alpha of
    // FF.
    const Case cases[] = {
        {"ab", true, "ab"},
        {"a<b>b</b>c", true, "a[b]c"},
        {"<b>a<b>b</b>c</b>d", true, "[a][b][c]d"},
        {"<color=#FF0000>r</color>", true, "r{FF0000FF}"},
        {"<color=#ff000080>r</color>", true, "r{FF000080}"},
        {"<color=#00FF00>g<color=#0000FF>b</color>g</color>x", true, "g{00FF00FF}b{0000FFFF}g{00FF00FF}x"},
        {"<b><color=#FFB45C>w</color></b>", true, "[w]{FFB45CFF}"},
        {"a<b>b</b>c", false, "a<b>b</b>c"},
        {"</b>x", true, "</b>x"},
        {"<i>x</i>", true, "<i>x</i>"},
        {"<color=#FFF>x", true, "<color=#FFF>x"},
        {"<color=#GG0000>x", true, "<color=#GG0000>x"},
        {"a<b", true, "a<b"},
        {"1 < 2 > 0", true, "1 < 2 > 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(RichText::Parse(Utf8::Decode(c.text), c.rich)), c.expected) << c.text;
}

TEST(Utf8, DecodesAndReplacesMalformedBytes) {
    // Sequences of one to four bytes. For C3 A9, the low bits 03 and 29 combine as 03 * 64 + 29
    // (hex digits), which is E9.
    EXPECT_EQ(Utf8::Decode("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(Utf8::Decode("\xEE\x86\xB4"), std::u32string(1, 0xE1B4));
    // Truncated, stray continuation, overlong and surrogate forms.
    EXPECT_EQ(Utf8::Decode("x\xE2\x82"), (std::u32string{U'x', 0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf8::Decode("\x80"), std::u32string(1, 0xFFFD));
    // Each bad byte gets its own replacement, so an overlong pair gives two and an encoded
    // surrogate gives three.
    EXPECT_EQ(Utf8::Decode("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf8::Decode("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
    std::string all = "a\xC3\xA9\xEE\x86\xB4\xF0\x9F\x98\x80";
    // The round trip holds for well-formed input only, as a replaced byte cannot be recovered.
    EXPECT_EQ(Utf8::Encode(Utf8::Decode(all)), all);
}
