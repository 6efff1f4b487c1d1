/*
 * Builds flat panels of controls as scene nodes, restyles them from their owners' closures, maps
 * rays to panel millimetres and checks the layout. A factory adds an element to elements_, makes
 * its quads and labels under the current group and marks the panel dirty. Refresh then pulls
 * state, text, value and picture through the closures; nothing is pushed into the visuals from
 * outside. Inside a restyle the order matters: reveal state first, then the label text, then the
 * icon that is measured against that text, then the shape and the picture, which share one
 * property block. Creation order is kept because hit testing depends on it.
 */
#include "ui/UiPanel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "engine/core/Time.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshBatch.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SortingGroup.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::MeshRenderer;
using engine::Node;
using engine::TextAnchor;
using engine::TextAlignment;
using engine::TextLabel;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using Kind = UiElement::Kind;

namespace {

// One set serves all panels, so parts that look alike can be drawn together. What differs from
// picture to picture (texture, size) goes through a property block and leaves the material
// untouched.
struct SharedMaterials {
    std::shared_ptr<engine::Material> panel, shape, fill, image;
};

// The pointers stay null until MakeSharedMaterials has run, which the panel constructor sees to.
SharedMaterials& Shared() {
    static SharedMaterials materials;
    return materials;
}

// The three materials every panel shares, made on first use from the theme's image shader.
void MakeSharedMaterials() {
    SharedMaterials& s = Shared();
    // The set is made in one go, so the first pointer stands for the rest and later panels return
    // here.
    if (s.panel) return;
    auto make = [](const char* name, int queue) {
        auto m = std::make_shared<engine::Material>(Theme::ImageShader());
        m->SetName(name);
        m->SetRenderQueue(queue);
        m->SetFloat(ShaderIds::Corners, 0);
        m->SetFloat(ShaderIds::Grid, 0);
        return m;
    };
    s.panel = make("Panel", RenderQueues::PanelBackground);
    s.shape = make("Panel shapes", RenderQueues::PanelShapes);
    s.fill = make("Panel fills", UiPanel::FillQueue);
    s.image = make("Panel images", RenderQueues::PanelImages);
}

// A slider's fill has to sit strictly between the shapes and the pictures in queue order. A change
// to the queue table that breaks this fails to compile instead of showing up as a hidden fill.
static_assert(RenderQueues::PanelShapes < UiPanel::FillQueue && UiPanel::FillQueue < RenderQueues::PanelImages);

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind. The return after it covers a value outside the enum.
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Button: return "Button";
    case Kind::Slider: return "Slider";
    case Kind::Tile: return "Tile";
    case Kind::Label: return "Label";
    case Kind::Handle: return "Handle";
    case Kind::Picture: return "Picture";
    }
    return "Element";
}

// A linear blend by the fraction t, not a step of fixed length: 0 gives from, 1 gives to, 0.25 a
// quarter of the way. Alpha is blended too, and t is not clamped.
Vec4 MoveTowards(Vec4 from, Vec4 to, float t) {
    return from + (to - from) * t;
}

void SetColour(TextLabel& label, Vec4 colour) {
    // Colour is part of the glyph mesh: only a change is worth the rebuild.
    if (label.Colour() != colour) label.SetColour(colour);
}

// Null is normal here, since no kind has all the parts: a handle has neither fill nor label. The
// renderer is switched and not the node, so this stays independent of the group's active state.
void Show(MeshRenderer* renderer, bool shown) {
    if (renderer) renderer->SetEnabled(shown);
}

void Show(TextLabel* label, bool shown) {
    if (label) label->Renderer().SetEnabled(shown);
}

// Whether one group node is the other or lies under it.
bool Within(const Node& inner, const Node& outer) {
    // The walk starts at inner itself, so a node lies within itself. Two sibling pages are not
    // within each other in either direction, which is how the layout check tells controls that may
    // share a place from those that may not.
    for (const Node* n = &inner; n; n = n->Parent())
        if (n == &outer) return true;
    return false;
}

} // namespace

// [SECTION] Elements

bool UiElement::InShownGroup() const {
    return group_.ActiveInHierarchy();
}

// The text is copied into the closure, because the view's characters may be gone by the time a
// restyle asks for the icon.
UiElement& UiElement::WithIcon(std::string_view icon, bool above) {
    return WithIcon(std::function<std::string()>([icon = std::string(icon)] { return icon; }), above);
}

