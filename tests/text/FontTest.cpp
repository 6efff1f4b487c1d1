/*
 * Exercises fonts from loading to atlas growth, using real font files. The tests keep one order of
 * calls: load a font, request characters for a size and style, then ask for a glyph's metrics and
 * atlas coordinates. Those coordinates are fractions of the atlas image, so they go stale when it
 * grows. The rebuild event announces that; it belongs to the class rather than to one font, so its
 * handler is told which font changed.
 */
#include <gtest/gtest.h>

#include "engine/text/Font.h"

using namespace engine;

namespace {

// A failed load is recorded with its reason but does not stop the test, since EXPECT is not fatal.
// The caller can therefore get null and must check before using the font.
std::shared_ptr<Font> Inter() {
    std::string error;
    auto font = Font::Load("Fonts/Inter", &error);
    EXPECT_TRUE(font) << error;
    return font;
}

} // namespace

TEST(Font, LoadsInterWithItsBoldFaceAndReportsAMissingAsset) {
    auto inter = Inter();
    ASSERT_TRUE(inter);
    EXPECT_TRUE(inter->HasFace());
    EXPECT_TRUE(inter->HasBoldFace());
    EXPECT_EQ(inter->Name(), "Fonts/Inter");

    std::string error;
    EXPECT_FALSE(Font::Load("Fonts/NoSuchFont", &error));
    EXPECT_EQ(error, "font asset is missing: Fonts/NoSuchFont");
    EXPECT_FALSE(Font::FromFile("/nonexistent/font.ttf", "", "x", &error));
    EXPECT_NE(error.find("cannot read font /nonexistent/font.ttf"), std::string::npos) << error;

    auto fallback = Font::Default();
    ASSERT_TRUE(fallback);
    // Repeated calls must hand back the same shared font, not an equal copy.
    EXPECT_EQ(Font::Default(), fallback);
    // A face-less fallback must still be safe to ask.
    fallback->RequestCharacters(U"Ab", 20);
}

TEST(Font, GlyphsScaleWithTheRasterSizeAndCarryADistanceField) {
    auto font = Inter();
    ASSERT_TRUE(font);
    font->RequestCharacters(U"Hl ", 20);
    font->RequestCharacters(U"Hl ", 40);
    CharacterInfo small, large, space, missing;
    ASSERT_TRUE(font->GetCharacterInfo('H', 20, FontStyle::Normal, small));
    ASSERT_TRUE(font->GetCharacterInfo('H', 40, FontStyle::Normal, large));
    EXPECT_NEAR(large.advance, 2 * small.advance, 0.1f);
    EXPECT_GT(small.advance, 10);
    EXPECT_LT(small.advance, 20);
    // The quad holds the glyph plus the field's margin on every side.
    EXPECT_LE(small.minX, (-Font::SdfSpread + 2) * 20.0f / Font::FieldSize);
    EXPECT_GE(small.maxY, 14 + (Font::SdfSpread - 1) * 20.0f / Font::FieldSize);
    // A space moves the pen but has nothing to draw, so it has an advance and no quad.
    ASSERT_TRUE(font->GetCharacterInfo(' ', 20, FontStyle::Normal, space));
    EXPECT_GT(space.advance, 3);
    EXPECT_FALSE(space.HasQuad());
    // One distance field serves every raster size; metrics scale with it.
    CharacterInfo other;
    // Size 21 was never requested, yet the lookup succeeds because 20 and 40 already put the glyph
    // in the atlas. Only the metrics are scaled, here by 21/20.
    ASSERT_TRUE(font->GetCharacterInfo('H', 21, FontStyle::Normal, other));
    EXPECT_FLOAT_EQ(other.advance, small.advance * 21 / 20);
    EXPECT_EQ(other.uvMin, small.uvMin);
    // Not requested in this style, and not in the font at all.
    EXPECT_FALSE(font->GetCharacterInfo('H', 20, FontStyle::Bold, missing));
    // Requesting a character the font lacks is harmless; its absence shows only in the lookup that
    // follows.
    font->RequestCharacters(U"\uE1B4", 20);
    EXPECT_FALSE(font->GetCharacterInfo(0xE1B4, 20, FontStyle::Normal, missing));

    // Inside the stem of "l" the field is above the edge value 128, at the margin far below.
    CharacterInfo l;
    ASSERT_TRUE(font->GetCharacterInfo('l', 40, FontStyle::Normal, l));
    const auto& atlas = font->Atlas();
    // Turns atlas fractions back into pixel positions. Adding 0.5 before the cast rounds to the
    // nearest pixel, so a product of 31.999 gives 32 and not 31.
    int left = static_cast<int>(l.uvMin.x * atlas.Width() + 0.5f);
    int right = static_cast<int>(l.uvMax.x * atlas.Width() + 0.5f);
    int top = static_cast<int>(l.uvMax.y * atlas.Height() + 0.5f);
    int bottom = static_cast<int>(l.uvMin.y * atlas.Height() + 0.5f);
    // The sum is the same whichever of the two rows is larger, so this finds the middle row
    // regardless of the direction in which v runs.
    std::size_t middleRow = static_cast<std::size_t>((top + bottom) / 2) * atlas.Width();
    EXPECT_GT(atlas.Pixels()[middleRow + (left + right) / 2], 140);
    EXPECT_LT(atlas.Pixels()[middleRow + left], 64);
}

