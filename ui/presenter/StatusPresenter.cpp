/*
 * Tells the user what state the active layer or tool is in and what to do next. Update turns the
 * session gate, the layer stack and the tools into a blocker, a state word and a hint, and logs
 * them when they change. It then passes them to the status card and last to the head-fixed banner,
 * which stands in when neither card nor menu shows. That order matters, because the card reads the
 * fresh state and the banner reads the card's visibility. Card and banner remember what they last
 * showed and skip the text work when nothing differs.
 */
#include "ui/presenter/StatusPresenter.h"

#include <algorithm>
#include <cmath>

#include "app/log/AppLog.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/SortingGroup.h"
#include "engine/text/TextLabel.h"
#include "input/Controllers.h"
#include "input/tools/HeightCheck.h"
#include "input/tools/MeasureTool.h"
#include "input/tools/PointAlignment.h"
#include "input/tools/ToolMenu.h"
#include "layers/LayerContent.h"
#include "layers/LayerStack.h"
#include "layers/LayerView.h"
#include "layers/Quad.h"
#include "layers/tables/RenderQueues.h"
#include "project/Project.h"
#include "ui/StatusCard.h"
#include "ui/StatusHints.h"
#include "ui/theme/Theme.h"
#include "xr/SessionGate.h"

namespace qm {

namespace {

// Stands for the measure tool's live reading in a hint: the hint is formatted, compared and
// logged with it, and the reading is put in only for showing.
constexpr char ReadingMark = '\x1F';

// Works on its own copy, so callers keep their line breaks; the log and the banner use it, while
// the card gets the hint with its lines intact.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Rounds halves away from zero: 209.5 gives 210.
int RoundedMM(float mm) {
    return int(std::lround(mm));
}

} // namespace

// Keeps references to its collaborators, so they must outlive the presenter. The banner hangs
// under the head node and moves with it without any work in Update.
StatusPresenter::StatusPresenter(const SessionGate& gate, LayerStack& layers, const LayerContent& content,
                                 const Project& project, Controllers& controllers, const HeightCheck& height,
                                 const PointAlignment& alignment, const MeasureTool& measure, const ToolMenu& menu,
                                 StatusCard& card, engine::Node& head)
    : gate_(gate), layers_(layers), content_(content), project_(project), controllers_(controllers), height_(height),
      alignment_(alignment), measure_(measure), menu_(menu), card_(card), head_(head) {
    banner_ = &Theme::CreateText("Banner", head, BannerEm, engine::TextAnchor::UpperCenter,
                                 engine::TextAlignment::Center);
    engine::Node& node = banner_->GetNode();
    node.SetLocalPosition(BannerOffset);
    // Plate and text draw as one piece among the panels, the plate first.
    node.Add<engine::SortingGroup>().queue = RenderQueues::PanelBackground;
    backingMaterial_ = std::make_shared<engine::Material>(Theme::ImageShader());
    backingMaterial_->SetName("Banner backing");
    backingMaterial_->SetRenderQueue(RenderQueues::PanelBackground);
    // The plate is a child of the label's node, so FitBacking can place it in the label's own
    // coordinates. It stays off until there is text to measure.
    backing_ = &Quad::Create("Banner backing", node);
    backing_->SetMaterial(backingMaterial_);
    backing_->SetEnabled(false);
}

// Must run after SetText, because it measures the layout of the text the label holds now.
void StatusPresenter::FitBacking() {
    const engine::TextLayoutResult& layout = banner_->Layout();
    // Written as !(x > 0) so that a NaN size hides the plate as well as a zero one.
    if (bannerText_.empty() || !(layout.width > 0) || !(layout.height > 0)) {
        backing_->SetEnabled(false);
        return;
    }
    // The label hangs from its upper centre: its lines fill [-height, 0] below the node, and
    // the glyphs may reach a little past the advances that measure the line. The plate lies
    // just behind the text (the quad faces the head).
    float left = -layout.width / 2, right = layout.width / 2;
    // Starts from the measured line width and only ever widens, so a glyph that overhangs one side
    // moves that edge alone.
    for (const engine::GlyphQuad& quad : layout.quads) {
        left = std::min(left, quad.min.x);
        right = std::max(right, quad.max.x);
    }
    const engine::Vec2 pad = BannerPaddingEm * BannerEm;
    const engine::Vec2 size{right - left + 2 * pad.x, layout.height + 2 * pad.y};
    engine::Node& plate = backing_->GetNode();
    // Overhang can make the plate lopsided, so it is centred between the real edges: from -0.20 to
    // 0.22 the centre is 0.01. Half the height down is the middle of the text block.
    plate.SetLocalPosition({(left + right) / 2, -layout.height / 2, 0.001f});
    plate.SetLocalScale(engine::Vec3(size.x, size.y, 1));
    // The size is scaled by 1000 because the corner radius is in millimetres while the node is
    // sized in metres: a plate 0.4 wide is painted as 400.
    Theme::PaintSolid(*backing_, backingBlock_, Theme::Panel(), BannerBackingOpacity, size * 1000.0f,
                      BannerBackingRadiusMM, 0, Theme::Panel());
    backing_->SetEnabled(true);
}

// The first match wins, so the order matters: a layer without a picture is told so before anything
// about placing, and a possible restore comes before the advice to place by hand. The locked test
// has to precede the plain Aligned test, or a locked layer would get the editing hint.
const char* StatusPresenter::LayerHint(const LayerView* view, bool rightTracked) const {
    if (!view || view->Data->imageFile.empty()) return StatusHints::HintEmpty;
    if (!view->Aligned && layers_.CanRestore()) return StatusHints::HintRestore;
    if (view->Aligned && view->Locked)
        return rightTracked ? StatusHints::HintLocked : StatusHints::HintLockedNoController;
    if (view->Aligned) return StatusHints::HintEditing;
    return view->Data->orientation == Orientation::Free ? StatusHints::HintPlaceFree : StatusHints::HintPlace;
}

void StatusPresenter::ComposeHint(const LayerView* view, bool rightTracked, bool height, bool align,
                                  bool measuring) {
    // A blocker replaces all other hints and is used as it stands, without button names put in.
    if (!blocker_.empty()) {
        hintKey_ = blocker_;
        hint_ = blocker_;
        return;
    }
    Bindings& bindings = controllers_.Bindings();
    // The tools are tested in the same order as the state word in Update, so hint and state name
    // the same task.
    if (height) {
        hintKey_ = bindings.Format(StatusHints::HintHeight);
    } else if (align) {
        // Names the point to touch next: with one of three touched it reads "point 2 of 3".
        hintKey_ = bindings.Format(alignment_.Prompt() + "\n{PlaceOrLock}: point " +
                                   std::to_string(alignment_.PointsTouched() + 1) + " of " +
                                   std::to_string(alignment_.PointCount()) + "   {HideLayer}: cancel");
    } else if (measuring) {
        // The reading changes every frame: it is put in after formatting and comparing. Each
        // line fits 52 characters with "R stick click" for both buttons.
        const std::string next = std::to_string(measure_.MarkCount() + 1);
        // The mark holds the reading's place in the first line. The second line names the next
        // mark, so two existing marks give 3, and HideClears decides whether the hide button is
        // described as clearing marks or as finishing.
        hintKey_ = bindings.Format(std::string(1, ReadingMark) + "\n{PlaceOrLock}: " +
                                   (measure_.HideClears() ? "mark " + next + "   {HideLayer}: clear marks"
                                                          : "mark point " + next + "   {HideLayer}: done"));
    } else {
        hintKey_ = bindings.Format(LayerHint(view, rightTracked));
    }
    // hintKey_ keeps the mark and serves for comparing and logging; hint_ gets the reading and is
    // what the user sees. For other hints the two are equal.
    hint_ = hintKey_;
    if (auto at = hint_.find(ReadingMark); at != std::string::npos) hint_.replace(at, 1, measure_.Reading());
}

// Has to run each frame, as the card follows the wrist or head from here.
void StatusPresenter::Update() {
    const AppSettings& settings = project_.settings;
    // 1.
    LayerView* view = layers_.Active();
    const bool rightTracked = controllers_.RightTracked();
    // True when the setting is on and at least one layer is placed; an empty stack gives false.
    const bool keep = settings.keepAlignment &&
                      std::any_of(layers_.Views().begin(), layers_.Views().end(), [](const auto& v) { return v->Aligned; });
    // 2. Whatever the gate names blocks: also "Need tracked right ..." while the session is
    // ready, which would otherwise leave the user told to edit with a controller that is off.
    blocker_ = gate_.Blocker(rightTracked, view && view->Locked, keep);
    // 3-4.
    const bool ok = blocker_.empty();
    // A blocker switches off the height check and alignment here, but measuring keeps the tool's
    // raw state and is combined with ok where it is used. The state word tests the blocker first,
    // so "MEASURE" can't cover "BLOCKED".
    const bool height = ok && height_.Active();
    const bool align = ok && alignment_.Active();
    const bool measuring = measure_.Active();
    const char* state = !ok                     ? "BLOCKED"
                        : height                ? "HEIGHT CHECK"
                        : align                 ? "ALIGN"
                        : measuring             ? "MEASURE"
                        : view && view->Aligned ? (view->Locked ? "LOCKED" : "EDITING")
                                                : "PLACE";
    state_ = state;
    // 5.
    ComposeHint(view, rightTracked, height, align, measuring && ok);
    // 6. Compared without the live reading, so a moving reading is not a change.
    if (state_ != loggedState_ || hintKey_ != loggedHint_) {
        loggedState_ = state_;
        loggedHint_ = hintKey_;
        // A measuring hint starts with the mark and a line break. With the mark erased the break
        // would come first and turn into a stray space in the log, so it is dropped as well.
        std::string logged = hintKey_;
        std::erase(logged, ReadingMark);
        if (logged.starts_with('\n')) logged.erase(0, 1);
        AppLog::Write("status", state_ + ": " + OneLine(std::move(logged)));
    }
    // 7.
    const bool guided = align || height || (measuring && ok);
    UpdateCard(view, guided, ok);
    UpdateBanner();
}

// Decides whether the card shows and where, then fills it. A guided task (height check, alignment
// or measuring) overrides the Hidden setting and the hand bar, since its prompts are needed to
// finish it.
void StatusPresenter::UpdateCard(const LayerView* view, bool guided, bool ok) {
    const AppSettings& settings = project_.settings;
    // 1. The hand bar takes the wrist: there the card shows only for toasts.
    StatusCardMode mode = settings.statusCard;
    if (mode == StatusCardMode::Wrist && HandBarShown && !guided)
        mode = card_.Toasting() ? StatusCardMode::Wrist : StatusCardMode::Hidden;
    // 2.
    const bool leftTracked = controllers_.LeftTracked();
    // In a guided task an untracked left controller sends the card ahead of the head instead.
    // Outside one, the card stays a wrist card and the next test hides it until the controller is
    // tracked again.
    const bool wrist = mode == StatusCardMode::Wrist && (!guided || leftTracked);
    // 3.
    const bool visible = !menu_.Visible() && !(mode == StatusCardMode::Hidden && !guided) &&
                         (wrist ? leftTracked : gate_.HeadTracked());
    card_.SetVisible(visible);
    // 4.
    if (!visible) {
        // Forgets the last contents, so the card is filled afresh when it next appears, even if
        // nothing changed meanwhile.
        cardKey_.valid = false;
        return;
    }
    // 5.
    const engine::Node& head = head_;
    const float scale = settings.UiScale();
    if (wrist) {
        // Reached only while the left controller is tracked: a wrist card is visible on no other
        // terms.
        engine::Vec3 hand = controllers_.Left()->devicePosition.ReadValue();
        // The card rides above the hand bar when both are on the left wrist.
        if (HandBarShown) hand.y += WristLiftOverHandBar * scale;
        card_.FollowWrist(hand, head.LocalPosition(), scale);
    } else {
        card_.FollowAhead(head.LocalPosition(), head.LocalRotation(), scale);
    }
    // The card has already been moved by now, so it keeps following even when ComposeCard finds
    // nothing new and returns early.
    ComposeCard(view, ok && height_.Active());
    card_.Tick();
}

// Gathers what the card shows into a key and rebuilds the texts only when the key differs. A value
// newly added to the card must go into the key too, or its changes won't appear.
void StatusPresenter::ComposeCard(const LayerView* view, bool height) {
    const AppSettings& settings = project_.settings;
    CardKey key;
    key.valid = true;
    key.state = state_;
    key.hint = hint_;
    key.active = layers_.ActiveIndex();
    key.count = int(layers_.Views().size());
    if (view) {
        const LayerData& d = *view->Data;
        key.contentId = d.imageFile;
        key.mode = int(d.mode);
        key.lineStyle = int(d.lineStyle);
        // Rounded as it is displayed, so opacities 0.521 and 0.524 both give 52 and cause no
        // rebuild.
        key.opacity = int(std::lround(d.opacity * 100));
        const engine::Vec3 mm = view->SizeMM();
        key.widthMM = RoundedMM(mm.x);
        key.heightMM = RoundedMM(mm.y);
        key.loading = view->IsLoading();
        key.error = view->HasError();
    }
    key.hints = settings.hints;
    // Halves to even, as the moved amount is shown.
    if (height) key.movedMM = int(std::nearbyint(height_.MovedMM()));
    if (cardKey_.valid && key == cardKey_) return;
    // The local key is moved from here; the rest reads the stored one through k.
    cardKey_ = std::move(key);
    const CardKey& k = cardKey_;

    // The active index counts from 0: index 0 of three layers reads "1/3".
    const std::string counter = std::to_string(k.active + 1) + "/" + std::to_string(k.count);
    std::string title, detail, numbers;
    // With hints off the card still shows what blocks and the prompts of a guided task.
    const bool guided = state_ == "HEIGHT CHECK" || state_ == "ALIGN" || state_ == "MEASURE";
    const std::string hint = settings.hints || !blocker_.empty() || guided ? hint_ : std::string();
    if (height) {
        title = "<b>Height check</b>   layer " + counter;
        detail = "Sway your head slowly from side to side";
        // A positive offset gets its own plus sign, so 3 reads "+3"; to_string already writes the
        // minus, and zero has no sign.
        numbers = "Moved " + (k.movedMM > 0 ? "+" + std::to_string(k.movedMM) : std::to_string(k.movedMM)) +
                  " mm   (1 mm per stick push)";
    } else {
        title = "<b>Layer " + counter + "</b>   " + state_;
        if (view) {
            // Mode and line style index their name tables directly, so the tables must keep the
            // order of the enums. The line style is added for line modes alone.
            const LayerData& d = *view->Data;
            detail = Theme::Shorten(Theme::Plain(content_.LabelOf(d.imageFile)), LabelLength) + " - " +
                     std::string(LayerData::ModeNames[std::size_t(d.mode)]);
            if (d.IsLineMode()) detail += " " + std::string(LayerData::LineStyleNames[std::size_t(d.lineStyle)]);
        }
        numbers = "Opacity " + std::to_string(k.opacity) + "%   " + std::to_string(k.widthMM) + " x " +
                  std::to_string(k.heightMM) + " mm";
        // Loading takes precedence: an error flag isn't shown while a load is under way.
        if (k.loading)
            numbers += "   loading...";
        else if (k.error)
            numbers += "   " + Theme::Coloured("image error", Theme::Danger());
    }
    card_.Set(std::move(title), std::move(detail), std::move(numbers), hint);
}

void StatusPresenter::UpdateBanner() {
    const AppSettings& settings = project_.settings;
    // With hints off, a blocker is the one thing that still brings the banner up.
    const bool shown = !card_.Visible() && !menu_.Visible() && (!blocker_.empty() || settings.hints);
    // Compares the hint with its live reading, unlike the log, so a moving measurement keeps the
    // banner current. bannerKeyValid_ lets the first call through, when there is nothing to
    // compare with.
    if (bannerKeyValid_ && shown == bannerShown_ && state_ == bannerState_ && hint_ == bannerHint_) return;
    bannerKeyValid_ = true;
    bannerShown_ = shown;
    bannerState_ = state_;
    bannerHint_ = hint_;
    if (!shown)
        bannerText_.clear();
    else if (!blocker_.empty())
        bannerText_ = Theme::Wrap("BLOCKED: " + blocker_, BannerLineLength, Theme::Unlimited);
    else
        bannerText_ = Theme::Wrap(state_ + ": " + OneLine(hint_), BannerLineLength, Theme::Unlimited);
    // An empty text passes through here too: it clears the label, and FitBacking then hides the
    // plate.
    banner_->SetText(bannerText_);
    FitBacking();
}

// Uses the blocker found by the last Update but reads the layer as it is now. A blocker takes the
// place of the layer text, and without an active layer the result is empty.
std::string StatusPresenter::ActiveLayerSummary() const {
    if (!blocker_.empty())
        return Theme::Coloured("Blocked: " + Theme::Shorten(blocker_, HeaderLength), Theme::Danger());
    const LayerView* view = layers_.Active();
    if (!view) return {};
    const std::string where = view->Aligned ? (view->Locked ? "locked" : "placed, unlocked")
                                            : controllers_.Bindings().Format("not placed - press {PlaceOrLock}");
    // For the second of three layers, locked and labelled Mandala, this gives "Active: layer 2 of
    // 3  (Mandala, locked)".
    return "Active: layer " + std::to_string(layers_.ActiveIndex() + 1) + " of " +
           std::to_string(layers_.Views().size()) + "  (" +
           Theme::Shorten(Theme::Plain(content_.LabelOf(view->Data->imageFile)), LabelLength) + ", " + where + ")";
}

} // namespace qm
