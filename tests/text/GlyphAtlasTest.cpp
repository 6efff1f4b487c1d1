/*
 * Packs rectangles of pixels into one growing image and checks that none is lost, moved or
 * overwritten. Each Add reports whether the rectangle fitted, made the image grow or could not be
 * placed, and fills in where it went. Rows are found by multiplying by the current width, so pixel
 * offsets must be worked out afresh after growth, while the rectangles themselves stay valid.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/text/GlyphAtlas.h"

using engine::AtlasRect;
using engine::GlyphAtlas;

namespace {

// Right and bottom edges are exclusive, so neighbours that touch do not overlap: with x 0 and
// width 10 against x 10, the test 10 < 10 fails.
bool Overlap(const AtlasRect& a, const AtlasRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

TEST(GlyphAtlas, PacksWithoutOverlapAndKeepsPixelsWhenGrowing) {
    GlyphAtlas atlas;
    std::vector<AtlasRect> rects;
    std::vector<std::uint8_t> fills;
    bool grew = false;
    // Enough mixed sizes to outgrow the first image at least twice.
    for (int i = 0; i < 400; ++i) {
        // Widths run from 8 to 37 and heights from 10 to 43, in a fixed order that makes failures
        // repeatable.
        int w = 8 + (i * 7) % 30;
        int h = 10 + (i * 13) % 34;
        // Fills run from 1 to 250 and are never 0, so a filled pixel cannot be mistaken for a
        // blank one.
        auto fill = static_cast<std::uint8_t>(1 + i % 250);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, fill);
        AtlasRect r;
        auto placed = atlas.Add(w, h, pixels.data(), w, r);
        ASSERT_NE(placed, GlyphAtlas::Placed::Full);
        grew = grew || placed == GlyphAtlas::Placed::Grew;
        ASSERT_EQ(r.width, w);
        ASSERT_EQ(r.height, h);
        ASSERT_LE(r.x + r.width, atlas.Width());
        ASSERT_LE(r.y + r.height, atlas.Height());
        rects.push_back(r);
        fills.push_back(fill);
    }
    EXPECT_TRUE(grew);
    EXPECT_GT(atlas.Width() * atlas.Height(), GlyphAtlas::InitialSize * GlyphAtlas::InitialSize * 2);
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            ASSERT_FALSE(Overlap(rects[i], rects[j])) << i << " " << j;
    // Every rectangle still holds its own pixels after the image grew around it.
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const AtlasRect& r = rects[i];
        for (int y : {r.y, r.y + r.height - 1})
            for (int x : {r.x, r.x + r.width - 1})
                ASSERT_EQ(atlas.Pixels()[static_cast<std::size_t>(y) * atlas.Width() + x], fills[i]) << i;
    }
}

TEST(GlyphAtlas, RefusesWhatCanNeverFitAndClearsBackToEmpty) {
    GlyphAtlas atlas;
    std::vector<std::uint8_t> row(GlyphAtlas::MaxSize + 1, 9);
    AtlasRect r;
    EXPECT_EQ(atlas.Add(GlyphAtlas::MaxSize + 1, 1, row.data(), 0, r), GlyphAtlas::Placed::Full);
    EXPECT_EQ(atlas.Add(-1, 1, row.data(), 0, r), GlyphAtlas::Placed::Full);
    // The image starts too small for this width, so it has to grow. That gives Clear something to
    // undo: below, both the size and the pixels must be back at their starting state.
    ASSERT_EQ(atlas.Add(300, 1, row.data(), 300, r), GlyphAtlas::Placed::Grew);
    atlas.Clear();
    EXPECT_EQ(atlas.Width(), GlyphAtlas::InitialSize);
    EXPECT_EQ(atlas.Pixels()[0], 0);
    EXPECT_EQ(atlas.Add(10, 10, row.data(), 0, r), GlyphAtlas::Placed::Fitted);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
}
