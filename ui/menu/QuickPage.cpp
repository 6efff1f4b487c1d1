/*
 * Fills the Quick tab with the everyday controls of the active layer and converts between stored
 * values and what they show. Build creates the controls once and hands them closures that look the
 * active layer up when they run, so switching layers needs no rebuild. Edits of plain layer data
 * go one way: change the LayerData, then call MainMenu::Change with a string naming the edit.
 * Placing, undo and the tools go to IMenuActions instead, and layer selection goes through the
 * Layers page. The static helpers hold no state.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "layers/LayerStack.h"
#include "project/LayerData.h"
#include "project/Project.h"
#include "ui/menu/IMenuActions.h"
#include "ui/menu/MainMenu.h"
#include "ui/menu/MenuPages.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::TextAnchor;

// The label passes through Theme::Plain before it is shortened, so the length limits count the
// text that Plain returns.
std::string QuickPage::ImageCaption(std::string_view label, bool pdf, int page, int pageCount, bool loading) {
    const std::string plain = Theme::Plain(label);
    // Without a page suffix a label may take 24 characters; a PDF label gets 16, leaving room for
    // the page numbers.
    if (!pdf) return Theme::Shorten(plain, LabelLength);
    // While a page loads the count is not known yet, and the page may be a stepping placeholder.
    if (loading) return Theme::Shorten(plain, PdfLabelLength) + "  p. \u2026";
    // The stored page counts from 0: page 2 of 12 reads "p. 3/12".
    return fmt::format("{}  p. {}/{}", Theme::Shorten(plain, PdfLabelLength), page + 1, pageCount);
}

// NaN and infinity become 0 first, because clamp would let a NaN through; both end at the 5%
// floor. A slider at 0.5 gives 0.5 * 95 + 5 = 52.5, which rounds to the even 52 and is stored as
// 0.52.
float QuickPage::OpacityOf(float value) {
    if (!std::isfinite(value)) value = 0;
    // Whole percent from 5 to 100, halves to even.
    return static_cast<float>(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * 95.0f + 5.0f) / 100.0);
}

// The way back from OpacityOf, which has its 5% floor written in as numbers: LayerData::MinOpacity
// has to agree with it, or the knob jumps after a drag. With a minimum of 0.05, opacity 0.52 gives
// 0.47 / 0.95, about 0.495, so a knob dropped at 0.5 settles slightly lower.
float QuickPage::SliderValueOf(float opacity) {
    return std::clamp((opacity - LayerData::MinOpacity) / (1 - LayerData::MinOpacity), 0.0f, 1.0f);
}

// Rounds instead of truncating, so a percentage that float storage leaves a hair below a whole
// number isn't shown one too low.
std::string QuickPage::PercentText(float opacity) {
    return std::to_string(static_cast<int>(std::lround(opacity * 100))) + "%";
}

// The closures outlive this call. They refer to the menu, the layer stack and the actions, which
// must therefore live as long as the controls; the small helper lambdas are locals and have to be
// captured by copy.
void QuickPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    LayerStack& layers = m.Layers();
    IMenuActions& actions = m.Actions();
    // The helpers test for an active layer before reading it. With none, locked and placed are
    // false while visible is true, so the hide button reads "Hide".
    auto view = [&layers] { return layers.Active(); };
    auto locked = [view] { return view() && view()->Locked; };
    auto placed = [view] { return view() && view()->Aligned; };
    auto visible = [&m] { return !m.Layer() || m.Layer()->visible; };
    const int limit = LayersPage::LayerLimit;

    // First row: lock, hide, undo, which layer.
    UiElement& lock = p.Button(UiPanel::Centered(-156, 66, 100, 30), "", [&actions] { actions.ToggleLock(); }, locked,
                               placed, 7);
    // The button is made with an empty caption because this closure supplies it. Caption and icon
    // both follow the layer's own flag, so a lock set elsewhere shows here too.
    lock.Text = [locked] { return std::string(locked() ? "Locked" : "Lock"); };
    lock.WithIcon([locked] { return std::string(locked() ? Icons::Lock : Icons::Unlock); }, true);
    lock.Tip = "A locked layer can't be bumped while you draw ({PlaceOrLock})";

    UiElement& hide = p.Button(UiPanel::Centered(-52, 66, 100, 30), "", [&m] {
        LayerData* layer = m.Layer();
        if (!layer) return;
        // The flag flips first, so the change string names the state just reached.
        layer->visible = !layer->visible;
        m.Change(layer->visible ? "layer shown" : "layer hidden");
    }, [visible] { return !visible(); }, {}, 7);
    hide.Text = [visible] { return std::string(visible() ? "Hide" : "Show"); };
    hide.WithIcon([visible] { return std::string(visible() ? Icons::Hide : Icons::Show); }, true);
    hide.Tip = "Hide the layer to check your drawing ({HideLayer})";

    p.Button(UiPanel::Centered(52, 66, 100, 30), "Undo", [&actions] { actions.Undo(); }, {},
             [&actions] { return actions.CanUndo(); }, 7)
        .WithIcon(Icons::Undo, true)
        .Tip = "Go back one change: a move, a size, a look, a new or deleted layer ({Undo})";

    UiElement& which = p.Button(UiPanel::Centered(156, 66, 100, 30), "", [&m, &layers] {
        // Steps round the stack: at index 2 of 3 layers, (2 + 1) % 3 selects 0. The count test
        // keeps the modulo from dividing by zero on an empty stack.
        const int count = static_cast<int>(layers.Views().size());
        if (count > 0) m.LayerList().Select((layers.ActiveIndex() + 1) % count);
    }, {}, [&layers] { return layers.Views().size() > 1; }, 7);
    which.Text = [&layers] {
        return fmt::format("Layer {} of {}", layers.ActiveIndex() + 1, layers.Views().size());
    };
    which.WithIcon(Icons::Layers, true);
    which.Tip = "Choose which layer the controls change (or flick the right stick, or the bumpers)";

    // Opacity.
    p.Label({MainMenu::LabelX, 32}, [] { return std::string("Opacity"); }, 7.5f, TextAnchor::MiddleLeft);
    // The getter reads back the rounded opacity, so the knob snaps to whole percents. Without a
    // layer the slider rests at 0 and its value text is empty.
    p.Slider(UiPanel::Centered(30, 32, 270, 16), [&m] { return m.Layer() ? SliderValueOf(m.Layer()->opacity) : 0.0f; },
             [&m](float v) {
                 LayerData* layer = m.Layer();
                 if (!layer) return;
                 layer->opacity = OpacityOf(v);
                 m.Change("opacity");
             },
             [&m] { return m.Layer() ? PercentText(m.Layer()->opacity) : std::string(); })
        .Tip = "How strongly the layer shows over your paper (sticks or {OpacityUp} / {OpacityDown} too)";

    // Look.
    std::vector<std::string> looks(LayerData::ModeNames.begin(), LayerData::ModeNames.end());
    // The button index is cast straight to LayerMode, so ModeNames must stay in the order of the
    // enum. Without a layer the index is -1, which matches no button.
    m.Choices(2, "Look", looks, [&m] { return m.Layer() ? static_cast<int>(m.Layer()->mode) : -1; },
              [&m](int i) {
                  LayerData* layer = m.Layer();
                  if (!layer) return;
                  layer->mode = static_cast<LayerMode>(i);
                  m.Change("mode " + std::string(LayerData::ModeNames[static_cast<std::size_t>(i)]));
              },
              {}, -110, 206, "Image, Gray, Lines (line art), Edges (photo outlines), Values (tone study), Squint (big shapes)");

    // Previous and next image.
    auto stepImage = [&m, &layers](int direction) {
        // StepImage runs while the argument is being built, so Change is called after the layer
        // has stepped, with the text StepImage returned.
        LayerView* active = layers.Active();
        if (!active) return;
        m.Change("image " + layers.StepImage(*active, direction));
    };
    p.Button(UiPanel::Centered(-150, -30, 100, 26), "Image", [stepImage] { stepImage(-1); }, {}, {}, 7)
        .WithIcon(Icons::Previous)
        .Tip = "Previous image, or PDF page ({PreviousImage})";
    // The page comes from the layer's data, but the page count and the loading state come from its
    // view.
    p.Label({0, -30}, [&m, &layers] {
        const LayerView* active = layers.Active();
        if (!active) return std::string();
        const LayerData& data = *active->Data;
        return ImageCaption(m.Images().LabelOf(data.imageFile), active->Kind() == ContentKind::Pdf, data.pdfPage,
                            active->PageCount, active->IsLoading());
    }, 7, TextAnchor::MiddleCenter);
    p.Button(UiPanel::Centered(150, -30, 100, 26), "Image", [stepImage] { stepImage(1); }, {}, {}, 7)
        .WithIcon(Icons::Next)
        .Tip = "Next image, or PDF page ({NextImage})";

    // Second row: add, bring to hand, place again, measure.
    p.Button(UiPanel::Centered(-156, -66, 100, 30), "Add layer", [&m] { m.LayerList().StartAddLayer({}); }, {},
             [&layers] { return layers.CanAdd(); }, 7)
        .WithIcon(Icons::Add, true)
        .Tip = fmt::format("Pick an image: it becomes a new layer in front of you (up to {} layers)", limit);
    p.Button(UiPanel::Centered(-52, -66, 100, 30), "Bring to hand", [&m, &actions] {
        actions.BringToHand();
        m.Close();
    }, {}, {}, 7)
        .WithIcon(Icons::Hand, true)
        .Tip = "Lost the layer? It comes to your hand. Shortcut: {BringToHand} (hold it to carry it)";
    // The next step happens on the paper, so the menu closes once the action has run.
    p.Button(UiPanel::Centered(52, -66, 100, 30), "Place again", [&m, &actions] {
        actions.PlaceAgain();
        m.Close();
    }, {}, placed, 7)
        .WithIcon(Icons::Place, true)
        .Tip = "Then lay the right controller on the paper and press {PlaceOrLock}";
    UiElement& measure = p.Button(UiPanel::Centered(156, -66, 100, 30), "", [&actions] { actions.StartMeasure(); },
                                  {}, {}, 7);
    // Without marks the caption is the bare word; three marks read "Measure (3)".
    measure.Text = [&actions] {
        const int marks = actions.MarkCount();
        return marks == 0 ? std::string("Measure") : fmt::format("Measure ({})", marks);
    };
    measure.WithIcon(Icons::Measure, true);
    measure.Tip = "Touch points with the R tip, or reach with the laser (R stick up), to measure and leave marks";

    // Tools.
    p.Label({MainMenu::LabelX, -100}, [] { return std::string("Tools"); }, 6.5f, TextAnchor::MiddleLeft);
    auto editable = [&m] { return m.Editable(); };
    p.Button(UiPanel::Centered(-112, -100, 78, 22), "Restore place", [&actions] { actions.RestorePlacements(); }, {},
             [&layers] { return layers.CanRestore(); }, 6)
        .WithIcon(Icons::Restore)
        .Tip = "Put the layers back where they were last time; if the room moved, grab them or place again";
    p.Button(UiPanel::Centered(-30, -100, 78, 22), "Height check", [&actions] { actions.StartHeightCheck(); }, {},
             editable, 6)
        .WithIcon(Icons::Height)
        .Tip = "Sway your head and nudge the height until the image stops sliding over the paper";
    // Passes the orientation the layer already has: the call is made for the turn towards the
    // user, not to change the setting.
    p.Button(UiPanel::Centered(52, -100, 78, 22), "Face me", [&m, &actions] {
        if (LayerData* layer = m.Layer()) actions.SetOrientation(layer->orientation);
    }, {}, editable, 6)
        .WithIcon(Icons::FaceMe)
        .Tip = "Turn the image towards you; it stays flat or upright";
    // When PinReference returns false the page stays as it is. On success the Library opens, since
    // the new reference still needs a picture.
    p.Button(UiPanel::Centered(134, -100, 78, 22), "Pin reference", [&m, &actions] {
        if (!actions.PinReference()) return;
        m.ShowTab(MainMenu::Tab::Library);
        m.ShowNotice("Pick a file for the new reference, then: On this layer");
    }, {}, [&layers] { return layers.CanAdd(); }, 6)
        .WithIcon(Icons::Pin)
        .Tip = "Hang a framed reference picture beside you, then pick its image";

    p.Label({MainMenu::LabelX, -137}, [] {
        return std::string("Point with either controller and pull its trigger. Hold a trigger on the top bar to move "
                           "this menu.");
    }, 5.6f, TextAnchor::MiddleLeft);
}

} // namespace qm
