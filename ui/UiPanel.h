#pragma once
// A flat, rounded, semi-transparent panel in the room, measured in millimetres, holding
// controls. Positions are in the panel's plane: origin at its centre, x right, y up; a point
// (x, y) mm sits at (x / 1000, y / 1000, z) metres under the root, and the front faces the
// root's local -z. Everything is drawn with the theme's image shader (solid rounded shapes
// and pictures) and theme labels; the four materials are shared by every panel, each quad
// differing only in its property block. The renderer draws a panel's shapes of one material
// as one instanced draw, and the panel's texts are merged into one mesh per font.
//
// The panel reads no input: a pointer asks Raycast and HitTest, notes itself with
// NotePointer and drives the elements (HoverCount, Press, Drag). The owner calls Refresh once
// a frame; restyling re-reads every closure, at most ten times a second unless the panel is
// dirty or something is flashing. Main thread only.
//
// Contents: constants, construction and groups, element factories, hit testing, refresh and
// styling, layout check.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"
#include "engine/text/TextLayout.h"
#include "ui/UiElement.h"

namespace engine {
class Material;
class MeshBatch;
class MeshRenderer;
class Node;
class Texture;
} // namespace engine

namespace qm {

class UiPanel {
public:
    static constexpr float MinControlGap = 4.0f;        // mm
    static constexpr double RefreshInterval = 0.1;      // s
    static constexpr float BackgroundOpacity = 0.93f;
    static constexpr float BackgroundRadius = 14;       // mm
    static constexpr float ButtonRadius = 6;            // mm
    static constexpr float DisabledOpacity = 0.45f;
    static constexpr float DisabledFillOpacity = 0.4f;
    static constexpr float HoverBorder = 1.0f;          // mm
    static constexpr float SelectedBorder = 1.6f;       // mm
    static constexpr float SelectedTint = 0.38f;
    static constexpr float DepthStep = 0.0008f;         // m per depth layer, towards the viewer
    static constexpr int BackgroundDepth = 0;
    static constexpr int ShapeDepth = 1;
    static constexpr int ContentDepth = 2;
    static constexpr int TextDepth = 3;
    static constexpr float ValueEm = 6.5f;              // mm, slider value text
    static constexpr float CaptionEm = 5;               // mm, tile caption
    static constexpr float PicturePlaceholderEm = 6;    // mm

    // The root node `name` under parent (identity local pose) with the background quad.
    UiPanel(std::string name, engine::Node& parent, engine::Vec2 sizeMM);
    UiPanel(const UiPanel&) = delete;
    UiPanel& operator=(const UiPanel&) = delete;
    ~UiPanel();

    engine::Node& Root() const { return *root_; }
    engine::Vec2 Size() const { return size_; }
    bool Visible() const;
    void SetVisible(bool visible);
    // Some element has a pointer on it.
    bool Hovered() const;
    // The tip of the first hovered, shown element that has one; empty when none.
    std::string HoveredTip() const;
    const std::vector<std::unique_ptr<UiElement>>& Elements() const { return elements_; }

    static UiRect Centered(float x, float y, float width, float height) {
        return {x - width / 2, y - height / 2, width, height};
    }

    // A node under the current group that becomes the current group: elements made until
    // EndGroup go under it, so hiding it hides them.
    engine::Node& BeginGroup(std::string name);
    void EndGroup();

    // Element factories: each element goes under the current group; quads are the shared unit
    // quad scaled to the box; ems are in millimetres.
    UiElement& Button(UiRect box, std::string text, std::function<void()> clicked,
                      std::function<bool()> isOn = {}, std::function<bool()> isEnabled = {}, float em = 6.5f);
    UiElement& Slider(UiRect box, std::function<float()> get, std::function<void(float)> set,
                      std::function<std::string()> valueText, std::function<bool()> isEnabled = {});
    // Without a caption the picture box is the tile less 4 mm on every side.
    UiElement& Tile(UiRect box, std::function<std::shared_ptr<engine::Texture>()> image,
                    std::function<std::string()> caption, std::function<void()> clicked,
                    std::function<bool()> isOn = {}, std::function<std::string()> placeholder = {});
    UiElement& Picture(UiRect box, std::function<std::shared_ptr<engine::Texture>()> image,
                       std::function<std::string()> placeholder);
    UiElement& Handle(UiRect box, std::string tip);
    UiElement& Label(engine::Vec2 point, std::function<std::string()> text, float em,
                     engine::TextAnchor anchor = engine::TextAnchor::MiddleLeft);

