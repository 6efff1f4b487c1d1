/*
 * Turns a UTF-8 string into positioned glyph quads in two passes. Build decodes and parses the
 * text, has Request bring its glyphs into the font's atlas, then walks the characters in raster
 * pixels to collect quads and line widths. Alignment and anchor depend on the widest line, so
 * placement and scaling to metres wait for the second pass. The requests have to come before the
 * glyph lookups, because they may rebuild the atlas that the quads' texture coordinates refer to.
 */
#include "engine/text/TextLayout.h"

#include <algorithm>

#include "engine/text/RichText.h"
#include "engine/text/Utf8.h"

namespace engine {

namespace {

void Request(const std::vector<StyledChar>& chars, Font& font, int size) {
    std::u32string normal, bold;
    for (const StyledChar& s : chars)
        (s.bold ? bold : normal).push_back(s.c);
    // A rebuild while requesting the second set may have dropped the first; ask again then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t before = font.AtlasGeneration();
        if (!normal.empty()) font.RequestCharacters(normal, size, FontStyle::Normal);
        if (!bold.empty()) font.RequestCharacters(bold, size, FontStyle::Bold);
        if (font.AtlasGeneration() == before || normal.empty() || bold.empty()) break;
    }
}

// Anchors are numbered row by row in threes, so i / 3 is the row and i % 3 the column, each step
// worth half the block. MiddleRight is 5: 5 / 3 = 1 gives 0.5 vertically, 5 % 3 = 2 gives 1
// horizontally. Renumbering TextAnchor breaks this.
float Fraction(TextAnchor anchor, bool vertical) {
    int i = static_cast<int>(anchor);
    int part = vertical ? i / 3 : i % 3;
    return part * 0.5f;
}

} // namespace

TextLayoutResult TextLayout::Build(const std::string& text, Font& font, const TextStyle& style) {
    TextLayoutResult result;
    std::vector<StyledChar> chars = RichText::Parse(Utf8::Decode(text), style.richText);
    int size = std::max(1, style.fontSize);
    Request(chars, font, size);
    result.atlasGeneration = font.AtlasGeneration();

    // First pass in raster pixels with the pen on each line's own origin.
    float ascender = font.Ascender(size);
    float descender = font.Descender(size);
    float extent = ascender - descender;
    // The baseline sits so that the font's ascender-to-descender box fills the line.
    float baselineFromTop = extent > 0 ? size * ascender / extent : size * 0.8f;
    float lineHeight = size * style.lineSpacing;

    std::vector<GlyphQuad> quads;
    // One line exists from the start, so empty text is still one line high and max_element below
    // has a value to read.
    std::vector<float> widths{0};
    float pen = 0;
    int line = 0;
    for (const StyledChar& s : chars) {
        if (s.c == '\n') {
            widths.back() = pen;
            widths.push_back(0);
            pen = 0;
            ++line;
            continue;
        }
        CharacterInfo info;
        const FontStyle glyphStyle = s.bold ? FontStyle::Bold : FontStyle::Normal;
        if (!font.GetCharacterInfo(s.c, size, glyphStyle, info)) continue;
        if (font.IsPending(s.c, glyphStyle)) result.missing = true;
        if (info.HasQuad()) {
            GlyphQuad q;
            q.min = {pen + info.minX, static_cast<float>(info.minY)};
            q.max = {pen + info.maxX, static_cast<float>(info.maxY)};
            q.uvMin = info.uvMin;
            q.uvMax = info.uvMax;
            q.colour = s.coloured ? s.colour : style.colour;
            q.line = line;
            quads.push_back(q);
        }
        pen += info.advance;
    }
    widths.back() = pen;

    // Second pass: place lines by alignment within the block, and the block by its anchor.
    float k = MetresPerPixel(style);
    float blockWidth = *std::max_element(widths.begin(), widths.end());
    float blockHeight = lineHeight * static_cast<float>(widths.size());
    float blockLeft = -blockWidth * Fraction(style.anchor, false);
    // With y up and the anchor at 0, an upper anchor puts the block's top at 0 and a lower one
    // puts it at blockHeight, so the block ends at 0.
    float blockTop = blockHeight * Fraction(style.anchor, true);
    float alignFraction = static_cast<int>(style.alignment) * 0.5f;
    for (GlyphQuad& q : quads) {
        float lineLeft = blockLeft + (blockWidth - widths[q.line]) * alignFraction;
        float baseline = blockTop - q.line * lineHeight - baselineFromTop;
        q.min = Vec2(lineLeft + q.min.x, baseline + q.min.y) * k;
        q.max = Vec2(lineLeft + q.max.x, baseline + q.max.y) * k;
    }
    result.quads = std::move(quads);
    for (float w : widths)
        result.lineWidths.push_back(w * k);
    result.width = blockWidth * k;
    result.height = blockHeight * k;
    return result;
}

} // namespace engine