UiElement& UiElement::WithIcon(std::function<std::string()> icon, bool above) {
    Icon = std::move(icon);
    IconAbove = above;
    // A second call replaces the function and keeps the label. The size given here is provisional:
    // IconSize is still -1, so the first LayoutIcon finds a mismatch and sets the real size and
    // position.
    if (!IconMesh) {
        IconMesh = &Theme::CreateIcon("Icon", group_, 0.4f * Box.height / 1000);
        panel_.BatchText(*IconMesh);
        IconMesh->GetNode().SetLocalPosition(
            {Box.Center().x / 1000, Box.Center().y / 1000, -UiPanel::TextDepth * UiPanel::DepthStep});
        // UpdateReveal touches renderers only when the state changes, so an icon added to an
        // already hidden element has to start out hidden.
        IconMesh->Renderer().SetEnabled(Revealed);
    }
    panel_.MarkDirty();
    return *this;
}

void UiElement::Drag(Vec2 mm) {
    // A NaN would pass through the clamp below and reach the owner, so it is refused here. Only x
    // is checked, as y plays no part.
    if (!SetValue || !std::isfinite(mm.x)) return;
    float from = Box.xMin + SliderMargin;
    float to = Box.XMax() - SliderMargin;
    // A track no wider than its two margins has no span to map onto.
    if (!(to - from > 0)) return;
    // For a track from x = 10 with width 112, from is 16 and to is 116, so a point at x = 41 gives
    // 25 / 100 = 0.25. Points in the margins or beyond the ends clamp to 0 or 1.
    SetValue(std::clamp((mm.x - from) / (to - from), 0.0f, 1.0f));
}

void UiElement::Press() {
    if (!Enabled()) return;
    if (Type == Kind::Button || Type == Kind::Tile) {
        // Clicked must leave this element and its panel alive, as both are used afterwards. If it
        // throws, there is no flash and the panel is not marked dirty.
        if (Clicked) Clicked();
        FlashUntil = engine::Time::UnscaledTime() + ClickFlashSeconds;
    }
    panel_.MarkDirty();
}

std::string UiElement::Description() const {
    std::string text;
    if (Text) {
        try {
            text = Text();
        } catch (...) {
            // A failing closure leaves the description without its text.
        }
    }
    Vec2 c = Box.Center();
    return fmt::format("{} \"{}\" at ({:.2f}, {:.2f}) in {}", KindName(Type), text, c.x, c.y, group_.Name());
}

// [SECTION] Construction and groups

UiPanel::UiPanel(std::string name, Node& parent, Vec2 sizeMM) : size_(sizeMM) {
    // Has to come before the background quad, which is handed the shared panel material.
    MakeSharedMaterials();
    root_ = &parent.GetScene().Create(std::move(name), &parent);
    // The whole panel takes one place among the see-through draws, by its distance: where two
    // panels overlap, the nearer one's background covers the farther one's controls.
    // Its parts lie in its plane and those of one queue never overlap (the layout check keeps
    // controls apart), so inside a queue alike parts draw together: all the shapes as one draw,
    // the pictures of one texture as one.
    auto& sorting = root_->Add<engine::SortingGroup>();
    sorting.queue = RenderQueues::PanelBackground;
    sorting.flat = true;
    // Every text of the panel is one mesh per font, rebuilt when a text changes.
    batch_ = &root_->Add<engine::MeshBatch>();
    // MakeQuad parents to group_, so this must be set before the background is made.
    group_ = root_;
    // The panel's origin is its centre: a 100 x 60 mm panel runs from -50 to 50 across and from
    // -30 to 30 up. Element boxes use the same coordinates.
    background_ = &MakeQuad("Background", {-size_.x / 2, -size_.y / 2, size_.x, size_.y}, BackgroundDepth,
                            Shared().panel);
    StyleBackground();
}

UiPanel::~UiPanel() = default;

// A text label made for a panel has to pass through here to join the common mesh; MakeText,
// WithIcon and LayoutIcon each do so.
void UiPanel::BatchText(TextLabel& label) {
    batch_->Add(label.Renderer());
}

// This and the three accessors below give null until a first panel exists. They hand out the
// shared object itself, so a change made through one shows on all panels.
const std::shared_ptr<engine::Material>& UiPanel::PanelMaterial() {
    return Shared().panel;
}
const std::shared_ptr<engine::Material>& UiPanel::ShapeMaterial() {
    return Shared().shape;
}
const std::shared_ptr<engine::Material>& UiPanel::FillMaterial() {
    return Shared().fill;
}
const std::shared_ptr<engine::Material>& UiPanel::ImageMaterial() {
    return Shared().image;
}

// This is the panel's own switch. It can be true while an inactive parent keeps the panel off
// screen, which is why Raycast asks for the whole hierarchy instead.
bool UiPanel::Visible() const {
    return root_->ActiveSelf();
}

void UiPanel::SetVisible(bool visible) {
    root_->SetActive(visible);
}

bool UiPanel::Hovered() const {
    return std::any_of(elements_.begin(), elements_.end(), [](const auto& e) { return e->HoverCount > 0; });
}

