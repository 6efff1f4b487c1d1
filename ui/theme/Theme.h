#pragma once
// The interface's look, application-wide: the palette (normal and warm), the text and icon
// fonts, the shared text, icon and unpremultiply materials, the image shader, and the text
// helpers that size, measure, shorten, wrap and colour label text. Every part reads the
// palette when it styles something, so a switch shows on each panel's next refresh.
// Main thread only.
#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/scene/Material.h"
#include "engine/scene/Node.h"
#include "engine/scene/Shader.h"
#include "engine/text/Font.h"
#include "engine/text/TextLabel.h"

namespace engine {
class MeshRenderer;
class PropertyBlock;
} // namespace engine

namespace qm {

using Colour = engine::Vec4;

class Theme {
public:
    static constexpr float FontSizePerMetre = 3200;
    static constexpr int MinFontSize = 20;
    static constexpr int MaxFontSize = 48;
    static constexpr Colour WarmTextTint{1.0f, 0.93f, 0.82f, 1};
    // For Wrap's maxLines: as many lines as the text needs.
    static constexpr int Unlimited = INT_MAX;

    // Loads the shaders, fonts and shared materials once; later calls return true at once.
    // False with the reason when a shader or the icon font is missing; start-up must not go
    // on then. A missing text font is no failure: the built-in font stands in.
    static bool Load(std::string& error);
    // The palette variant and the brightness of all text and icons. Needs a successful Load
    // for the materials; the palette switches regardless.
    static void Apply(bool warm, float textBrightness);

    static const std::shared_ptr<engine::Shader>& ImageShader() { return imageShader_; }
    static const std::shared_ptr<engine::Material>& UnpremultiplyMaterial() { return unpremultiplyMaterial_; }
    static const std::shared_ptr<engine::Font>& Font() { return font_; }
    static const std::shared_ptr<engine::Font>& IconFont() { return iconFont_; }
    // The shared materials every label and icon from CreateText and CreateIcon draws with.
    static const std::shared_ptr<engine::Material>& TextMaterial() { return textMaterial_; }
    static const std::shared_ptr<engine::Material>& IconMaterial() { return iconMaterial_; }

    // A new node under parent (identity local pose) with a label in the text font, rich text
    // on, coloured Ink, `em` metres high.
    static engine::TextLabel& CreateText(std::string name, engine::Node& parent, float em,
                                         engine::TextAnchor anchor, engine::TextAlignment alignment);
    // As CreateText with the icon font, centred, rich text off.
    static engine::TextLabel& CreateIcon(std::string name, engine::Node& parent, float em);

    static Colour Panel() { return panel_; }
    static Colour Surface() { return surface_; }
    static Colour Hover() { return hover_; }
    static Colour Accent() { return accent_; }
    static Colour Ink() { return ink_; }
    static Colour Dim() { return dim_; }
    static Colour Warm();
    static Colour Danger();

    // Styles a quad as the image shader's solid rounded rectangle (sizes, radius and border in
    // millimetres): clears block, fills it and applies it to the quad.
    static void PaintSolid(engine::MeshRenderer& quad, engine::PropertyBlock& block, Colour colour, float opacity,
                           engine::Vec2 sizeMM, float radius, float border, Colour borderColour);

    // Sizes the label so that a line of its text is `em` metres high.
    static void SetEm(engine::TextLabel& label, float em);
    // The width in metres of the label's widest line as currently laid out.
    static float LineWidth(engine::TextLabel& label);

    static constexpr Colour Hex(int rgb) {
        return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                1.0f};
    }
    // At most `length` characters; a longer text ends in "~".
    static std::string Shorten(std::string_view text, int length);
    // Lines of at most `lineLength` characters, broken at spaces where there is one; more
    // than `maxLines` lines end in "~".
    static std::string Wrap(std::string_view text, int lineLength, int maxLines);
    // The text in a rich-text colour tag.
    static std::string Coloured(std::string_view text, Colour colour);
    // Text from outside (file and project names) as it must be shown on a rich-text label: each
    // "<" becomes the look-alike PlainLess, so no part of it is ever read as markup.
    static std::string Plain(std::string_view text);
    static constexpr std::string_view PlainLess = "\u02C2";

    static constexpr const char* ShadersMissing = "Quillmaren shaders are missing from Resources/Shaders.";
    static constexpr const char* IconFontMissing = "The icon font is missing from Resources/Fonts.";

private:
    static void PrepareGlyphs();
    static void EmSizes(float em, int& fontSize, float& characterSize);
    static engine::TextLabel& CreateLabel(std::string name, engine::Node& parent, float em,
                                          const std::shared_ptr<engine::Font>& font,
                                          const std::shared_ptr<engine::Material>& material,
                                          engine::TextStyle style);

    static Colour panel_, surface_, hover_, accent_, ink_, dim_;
    static std::shared_ptr<engine::Shader> imageShader_;
    static std::shared_ptr<engine::Material> unpremultiplyMaterial_;
    static std::shared_ptr<engine::Font> font_;
    static std::shared_ptr<engine::Font> iconFont_;
    static std::shared_ptr<engine::Material> textMaterial_;
    static std::shared_ptr<engine::Material> iconMaterial_;
};

} // namespace qm
