/*
 * Measures distances with the right controller, from its tip or from the end of a laser of
 * adjustable reach. Marks are kept as chains of points, joined by lines within a chain but not
 * between chains; while the tool runs, new marks go to the last chain. Update reads the input,
 * finds the live point, writes the reading and adds marks; Render turns that state into dots,
 * lines and labels. A change of the marks sets dirty_, on which Render refits its pools of parts
 * before placing them. Stopping keeps the marks, while Clear and Dispose drop them.
 */
#include "input/tools/MeasureTool.h"

#include <algorithm>
#include <cmath>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Objects.h"
#include "engine/text/TextLabel.h"
#include "input/Controllers.h"
#include "input/Steppers.h"
#include "input/grab/GrabMath.h"
#include "input/hands/LaserRouter.h"
#include "input/tools/ToolMenu.h"
#include "layers/LayerStack.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "layers/tables/ShaderIds.h"
#include "ui/StatusCard.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::Quat;
using engine::Vec3;
using engine::Vec4;
namespace Math = engine::Math;
using engine::input::ControllerDevice;

namespace {

// The depth comparison that always passes: marks show through the layers they lie on.
constexpr float AlwaysPass = 8;
// Closer to the head than this, a point gives no reliable direction to turn towards.
constexpr float NearHeadMetres = 0.001f;
// PlaceLine divides by the segment's length, so anything shorter is hidden instead.
constexpr float MinLineMetres = 0.0001f;
// Hits nearer than this are passed over, so a layer the tip already touches does not stop the
// laser at its start.
constexpr float MinHitMetres = 0.001f;

// Whole millimetres for the log: 0.1234 m gives "123mm".
std::string MM(float metres) {
    return std::to_string(std::lround(metres * 1000)) + "mm";
}

} // namespace

MeasureTool::MeasureTool(engine::Node& root, Controllers& controllers, LaserRouter& lasers, ToolMenu& menu,
                         StatusCard& card, engine::Node& head, LayerStack& layers)
    : root_(root), controllers_(controllers), lasers_(lasers), menu_(menu), card_(card), head_(head),
      layers_(layers) {}

MeasureTool::~MeasureTool() = default;

// The unit follows the size: 0.1234 m reads "12.3 cm", 12.5 m reads "12.50 m" and 1500 m reads
// "1.50 km".
std::string MeasureTool::Length(float metres) {
    if (metres < 1) return engine::Format::Fixed(metres * 100, 1) + " cm";
    if (metres < 1000) return engine::Format::Fixed(metres, 2) + " m";
    return engine::Format::Fixed(metres / 1000, 2) + " km";
}

int MeasureTool::MarkCount() const {
    int count = 0;
    for (const auto& chain : chains_)
        count += int(chain.size());
    return count;
}

// True when the next hide press would wipe the marks instead of only stopping: the last chain is
// still empty but older marks exist. Update tests the same condition before it calls Clear, so the
// two must change together.
bool MeasureTool::HideClears() const {
    return active_ && !chains_.empty() && chains_.back().empty() && MarkCount() > 0;
}

// Sums the gaps between neighbours; an empty chain or a single mark gives 0.
float MeasureTool::ChainLength(const std::vector<Vec3>& chain) {
    float length = 0;
    for (std::size_t i = 1; i < chain.size(); ++i)
        length += glm::distance(chain[i - 1], chain[i]);
    return length;
}

// [SECTION] Starting, the frame step, stopping

void MeasureTool::Start() {
    if (menu_.Visible()) menu_.Close();
    reach_ = 0;
    wasOnSurface_ = false;
    hasPoint_ = false;
    // A fresh chain keeps new marks from being joined to old ones. Restarting while active reuses
    // a last chain that is still empty, so empty chains do not pile up. The empty chain needs no
    // parts, so dirty_ can stay as it is.
    if (!active_ || chains_.empty() || !Current().empty()) chains_.emplace_back();
    startFrame_ = engine::Time::FrameCount();
    active_ = true;
    AppLog::Write("measure", "started");
}