// With several elements hovered, the first created one that is shown and has a tip wins. Hovered
// is looser: it also counts elements that are hidden.
std::string UiPanel::HoveredTip() const {
    for (const auto& e : elements_)
        if (e->HoverCount > 0 && !e->Tip.empty() && e->Revealed && e->InShownGroup()) return e->Tip;
    return {};
}

// Elements made until the matching EndGroup go under the new node, and groups may nest. Boxes are
// in panel millimetres but are placed relative to the group, so a group node must stay unmoved and
// unscaled, or the drawing and the hit test drift apart.
Node& UiPanel::BeginGroup(std::string name) {
    Node& node = root_->GetScene().Create(std::move(name), group_);
    groupStack_.push_back(group_);
    group_ = &node;
    return node;
}

void UiPanel::EndGroup() {
    // One EndGroup too many falls back to the panel root, so group_ is never left without a node.
    if (groupStack_.empty()) {
        group_ = root_;
        return;
    }
    group_ = groupStack_.back();
    groupStack_.pop_back();
}

// [SECTION] Factories

void UiPanel::Place(Node& node, Vec2 mm, int depth) {
    // Millimetres become scene units by dividing by 1000, so (120, -30) is placed at (0.12,
    // -0.03). A higher depth number lies further towards negative z, in front of the lower ones by
    // whole steps.
    node.SetLocalPosition({mm.x / 1000, mm.y / 1000, -static_cast<float>(depth) * DepthStep});
}

// Each element is allocated on its own, so the returned reference and pointers to it survive
// growth of the list. The closure made in Picture relies on that.
UiElement& UiPanel::Add(Kind kind, UiRect box) {
    elements_.push_back(std::make_unique<UiElement>(*this, *group_, kind, box));
    dirty_ = true;
    return *elements_.back();
}

MeshRenderer& UiPanel::MakeQuad(const char* name, UiRect box, int depth,
                                const std::shared_ptr<engine::Material>& material) {
    MeshRenderer& quad = Quad::Create(name, *group_);
    quad.SetMaterial(material);
    Place(quad.GetNode(), box.Center(), depth);
    quad.GetNode().SetLocalScale(Vec3(box.width / 1000, box.height / 1000, 1));
    return quad;
}

TextLabel& UiPanel::MakeText(const char* name, Vec2 point, float em, TextAnchor anchor, TextAlignment alignment) {
    TextLabel& label = Theme::CreateText(name, *group_, em / 1000, anchor, alignment);
    Place(label.GetNode(), point, TextDepth);
    BatchText(label);
    return label;
}

// An empty isOn means never on apart from the click flash, and an empty isEnabled means enabled.
// The fixed text is wrapped in a closure so that Restyle can treat all kinds alike.
UiElement& UiPanel::Button(UiRect box, std::string text, std::function<void()> clicked,
                           std::function<bool()> isOn, std::function<bool()> isEnabled, float em) {
    UiElement& e = Add(Kind::Button, box);
    e.Clicked = std::move(clicked);
    e.IsOn = std::move(isOn);
    e.IsEnabled = std::move(isEnabled);
    e.Text = [text = std::move(text)] { return text; };
    e.Shape = &MakeQuad("Button", box, ShapeDepth, Shared().shape);
    e.Label = &MakeText("Label", box.Center(), em, TextAnchor::MiddleCenter, TextAlignment::Center);
    return e;
}

UiElement& UiPanel::Slider(UiRect box, std::function<float()> get, std::function<void(float)> set,
                           std::function<std::string()> valueText, std::function<bool()> isEnabled) {
    UiElement& e = Add(Kind::Slider, box);
    e.GetValue = std::move(get);
    e.SetValue = std::move(set);
    e.Text = std::move(valueText);
    e.IsEnabled = std::move(isEnabled);
    e.Shape = &MakeQuad("Track", box, ShapeDepth, Shared().shape);
    e.Fill = &MakeQuad("Fill", box, ContentDepth, Shared().fill);
    // The value stands 4 mm to the right of the track, outside the element's box. The layout check
    // therefore tests it against the neighbouring controls, not against its own box.
    e.Label = &MakeText("Value", {box.XMax() + 4, box.Center().y}, ValueEm, TextAnchor::MiddleLeft,
                        TextAlignment::Left);
    return e;
}