    // Where the ray meets the panel's plane: the point in panel millimetres and the distance
    // along the ray. False when the panel is not shown, the ray is parallel to it or the plane
    // is behind the origin, and (unless ignoreBounds) when the point is off the panel.
    bool Raycast(const engine::Ray& ray, engine::Vec2& mm, float& distance, bool ignoreBounds = false) const;
    // The last-created shown, enabled element (not a label or picture) whose box holds the point.
    UiElement* HitTest(engine::Vec2 mm) const;

    // Draws a text under the panel (a label or icon the factories did not make) as part of the
    // panel's merged text: one mesh per font for the whole panel, rebuilt only when a text
    // changes, shows or hides, or moves. The factories batch every text they make.
    void BatchText(engine::TextLabel& label);

    void MarkDirty() { dirty_ = true; }
    // Restyles when due; the owner calls it once a frame.
    void Refresh();

    // A pointer hit this panel at the point in this frame.
    void NotePointer(engine::Vec2 mm);
    // A pointer hit inside the box in this frame or the last.
    bool PointedWithin(UiRect box) const;

    // One line per control that reaches past the panel's edge, per pair of controls (in the
    // same or nested groups) closer than MinControlGap, and per text that, as its current text
    // lays out, reaches past the panel's edge, does not fit its button, tile or picture, or (a
    // label's or a slider's value) is drawn over a control.
    std::vector<std::string> FindLayoutProblems() const;
    // The rectangle the element's current text (with its icon) takes when laid out, in panel
    // millimetres; none for an element without text or icon.
    std::optional<UiRect> TextExtent(const UiElement& e) const;

    // The shared materials (made with the first panel). Transparent quads of one queue draw
    // far to near by their centres, which puts a slider's short fill behind its long track
    // when the fill's centre is the farther one; fills therefore draw in a queue of their own,
    // just after the shapes.
    static constexpr int FillQueue = 3061;
    static const std::shared_ptr<engine::Material>& PanelMaterial();
    static const std::shared_ptr<engine::Material>& ShapeMaterial();
    static const std::shared_ptr<engine::Material>& FillMaterial();
    static const std::shared_ptr<engine::Material>& ImageMaterial();

private:
    UiElement& Add(UiElement::Kind kind, UiRect box);
    engine::MeshRenderer& MakeQuad(const char* name, UiRect box, int depth,
                                   const std::shared_ptr<engine::Material>& material);
    engine::TextLabel& MakeText(const char* name, engine::Vec2 point, float em, engine::TextAnchor anchor,
                                engine::TextAlignment alignment);
    void StyleQuad(engine::MeshRenderer& quad, engine::Vec4 colour, float opacity, engine::Vec2 sizeMM,
                   float radius, float border, engine::Vec4 borderColour);
    void StyleBackground();
    void UpdateReveal(UiElement& e);
    void Restyle(UiElement& e, double now);
    void ShowPicture(UiElement& e);
    void LayoutIcon(UiElement& e, engine::Vec4 colour);
    static void Place(engine::Node& node, engine::Vec2 mm, int depth);

    engine::Node* root_ = nullptr;
    engine::Vec2 size_;
    engine::MeshRenderer* background_ = nullptr;
    engine::MeshBatch* batch_ = nullptr;
    std::vector<std::unique_ptr<UiElement>> elements_;
    std::vector<engine::Node*> groupStack_;
    engine::Node* group_ = nullptr;
    bool dirty_ = true;
    double nextRefresh_ = 0;
    double flashEnd_ = -1e300;
    double lastRestyle_ = -1e300;
    std::vector<engine::Vec2> pointers_;
    std::int64_t pointerFrame_ = -10;
    engine::PropertyBlock block_;
};

} // namespace qm
