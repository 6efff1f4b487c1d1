#pragma once
// Lays out a label's text as glyph quads in the label's own coordinates (metres, x right, y
// up, z = 0). A line is characterSize x fontSize / 10 metres high (times the line spacing);
// glyph advances come from the font at the integer raster size and are scaled the same way.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/text/Font.h"

namespace engine {

enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

struct TextStyle {
    int fontSize = 20;
    float characterSize = 1;
    float lineSpacing = 1;
    TextAnchor anchor = TextAnchor::UpperLeft;
    TextAlignment alignment = TextAlignment::Left;
    bool richText = true;
    Vec4 colour{1, 1, 1, 1};
};

struct GlyphQuad {
    Vec2 min; // lower-left corner, metres
    Vec2 max; // upper-right corner
    Vec2 uvMin;
    Vec2 uvMax;
    Vec4 colour;
    int line = 0;
};

struct TextLayoutResult {
    std::vector<GlyphQuad> quads;
    std::vector<float> lineWidths; // metres, by advances
    float width = 0;               // the widest line
    float height = 0;              // all lines
    std::uint64_t atlasGeneration = 0;
    bool missing = false; // a glyph is still being made: laid out by its advance, not drawn yet
};

class TextLayout {
public:
    // Requests the text's glyphs from the font (the atlas may be rebuilt) and lays it out.
    static TextLayoutResult Build(const std::string& text, Font& font, const TextStyle& style);
    // Metres per raster pixel of a label.
    static float MetresPerPixel(const TextStyle& style) { return style.characterSize / 10.0f; }
};

} // namespace engine