UiElement& UiPanel::Tile(UiRect box, std::function<std::shared_ptr<engine::Texture>()> image,
                         std::function<std::string()> caption, std::function<void()> clicked,
                         std::function<bool()> isOn, std::function<std::string()> placeholder) {
    UiElement& e = Add(Kind::Tile, box);
    // A tile without a caption gives its picture the room the caption would take.
    const bool captioned = static_cast<bool>(caption);
    e.Image = std::move(image);
    // The caption is moved away here, which is why whether there is one was read beforehand.
    e.Text = std::move(caption);
    e.Clicked = std::move(clicked);
    e.IsOn = std::move(isOn);
    e.Shape = &MakeQuad("Tile", box, ShapeDepth, Shared().shape);
    Vec2 c = box.Center();
    // A captioned 60 x 50 tile centred at the origin gets a 52 x 32 picture from y = -12 to 20,
    // leaving 13 mm below it for the caption, whose centre is at y = -19. Without a caption the
    // picture is 52 x 42.
    e.PictureBox = captioned ? Centered(c.x, c.y + 4, box.width - 8, box.height - 18)
                             : Centered(c.x, c.y, box.width - 8, box.height - 8);
    e.Picture = &MakeQuad("Picture", e.PictureBox, ContentDepth, Shared().image);
    if (placeholder) {
        e.PlaceholderText = std::move(placeholder);
        e.Placeholder = &MakeText("Placeholder", e.PictureBox.Center(), std::min(box.height / 6, 6.0f),
                                  TextAnchor::MiddleCenter, TextAlignment::Center);
    }
    if (captioned)
        e.Label = &MakeText("Caption", {c.x, box.yMin + 6}, CaptionEm, TextAnchor::MiddleCenter, TextAlignment::Center);
    return e;
}

UiElement& UiPanel::Picture(UiRect box, std::function<std::shared_ptr<engine::Texture>()> image,
                            std::function<std::string()> placeholder) {
    UiElement& e = Add(Kind::Picture, box);
    e.Image = std::move(image);
    e.Shape = &MakeQuad("Backing", box, ShapeDepth, Shared().shape);
    Vec2 c = box.Center();
    e.PictureBox = Centered(c.x, c.y, box.width - 6, box.height - 6);
    e.Picture = &MakeQuad("Picture", e.PictureBox, ContentDepth, Shared().image);
    e.Label = &MakeText("Placeholder", c, PicturePlaceholderEm, TextAnchor::MiddleCenter, TextAlignment::Center);
    // Here the placeholder is the element's ordinary text, empty while there is a texture, so
    // Restyle writes it like any label. Image is looked up through e at each call, so it runs
    // twice per restyle: here and in ShowPicture. Capturing e by reference is fine because
    // elements do not move.
    e.Text = [&e, placeholder = std::move(placeholder)]() -> std::string {
        bool hasTexture = e.Image && e.Image();
        return !hasTexture && placeholder ? placeholder() : std::string();
    };
    return e;
}

UiElement& UiPanel::Handle(UiRect box, std::string tip) {
    UiElement& e = Add(Kind::Handle, box);
    e.Tip = std::move(tip);
    e.Shape = &MakeQuad("Handle", box, ShapeDepth, Shared().shape);
    return e;
}

UiElement& UiPanel::Label(Vec2 point, std::function<std::string()> text, float em, TextAnchor anchor) {
    // A zero-size box contains no point, and the layout check leaves labels out of its list of
    // controls for the same reason: only their text has an extent.
    UiElement& e = Add(Kind::Label, {point.x, point.y, 0, 0});
    e.Text = std::move(text);
    bool centred = anchor == TextAnchor::MiddleCenter || anchor == TextAnchor::UpperCenter;
    e.Label = &MakeText("Text", point, em, anchor, centred ? TextAlignment::Center : TextAlignment::Left);
    return e;
}

// [SECTION] Hit testing

bool UiPanel::Raycast(const engine::Ray& ray, Vec2& mm, float& distance, bool ignoreBounds) const {
    // The outputs have meaning only when the result is true. A miss outside the bounds, for
    // example, still leaves the point and distance filled in.
    mm = {0, 0};
    distance = 0;
    if (!root_->ActiveInHierarchy()) return false;
    Vec3 n = glm::normalize(root_->Forward());
    Vec3 p = root_->Position();
    float denom = glm::dot(n, ray.direction);
    // The first term of the max is always below the left side, so in effect only a denominator
    // within a few of the smallest floats of zero counts as parallel. A nearly parallel ray goes
    // on and may give a very large distance.
    if (std::abs(denom) < std::max(1e-6f * std::abs(denom), 8 * FLT_TRUE_MIN)) return false;
    // Solves for the point where origin + distance * direction meets the panel's plane. With the
    // plane at z = 2 and a ray from the origin along +z this is (2 - 0) / 1 = 2. The sign of the
    // normal cancels, so the panel is hit from either side.
    distance = (glm::dot(n, p) - glm::dot(n, ray.origin)) / denom;
    // Written as a negation so that a NaN is refused together with planes at or behind the ray's
    // origin.
    if (!(distance > 0)) return false;
    Vec3 local = root_->InverseTransformPoint(ray.GetPoint(distance));
    mm = {local.x * 1000, local.y * 1000};
    // Lets a caller keep following a point after it has left the panel.
    if (ignoreBounds) return true;
    return std::abs(mm.x) <= size_.x / 2 && std::abs(mm.y) <= size_.y / 2;
}

