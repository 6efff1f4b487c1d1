#pragma once
// The rich-text tags of labels: <b>...</b> and <color=#RRGGBB> or <color=#RRGGBBAA> ...
// </color>, nested. A tag that is not one of these, or a closing tag with nothing open, is
// shown as the text it is.
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct StyledChar {
    char32_t c = 0;
    bool bold = false;
    bool coloured = false; // inside a colour tag: colour replaces the label's colour
    Vec4 colour{1, 1, 1, 1};
};

class RichText {
public:
    // The characters of the text with their style; with rich off, every character as it is.
    static std::vector<StyledChar> Parse(std::u32string_view text, bool rich);
    // Parses "#RRGGBB" or "#RRGGBBAA".
    static bool ParseHexColour(std::u32string_view text, Vec4& out);
};

} // namespace engine