void MeasureTool::Stop(std::string_view reason) {
    active_ = false;
    // Drops the chain Start opened if it got no marks.
    std::erase_if(chains_, [](const std::vector<Vec3>& chain) { return chain.empty(); });
    reading_.clear();
    // No reach is left over for the next start, so no line runs to an old point.
    reach_ = 0;
    hasPoint_ = false;
    dirty_ = true;
    AppLog::Write("measure", std::string(reason) + " marks=" + std::to_string(MarkCount()));
}

// Changes the reach by stick speed times frame time. The added ReachSpeed lets the reach leave 0,
// where a purely proportional speed would stay stuck: at reach 2 m and a curve value of 1 it grows
// by 2 + ReachSpeed metres a second. The lower clamp brings it back to exactly 0, which Point
// reads as measuring at the tip.
void MeasureTool::AdjustReach(const ControllerDevice& right) {
    if (lasers_.IsOverUi(Hand::Right)) return;
    const float y = right.thumbstick.ReadValue().y;
    if (std::fabs(y) < Sticks::DeadZone) return;
    // The speed grows with the reach: short distances are set finely, long ones quickly.
    reach_ += engine::Time::UnscaledDeltaTime() * Sticks::Curve(y) * (reach_ + ReachSpeed);
    reach_ = std::clamp(reach_, 0.0f, MaxReachMetres);
}

Vec3 MeasureTool::Point(const ControllerDevice& right, bool& onSurface) const {
    onSurface = false;
    const Vec3 tip = right.pointerPosition.ReadValue();
    if (reach_ <= 0) return tip;
    engine::Ray ray{tip, glm::normalize(Math::Normalized(right.pointerRotation.ReadValue()) * Math::Forward)};
    // The nearest layer in front of the laser stops it. A hit just beyond the reach still
    // counts: the reach was shortened to the last hit, and float noise must not drop it.
    const float limit = reach_ + SurfaceKeepMetres;
    // Without a hit the point lies at the reach itself; the margin in limit only widens the search
    // and never lengthens the laser on its own.
    float best = reach_;
    float nearest = limit;
    for (const auto& view : layers_.Views()) {
        if (!view->Aligned || !view->Visible()) continue;
        float distance = 0;
        if (GrabMath::TryRayBox(ray, view->Transform->LocalPosition(), view->Transform->LocalRotation(),
                                view->GrabBounds(), distance) &&
            distance > MinHitMetres && distance < nearest) {
            nearest = distance;
            best = distance;
            onSurface = true;
        }
    }
    return ray.GetPoint(best);
}

// Needs a last chain to exist, which Start and Clear provide while the tool is active. Marks are
// numbered through all chains, so MarkCount is the number of the newest mark. The total appears
// from the second mark on, as with one mark it would equal the live distance. With two marks 10 cm
// apart and the point 5 cm further, it reads "5.0 cm from mark 2   total 15.0 cm".
void MeasureTool::UpdateReading() {
    const std::vector<Vec3>& chain = chains_.back();
    if (hasPoint_ && !chain.empty()) {
        const float live = glm::distance(chain.back(), point_);
        reading_ = Length(live) + " from mark " + std::to_string(MarkCount());
        if (chain.size() >= 2) reading_ += "   total " + Length(ChainLength(chain) + live);
    } else if (reach_ > 0) {
        // The readings are the first of the card's two hint lines: each fits its 52 characters.
        reading_ = "Laser point " + Length(reach_) + " out (R stick back: to the tip)";
    } else {
        reading_ = "Touch a point with the R tip (R stick up: laser)";
    }
}