// Searches from the newest element to the oldest, so where boxes overlap the one created later
// wins, for example a small button made after the list row it lies on.
UiElement* UiPanel::HitTest(Vec2 mm) const {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        UiElement& e = **it;
        // Labels and pictures take no pointer, so a control beneath a picture can still be hit.
        if (e.Type == Kind::Label || e.Type == Kind::Picture) continue;
        // A hidden or disabled element is passed over and does not block: the search goes on to
        // whatever lies under it.
        if (!e.Revealed || !e.InShownGroup() || !e.Enabled()) continue;
        if (e.Contains(mm)) return &e;
    }
    return nullptr;
}

void UiPanel::NotePointer(Vec2 mm) {
    auto frame = static_cast<std::int64_t>(engine::Time::FrameCount());
    // The first call in a new frame drops the old points. Later calls in that frame add to the
    // list, so several pointers can be held at once.
    if (frame != pointerFrame_) {
        pointers_.clear();
        pointerFrame_ = frame;
    }
    pointers_.push_back(mm);
}

bool UiPanel::PointedWithin(UiRect box) const {
    // Points from the previous frame still count, so the answer does not depend on whether the
    // pointers were noted before or after this call. Points noted in frame 10 hold in frames 10
    // and 11 and lapse in 12.
    if (static_cast<std::int64_t>(engine::Time::FrameCount()) - pointerFrame_ > 1) return false;
    return std::any_of(pointers_.begin(), pointers_.end(), [&](Vec2 p) { return box.Contains(p); });
}

// [SECTION] Refresh and styling

void UiPanel::Refresh() {
    // Leaves dirty_ as it is, so a change made while the panel is hidden is picked up by the first
    // refresh after it is shown.
    if (!Visible()) return;
    double now = engine::Time::UnscaledTime();
    // A flash that ended since the last restyle is restyled off at once, not at the next
    // timed refresh.
    bool flashOver = lastRestyle_ >= flashEnd_;
    // Example: a flash ends at 10.18 and the last restyle was at 10.17. At 10.19 that restyle is
    // older than the flash's end, so one more pass runs and draws the element as off; after it the
    // timer decides again. While a flash lasts, each call restyles.
    if (!dirty_ && now < nextRefresh_ && now > flashEnd_ && flashOver) return;
    // Cleared before the closures run, so a closure that marks the panel dirty gets another pass
    // at the next refresh.
    dirty_ = false;
    nextRefresh_ = now + RefreshInterval;
    lastRestyle_ = now;
    StyleBackground();
    for (const auto& element : elements_) {
        UiElement& e = *element;
        // Closures of elements in inactive groups are not run, so their look may be out of date
        // when the group is switched on, until the next restyle.
        if (!e.InShownGroup()) continue;
        UpdateReveal(e);
        if (e.Revealed) Restyle(e, now);
    }
}

void UiPanel::StyleQuad(MeshRenderer& quad, Vec4 colour, float opacity, Vec2 sizeMM, float radius, float border,
                        Vec4 borderColour) {
    Theme::PaintSolid(quad, block_, colour, opacity, sizeMM, radius, border, borderColour);
}

void UiPanel::StyleBackground() {
    StyleQuad(*background_, Theme::Panel(), BackgroundOpacity, size_, BackgroundRadius, HoverBorder, Theme::Hover());
}

// Acts on changes only. An element that has just been revealed is restyled in the same pass, so it
// does not appear with old text.
void UiPanel::UpdateReveal(UiElement& e) {
    bool revealed = e.Reveal ? e.Reveal() : true;
    if (revealed == e.Revealed) return;
    e.Revealed = revealed;
    Show(e.Shape, revealed);
    Show(e.Fill, revealed);
    Show(e.Label, revealed);
    Show(e.Placeholder, revealed);
    Show(e.IconMesh, revealed);
    // The picture comes back with the picture step, and only when there is a texture.
    if (!revealed) Show(e.Picture, false);
}