TEST(Font, BoldIsWiderAndEmboldenedWithoutABoldFace) {
    auto inter = Inter();
    auto plain = Font::FromFile("/usr/share/fonts/opentype/inter/Inter-Regular.otf", "", "plain");
    ASSERT_TRUE(inter && plain);
    for (auto* font : {inter.get(), plain.get()}) {
        font->RequestCharacters(U"m", 30, FontStyle::Normal);
        font->RequestCharacters(U"m", 30, FontStyle::Bold);
        CharacterInfo normal, bold;
        ASSERT_TRUE(font->GetCharacterInfo('m', 30, FontStyle::Normal, normal));
        ASSERT_TRUE(font->GetCharacterInfo('m', 30, FontStyle::Bold, bold));
        EXPECT_GT(bold.advance, normal.advance) << font->Name();
        // Bold has its own place in the atlas, so it cannot be the regular glyph with a larger
        // advance.
        EXPECT_NE(bold.uvMin, normal.uvMin) << font->Name();
    }
}

TEST(Font, GrowingTheAtlasRaisesOneRebuildPerRequestAndMovesCoordinates) {
    // Enough glyphs to outgrow the first atlas image.
    auto font = Inter();
    ASSERT_TRUE(font);
    int rebuilds = 0;
    Font* rebuilt = nullptr;
    auto id = Font::AtlasRebuilt.Add([&](Font& f) {
        ++rebuilds;
        rebuilt = &f;
    });
    font->RequestCharacters(U"a", 20);
    EXPECT_EQ(rebuilds, 0);
    CharacterInfo before;
    ASSERT_TRUE(font->GetCharacterInfo('a', 20, FontStyle::Normal, before));
    std::u32string printable;
    // Covers the 94 characters from '!' to '~', leaving out the space.
    for (char32_t c = 0x21; c < 0x7F; ++c)
        printable.push_back(c);
    auto generation = font->AtlasGeneration();
    font->RequestCharacters(printable, 48);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(rebuilt, font.get());
    EXPECT_EQ(font->AtlasGeneration(), generation + 1);
    CharacterInfo after;
    ASSERT_TRUE(font->GetCharacterInfo('a', 20, FontStyle::Normal, after));
    // The glyph keeps its pixels while the image gets wider, so its fraction shrinks: column 32 is
    // 0.125 of a width of 256 but 0.0625 of 512.
    EXPECT_LT(after.uvMax.x, before.uvMax.x);
    // Already present: nothing is raised again.
    font->RequestCharacters(printable, 48);
    EXPECT_EQ(rebuilds, 1);
    // The handler refers to locals of this test, so it has to go before they do.
    Font::AtlasRebuilt.Remove(id);
}