void MeasureTool::Update(bool canEdit) {
    if (!active_) return;
    if (menu_.Visible()) {
        Stop("menu opened");
        return;
    }
    const ControllerDevice* right = controllers_.Right();
    // Cleared first, so a frame without editing or a controller leaves no stale point to mark or
    // draw.
    hasPoint_ = false;
    if (canEdit && right) {
        AdjustReach(*right);
        tip_ = right->pointerPosition.ReadValue();
        point_ = Point(*right, onSurface_);
        hasPoint_ = true;
        // The laser never stays beyond a surface it hit.
        if (reach_ > 0) reach_ = glm::distance(tip_, point_);
    }
    UpdateReading();
    // The reading is already up to date here; only the buttons are skipped in the start frame, so
    // the press that started the tool cannot also set a mark or stop it.
    if (!canEdit || engine::Time::FrameCount() == startFrame_) return;

    Bindings& bindings = controllers_.Bindings();
    // Handled before marking and ends the step, so pressing both buttons in one frame sets no
    // mark.
    if (bindings.WasPressed(InputCommand::HideLayer)) {
        if (chains_.back().empty() && MarkCount() > 0) {
            Clear();
            card_.Toast("Marks cleared", ToastSeconds);
        }
        Stop("done");
        return;
    }
    if (hasPoint_ && bindings.WasPressed(InputCommand::PlaceOrLock) && !lasers_.IsOverUi(Hand::Right)) {
        std::vector<Vec3>& chain = Current();
        chain.push_back(point_);
        dirty_ = true;
        controllers_.Buzz(right, MarkPulse, MarkPulseSeconds);
        if (chain.size() >= 2)
            AppLog::Write("measure", "mark=" + std::to_string(MarkCount()) + " segment=" +
                                         MM(glm::distance(chain[chain.size() - 2], chain.back())) +
                                         " total=" + MM(ChainLength(chain)));
    }
}

// While active an empty chain is put back at once, because UpdateReading and Update take the last
// chain without checking.
void MeasureTool::Clear() {
    chains_.clear();
    if (active_) chains_.emplace_back();
    dirty_ = true;
}

// Turns each mark about the origin and then shifts it. With a unit rotation the move is rigid, so
// the measured lengths stay the same.
void MeasureTool::MoveWithRoom(Vec3 shift, Quat turn) {
    for (auto& chain : chains_)
        for (Vec3& mark : chain)
            mark = shift + turn * mark;
    dirty_ = true;
}

// [SECTION] Visuals

namespace {

// Accepts null because the cursor, the beam and the live parts do not exist before the first
// Rebuild.
void Discard(engine::Component* c) {
    if (!c) return;
    c->GetNode().SetActive(false);
    engine::Objects::Discard(&c->GetNode());
}

// Makes the pool `count` long: new parts from make, surplus ones discarded.
template <class T, class Make> void Fit(std::vector<T*>& pool, std::size_t count, Make make) {
    // Shrinks from the end, so the parts that stay keep their index.
    while (pool.size() > count) {
        Discard(pool.back());
        pool.pop_back();
    }
    while (pool.size() < count)
        pool.push_back(&make());
}

} // namespace

// Nulling cursor_ is what makes Rebuild create the single parts again. Render uses those pointers
// unchecked, so dirty_ must be set before the next Render, as Dispose does.
void MeasureTool::DestroyVisuals() {
    for (auto* dot : dots_)
        Discard(dot);
    for (auto* line : lines_)
        Discard(line);
    for (auto* label : labels_)
        Discard(label);
    for (engine::Component* c : std::initializer_list<engine::Component*>{cursor_, beam_, liveLine_, liveLabel_})
        Discard(c);
    dots_.clear();
    lines_.clear();
    labels_.clear();
    cursor_ = beam_ = liveLine_ = nullptr;
    liveLabel_ = nullptr;
}

// The parts go before the material they share. Since dirty_ is set, a later Render builds
// everything anew.
void MeasureTool::Dispose() {
    DestroyVisuals();
    if (material_) engine::Objects::Discard(std::shared_ptr<void>(std::move(material_)));
    material_.reset();
    chains_.clear();
    dirty_ = true;
}

// A square of side 2r with corner radius r makes a dot. Lines pass a radius of 0 and get their
// real size from PlaceLine. The material is shared, and what differs between quads is painted
// through block_.
engine::MeshRenderer& MeasureTool::Shape(const std::string& name, Vec4 colour, float radiusMM) {
    engine::MeshRenderer& quad = Quad::Create(name, root_);
    quad.SetMaterial(material_);
    Theme::PaintSolid(quad, block_, colour, 1, {2 * radiusMM, 2 * radiusMM}, radiusMM, 0, colour);
    return quad;
}

engine::TextLabel& MeasureTool::Label(const std::string& text) {
    engine::TextLabel& label =
        Theme::CreateText("Measure label", root_, TextEm, engine::TextAnchor::LowerCenter, engine::TextAlignment::Center);
    label.SetText(text);
    return label;
}