void UiPanel::Restyle(UiElement& e, double now) {
    // Tells Refresh when the latest flash ends. An element that was never pressed holds minus
    // infinity and has no effect on the maximum.
    flashEnd_ = std::max(flashEnd_, e.FlashUntil);
    bool on = (e.IsOn && e.IsOn()) || now < e.FlashUntil;
    bool enabled = e.Enabled();
    bool hovered = e.HoverCount > 0;

    if (e.Label) {
        std::string text = e.Text ? e.Text() : std::string();
        // The label and ShownText must be up to date before LayoutIcon runs, as it measures the
        // one and compares the other.
        if (text != e.ShownText) {
            e.Label->SetText(text);
            e.ShownText = std::move(text);
        }
        Vec4 colour = enabled ? Theme::Ink() : Theme::Dim();
        SetColour(*e.Label, colour);
        // An icon is laid out only beside a label, since LayoutIcon positions the two as a pair.
        if (e.Icon) LayoutIcon(e, colour);
    }

    const Vec2 size{e.Box.width, e.Box.height};
    const Vec4 accent = Theme::Accent();
    switch (e.Type) {
    case Kind::Button: {
        // On takes precedence over hover for both face and border. A disabled button still takes
        // the hover face, at reduced opacity, but not the hover border.
        Vec4 face = on ? MoveTowards(Theme::Surface(), accent, SelectedTint)
                       : (hovered ? Theme::Hover() : Theme::Surface());
        float border = on ? SelectedBorder : (hovered && enabled ? HoverBorder : 0);
        StyleQuad(*e.Shape, face, enabled ? 1 : DisabledOpacity, size, ButtonRadius, border, accent);
        break;
    }
    case Kind::Slider: {
        float radius = e.Box.height / 2;
        StyleQuad(*e.Shape, hovered ? Theme::Hover() : Theme::Surface(), enabled ? 1 : DisabledOpacity, size, radius,
                  0, accent);
        float value = e.GetValue ? e.GetValue() : 0;
        // Clamping does not remove a NaN, so a value that is not finite is drawn as 0 before the
        // clamp.
        if (!std::isfinite(value)) value = 0;
        value = std::clamp(value, 0.0f, 1.0f);
        // The fill is at least as wide as it is high, so its rounded ends keep their shape. On a
        // 100 x 8 track a value of 0.5 gives 50 mm, while 0.03 gives 8 instead of 3. The centre
        // moves along with the width, keeping the left end fixed.
        float fillWidth = std::max(e.Box.height, e.Box.width * value);
        Place(e.Fill->GetNode(), {e.Box.xMin + fillWidth / 2, e.Box.Center().y}, ContentDepth);
        e.Fill->GetNode().SetLocalScale(Vec3(fillWidth / 1000, e.Box.height / 1000, 1));
        StyleQuad(*e.Fill, accent, enabled ? 1 : DisabledFillOpacity, {fillWidth, e.Box.height}, radius, 0, accent);
        break;
    }
    case Kind::Tile: {
        // A tile shows its on state by the border alone, so its face can still follow the pointer.
        float border = on ? SelectedBorder : (hovered ? HoverBorder : 0);
        StyleQuad(*e.Shape, hovered ? Theme::Hover() : Theme::Surface(), 1, size, ButtonRadius, border,
                  on ? Theme::Warm() : accent);
        break;
    }
    case Kind::Handle:
        StyleQuad(*e.Shape, hovered ? accent : Theme::Dim(), hovered ? 0.95f : 0.55f, size, e.Box.height / 2, 0,
                  accent);
        break;
    case Kind::Picture:
        StyleQuad(*e.Shape, Theme::Surface(), 1, size, ButtonRadius, 0, accent);
        break;
    case Kind::Label:
        break;
    }
    if (e.Type == Kind::Tile || e.Type == Kind::Picture) ShowPicture(e);
}

void UiPanel::ShowPicture(UiElement& e) {
    std::shared_ptr<engine::Texture> texture = e.Image ? e.Image() : nullptr;
    // The same block may hold values from styling the shape, so it is emptied before the picture's
    // own are set.
    block_.Clear();
    block_.SetFloat(ShaderIds::Opacity, 1);
    if (e.Placeholder) {
        // Once a texture arrives the text becomes empty, which clears the placeholder already
        // shown.
        std::string text = !texture && e.PlaceholderText ? e.PlaceholderText() : std::string();
        if (text != e.ShownPlaceholder) {
            e.Placeholder->SetText(text);
            e.ShownPlaceholder = std::move(text);
        }
        SetColour(*e.Placeholder, Theme::Dim());
    }
    const UiRect& box = e.PictureBox;
    // A picture box with no area has nowhere to show a picture (and no aspect to fit).
    if (!texture || !(box.width > 0) || !(box.height > 0)) {
        e.Picture->SetEnabled(false);
        return;
    }
    e.Picture->SetEnabled(true);
    float aspect = static_cast<float>(texture->Width()) / static_cast<float>(std::max(texture->Height(), 1));
    float width = 0, height = 0;
    // Fits the whole picture inside the box without cropping. In a 52 x 32 box (ratio 1.625) a
    // 1920 x 1080 texture (1.78) takes the full width and is 29.25 high, while a square one takes
    // the full height at 32 x 32. The quad stays centred, so only its scale changes.
    if (aspect >= box.width / box.height) {
        width = box.width;
        height = width / std::max(aspect, 1e-6f);
    } else {
        height = box.height;
        width = height * aspect;
    }
    e.Picture->GetNode().SetLocalScale(Vec3(width / 1000, height / 1000, 1));
    block_.SetFloat(ShaderIds::HasTex, 1);
    block_.SetTexture(ShaderIds::MainTex, texture);
    block_.SetVector(ShaderIds::SizeMM, {width, height, 0, 0});
    e.Picture->SetPropertyBlock(block_);
}

