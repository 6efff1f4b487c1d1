/*
 * Keeps a mesh of glyph quads in step with a text, a font and a style. The setters for these store
 * their value and call Rebuild, which has TextLayout make the quads and BuildMesh turn them into
 * vertices. Two font events lead back to the same path: a rebuilt atlas refreshes the label's own
 * material and the layout, while arrived glyphs redo only a layout that lacked some.
 */
#include "engine/text/TextLabel.h"

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Shader.h"

namespace engine {

TextLabel::TextLabel(Node& node, std::shared_ptr<Font> font)
    : Component(node), font_(font ? std::move(font) : Font::Default()),
      mesh_(std::make_shared<Mesh>("Text")) {
    renderer_ = node.Get<MeshRenderer>();
    if (!renderer_) renderer_ = &node.Add<MeshRenderer>();
    renderer_->SetMesh(mesh_);
    // Registered before the first Rebuild, so that an atlas growing during that layout already
    // reaches the material. The handler captures this, which is why the destructor must remove it.
    rebuiltHandler_ = Font::AtlasRebuilt.Add([this](Font& rebuilt) {
        if (&rebuilt != font_.get()) return;
        RefreshOwnMaterial();
        // Our own layout asked for the glyphs that caused this; it reads them afterwards.
        if (!building_) Rebuild();
    });
    // Glyphs made on the glyph thread: only a layout that lacked one is redone.
    arrivedHandler_ = Font::GlyphsArrived.Add([this](Font& font) {
        if (&font == font_.get() && layout_.missing && !building_) Rebuild();
    });
    SetMaterial(nullptr);
    Rebuild();
}

TextLabel::~TextLabel() {
    Font::AtlasRebuilt.Remove(rebuiltHandler_);
    Font::GlyphsArrived.Remove(arrivedHandler_);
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
    // Needed even when the layout raised no AtlasRebuilt: until here the label's own material may
    // still show the previous font's atlas.
    RefreshOwnMaterial();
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

// The colour reaches the mesh through the quads, as vertex colours, so a new one needs the layout
// redone and not just the material changed.
void TextLabel::SetColour(Vec4 colour) {
    style_.colour = colour;
    Rebuild();
}

void TextLabel::SetStyle(const TextStyle& style) {
    style_ = style;
    Rebuild();
}

std::shared_ptr<Material> TextLabel::GetMaterial() const {
    return renderer_->GetMaterial();
}

void TextLabel::SetMaterial(std::shared_ptr<Material> material) {
    // Choosing a material drops the label's own, after which RefreshOwnMaterial does nothing: the
    // label does not put its atlas texture into a chosen material.
    if (material) {
        ownMaterial_.reset();
        renderer_->SetMaterial(std::move(material));
        return;
    }
    if (!ownMaterial_) {
        // A missing shader leaves a material that draws nothing, which is what a label
        // without its shader can honestly do.
        ownMaterial_ = std::make_shared<Material>(Shader::Find(TextShader));
        ownMaterial_->SetName("Text");
    }
    RefreshOwnMaterial();
    renderer_->SetMaterial(ownMaterial_);
}

void TextLabel::RefreshOwnMaterial() {
    if (ownMaterial_) ownMaterial_->SetTexture(Shader::PropertyToId(MainTexture), font_->AtlasTexture());
}

void TextLabel::Rebuild() {
    // The flag covers Build alone, since the font can raise AtlasRebuilt from inside it and a
    // nested Rebuild would start a second layout within the first. The mesh is filled afterwards,
    // from finished quads.
    building_ = true;
    layout_ = TextLayout::Build(text_, *font_, style_);
    building_ = false;
    BuildMesh();
}

void TextLabel::BuildMesh() {
    std::size_t n = layout_.quads.size();
    auto& positions = mesh_->MutablePositions();
    auto& uvs = mesh_->MutableUvs();
    auto& colours = mesh_->MutableColors();
    auto& indices = mesh_->MutableIndices();
    positions.clear();
    uvs.clear();
    colours.clear();
    indices.clear();
    positions.reserve(n * 4);
    uvs.reserve(n * 4);
    colours.reserve(n * 4);
    indices.reserve(n * 6);
    for (const GlyphQuad& q : layout_.quads) {
        // Index of the quad's first vertex. Corners go lower left, upper left, upper right, lower
        // right, and the texture coordinates must follow the same order. The second quad has base
        // 4 and indices 4, 5, 6, 4, 6, 7.
        auto base = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), {Vec3(q.min.x, q.min.y, 0), Vec3(q.min.x, q.max.y, 0),
                                           Vec3(q.max.x, q.max.y, 0), Vec3(q.max.x, q.min.y, 0)});
        uvs.insert(uvs.end(), {Vec2(q.uvMin.x, q.uvMin.y), Vec2(q.uvMin.x, q.uvMax.y),
                               Vec2(q.uvMax.x, q.uvMax.y), Vec2(q.uvMax.x, q.uvMin.y)});
        colours.insert(colours.end(), 4, q.colour);
        // Clockwise seen from -z, where a label's reader stands.
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // The arrays were edited in place through references, so the mesh has to be told.
    mesh_->MarkChanged();
}

} // namespace engine