// Brings the parts in line with the chains: a dot per mark, a line per segment and a label for
// both. Chains of 3 and 2 marks need 5 dots, 3 lines and 8 labels. Material and single parts are
// made only when absent.
void MeasureTool::Rebuild() {
    if (!material_) {
        material_ = std::make_shared<engine::Material>(Theme::ImageShader());
        material_->SetName("Measure");
        material_->SetRenderQueue(RenderQueues::Gizmo);
        material_->SetFloat(ShaderIds::Mode, ShaderIds::SolidMode);
        material_->SetFloat(ShaderIds::ZTest, AlwaysPass);
        material_->SetFloat(ShaderIds::Opacity, 1);
    }
    const float dotRadius = DotMM / 2;
    if (!cursor_) {
        cursor_ = &Shape("Point", Theme::Warm(), dotRadius);
        beam_ = &Shape("Beam", Theme::Dim(), 0);
        liveLine_ = &Shape("Line", Theme::Accent(), 0);
        liveLabel_ = &Label("");
    }
    std::size_t marks = 0, segments = 0;
    for (const auto& chain : chains_) {
        marks += chain.size();
        // The test matters because the size is unsigned: 0 - 1 would wrap to a huge count.
        if (!chain.empty()) segments += chain.size() - 1;
    }
    Fit(dots_, marks, [&]() -> engine::MeshRenderer& { return Shape("Mark", Theme::Warm(), dotRadius); });
    Fit(lines_, segments, [&]() -> engine::MeshRenderer& { return Shape("Line", Theme::Accent(), 0); });
    Fit(labels_, marks + segments, [&]() -> engine::TextLabel& { return Label(""); });
    // The palette may have changed since a dot was made.
    for (auto* dot : dots_)
        Theme::PaintSolid(*dot, block_, Theme::Warm(), 1, {DotMM, DotMM}, dotRadius, 0, Theme::Warm());
    std::size_t label = 0;
    int number = 0;
    auto text = [&](const std::string& t) {
        engine::TextLabel& l = *labels_[label++];
        if (l.Text() != t) l.SetText(t);
    };
    // Labels are filled as mark, then the length of the segment leading to it: "1", "2", length
    // 1-2, "3", length 2-3. Render walks them in this same order, so change both together.
    for (const auto& chain : chains_)
        for (std::size_t i = 0; i < chain.size(); ++i) {
            text(std::to_string(++number));
            if (i > 0) text(Length(glm::distance(chain[i - 1], chain[i])));
        }
    dirty_ = false;
    // New parts do not yet follow shown_, so Render must apply it even if ready has not changed.
    forceShow_ = true;
}

void MeasureTool::SetShown(bool shown) {
    shown_ = shown;
    forceShow_ = false;
    for (auto* dot : dots_)
        dot->GetNode().SetActive(shown);
    for (auto* line : lines_)
        line->GetNode().SetActive(shown);
    for (auto* label : labels_)
        label->GetNode().SetActive(shown);
}

// Turns +z from the head towards the point, so dots and labels keep turning to the viewer as the
// head moves.
Quat MeasureTool::Facing(Vec3 point) const {
    const Vec3 away = point - head_.LocalPosition();
    return Math::LookRotation(glm::length(away) < NearHeadMetres ? Math::Forward : away, Math::Up);
}

void MeasureTool::PlaceDot(engine::MeshRenderer& dot, Vec3 point) const {
    engine::Node& node = dot.GetNode();
    node.SetLocalPose(point, Facing(point));
    node.SetLocalScale(DotMM / 1000);
}

// A null text keeps what Rebuild wrote. The lift runs along the label's own up direction, so it
// stays above its point as seen by the viewer, even from steep angles.
void MeasureTool::PlaceLabel(engine::TextLabel& label, Vec3 point, const std::string* text) const {
    if (text && label.Text() != *text) label.SetText(*text);
    const Quat rotation = Facing(point);
    label.GetNode().SetLocalPose(point + rotation * Math::Up * LabelLiftMetres, rotation);
}

