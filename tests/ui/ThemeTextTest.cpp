#include <gtest/gtest.h>

#include "engine/scene/Scene.h"
#include "ui/theme/Theme.h"

using namespace qm;
using engine::TextLabel;

TEST(Theme, SetEmChoosesARasterSizeAndKeepsTheLineHeight) {
    engine::Scene scene;
    auto& label = scene.Create("label").Add<TextLabel>(engine::Font::Load("Fonts/Inter"));
    struct Case {
        float em;
        int fontSize;
    };
    const Case cases[] = {
        {0.0065f, 21},      // 20.8
        {0.016f, 48},       // 51.2, clamped
        {0.005f, 20},       // 16, clamped
        {22.5f / 3200, 22}, // halfway: to the even neighbour
        {23.5f / 3200, 24}, // halfway: to the even neighbour
        {0.01f, 32},
    };
    for (const Case& c : cases) {
        Theme::SetEm(label, c.em);
        EXPECT_EQ(label.FontSize(), c.fontSize) << c.em;
        EXPECT_FLOAT_EQ(label.CharacterSize(), c.em * 10 / c.fontSize) << c.em;
        label.SetText("Ag");
        EXPECT_NEAR(label.Layout().height, c.em, 1e-6f) << c.em;
    }
}

TEST(Theme, LineWidthMeasuresTheWidestLineOfLettersWithTheRealFont) {
    engine::Scene scene;
    auto font = engine::Font::Load("Fonts/Inter");
    ASSERT_TRUE(font);
    auto& label = scene.Create("label").Add<TextLabel>(font);
    Theme::SetEm(label, 0.0065f);
    label.SetText("");
    EXPECT_EQ(Theme::LineWidth(label), 0);

    label.SetText("Hello");
    float hello = Theme::LineWidth(label);
    // Inter's "Hello" is about 2.4 em wide at this size.
    EXPECT_GT(hello, 0.0065f * 1.9f);
    EXPECT_LT(hello, 0.0065f * 2.9f);
    engine::CharacterInfo h;
    ASSERT_TRUE(font->GetCharacterInfo('H', 21, engine::FontStyle::Normal, h));
    label.SetText("H");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), h.advance * label.CharacterSize() / 10);

    // Tags are skipped, newlines end a line, the longer line wins.
    label.SetText("He<b>l</b>lo");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), hello);
    label.SetText("<color=#FFB45C>Hello</color>");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), hello);
    label.SetText("Hi\nHello");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), hello);
    label.SetText("Hello\nHi");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), hello);
    // The layout of the label agrees on plain text.
    label.SetText("Hello");
    EXPECT_NEAR(label.Layout().width, hello, 1e-6f);
    // A character the font lacks adds nothing.
    label.SetText("Hel\uE1B4lo");
    EXPECT_FLOAT_EQ(Theme::LineWidth(label), hello);
}

