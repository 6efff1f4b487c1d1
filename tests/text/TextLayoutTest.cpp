/*
 * Checks where layout puts glyphs, in metres around an origin. Build takes the text, a font and a
 * style, and returns one quad per visible glyph along with the size of the block and the width of
 * each line. Font size times character size divided by ten gives the line height; the anchor then
 * places the whole block, and alignment shifts lines inside it. The tests reuse one style object
 * and change it step by step, so a later check depends on the settings before it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/text/TextLayout.h"

using namespace engine;

namespace {

// Starts inside out, so the first quad replaces both corners. With no quads it stays that way.
struct Bounds {
    Vec2 min{1e9f, 1e9f};
    Vec2 max{-1e9f, -1e9f};
};

// Quads include the margin of the distance field, so these bounds reach a little past the visible
// strokes. Callers have to allow for that.
Bounds InkBounds(const TextLayoutResult& r) {
    Bounds b;
    for (const GlyphQuad& q : r.quads) {
        b.min = glm::min(b.min, q.min);
        b.max = glm::max(b.max, q.max);
    }
    return b;
}

class TextLayoutTest : public ::testing::Test {
protected:
    // Runs before each test. A failed assertion here keeps the test body from running, which is
    // why the tests use the font without checking it.
    void SetUp() override {
        font = Font::Load("Fonts/Inter");
        ASSERT_TRUE(font);
    }
    std::shared_ptr<Font> font;
};

} // namespace

TEST_F(TextLayoutTest, LineHeightAndWidthFollowCharacterSizeTimesFontSize) {
    TextStyle style;
    style.fontSize = 21;
    style.characterSize = 0.0065f * 10 / 21; // 6.5 mm lines
    auto one = TextLayout::Build("Hello", *font, style);
    auto three = TextLayout::Build("Hello\nHi\n", *font, style);
    EXPECT_NEAR(one.height, 0.0065f, 1e-6f);
    EXPECT_NEAR(three.height, 3 * 0.0065f, 1e-6f);
    ASSERT_EQ(three.lineWidths.size(), 3u);
    EXPECT_FLOAT_EQ(three.lineWidths[0], one.width);
    EXPECT_LT(three.lineWidths[1], three.lineWidths[0]);
    // The newline at the end opens a third line, which has no width but still counts towards the
    // height.
    EXPECT_EQ(three.lineWidths[2], 0);
    EXPECT_FLOAT_EQ(three.width, one.width);
    // Doubling the character size doubles everything; the raster size only changes sharpness.
    style.characterSize *= 2;
    auto twice = TextLayout::Build("Hello", *font, style);
    EXPECT_NEAR(twice.width, 2 * one.width, 1e-6f);
    style.lineSpacing = 1.5f;
    // The character size is still doubled, so a line is 0.013 m: two lines at a spacing of 1.5
    // make 0.039 m.
    EXPECT_NEAR(TextLayout::Build("a\nb", *font, style).height, 2 * 1.5f * 0.013f, 1e-6f);
}

TEST_F(TextLayoutTest, NineAnchorsPlaceTheBlockAroundTheOrigin) {
    TextStyle style;
    style.fontSize = 40;
    style.characterSize = 0.25f; // one raster pixel = 2.5 cm, easy to read in failures
    const char* text = "Wide line\nab";
    // Fractions of the block to the left of and above the origin.
    struct Case {
        TextAnchor anchor;
        float left;
        float above;
    };
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 0},          {TextAnchor::UpperCenter, 0.5f, 0},
        {TextAnchor::UpperRight, 1, 0},         {TextAnchor::MiddleLeft, 0, 0.5f},
        {TextAnchor::MiddleCenter, 0.5f, 0.5f}, {TextAnchor::MiddleRight, 1, 0.5f},
        {TextAnchor::LowerLeft, 0, 1},          {TextAnchor::LowerCenter, 0.5f, 1},
        {TextAnchor::LowerRight, 1, 1},
    };
    for (const Case& c : cases) {
        style.anchor = c.anchor;
        auto r = TextLayout::Build(text, *font, style);
        Bounds ink = InkBounds(r);
        float margin = (Font::SdfSpread + 2) * TextLayout::MetresPerPixel(style);
        // The block runs from here to blockLeft + width. For UpperRight the fraction is 1, so it
        // ends at x = 0; for MiddleCenter it extends half its width to either side.
        float blockLeft = -c.left * r.width;
        float blockTop = c.above * r.height;
        EXPECT_NEAR(ink.min.x, blockLeft, margin) << static_cast<int>(c.anchor);
        EXPECT_NEAR(ink.max.x, blockLeft + r.width, margin) << static_cast<int>(c.anchor);
        // Ink stays inside the block's lines (plus the field margin).
        EXPECT_LE(ink.max.y, blockTop + margin) << static_cast<int>(c.anchor);
        EXPECT_GE(ink.min.y, blockTop - r.height - margin) << static_cast<int>(c.anchor);
        // With two lines, a quarter of the block is half a line, so the first line's ink must
        // reach into the upper half of that line. This catches a block placed too low, which the
        // upper limit above would let through.
        EXPECT_GT(ink.max.y, blockTop - 0.5f * r.height / 2) << static_cast<int>(c.anchor);
    }
}

TEST_F(TextLayoutTest, AlignmentMovesShortLinesWithinTheBlock) {
    TextStyle style;
    style.fontSize = 30;
    style.characterSize = 0.1f;
    // This anchor pins the block's left edge to the origin, so any movement seen below comes from
    // alignment.
    style.anchor = TextAnchor::UpperLeft;
    // Returns the leftmost edge of one line together with the layout. It sets the alignment on the
    // shared style, so each call overrides the one before.
    auto leftOf = [&](TextAlignment a, int line) {
        style.alignment = a;
        auto r = TextLayout::Build("Wide line\nab", *font, style);
        float x = 1e9f;
        for (const GlyphQuad& q : r.quads)
            if (q.line == line) x = std::min(x, q.min.x);
        return std::pair{x, r};
    };
    auto [left, r] = leftOf(TextAlignment::Left, 1);
    auto [centre, r2] = leftOf(TextAlignment::Center, 1);
    auto [right, r3] = leftOf(TextAlignment::Right, 1);
    // The room left beside the short line. With widths of 10 and 4 it is 6, so centring moves the
    // line by 3 and right alignment by 6.
    float slack = r.lineWidths[0] - r.lineWidths[1];
    EXPECT_NEAR(centre - left, slack / 2, 1e-5f);
    EXPECT_NEAR(right - left, slack, 1e-5f);
    // The widest line does not move.
    EXPECT_NEAR(leftOf(TextAlignment::Right, 0).first, leftOf(TextAlignment::Left, 0).first, 1e-6f);
}

TEST_F(TextLayoutTest, RichTextColoursAndBoldensAndPlainTextShowsTheTags) {
    TextStyle style;
    style.colour = {0.5f, 0.5f, 0.5f, 1};
    auto rich = TextLayout::Build("a<color=#FF0000>b<b>c</b></color>", *font, style);
    ASSERT_EQ(rich.quads.size(), 3u);
    EXPECT_EQ(rich.quads[0].colour, style.colour);
    // A colour tag replaces the style's colour and does not multiply it, or the red here would be
    // 0.5.
    EXPECT_EQ(rich.quads[1].colour, Vec4(1, 0, 0, 1));
    EXPECT_EQ(rich.quads[2].colour, Vec4(1, 0, 0, 1));
    CharacterInfo boldC;
    // This lookup works because Build has already requested the bold glyph; the test makes no
    // request itself.
    ASSERT_TRUE(font->GetCharacterInfo('c', style.fontSize, FontStyle::Bold, boldC));
    EXPECT_EQ(rich.quads[2].uvMin, boldC.uvMin);
    style.richText = false;
    auto plain = TextLayout::Build("a<b>c</b>", *font, style);
    // With tags off, each of the nine characters in the string is drawn, brackets and slash
    // included.
    EXPECT_EQ(plain.quads.size(), 9u);
    EXPECT_GT(plain.width, rich.width);
}