// Lays a flat strip from a to b and rolls it about its own length towards the head. It also sets
// the line's active state, hiding a segment too short to have a direction.
void MeasureTool::PlaceLine(engine::MeshRenderer& line, Vec3 a, Vec3 b, float thicknessMM, Vec4 colour) {
    engine::Node& node = line.GetNode();
    const float length = glm::distance(a, b);
    if (length < MinLineMetres) {
        node.SetActive(false);
        return;
    }
    node.SetActive(true);
    const Vec3 along = (b - a) / length;
    const Vec3 middle = (a + b) * 0.5f;
    Vec3 face = middle - head_.LocalPosition();
    // Only the part of the view direction across the line is kept, so the strip stays on its
    // segment. Looking straight along the line leaves nothing, and the room's forward stands in,
    // or its up when the line runs along forward too.
    face -= along * glm::dot(face, along);
    if (glm::dot(face, face) < 1e-10f) {
        face = Math::Forward - along * glm::dot(Math::Forward, along);
        if (glm::dot(face, face) < 1e-10f) face = Math::Up - along * glm::dot(Math::Up, along);
    }
    face = glm::normalize(face);
    // Up perpendicular to both, so that the quad's x axis (its long side) lies on the segment.
    node.SetLocalPose(middle, Math::LookRotation(face, glm::cross(face, along)));
    // The scale is in metres and the painted size in millimetres: a 0.25 m segment is scaled to
    // 0.25 and painted 250 long.
    node.SetLocalScale(Vec3(length, thicknessMM / 1000, 1));
    Theme::PaintSolid(line, block_, colour, 1, {length * 1000, thicknessMM}, 0, 0, colour);
}

// The rebuild must come first, since everything below relies on the single parts existing and on
// pools that match the chains. SetShown comes before the placing, because PlaceLine hides lines
// that are too short and a later SetShown would bring them back.
void MeasureTool::Render(bool ready) {
    if (dirty_) Rebuild();
    if (forceShow_ || ready != shown_) SetShown(ready);
    engine::MeshRenderer& liveLine = *liveLine_;
    engine::TextLabel& liveLabel = *liveLabel_;
    if (!ready) {
        cursor_->GetNode().SetActive(false);
        beam_->GetNode().SetActive(false);
        liveLine.GetNode().SetActive(false);
        liveLabel.GetNode().SetActive(false);
        return;
    }

    std::size_t dot = 0, line = 0, label = 0;
    for (const auto& chain : chains_) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            PlaceDot(*dots_[dot++], chain[i]);
            PlaceLabel(*labels_[label++], chain[i], nullptr);
            if (i == 0) continue;
            PlaceLine(*lines_[line++], chain[i - 1], chain[i], LineMM, Theme::Accent());
            PlaceLabel(*labels_[label++], (chain[i - 1] + chain[i]) * 0.5f, nullptr);
        }
    }

    // The tracking is asked again here because hasPoint_ dates from the last Update.
    const bool cursorShown = active_ && hasPoint_ && controllers_.RightTracked();
    cursor_->GetNode().SetActive(cursorShown);
    if (cursorShown) {
        PlaceDot(*cursor_, point_);
        const Vec4 colour = onSurface_ ? Theme::Accent() : Theme::Warm();
        Theme::PaintSolid(*cursor_, block_, colour, 1, {DotMM, DotMM}, DotMM / 2, 0, colour);
        // Pulses both on reaching a surface and on leaving it. The old state is updated only while
        // the cursor shows, so a change during a gap is felt when it returns.
        if (onSurface_ != wasOnSurface_)
            controllers_.Buzz(controllers_.Right(), SurfacePulse, SurfacePulseSeconds);
        wasOnSurface_ = onSurface_;
    }
    // The beam only with the cursor: never a line to a point that is no longer measured.
    if (cursorShown && reach_ > 0)
        PlaceLine(*beam_, tip_, point_, BeamMM, Theme::Dim());
    else
        beam_->GetNode().SetActive(false);

    const bool live = cursorShown && !chains_.empty() && !chains_.back().empty();
    if (live) {
        const Vec3 last = chains_.back().back();
        PlaceLine(liveLine, last, point_, LineMM, Theme::Accent());
        const std::string text = Length(glm::distance(last, point_));
        PlaceLabel(liveLabel, (last + point_) * 0.5f, &text);
        // PlaceLabel does not activate the label, unlike PlaceLine with its line.
        liveLabel.GetNode().SetActive(true);
    } else {
        liveLine.GetNode().SetActive(false);
        liveLabel.GetNode().SetActive(false);
    }
}

} // namespace qm