TEST(Theme, ShortenKeepsExactlyTheLength) {
    struct Case {
        const char* text;
        int length;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc~"},
        {"abcd", 4, "abcd"},
        {"", 3, ""},
        {"abcdef", 1, "~"},
        {"abc", 0, ""},
        {"héllo wörld", 5, "héll~"},
        {"日本語テキスト", 4, "日本語~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::Shorten(c.text, c.length), c.expected) << c.text << " " << c.length;
}

TEST(Theme, WrapBreaksAtSpacesCutsLongWordsAndMarksDroppedLines) {
    struct Case {
        const char* text;
        int lineLength;
        int maxLines;
        const char* expected;
    };
    const Case cases[] = {
        {"short", 10, 2, "short"},
        {"abcdefghijkl", 5, 5, "abcde\nfghij\nkl"},             // a single long word is cut hard
        {"the quick brown fox", 10, 5, "the quick\nbrown fox"}, // a space at exactly the length qualifies
        {"one two three four", 9, 5, "one two\nthree\nfour"},
        {"a\n\nb", 5, 5, "a\n\nb"},        // empty pieces stay empty lines
        {"aaa bbb ccc", 3, 2, "aaa\nbb~"}, // second line of exactly the length is cut first
        {"aaa bb ccc", 3, 2, "aaa\nbb~"},
        {"aaa b ccc", 3, 2, "aaa\nb~"},
        {" leading", 4, 5, " lea\nding"},           // a space at index 0 does not count
        {"word    spaced", 6, 5, "word  \nspaced"}, // the rest loses its leading white space
        {"line one\nline two\nline three", 20, Theme::Unlimited, "line one\nline two\nline three"},
        {"line one\nline two\nline three", 20, 2, "line one\nline two~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::Wrap(c.text, c.lineLength, c.maxLines), c.expected) << c.text;
    // The status card's shape: 52 characters, two lines.
    std::string hint =
        "Rest the right controller on the centre of the sheet and press the trigger to place the "
        "picture there, then lock it.";
    std::string wrapped = Theme::Wrap(hint, 52, 2);
    auto newline = wrapped.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_LE(newline, 52u);
    EXPECT_LE(wrapped.size() - newline - 1, 52u);
    EXPECT_EQ(wrapped.back(), '~');
    // Degenerate limits never hang.
    EXPECT_EQ(Theme::Wrap("abc", 0, Theme::Unlimited), "a\nb\nc");
}

// A wrapped line never starts with white space of any kind: every character of the Unicode
// White_Space property is dropped after a cut. Characters that only look empty are not.
TEST(Theme, WrapDropsEveryKindOfWhiteSpaceAfterACut) {
    struct Case {
        const char* name;
        const char* space;
        bool white;
    };
    const Case cases[] = {
        {"ideographic space", "\u3000", true},
        {"thin space", "\u2009", true},
        {"narrow no-break space", "\u202F", true},
        {"no-break space", "\u00A0", true},
        {"en quad", "\u2000", true},
        {"hair space", "\u200A", true},
        {"ogham space mark", "\u1680", true},
        {"medium mathematical space", "\u205F", true},
        {"line separator", "\u2028", true},
        {"paragraph separator", "\u2029", true},
        {"next line", "\u0085", true},
        {"tab", "\t", true},
        {"form feed", "\f", true},
        {"zero width space (not white space)", "\u200B", false},
        {"word joiner (not white space)", "\u2060", false},
    };
    for (const Case& c : cases) {
        std::string text = std::string("aaaa") + c.space + "bbbb";
        std::string expected = c.white ? "aaaa\nbbbb" : std::string("aaaa\n") + c.space + "bbb\nb";
        EXPECT_EQ(Theme::Wrap(text, 4, Theme::Unlimited), expected) << c.name;
        // A run of mixed white space goes as a whole.
        if (c.white) {
            EXPECT_EQ(Theme::Wrap(std::string("aaaa ") + c.space + " bbbb", 4, 2), "aaaa\nbbbb") << c.name;
        }
    }
}

TEST(Theme, ColouredAndHexAndThePaletteAtStart) {
    EXPECT_EQ(Theme::Coloured("Saved", Theme::Warm()), "<color=#FFB45C>Saved</color>");
    EXPECT_EQ(Theme::Coloured("x", Colour(0.5f, 0, 1, 0.2f)), "<color=#8000FF>x</color>");
    EXPECT_EQ(Theme::Coloured("", Theme::Danger()), "<color=#E06C75></color>");
    Colour c = Theme::Hex(0x3FB8C9);
    EXPECT_FLOAT_EQ(c.r, 0x3F / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 0xB8 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0xC9 / 255.0f);
    EXPECT_EQ(c.a, 1);
    EXPECT_EQ(Theme::Panel(), Theme::Hex(0x1B2129));
    EXPECT_EQ(Theme::Ink(), Theme::Hex(0xE3E8ED));
    EXPECT_EQ(Theme::Dim(), Theme::Hex(0x7A8794));
}
