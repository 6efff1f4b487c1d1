/*
 * Holds the interface's shared look as static state: a palette of six colours, two fonts with
 * their materials, and the image shader. Load has to succeed before labels are made, since fonts
 * and materials are null until then; the palette is usable from program start. Apply swaps the
 * palette and tints the two text materials, which reaches labels already using them, while colours
 * copied into a label or a property block stay until they are written again. Shorten, Wrap,
 * Coloured and Plain touch none of this state.
 */
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "engine/scene/MeshRenderer.h"
#include "engine/scene/PropertyBlock.h"
#include "engine/scene/Scene.h"
#include "engine/text/Utf8.h"
// The header-only tables of the layer board (qm_layer_tables, below the theme).
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Icons.h"

namespace qm {

using engine::TextLabel;

namespace {

// The two palettes below are filled by position, so a field added or moved here has to be added or
// moved in both.
struct Palette {
    int panel, surface, hover, accent, ink, dim;
};
constexpr Palette Normal{0x1B2129, 0x29313B, 0x36414D, 0x3FB8C9, 0xE3E8ED, 0x7A8794};
constexpr Palette WarmPalette{0x221E1A, 0x332C25, 0x433A31, 0xE0A458, 0xF2E6D3, 0x8C8070};
constexpr int WarmRgb = 0xFFB45C;
constexpr int DangerRgb = 0xE06C75;

// Every character with the Unicode White_Space property.
bool IsWhiteSpace(char32_t c) {
    // U+200B, the zero-width space, lies just past the range in the default branch and does not
    // count, as it lacks the property.
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

// constinit makes the compiler prove that these need no code at start-up, so static objects in
// other files can read the colours whatever the initialisation order.
constinit Colour Theme::panel_ = Theme::Hex(Normal.panel);
constinit Colour Theme::surface_ = Theme::Hex(Normal.surface);
constinit Colour Theme::hover_ = Theme::Hex(Normal.hover);
constinit Colour Theme::accent_ = Theme::Hex(Normal.accent);
constinit Colour Theme::ink_ = Theme::Hex(Normal.ink);
constinit Colour Theme::dim_ = Theme::Hex(Normal.dim);

std::shared_ptr<engine::Shader> Theme::imageShader_;
std::shared_ptr<engine::Material> Theme::unpremultiplyMaterial_;
std::shared_ptr<engine::Font> Theme::font_;
std::shared_ptr<engine::Font> Theme::iconFont_;
std::shared_ptr<engine::Material> Theme::textMaterial_;
std::shared_ptr<engine::Material> Theme::iconMaterial_;

// Returns true at once when already loaded. On failure it fills in error and returns false, and a
// later call tries again from the start.
bool Theme::Load(std::string& error) {
    if (textMaterial_) return true;
    imageShader_ = engine::Shader::Find("Shaders/Image");
    auto textShader = engine::Shader::Find("Shaders/Text");
    auto unpremultiplyShader = engine::Shader::Find("Shaders/Unpremultiply");
    if (!imageShader_ || !textShader || !unpremultiplyShader) {
        error = ShadersMissing;
        return false;
    }
    font_ = engine::Font::Load("Fonts/Inter");
    // A missing text font is replaced by the engine's default, but a missing icon font fails the
    // load, as another font can't be expected to hold these private-use characters.
    if (!font_) font_ = engine::Font::Default();
    auto iconFont = engine::Font::Load("Fonts/Icons");
    if (!iconFont) {
        error = IconFontMissing;
        return false;
    }
    iconFont_ = std::move(iconFont);

    auto make = [&](const char* name, const std::shared_ptr<engine::Font>& font) {
        auto material = std::make_shared<engine::Material>(textShader);
        material->SetName(name);
        material->SetTexture(ShaderIds::MainTex, font->AtlasTexture());
        material->SetRenderQueue(RenderQueues::Text);
        return material;
    };
    auto textMaterial = make("Text", font_);
    iconMaterial_ = make("Icons", iconFont_);
    unpremultiplyMaterial_ = std::make_shared<engine::Material>(unpremultiplyShader);
    unpremultiplyMaterial_->SetName("Unpremultiply");
    // Set after everything that can fail, because textMaterial_ is what marks the theme as loaded.
    // This also keeps a retried load from adding the handler below twice.
    textMaterial_ = std::move(textMaterial);

    // Kept for the application's life, as the theme is.
    engine::Font::AtlasRebuilt.Add([](engine::Font& rebuilt) {
        // The event reports any font, so the address tells which material, if either, has to be
        // given the new atlas texture. Without this the labels would go on sampling the old one.
        if (textMaterial_ && &rebuilt == font_.get())
            textMaterial_->SetTexture(ShaderIds::MainTex, font_->AtlasTexture());
        if (iconMaterial_ && &rebuilt == iconFont_.get())
            iconMaterial_->SetTexture(ShaderIds::MainTex, iconFont_->AtlasTexture());
    });
    // Comes after the handler is added, so an atlas rebuilt because of these glyphs still reaches
    // the materials.
    PrepareGlyphs();
    return true;
}

void Theme::PrepareGlyphs() {
    // Every letter, digit and sign the interface's texts use, in both weights, and every icon:
    // made on the glyph thread while the boot screen shows, so that no page or hint has to wait
    // for its glyphs (where glyphs are made in the request, nothing is made ahead).
    std::u32string text;
    // 95 printable ASCII characters, then 96 from Latin-1 and 12 dashes, quotes, marks and arrows:
    // 203 in each weight. The control codes from 0x7F to 0x9F are left out.
    for (char32_t c = 0x20; c < 0x7F; ++c)
        text += c;
    for (char32_t c = 0xA0; c <= 0xFF; ++c)
        text += c;
    text += U"\u2013\u2014\u2018\u2019\u201C\u201D\u2022\u2026\u2190\u2191\u2192\u2193";
    font_->Prepare(text, engine::FontStyle::Normal);
    font_->Prepare(text, engine::FontStyle::Bold);
    std::u32string icons;
    for (const auto& icon : Icons::All())
        icons += icon.codePoint;
    iconFont_->Prepare(icons, engine::FontStyle::Normal);
}

void Theme::PaintSolid(engine::MeshRenderer& quad, engine::PropertyBlock& block, Colour colour, float opacity,
                       engine::Vec2 sizeMM, float radius, float border, Colour borderColour) {
    // An unchanged style is not written again: the renderer then sees the same version and
    // sends nothing, and parts restyled every frame (pointers, the gizmo) stay cheap.
    const engine::Vec4 size{sizeMM.x, sizeMM.y, 0, 0};
    const engine::PropertyBlock& current = quad.Block();
    // Floats are compared as a vector with the value in x and zeros after it. A property that is
    // absent counts as different.
    auto same = [&](int id, engine::Vec4 value) {
        const auto* e = current.Find(id);
        return e && e->value == value;
    };
    // Seven is the number of properties written below, and has to change with them. The count also
    // catches a block holding extra properties from other code, which would otherwise pass as
    // unchanged.
    if (quad.HasPropertyBlock() && current.Entries().size() == 7 &&
        same(ShaderIds::Mode, {ShaderIds::SolidMode, 0, 0, 0}) && same(ShaderIds::Tint, colour) &&
        same(ShaderIds::Opacity, {opacity, 0, 0, 0}) && same(ShaderIds::SizeMM, size) &&
        same(ShaderIds::Radius, {radius, 0, 0, 0}) && same(ShaderIds::Border, {border, 0, 0, 0}) &&
        same(ShaderIds::BorderColor, borderColour))
        return;
    // The caller's block is scratch space: its former contents are lost here, but it is left
    // untouched when the style was unchanged, so it can't be read back as the current style.
    block.Clear();
    block.SetFloat(ShaderIds::Mode, ShaderIds::SolidMode);
    block.SetColor(ShaderIds::Tint, colour);
    block.SetFloat(ShaderIds::Opacity, opacity);
    block.SetVector(ShaderIds::SizeMM, size);
    block.SetFloat(ShaderIds::Radius, radius);
    block.SetFloat(ShaderIds::Border, border);
    block.SetColor(ShaderIds::BorderColor, borderColour);
    quad.SetPropertyBlock(block);
}

// Called before Load, this sets the palette alone; the text tint reaches the materials only
// through a call made after Load.
void Theme::Apply(bool warm, float textBrightness) {
    const Palette& p = warm ? WarmPalette : Normal;
    panel_ = Hex(p.panel);
    surface_ = Hex(p.surface);
    hover_ = Hex(p.hover);
    accent_ = Hex(p.accent);
    ink_ = Hex(p.ink);
    dim_ = Hex(p.dim);
    Colour tint = warm ? WarmTextTint : Colour(1, 1, 1, 1);
    // Brightness scales the tint and leaves alpha at 1: a brightness of 0.5 with the normal
    // palette gives (0.5, 0.5, 0.5, 1).
    Colour colour(tint.r * textBrightness, tint.g * textBrightness, tint.b * textBrightness, 1);
    for (const auto& material : {textMaterial_, iconMaterial_})
        if (material) material->SetColor(ShaderIds::TextColor, colour);
}

engine::TextLabel& Theme::CreateLabel(std::string name, engine::Node& parent, float em,
                                      const std::shared_ptr<engine::Font>& font,
                                      const std::shared_ptr<engine::Material>& material,
                                      engine::TextStyle style) {
    engine::Node& node = parent.GetScene().Create(std::move(name), &parent);
    auto& label = node.Add<TextLabel>(font);
    label.SetMaterial(material);
    // Colour and both sizes are overwritten whatever the caller's style held. The ink is copied
    // now, so a later Apply does not change it in this label.
    style.colour = ink_;
    EmSizes(em, style.fontSize, style.characterSize);
    label.SetStyle(style);
    return label;
}

engine::TextLabel& Theme::CreateText(std::string name, engine::Node& parent, float em,
                                     engine::TextAnchor anchor, engine::TextAlignment alignment) {
    engine::TextStyle style;
    style.anchor = anchor;
    style.alignment = alignment;
    // Needed for the tags that Coloured writes; text from outside goes through Plain first, so
    // that its '<' is not read as a tag.
    style.richText = true;
    return CreateLabel(std::move(name), parent, em, font_, textMaterial_, style);
}

engine::TextLabel& Theme::CreateIcon(std::string name, engine::Node& parent, float em) {
    engine::TextStyle style;
    style.anchor = engine::TextAnchor::MiddleCenter;
    style.alignment = engine::TextAlignment::Center;
    style.richText = false;
    return CreateLabel(std::move(name), parent, em, iconFont_, iconMaterial_, style);
}

// Warm and Danger are the same in both palettes, as Apply does not touch them.
Colour Theme::Warm() {
    return Hex(WarmRgb);
}
Colour Theme::Danger() {
    return Hex(DangerRgb);
}

void Theme::EmSizes(float em, int& fontSize, float& characterSize) {
    // Halves go to the even neighbour (the default rounding mode).
    float size = std::nearbyint(em * FontSizePerMetre);
    fontSize =
        static_cast<int>(std::clamp(size, static_cast<float>(MinFontSize), static_cast<float>(MaxFontSize)));
    // Makes up for the rounding and clamping above, so that fontSize * characterSize / 10 is again
    // em. For an em of 0.016 and a font size of 32 this gives 0.005. MinFontSize has to stay above
    // zero for the division.
    characterSize = em * 10 / static_cast<float>(fontSize);
}

void Theme::SetEm(TextLabel& label, float em) {
    int fontSize = 0;
    float characterSize = 0;
    EmSizes(em, fontSize, characterSize);
    label.SetSizes(fontSize, characterSize);
}

// Gives the width of the widest line in the unit of em, measured with normal-weight advances and
// with tags left out. The label must have a font.
float Theme::LineWidth(TextLabel& label) {
    const std::string& text = label.Text();
    if (text.empty()) return 0;
    engine::Font& font = *label.GetFont();
    int size = label.FontSize();
    std::u32string chars = engine::Utf8::Decode(text);
    // The glyphs have to be requested at this size before their advances are read; a character
    // without info adds nothing to the width.
    font.RequestCharacters(chars, size, engine::FontStyle::Normal);
    float widest = 0;
    float width = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == '<') {
            std::size_t close = chars.find('>', i + 1);
            // An unclosed tag runs to the end of the text.
            if (close == std::u32string::npos) break;
            // The loop's own step then moves past the '>', so "<b>Hi</b>" is measured as "Hi".
            i = close;
            continue;
        }
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0;
            continue;
        }
        engine::CharacterInfo info;
        if (font.GetCharacterInfo(c, size, engine::FontStyle::Normal, info)) width += info.advance;
    }
    // The last line has no newline after it to close it, so it is compared here.
    widest = std::max(widest, width);
    // Undoes the scaling of EmSizes: 160 units of advance at a character size of 0.005 make 0.08,
    // which is five ems of 0.016.
    return widest * label.CharacterSize() / 10;
}

