#include "engine/text/TextLabel.h"

namespace engine {

TextLabel::TextLabel(Node& node, std::shared_ptr<Font> font)
    : Component(node), font_(font ? std::move(font) : Font::Default()) {
    rebuiltHandler_ = Font::AtlasRebuilt.Add([this](Font& rebuilt) {
        // Our own layout asked for the glyphs that caused this; it reads them afterwards.
        if (&rebuilt == font_.get() && !building_) Rebuild();
    });
    Rebuild();
}

TextLabel::~TextLabel() {
    Font::AtlasRebuilt.Remove(rebuiltHandler_);
}

void TextLabel::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    Rebuild();
}

void TextLabel::SetFont(std::shared_ptr<Font> font) {
    if (!font) font = Font::Default();
    if (font == font_) return;
    font_ = std::move(font);
    Rebuild();
}

void TextLabel::SetSizes(int fontSize, float characterSize) {
    style_.fontSize = fontSize;
    style_.characterSize = characterSize;
    Rebuild();
}

void TextLabel::SetLineSpacing(float spacing) {
    style_.lineSpacing = spacing;
    Rebuild();
}

void TextLabel::SetAnchor(TextAnchor anchor) {
    style_.anchor = anchor;
    Rebuild();
}

void TextLabel::SetAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    Rebuild();
}

void TextLabel::SetRichText(bool rich) {
    style_.richText = rich;
    Rebuild();
}

void TextLabel::SetColour(Vec4 colour) {
    style_.colour = colour;
    Rebuild();
}

void TextLabel::SetStyle(const TextStyle& style) {
    style_ = style;
    Rebuild();
}

void TextLabel::Rebuild() {
    building_ = true;
    layout_ = TextLayout::Build(text_, *font_, style_);
    building_ = false;
    LaidOut(*this);
}

} // namespace engine
