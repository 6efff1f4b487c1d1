/*
 * Keeps views and project records in step by index: the structural edits change both lists, then
 * refresh draw order and looks. Content arrives through routines: RequestImage marks the view with
 * a key, and OnLoaded or OnModelLoaded takes a result only while that key still stands and the
 * view is still listed. A layer's live place is held by its view and node, and moves to or from
 * the record when places are captured, restored or replaced. UpdateVisibility turns placement, the
 * record's visible flag and the solo choice into a fade each frame.
 */
#include "layers/LayerStack.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "input/grab/GrabMath.h"
#include "project/Project.h"

namespace qm {

using engine::Quat;
using engine::Vec3;

namespace {

// NameOf indexes these tables by enum value, so their order must follow the enums.
constexpr std::array<std::string_view, 8> TintNames{"Auto", "Red",  "Green",   "Blue",
                                                    "Yellow", "Cyan", "Magenta", "Black"};
constexpr std::array<std::string_view, 5> GridNames{"Off", "Centimetres", "Thirds", "Sixths", "Squares"};

// A value past the end of the table comes out as its number: 9 with eight names gives "9".
template <std::size_t N, class E> std::string NameOf(const std::array<std::string_view, N>& names, E value) {
    auto i = static_cast<std::size_t>(value);
    return i < N ? std::string(names[i]) : std::to_string(i);
}

// Stops at the target instead of passing it: 0.95 towards 1 with step 0.1 gives 1. The step must
// not be negative.
float MoveTowards(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

// The picking tests work in metres while boards keep millimetres: 210 mm becomes 0.21.
engine::Vec2 OuterMetres(const LayerView& view) {
    engine::Vec2 mm = view.Board.OuterMillimetres();
    return mm / 1000.0f;
}

} // namespace

// Load callbacks hold self_ weakly, so it expires with the stack and a late result finds nothing
// to call. The looks are refreshed once all views exist.
LayerStack::LayerStack(Project& project, LayerContent& images, engine::RoutineRunner* host, engine::Node& root)
    : project_(project), images_(images), host_(host), root_(root), self_(std::make_shared<LayerStack*>(this)) {
    for (const auto& record : project_.layers)
        AddView(record);
    RefreshAll();
}

LayerStack::~LayerStack() {
    Dispose();
}

// --- Views and selection -------------------------------------------------------------------

LayerView* LayerStack::Active() const {
    // The index belongs to the project and can lie outside the views, as it does after Dispose has
    // emptied them, hence the range check.
    int i = ActiveIndex();
    return i >= 0 && i < static_cast<int>(views_.size()) ? views_[std::size_t(i)].get() : nullptr;
}

int LayerStack::ActiveIndex() const {
    return project_.active;
}

bool LayerStack::CanAdd() const {
    return static_cast<int>(views_.size()) < Project::MaxLayers;
}

// Compares addresses and does not read through the pointer, so it can also be asked about a view
// that has already gone.
int LayerStack::IndexOf(const LayerView* view) const {
    for (std::size_t i = 0; i < views_.size(); ++i)
        if (views_[i].get() == view) return static_cast<int>(i);
    return -1;
}

void LayerStack::SetHovered(LayerView* view) {
    // A view that has left the stack counts as no hover at all.
    if (!Contains(view)) view = nullptr;
    if (view == hovered_) return;
    LayerView* previous = hovered_;
    // Set before the two refreshes, because Refresh compares each view with hovered_ to choose its
    // look.
    hovered_ = view;
    if (previous && Contains(previous)) Refresh(*previous);
    if (view) Refresh(*view);
}

// Adds the view alone; the caller keeps project_.layers in step. The view must be listed before
// RequestImage runs, which searches views_ for the shared pointer it hands to the callbacks.
LayerView& LayerStack::AddView(std::shared_ptr<LayerData> data) {
    auto& anchor = root_.GetScene().Create("Layer", &root_);
    auto view = std::make_shared<LayerView>(std::move(data), anchor, static_cast<int>(views_.size()));
    views_.push_back(view);
    RequestImage(*view, false);
    return *view;
}

// --- Loading -------------------------------------------------------------------------------

void LayerStack::RequestImage(LayerView& view, bool realSize) {
    // The key stands for the content the record asks for now. Comparing it with LoadingId and
    // LoadedId avoids a second load of the same thing.
    const std::string key = LayerView::LoadKey(*view.Data);
    // The load under way goes on with the realSize it was started with; the one given here has no
    // effect.
    if (view.LoadingId == key) return;
    if (view.LoadedId == key) {
        // Whatever else was loading is superseded.
        view.LoadingId.reset();
        return;
    }
    // Tested before the key is stored, so that a view without a runner does not look as if it were
    // loading.
    if (!host_) return;
    // Stored before the routine starts, since both wanted and the result handlers compare against
    // it. Overwriting an older key is what makes an older load unwanted.
    view.LoadingId = key;

    std::weak_ptr<LayerStack*> self = self_;
    std::weak_ptr<LayerView> weak;
    // Finds the owning pointer by address, so the callbacks can watch the view without keeping it
    // alive. For a view outside the stack weak stays empty and the result is dropped.
    for (const auto& v : views_)
        if (v.get() == &view) weak = v;

    // Turns false as soon as the stack or the view is gone, the view has been removed, or another
    // key has taken over. The two locks come first because the later tests read through them.
    auto wanted = [self, weak, key] {
        auto stack = self.lock();
        auto v = weak.lock();
        return stack && v && (*stack)->Contains(v.get()) && v->LoadingId == key;
    };
    if (view.IsModel()) {
        auto modelDone = [self, weak, key, realSize](std::unique_ptr<ModelLoader::Result> result,
                                                     const std::string& error) {
            auto stack = self.lock();
            if (!stack) return; // the model goes with this call
            (*stack)->OnModelLoaded(weak, key, std::move(result), error, realSize);
        };
        host_->Start(images_.LoadModel(view.Data->imageFile, std::move(modelDone), std::move(wanted)));
        return;
    }

    // Read now and carried along with the load, so locking or unlocking the layer in the meantime
    // does not change how the result is sized.
    const bool keepWidth = !realSize && view.Locked;
    auto done = [self, weak, key, realSize, keepWidth](std::shared_ptr<engine::Texture> texture,
                                                       const std::string& error, ContentInfo info) {
        auto stack = self.lock();
        if (!stack) return; // the texture goes with this call
        (*stack)->OnLoaded(weak, key, std::move(texture), error, info, realSize, keepWidth);
    };
    host_->Start(images_.Load(view.Data->imageFile, std::move(done), std::move(wanted), view.Data->pdfPage));
}

void LayerStack::OnLoaded(const std::weak_ptr<LayerView>& weak, const std::string& key,
                          std::shared_ptr<engine::Texture> texture, const std::string& error, ContentInfo info,
                          bool realSize, bool keepWidth) {
    auto view = weak.lock();
    // Superseded, or the view left the stack: the result is dropped unseen.
    if (!view || !Contains(view.get()) || view->LoadingId != key) return;
    LayerData& data = *view->Data;

    // From here the view counts as idle, so a handler of ImageLoaded may ask for other content.
    view->LoadingId.reset();
    view->DropModel();
    // The old picture goes after a failed load too; the board is then applied without a texture.
    if (view->Texture) engine::Objects::Discard(std::move(view->Texture));
    if (texture) {
        // The stack never reads a picture back: the GPU copy is enough. Pictures arrive over
        // a few frames, within the renderer's upload budget, rather than in one long frame.
        texture->SetReadable(false);
        texture->SetStreamed(true);
    }
    view->Texture = std::move(texture);
    view->PageCount = info.PageCount >= 2 ? info.PageCount : 1;
    // A failed load keeps the chosen page (the failure may pass); a load that worked tells
    // the page really shown, clamped to the document.
    if (view->Kind() == ContentKind::Pdf && error.empty()) data.pdfPage = info.Page;
    // The key is built again from the data because the page may just have been corrected. With the
    // requested key, the next RequestImage would take the same page for a different one. After an
    // error it stays empty, so a later request tries again.
    view->LoadedId = error.empty() ? std::optional<std::string>(LayerView::LoadKey(data)) : std::nullopt;
    view->Error = error;

    // A failed load leaves the size alone rather than fitting it to the placeholder. A locked
    // layer keeps its width: the height follows the picture's aspect by itself.
    if (error.empty() && !keepWidth) {
        if (realSize && view->Texture && info.WidthMM > 0) {
            float width = info.WidthMM;
            // An odd number of quarter turns puts the picture's height across the layer: 210 mm
            // wide at 1000 by 1414 pixels gives 210 * 1414 / 1000 = 296.94 mm.
            if (data.rotation % 2 != 0)
                width = info.WidthMM * float(view->Texture->Height()) / float(view->Texture->Width());
            // The user's own paper is kept for the next picture that has no real size.
            if (!view->SizeBeforeRealSize) view->SizeBeforeRealSize = LayerView::SizeChoice{data.paper, data.widthMM};
            data.paper = Paper::Free;
            data.widthMM = std::clamp(width, LayerData::MinWidthMM, LayerData::MaxWidthMM);
        } else {
            // The newly chosen picture has no real size, so the paper and width set aside earlier
            // come back before the fit below, which depends on them.
            if (realSize && view->SizeBeforeRealSize) {
                data.paper = view->SizeBeforeRealSize->paper;
                data.widthMM = view->SizeBeforeRealSize->widthMM;
            }
            // Used up once a picture without real size has been chosen. A fit without realSize,
            // such as a page turn, leaves it for later.
            if (realSize) view->SizeBeforeRealSize.reset();
            data.FitToPaper(LayerBoard::Aspect(view->Texture.get(), data.rotation));
        }
    }
    // Comes before the event, so that handlers find the layer already in its new look.
    Refresh(*view);
    ImageLoaded(*view);
}

void LayerStack::OnModelLoaded(const std::weak_ptr<LayerView>& weak, const std::string& key,
                               std::unique_ptr<ModelLoader::Result> result, const std::string& error, bool realSize) {
    auto v = weak.lock();
    // Superseded, or the view left the stack: the model is discarded unseen.
    if (!v || !Contains(v.get()) || v->LoadingId != key) return;
    LayerView& view = *v;
    LayerData& data = *view.Data;
    view.LoadingId.reset();
    view.DropModel();
    if (view.Texture) engine::Objects::Discard(std::move(view.Texture));
    view.Texture.reset();
    view.PageCount = 1;
    if (result) {
        // Visibility is read before the model exists and set again afterwards, together with the
        // fade, so a model arriving in the middle of a fade joins it at the same point.
        const bool visible = view.Visible();
        // Look and scale are copied out here because result is moved into the visual below.
        const ModelLook look = result->Look;
        const float sceneScale = result->Scale;
        view.Model = std::make_unique<ModelVisual>(*view.Transform, std::move(result));
        view.Model->SetFade(view.Fade);
        view.SetVisible(visible);
        if (data.orientation == Orientation::Upright) StandUp(view);
        if (realSize) {
            data.widthMM = std::clamp(view.Model->NativeSizeMM(), LayerData::MinWidthMM, LayerData::MaxWidthMM);
            data.paper = Paper::Free;
            // A positive scale means the model file brings its own, and its look is taken along
            // with it. Otherwise the record's look stays as it was.
            if (sceneScale > 0) {
                data.modelLook = look;
                data.scale = sceneScale;
            } else {
                data.scale = 0; // the layer follows the global scale
            }
        }
    }
    // A result without a usable model leaves this empty, so a later request loads it again.
    view.LoadedId = error.empty() && view.Model ? std::optional<std::string>(key) : std::nullopt;
    view.Error = error;
    Refresh(view);
    ImageLoaded(view);
}

// Lays an upright layer down: its forward axis ends up pointing straight down and its up axis
// along the horizontal part of the reversed normal. The rest point belonged to the old pose and is
// dropped.
void LayerStack::StandUp(LayerView& view) {
    view.Data->orientation = Orientation::Flat;
    view.RestPoint.reset();
    Vec3 d = -view.Normal();
    d.y = 0;
    // A normal that is almost vertical leaves nearly no horizontal part (under 0.001 long), and
    // normalizing it would give no usable direction, so a fixed one is taken.
    if (glm::dot(d, d) < 1e-6f) d = engine::Math::Forward;
    view.Transform->SetLocalRotation(engine::Math::LookRotation(Vec3(0, -1, 0), glm::normalize(d)));
}

// --- Looks and visibility ------------------------------------------------------------------

float LayerStack::ScaleOf(const LayerView& view) const {
    return view.Data->ScaleWith(project_.settings.globalScale);
}

// Writes the look afresh from record and settings, for the board and for a model if there is one.
// This also replaces a running corner glow, which UpdateGlow relies on to end a flash.
void LayerStack::Refresh(LayerView& view) {
    const AppSettings& s = project_.settings;
    const float scale = ScaleOf(view);
    if (view.Model) view.Model->Apply(*view.Data, &view == hovered_, s.imageBrightness, s.softColours, scale);
    view.Board.Apply(*view.Data, view.Texture, s.softColours, &view == Active(), s.imageBrightness,
                     &view == hovered_, scale);
}

// Draw order is the position in the list and the look depends on which layer is active, so edits
// that change either one end here.
void LayerStack::RefreshAll() {
    for (std::size_t i = 0; i < views_.size(); ++i) {
        views_[i]->Board.SetOrder(static_cast<int>(i));
        Refresh(*views_[i]);
    }
}

void LayerStack::Animate(float deltaSeconds, Vec3 eye, Vec3 gaze) {
    for (const auto& v : views_) {
        LayerView& view = *v;
        if (!view.Model) continue;
        // The anchor's forward axis points down on a flat layer: the model turns about the vertical.
        if (view.Turntable && view.Aligned) {
            engine::Node& anchor = *view.Transform;
            Quat turn = engine::Math::AngleAxis(deltaSeconds * ModelVisual::TurntableDegreesPerSecond, Vec3(0, 0, 1));
            // Multiplied on the right, so the turn is about the anchor's own axis rather than its
            // parent's.
            anchor.SetLocalRotation(anchor.LocalRotation() * turn);
        }
        // Repeated each frame because the anchor may have moved or turned since the last one.
        if (view.Model->IsCut()) view.Model->UpdateSection();
        view.Model->UpdatePins(eye, gaze);
    }
}

void LayerStack::UpdateVisibility(bool ready, bool peeking, const LayerView* solo) {
    // The share of a full fade that fits in this frame: 0.018 s of 0.18 s gives 0.1, so ten such
    // frames. Unscaled time keeps fades running when scene time is slowed or stopped.
    const float step = engine::Time::UnscaledDeltaTime() / FadeSeconds;
    const double now = engine::Time::UnscaledTime();
    for (const auto& v : views_) {
        LayerView& view = *v;
        // Without readiness or a place the layer drops to 0 at once; only a placed layer fades
        // gradually.
        float fade = 0;
        if (ready && view.Aligned) {
            bool hidden = !view.Data->visible || peeking || (solo && solo != &view);
            fade = MoveTowards(view.Fade, hidden ? 0.0f : 1.0f, step);
        }
        // The second test catches a view whose visibility was switched elsewhere while its fade
        // stayed the same, as HideAll does.
        if (fade != view.Fade || (fade > 0) != view.Visible()) {
            view.Fade = fade;
            view.Board.SetFade(fade);
            if (view.Model) view.Model->SetFade(fade);
            // A layer fading out stays visible until its fade reaches 0.
            view.SetVisible(fade > 0);
        }
        UpdateGlow(view, now);
        view.Board.UpdatePicture();
    }
}

void LayerStack::Flash(LayerView& view) {
    // A second flash during the first simply starts the full time again.
    view.GlowUntil = engine::Time::UnscaledTime() + GlowSeconds;
}

void LayerStack::UpdateGlow(LayerView& view, double now) {
    // Zero stands for no flash running.
    if (view.GlowUntil <= 0) return;
    if (now >= view.GlowUntil) {
        view.GlowUntil = 0;
        Refresh(view); // the corner colour as it was
        return;
    }
    // Falls from 1 to 0 over the flash: with 0.225 s of 0.45 s left it is 0.5.
    const float glow = static_cast<float>((view.GlowUntil - now) / GlowSeconds);
    view.Board.SetCornerGlow(glow);
    if (view.Model) view.Model->SetGlow(glow);
}

// Leaves Fade alone, so the next UpdateVisibility brings back a placed layer from its former fade
// instead of from 0.
void LayerStack::HideAll() {
    for (const auto& v : views_)
        v->SetVisible(false);
}

// --- Picking -------------------------------------------------------------------------------

LayerView* LayerStack::Pick(Vec3 hand, const engine::Ray* ray) const {
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    // Distance to the nearest locked layer on the ray, infinite when there is none. It needs a
    // pass of its own, since a locked layer may come later in the list than the one it covers.
    float blocking = Infinity;
    if (ray) {
        for (const auto& v : views_) {
            if (!v->Aligned || !v->Locked || !v->Data->visible) continue;
            float d = 0;
            if (GrabMath::TryRayBox(*ray, v->Transform->LocalPosition(), v->Transform->LocalRotation(),
                                    v->GrabBounds(), d))
                blocking = std::min(blocking, d);
        }
    }

    LayerView* touched = nullptr;
    LayerView* hit = nullptr;
    LayerView* aimed = nullptr;
    // The angle starts at the aim assist limit rather than infinity, so a layer further off the
    // ray than that is not aimed at.
    float bestTouch = Infinity, bestRay = Infinity, bestAngle = GrabMath::AimAssistDegrees;
    for (const auto& v : views_) {
        if (!v->Aligned || v->Locked || !v->Data->visible) continue;
        const Vec3 position = v->Transform->LocalPosition();
        const Quat rotation = v->Transform->LocalRotation();
        float depth = 0;
        // The smallest depth wins; between equals the layer earlier in the stack stays chosen.
        if (GrabMath::TryTouch(hand, position, rotation, OuterMetres(*v), depth) && depth < bestTouch) {
            bestTouch = depth;
            touched = v.get();
        }
        if (!ray) continue;
        float distance = 0;
        // A hit counts only in front of the nearest locked layer. With one locked at 0.8 m, a
        // layer hit at 1.2 m is passed over.
        if (GrabMath::TryRay(*ray, position, rotation, OuterMetres(*v), distance) && distance < bestRay &&
            distance < blocking) {
            bestRay = distance;
            hit = v.get();
        }
        // Aim assist is off when the ray meets a locked layer; otherwise pointing at it would pick
        // a neighbour.
        if (blocking == Infinity) {
            float angle = GrabMath::AimAngle(*ray, position, rotation, v->GrabBounds());
            if (angle < bestAngle) {
                bestAngle = angle;
                aimed = v.get();
            }
        }
    }
    if (touched) return touched;
    if (hit) return hit;
    return aimed;
}

bool LayerStack::AnyAligned() const {
    return std::any_of(views_.begin(), views_.end(), [](const auto& v) { return v->Aligned; });
}

// --- Placements ----------------------------------------------------------------------------

void LayerStack::WritePlacement(const LayerView& view, LayerData& data) {
    // Sets placed without looking at Aligned, so callers must pass a view that has a place. The
    // pose is local to the root, as RestorePlacements expects.
    data.placed = true;
    data.placedPosition = view.Transform->LocalPosition();
    data.placedRotation = view.Transform->LocalRotation();
    data.placedLocked = view.Locked;
}

// Layers without a place are skipped, which leaves their records' last saved place available for
// restoring.
void LayerStack::CapturePlacements() {
    for (const auto& v : views_)
        if (v->Aligned) WritePlacement(*v, *v->Data);
}

// Matches the record object itself, not its contents: a clone or snapshot copy finds no view.
LayerView* LayerStack::ViewOf(const LayerData& data) const {
    for (const auto& v : views_)
        if (v->Data.get() == &data) return v.get();
    return nullptr;
}

// The live pose goes into copy while record stays unchanged; false means copy was not touched.
bool LayerStack::WriteAlignedPlacement(const LayerData& record, LayerData& copy) const {
    LayerView* view = ViewOf(record);
    if (!view || !view->Aligned) return false;
    WritePlacement(*view, copy);
    return true;
}

bool LayerStack::CanRestore() const {
    return std::any_of(views_.begin(), views_.end(), [](const auto& v) { return v->Data->placed && !v->Aligned; });
}

int LayerStack::RestorePlacements() {
    int restored = 0;
    for (const auto& v : views_) {
        if (!v->Data->placed || v->Aligned) continue;
        v->Transform->SetLocalPose(v->Data->placedPosition, v->Data->placedRotation);
        // This is enough to show the layer: UpdateVisibility fades it in from the next frame on,
        // if its record is visible.
        v->Aligned = true;
        v->RestPoint.reset();
        v->Locked = v->Data->placedLocked;
        ++restored;
    }
    return restored;
}

// The records are not touched, so places captured earlier can still be put back by
// RestorePlacements.
void LayerStack::InvalidateAll() {
    for (const auto& v : views_) {
        v->Aligned = false;
        v->Locked = false;
        v->RestPoint.reset();
        v->SetVisible(false);
    }
}

// --- Structural edits ----------------------------------------------------------------------

void LayerStack::Select(int index) {
    // An index beyond either end selects the nearest layer: 9 with three layers gives 2. All views
    // are refreshed because the formerly active one changes its look too.
    project_.active = std::clamp(index, 0, static_cast<int>(views_.size()) - 1);
    RefreshAll();
}

LayerView* LayerStack::Add(const LayerData* templateLayer) {
    if (!CanAdd()) return nullptr;
    // Fetched before the active index moves to the new layer. The pointer survives the growth of
    // views_, which holds shared pointers and not the views themselves.
    LayerView* active = Active();
    auto record = templateLayer ? templateLayer->Clone() : std::make_shared<LayerData>();
    // The copy has not been locked or placed itself, so it must not inherit the template's saved
    // pose.
    record->lastLockedPose.clear();
    record->placed = false;
    project_.layers.push_back(record);
    LayerView& view = AddView(record);

    if (active && active->Aligned) {
        // Side by side with a small gap; the new layer's frame is not counted. The effective
        // scale, since the stored one is 0 for a layer that follows the global scale.
        const Quat rotation = active->Transform->LocalRotation();
        // Distance between centres: half of both widths, in metres, plus the gap. New 200 mm at
        // scale 1 beside 300 mm gives 500 / 2000 + 0.03 = 0.28 m.
        float metres = (record->widthMM * ScaleOf(view) + active->OuterSizeMM().x) / 2000.0f + NewLayerGapMetres;
        Vec3 shift = rotation * Vec3(metres, 0, 0);
        view.Transform->SetLocalPose(active->Transform->LocalPosition() + shift, rotation);
        // The rest point moves by the same shift, so it keeps its position relative to the layer.
        if (active->RestPoint) view.RestPoint = *active->RestPoint + shift;
        view.Aligned = true;
    }
    project_.active = static_cast<int>(views_.size()) - 1;
    RefreshAll();
    return &view;
}

void LayerStack::Remove(int index) {
    const int count = static_cast<int>(views_.size());
    // The last remaining layer cannot be removed.
    if (index < 0 || index >= count || count <= 1) return;
    // This copy keeps the view alive until the function returns, after it has left the list.
    auto view = views_[std::size_t(index)];
    if (hovered_ == view.get()) hovered_ = nullptr;
    view->Dispose();
    views_.erase(views_.begin() + index);
    project_.layers.erase(project_.layers.begin() + index);
    // When an earlier layer goes, the active one moves down a place and the index follows it.
    if (project_.active > index) --project_.active;
    // Covers removal of an active last layer: with three layers and index 2 removed, active 2
    // becomes 1.
    project_.active = std::clamp(project_.active, 0, count - 2);
    RefreshAll();
}

void LayerStack::Reorder(int index, int direction) {
    const int count = static_cast<int>(views_.size());
    const int target = index + direction;
    if (index < 0 || index >= count || target < 0 || target >= count) return;
    std::swap(views_[std::size_t(index)], views_[std::size_t(target)]);
    std::swap(project_.layers[std::size_t(index)], project_.layers[std::size_t(target)]);
    // The selection stays with its layer rather than with the position, whichever side of the swap
    // it was on.
    if (project_.active == index)
        project_.active = target;
    else if (project_.active == target)
        project_.active = index;
    RefreshAll();
}

void LayerStack::ReplaceAll(const std::vector<UndoHistory::Snapshot::Layer>& state, int active) {
    if (state.empty()) return;
    // Views are matched by record object, so a layer that survives keeps its loaded content. These
    // pointers also keep such views alive while views_ is emptied and filled again.
    std::vector<std::shared_ptr<LayerView>> reused(state.size());
    for (std::size_t i = 0; i < state.size(); ++i)
        for (const auto& v : views_)
            if (v->Data == state[i].record) reused[i] = v;
    for (const auto& v : views_) {
        // Compared as shared pointers; only views whose record is absent from the new state are
        // disposed of.
        if (std::find(reused.begin(), reused.end(), v) != reused.end()) continue;
        if (hovered_ == v.get()) hovered_ = nullptr;
        v->Dispose();
    }
    views_.clear();
    project_.layers.clear();

    for (std::size_t i = 0; i < state.size(); ++i) {
        const auto& record = state[i].record;
        const LayerData& snapshot = state[i].copy;
        // A snapshot that was never placed keeps the record's own last place for restoring.
        const bool placed = record->placed;
        // Saved before the snapshot overwrites the whole record.
        const Vec3 placedPosition = record->placedPosition;
        const Quat placedRotation = record->placedRotation;
        const bool placedLocked = record->placedLocked;
        *record = snapshot;
        if (!snapshot.placed) {
            record->placed = placed;
            record->placedPosition = placedPosition;
            record->placedRotation = placedRotation;
            record->placedLocked = placedLocked;
        }
        project_.layers.push_back(record);
        LayerView* view = nullptr;
        if (reused[i]) {
            views_.push_back(reused[i]);
            view = reused[i].get();
        } else {
            view = &AddView(record);
        }
        if (snapshot.placed) {
            view->Transform->SetLocalPose(record->placedPosition, record->placedRotation);
            view->Aligned = true;
            view->Locked = record->placedLocked;
        } else {
            view->Aligned = false;
            view->Locked = false;
            view->Fade = 0;
            // Written here because UpdateVisibility sees fade 0 on a hidden view as no change and
            // would not pass it on.
            view->Board.SetFade(0);
            view->SetVisible(false);
        }
        view->RestPoint.reset();
        // The remembered paper belonged to the state left behind.
        view->SizeBeforeRealSize.reset();
        // Returns at once when the snapshot's content is already shown or loading. For a reused
        // view Locked has to be set by now, since the request reads it to decide whether the width
        // is kept.
        RequestImage(*view, false);
    }
    project_.active = std::clamp(active, 0, static_cast<int>(views_.size()) - 1);
    RefreshAll();
}

void LayerStack::Rebuild() {
    // The old views leave the list first, so loads still running for them are no longer wanted and
    // their results are dropped.
    Dispose();
    for (const auto& record : project_.layers)
        AddView(record);
    // The inner max keeps the upper bound at 0 when the project has no records, as clamp needs
    // bounds in order.
    project_.active = std::clamp(project_.active, 0, std::max(static_cast<int>(views_.size()) - 1, 0));
    RefreshAll();
}

// --- Stepping and description --------------------------------------------------------------

void LayerStack::ChangeContent(LayerData& data, std::string id) {
    // The model loader's scale belongs to the model: flat content shows at its real size.
    if (ContentKinds::Of(data.imageFile) == ContentKind::Model && ContentKinds::Of(id) != ContentKind::Model)
        data.scale = 0;
    // Assigned last, since the test above needs the old id. Loading is left to the caller, which
    // must follow with RequestImage.
    data.imageFile = std::move(id);
}

std::string LayerStack::StepImage(LayerView& view, int direction) {
    LayerData& data = *view.Data;
    const std::string key = LayerView::LoadKey(data);
    // A page still rendering counts as shown, so that pressing again goes on to the next page.
    const bool current = view.LoadedId == key || view.LoadingId == key;
    // Pages count from 0 in the record and from 1 in the returned text: stepping on from page 0 of
    // 5 reports "page 2/5". Beyond either end the step goes on to another catalogue entry.
    const int page = data.pdfPage + direction;
    if (view.Kind() == ContentKind::Pdf && current && page >= 0 && page < view.PageCount) {
        data.pdfPage = page;
        RequestImage(view, false);
        return images_.LabelOf(data.imageFile) + " page " + std::to_string(page + 1) + "/" +
               std::to_string(view.PageCount);
    }

    images_.Rescan(false);
    const int count = images_.EntryCount();
    // With an empty catalogue the layer keeps its content and only its label is returned.
    if (count <= 0) return images_.LabelOf(data.imageFile);
    const int index = images_.IndexOf(data.imageFile);
    // Adding count before the second remainder handles steps below zero, where % gives a negative
    // result: from 0 of 5 back by one is (-1 + 5) % 5 = 4.
    int next;
    if (index < 0)
        next = direction > 0 ? 0 : count - 1; // from nothing known: the first, or the last
    else
        next = ((index + direction) % count + count) % count;
    ChangeContent(data, images_.EntryId(next));
    // Going backwards enters a PDF at its end: the largest page is asked for, and OnLoaded stores
    // the page really shown.
    data.pdfPage = direction < 0 ? LayerData::MaxPdfPage : 0;
    // The page count was the last document's: this one's is known once it has loaded.
    view.PageCount = 1;
    // A locked layer keeps its size and place: only the picture changes, not its real width.
    RequestImage(view, !view.Locked);
    return images_.LabelOf(data.imageFile);
}

// One line of name=value pairs; the active layer is counted from 1 here and from 0 elsewhere.
std::string LayerStack::DescribeActive() const {
    const LayerView* view = Active();
    if (!view) return "layers=0";
    const LayerData& d = *view->Data;
    const Vec3 size = view->SizeMM();
    return "layers=" + std::to_string(views_.size()) + " active=" + std::to_string(ActiveIndex() + 1) +
           " image=" + images_.LabelOf(d.imageFile) + " opacity=" + engine::Format::Fixed(d.opacity, 2) +
           " mode=" + NameOf(LayerData::ModeNames, d.mode) + " tint=" + NameOf(TintNames, d.tint) +
           " line=" + std::to_string(d.lineWidth) + "/" + NameOf(LayerData::LineStyleNames, d.lineStyle) +
           " detail=" + std::to_string(d.detail) + " grid=" + NameOf(GridNames, d.grid) +
           " size=" + engine::Format::Fixed(size.x, 0) + "x" + engine::Format::Fixed(size.y, 0) + "mm";
}

// May run more than once, as Rebuild and the destructor both call it; with no views left it does
// nothing. The project's records stay.
void LayerStack::Dispose() {
    for (const auto& v : views_)
        v->Dispose();
    views_.clear();
    hovered_ = nullptr;
}

} // namespace qm