// Counts code points, not bytes, so a cut can't split a UTF-8 sequence. The mark is part of the
// length: "Fireplace" at 5 becomes "Fire~". Tags are counted like other text.
std::string Theme::Shorten(std::string_view text, int length) {
    std::u32string chars = engine::Utf8::Decode(text);
    if (static_cast<long long>(chars.size()) <= length) return std::string(text);
    // A length below one leaves room for nothing, not even the mark.
    if (length < 1) return {};
    chars.resize(static_cast<std::size_t>(length) - 1);
    chars.push_back('~');
    return engine::Utf8::Encode(chars);
}

// Breaks at spaces where it can and keeps the newlines already in the text. "the quick brown fox"
// at 10 gives "the quick" and "brown fox"; with one line allowed it gives "the quick~".
std::string Theme::Wrap(std::string_view text, int lineLength, int maxLines) {
    // A line length below one could never make progress.
    std::size_t limit = static_cast<std::size_t>(std::max(lineLength, 1));
    std::size_t keep = static_cast<std::size_t>(std::max(maxLines, 1));
    std::u32string all = engine::Utf8::Decode(text);
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = all.find('\n', start);
        std::u32string piece =
            all.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        while (piece.size() > limit) {
            // The search includes the position just past a full line, so "quick brown" at 5 keeps
            // "quick" whole.
            std::size_t space = piece.rfind(' ', limit);
            // Without a usable space the word is cut at the limit: "abcdefgh" at 3 gives "abc",
            // "def" and "gh". A space at 0 is refused because it would make an empty line.
            std::size_t cut = (space == std::u32string::npos || space == 0) ? limit : space;
            lines.push_back(piece.substr(0, cut));
            std::size_t rest = cut;
            while (rest < piece.size() && IsWhiteSpace(piece[rest]))
                ++rest;
            piece.erase(0, rest);
        }
        lines.push_back(std::move(piece));
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    if (lines.size() > keep) {
        lines.resize(keep);
        std::u32string& last = lines.back();
        // Makes room for the mark, so that the last line stays within the limit too.
        if (last.size() >= limit) last.resize(limit - 1);
        last.push_back('~');
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += engine::Utf8::Encode(lines[i]);
    }
    return out;
}

// Alpha is dropped, and the clamp keeps each channel to two hex digits: (1, 0.5, 0) becomes
// FF8000, as 127.5 rounds up to 128. The text goes in as it is, so tags inside it stay active.
std::string Theme::Coloured(std::string_view text, Colour colour) {
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return fmt::format("<color=#{:02X}{:02X}{:02X}>{}</color>", byte(colour.r), byte(colour.g),
                       byte(colour.b), text);
}

// Has to run before tags are added, since it would replace their '<' as well. Going byte by byte
// is sound in UTF-8, where '<' can't occur inside a longer sequence.
std::string Theme::Plain(std::string_view text) {
    if (text.find('<') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '<')
            out += PlainLess;
        else
            out.push_back(c);
    }
    return out;
}

} // namespace qm