void UiPanel::LayoutIcon(UiElement& e, Vec4 colour) {
    const std::string& text = e.ShownText;
    const float h = e.Box.height;
    const bool hasText = !text.empty();
    // In a box 20 mm high the icon is 11 mm when alone, 7.2 mm above a text and 8 mm beside one.
    // TextExtent repeats these factors and the offsets below, so the two must be changed together.
    float s = !hasText ? std::min(0.55f * h, 11.0f) : (e.IconAbove ? 0.36f * h : std::min(0.5f * h, 8.0f));
    bool above = hasText && e.IconAbove;

    // Covers an element whose Icon was assigned directly, without WithIcon.
    if (!e.IconMesh) {
        e.IconMesh = &Theme::CreateIcon("Icon", e.Group(), s / 1000);
        BatchText(*e.IconMesh);
        e.IconSize = s;
    }
    SetColour(*e.IconMesh, colour);
    std::string icon = e.Icon();
    // Measuring and placing are skipped while icon, text and size are all as last laid out.
    if (icon == e.ShownIcon && text == e.LaidOutText && s == e.IconSize) return;

    e.IconMesh->SetText(icon);
    e.ShownIcon = icon;
    e.LaidOutText = text;
    if (s != e.IconSize) {
        Theme::SetEm(*e.IconMesh, s / 1000);
        e.IconSize = s;
    }
    Vec2 c = e.Box.Center();
    Vec2 iconAt = c, labelAt = c;
    if (!icon.empty() && hasText) {
        if (above) {
            iconAt.y = c.y + 0.17f * h;
            labelAt.y = c.y - 0.22f * h;
        } else {
            // With s = 8 and a text 20 mm wide the total is 8 + 3.6 + 20 = 31.6. The icon's centre
            // goes 11.8 mm left of the box centre and the text's 5.8 mm right, so the pair ends
            // 15.8 mm from the centre on both sides. This relies on a label anchored at its
            // middle.
            float w = Theme::LineWidth(*e.Label) * 1000;
            float total = s + 0.45f * s + w;
            iconAt.x = c.x - total / 2 + s / 2;
            labelAt.x = iconAt.x + s / 2 + 0.45f * s + w / 2;
        }
    }
    Place(e.IconMesh->GetNode(), iconAt, TextDepth);
    Place(e.Label->GetNode(), labelAt, TextDepth);
}

// [SECTION] Layout check

