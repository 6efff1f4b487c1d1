#pragma once
// A 3D text label: the engine's world-space text mesh. It lays out its text with its font
// and keeps the result current whenever a property changes or the font's atlas is rebuilt.
// The glyph quads go into a mesh on a MeshRenderer of the label's node (added when the node
// has none), drawn with the label's material, so the renderer needs nothing text-specific.
// Without a material of its own choosing a label draws with a material of its own on
// "Shaders/Text" showing its font's atlas. Main thread only.
#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/scene/Node.h"
#include "engine/text/Font.h"
#include "engine/text/TextLayout.h"

namespace engine {

class Material;
class Mesh;
class MeshRenderer;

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
    // The material that draws the text; none gives the label's own on "Shaders/Text".
    std::shared_ptr<Material> GetMaterial() const;
    void SetMaterial(std::shared_ptr<Material> material);
    MeshRenderer& Renderer() const { return *renderer_; }
    const std::shared_ptr<Mesh>& GetMesh() const { return mesh_; }

    // The asset path of the text shader and the property the atlas texture goes into.
    static constexpr const char* TextShader = "Shaders/Text";
    static constexpr const char* MainTexture = "_MainTex";

private:
    void Rebuild();
    void BuildMesh();
    void RefreshOwnMaterial();

    std::string text_;
    std::shared_ptr<Font> font_;
    TextStyle style_;
    TextLayoutResult layout_;
    Event<Font&>::Id rebuiltHandler_ = 0, arrivedHandler_ = 0;
    bool building_ = false;
    MeshRenderer* renderer_ = nullptr;
    std::shared_ptr<Mesh> mesh_;
    std::shared_ptr<Material> ownMaterial_; // when no material was chosen
};

} // namespace engine
