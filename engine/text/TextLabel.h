#pragma once
// A 3D text label: the engine's world-space text mesh. It lays out its text with its font
// and keeps the result current whenever a property changes or the font's atlas is rebuilt,
// so whatever draws it always sees the text as set. Main thread only.
#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/scene/Node.h"
#include "engine/text/Font.h"
#include "engine/text/TextLayout.h"

namespace engine {

class TextLabel : public Component {
public:
    explicit TextLabel(Node& node, std::shared_ptr<Font> font = nullptr);
    ~TextLabel() override;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    // Never none: a label without a font uses the built-in one.
    const std::shared_ptr<Font>& GetFont() const { return font_; }
    void SetFont(std::shared_ptr<Font> font);

    int FontSize() const { return style_.fontSize; }
    float CharacterSize() const { return style_.characterSize; }
    // Both at once, so a resize lays the text out once.
    void SetSizes(int fontSize, float characterSize);
    float LineSpacing() const { return style_.lineSpacing; }
    void SetLineSpacing(float spacing);
    TextAnchor Anchor() const { return style_.anchor; }
    void SetAnchor(TextAnchor anchor);
    TextAlignment Alignment() const { return style_.alignment; }
    void SetAlignment(TextAlignment alignment);
    bool RichText() const { return style_.richText; }
    void SetRichText(bool rich);
    Vec4 Colour() const { return style_.colour; }
    void SetColour(Vec4 colour);
    const TextStyle& Style() const { return style_; }
    void SetStyle(const TextStyle& style);

    // The text as currently laid out: quads in the node's coordinates, line widths in metres.
    const TextLayoutResult& Layout() const { return layout_; }
    // Raised after every new layout, for whatever turns the quads into a mesh.
    Event<TextLabel&> LaidOut;

private:
    void Rebuild();

    std::string text_;
    std::shared_ptr<Font> font_;
    TextStyle style_;
    TextLayoutResult layout_;
    Event<Font&>::Id rebuiltHandler_ = 0;
    bool building_ = false;
};

} // namespace engine
