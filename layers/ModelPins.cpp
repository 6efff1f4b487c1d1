/*
 * Turns specially named nodes of a model into dots and labels that face the viewer. The
 * constructor only collects matching nodes; the first Update with visible true calls Build, which
 * makes one dot and one label per collected node under a holder node. Later updates switch the
 * holder on or off, choose which labels show and place everything from the nodes' current
 * positions, so pins follow a moving model. The nodes are held as raw pointers and must outlive
 * the updates.
 */
#include "layers/ModelPins.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "layers/Quad.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::Vec3;

namespace {

struct Prefix {
    std::string_view text;
    PinKind kind;
    std::string_view word;
};
// The text must be lower case, as StartsWithNoCase lowers only the name. An empty word makes Text
// return the label alone.
constexpr Prefix Prefixes[] = {{"pin:", PinKind::Note, ""},
                               {"todo:", PinKind::Todo, "To do"},
                               {"done:", PinKind::Done, "Done"},
                               {"warn:", PinKind::Warning, "Caution"}};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

} // namespace

bool ModelPins::TryParse(std::string_view name, PinKind& kind, std::string& label) {
    kind = PinKind::Note;
    label.clear();
    name = Trim(name);
    for (const Prefix& prefix : Prefixes) {
        if (!StartsWithNoCase(name, prefix.text)) continue;
        kind = prefix.kind;
        std::string rest;
        for (char c : name.substr(prefix.text.size()))
            if (c != '<' && c != '>') rest += c;
        label = Theme::Shorten(Trim(rest), MaxLabelLength);
        return true;
    }
    return false;
}

bool ModelPins::IsWall(std::string_view name) {
    while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
    return StartsWithNoCase(name, WallPrefix);
}

engine::Vec4 ModelPins::ColourOf(PinKind kind) {
    switch (kind) {
    case PinKind::Todo: return Theme::Warm();
    case PinKind::Done: return Theme::Hex(0x7FCF7A);
    case PinKind::Warning: return Theme::Danger();
    default: return Theme::Accent();
    }
}

std::string ModelPins::Text(PinKind kind, const std::string& label) {
    for (const Prefix& prefix : Prefixes)
        if (prefix.kind == kind && !prefix.word.empty()) return Theme::Coloured(prefix.word, ColourOf(kind)) + "  " + label;
    return label;
}