namespace {

// Where a text of that laid-out size sits around its label point.
UiRect TextRect(Vec2 point, TextAnchor anchor, float width, float height) {
    // Relies on anchors being numbered left to right, top row first. Index 4 gives fx = fy = 0.5,
    // so a 20 x 6 text at (0, 0) has its left edge at -10 and its top at 3.
    const int i = static_cast<int>(anchor);
    const float fx = static_cast<float>(i % 3) * 0.5f, fy = static_cast<float>(i / 3) * 0.5f;
    const float left = point.x - width * fx, top = point.y + height * fy;
    return {left, top - height, width, height};
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap.
bool Overlap(const UiRect& a, const UiRect& b) {
    return b.XMax() > a.xMin && b.xMin < a.XMax() && b.YMax() > a.yMin && b.yMin < a.YMax();
}

// A (slightly shrunk) rectangle inside another, edges included.
bool Inside(const UiRect& inner, const UiRect& outer) {
    // The 0.01 mm taken off each side absorbs rounding, so a text flush with the edge passes.
    const UiRect r = inner.Grown(-0.01f);
    return r.xMin >= outer.xMin && r.XMax() <= outer.XMax() && r.yMin >= outer.yMin && r.YMax() <= outer.YMax();
}

std::string CurrentText(const UiElement& e) {
    if (!e.Text) return {};
    try {
        return e.Text();
    } catch (...) {
        return {};
    }
}

} // namespace

// Gives the place of the label and its icon in panel millimetres, or nothing when there is neither
// text nor icon. A text closure that throws counts as empty.
std::optional<UiRect> UiPanel::TextExtent(const UiElement& e) const {
    if (!e.Label) return std::nullopt;
    const std::string text = CurrentText(e);
    if (text.empty() && !e.Icon) return std::nullopt;
    // Laid out afresh, since the label may not show this text yet.
    engine::TextLayoutResult layout = engine::TextLayout::Build(text, *e.Label->GetFont(), e.Label->Style());
    const float w = layout.width * 1000, h = text.empty() ? 0 : layout.height * 1000;
    const Vec3 at = e.Label->GetNode().LocalPosition() * 1000.0f;
    if (!e.Icon) return TextRect({at.x, at.y}, e.Label->Style().anchor, w, h);
    // With an icon: the pair as the icon layout will place it, centred in the box.
    const Vec2 c = e.Box.Center();
    const float boxH = e.Box.height;
    if (text.empty()) {
        const float s = std::min(0.55f * boxH, 11.0f);
        return UiRect{c.x - s / 2, c.y - s / 2, s, s};
    }
    if (e.IconAbove) {
        const float s = 0.36f * boxH;
        UiRect icon = Centered(c.x, c.y + 0.17f * boxH, s, s);
        UiRect label = Centered(c.x, c.y - 0.22f * boxH, w, h);
        const float x0 = std::min(icon.xMin, label.xMin), x1 = std::max(icon.XMax(), label.XMax());
        // The bounding box of the pair, with the icon as its top and the text as its bottom; the
        // wider of the two sets the sides.
        return UiRect{x0, label.yMin, x1 - x0, icon.YMax() - label.yMin};
    }
    const float s = std::min(0.5f * boxH, 8.0f);
    const float total = s + 0.45f * s + w;
    return UiRect{c.x - total / 2, c.y - std::max(s, h) / 2, total, std::max(s, h)};
}

// Changes nothing and does not ask whether elements are shown, so pages that are switched off are
// checked as well.
std::vector<std::string> UiPanel::FindLayoutProblems() const {
    std::vector<std::string> problems;
    std::vector<const UiElement*> controls;
    for (const auto& e : elements_)
        if (e->Type != Kind::Label) controls.push_back(e.get());
    const UiRect panel{-size_.x / 2, -size_.y / 2, size_.x, size_.y};
    // The panel's own edges belong to it: a control flush with an edge is inside.
    auto onPanel = [&](Vec2 p) { return std::abs(p.x) <= size_.x / 2 && std::abs(p.y) <= size_.y / 2; };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const UiElement& a = *controls[i];
        if (!onPanel({a.Box.xMin, a.Box.yMin}) || !onPanel({a.Box.XMax(), a.Box.YMax()}))
            problems.push_back(a.Description() + " reaches past the edge of " + root_->Name());
        // Reaches out by the required gap less 0.01 mm, so controls exactly MinControlGap apart
        // pass despite rounding.
        UiRect near = a.Box.Grown(MinControlGap).Grown(-0.01f);
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const UiElement& b = *controls[j];
            // Controls are compared only when one's group is the other's or contains it. Sibling
            // groups may use the same area, as pages shown in turn do.
            if (!Within(a.Group(), b.Group()) && !Within(b.Group(), a.Group())) continue;
            const UiRect& o = b.Box;
            if (o.XMax() > near.xMin && o.xMin < near.XMax() && o.YMax() > near.yMin && o.yMin < near.YMax())
                problems.push_back(fmt::format("{} and {} are less than {} mm apart", a.Description(),
                                               b.Description(), MinControlGap));
        }
    }
    // Texts as laid out: inside the panel, inside their own box (buttons, tiles and pictures),
    // and, for labels and slider values, clear of every control.
    for (const auto& element : elements_) {
        const UiElement& e = *element;
        const std::optional<UiRect> text = TextExtent(e);
        if (!text) continue;
        if (!Inside(*text, panel)) problems.push_back(e.Description() + ": its text reaches past the edge of " + root_->Name());
        const bool boxed = e.Type == Kind::Button || e.Type == Kind::Tile || e.Type == Kind::Picture;
        // A text in a box is held to that box alone; the gap test above already keeps the boxes
        // apart.
        if (boxed && !Inside(*text, e.Box))
            problems.push_back(fmt::format("{}: its text ({:.1f} x {:.1f} mm) does not fit its box", e.Description(),
                                           text->width, text->height));
        if (boxed) continue;
        for (const UiElement* c : controls) {
            if (c == &e) continue;
            if (!Within(e.Group(), c->Group()) && !Within(c->Group(), e.Group())) continue;
            // A label wholly inside a control that shows no text or icon of its own is that
            // control's caption (a list row's lines).
            const bool captionless = c->Type == Kind::Button && (!c->Text || c->Text().empty()) &&
                                     (!c->Icon || c->Icon().empty());
            // The exception needs the text to lie wholly inside the button. One that sticks out
            // goes on to the overlap test and is reported.
            if (captionless && Inside(*text, c->Box)) continue;
            if (Overlap(*text, c->Box)) problems.push_back(e.Description() + " is drawn over " + c->Description());
        }
    }
    return problems;
}

} // namespace qm