ModelPins::ModelPins(engine::Node& model, engine::Node& parent) : parent_(parent) {
    // A stack gives the hierarchy order: children are pushed last to first, so the first child is
    // popped next and its whole branch comes before its sibling. Nodes below a pin are searched
    // too.
    std::vector<engine::Node*> pending{&model};
    while (!pending.empty() && static_cast<int>(found_.size()) < MaxPins) {
        engine::Node* node = pending.back();
        pending.pop_back();
        PinKind kind;
        std::string label;
        if (TryParse(node->Name(), kind, label)) found_.push_back({node, kind, std::move(label)});
        const auto& children = node->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
}

ModelPins::~ModelPins() {
    Dispose();
}

void ModelPins::Build() {
    holder_ = &parent_.GetScene().Create("Pins", &parent_);
    // One material serves all the dots; what differs, the tint, goes into each dot's property
    // block.
    material_ = std::make_shared<engine::Material>(Theme::ImageShader());
    material_->SetRenderQueue(3040);
    material_->SetFloat(ShaderIds::Mode, ShaderIds::SolidMode);
    material_->SetFloat(ShaderIds::ZTest, 8); // always in front
    material_->SetFloat(ShaderIds::Opacity, 1);
    for (const Found& pin : found_) {
        engine::MeshRenderer& dot = Quad::Create("Pin", *holder_);
        dot.SetMaterial(material_);
        engine::PropertyBlock block;
        block.SetColor(ShaderIds::Tint, ColourOf(pin.kind));
        block.SetFloat(ShaderIds::Radius, DotMM / 2);
        block.SetVector(ShaderIds::SizeMM, engine::Vec4(DotMM, DotMM, 0, 0));
        dot.SetPropertyBlock(block);
        engine::TextLabel& label = Theme::CreateText("Pin label", *holder_, TextEm, engine::TextAnchor::LowerCenter,
                                                     engine::TextAlignment::Center);
        label.SetText(Text(pin.kind, pin.label));
        // A new label counts as shown, so the next Update switches off only those that must not
        // show.
        pins_.push_back({pin.node, &dot, &label, true});
    }
}

void ModelPins::Update(bool visible, Vec3 eye, Vec3 gaze) {
    if (found_.empty() || (!holder_ && !visible)) return;
    if (!holder_) Build();
    if (visible != shown_) {
        shown_ = visible;
        holder_->SetActive(visible);
    }
    if (!visible) return;
    const float scale = holder_->LossyScale().x;
    // Undoes the holder's world scale so that the sizes below are real metres: at a scale of 0.05
    // it is 20. Only x is read, so the scale has to be uniform.
    const float inverse = scale > 0 ? 1.0f / scale : 1.0f;

    // The pin looked at: the smallest angle between the gaze and the direction to it, if
    // below 12 degrees; only asked when there are too many pins to label them all.
    int lookedAt = -1;
    if (static_cast<int>(pins_.size()) > AlwaysLabelled) {
        float best = LookDegrees;
        const Vec3 g = glm::length(gaze) > 0 ? glm::normalize(gaze) : engine::Math::Forward;
        for (std::size_t i = 0; i < pins_.size(); ++i) {
            Vec3 d = pins_[i].node->Position() - eye;
            float length = glm::length(d);
            // An eye on the pin counts as looking straight at it. The clamp keeps a rounded value
            // such as 1.0000001 from making acos return NaN.
            float angle = length < 1e-6f ? 0.0f
                                         : glm::degrees(std::acos(std::clamp(glm::dot(d / length, g), -1.0f, 1.0f)));
            // Strictly less: a pin at exactly 12 degrees is not chosen, and of equal angles the
            // first pin wins.
            if (angle < best) {
                best = angle;
                lookedAt = static_cast<int>(i);
            }
        }
    }
    for (std::size_t i = 0; i < pins_.size(); ++i) {
        Built& pin = pins_[i];
        const bool labelled = static_cast<int>(pins_.size()) <= AlwaysLabelled || static_cast<int>(i) == lookedAt;
        if (labelled != pin.labelShown) {
            pin.labelShown = labelled;
            pin.label->GetNode().SetActive(labelled);
        }
        const Vec3 p = pin.node->Position();
        Vec3 d = p - eye;
        const float distance = glm::length(d);
        if (distance < 0.001f) d = engine::Math::Forward;
        const engine::Quat facing = engine::Math::LookRotation(d, engine::Math::Up);
        // Up to 0.8 m the dot is 10 mm wide; beyond that it grows with the distance and looks
        // equally big: at 1.6 m it is 20 mm.
        const float grow = inverse * std::max(1.0f, distance / SteadyMetres);
        engine::Node& dot = pin.dot->GetNode();
        dot.SetPosition(p);
        dot.SetRotation(facing);
        dot.SetLocalScale(Vec3(grow * DotMM / 1000, grow * DotMM / 1000, 1));
        engine::Node& label = pin.label->GetNode();
        // The position is in world space, so the inverse scale contained in grow is divided out
        // again: at 1.6 m the label sits 0.04 m from the pin.
        label.SetPosition(p + (facing * engine::Math::Up) * (grow * LabelLiftMetres / inverse));
        label.SetRotation(facing);
        label.SetLocalScale(grow);
    }
}

void ModelPins::Dispose() {
    if (holder_) engine::Objects::Discard(holder_);
    holder_ = nullptr;
    // These entries point to dots and labels under the discarded holder, so they go with it. A
    // second call, as from the destructor, finds nothing left to do.
    pins_.clear();
    if (material_) engine::Objects::Discard(std::move(material_));
    material_.reset();
}

engine::Node* ModelPins::DotOf(int i) const {
    return i >= 0 && i < static_cast<int>(pins_.size()) ? &pins_[std::size_t(i)].dot->GetNode() : nullptr;
}

engine::TextLabel* ModelPins::LabelOf(int i) const {
    return i >= 0 && i < static_cast<int>(pins_.size()) ? pins_[std::size_t(i)].label : nullptr;
}

} // namespace qm
