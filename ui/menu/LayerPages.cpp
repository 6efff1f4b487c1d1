// The Look, Size and Position pages: every look, size and place setting of the active layer.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/core/Format.h"
#include "engine/scene/Node.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "input/records/Bindings.h"
#include "layers/LayerBoard.h"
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
using engine::Vec3;

namespace {

// Keeps the table's order, which matters because the choice rows cast a button's index straight to
// the enum value.
std::vector<std::string> Names(auto const& table) {
    return {table.begin(), table.end()};
}

// Whole millimetres, as "{0:0}" writes them.
std::string WholeMM(float mm) {
    return engine::Format::Fixed(mm, 0);
}

// A length of a metre and more as the measure tool writes it.
std::string Metres(float metres) {
    // Kilometres start at 1000 m: 1500 gives "1.50 km".
    if (metres < 1000) return engine::Format::Fixed(metres, 2) + " m";
    return engine::Format::Fixed(metres / 1000, 2) + " km";
}

// Lays the text out at em (millimetres), or at the smaller em that makes it room millimetres
// wide when it would be wider.
void FitText(engine::TextLabel* label, const std::string& text, float em, float room) {
    // The full em is set first, so that the width below is measured at em and a label shrunk for
    // an earlier, longer text can grow back.
    if (!label) return;
    // Label sizes are in metres.
    Theme::SetEm(*label, em / 1000);
    // The text has to be in place before measuring. An unchanged text is not set again, as this
    // runs from captions that are read repeatedly.
    if (label->Text() != text) label->SetText(text);
    const float width = Theme::LineWidth(*label) * 1000;
    // Width is taken as proportional to em. Rounding down to a tenth of a millimetre keeps the
    // result inside the room: em 6.5 with room 98 and width 120 gives 5.308, so 5.3.
    if (width > room) Theme::SetEm(*label, std::floor(em * room / width * 10) / 10 / 1000);
}

// Switches unit at one metre: 800 gives "800 mm", 1250 gives "1.25 m".
std::string LengthText(float mm) {
    return mm < 1000 ? WholeMM(mm) + " mm" : Metres(mm / 1000);
}

} // namespace

// [SECTION] Look: texts and rules

int LookPage::DetailOf(float value) {
    // std::clamp lets a NaN through, and converting that to int is undefined, so non-finite input
    // becomes 0 first.
    if (!std::isfinite(value)) value = 0;
    // Five steps at quarters of the slider: 0.6 * 4 = 2.4 rounds to 2 and gives detail 3. The
    // result is always 1 to 5.
    return static_cast<int>(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * 4)) + 1;
}

// The inverse of DetailOf for details 1 to 5: detail 3 gives 0.5, which DetailOf turns back into
// 3.
float LookPage::DetailValue(int detail) {
    return static_cast<float>(detail - 1) * 0.25f;
}

std::string LookPage::DetailText(int detail, LayerMode mode) {
    // Details 1 to 5 stand for 2 to 6 tones, since one tone would leave nothing to see.
    if (mode == LayerMode::Values) return std::to_string(detail + 1) + " tones";
    return std::to_string(detail) + " / " + std::to_string(LayerData::MaxDetail);
}

// The modes share the one detail field; just its caption changes with the mode, so switching modes
// carries the stored number over.
std::string LookPage::DetailCaption(LayerMode mode) {
    switch (mode) {
    case LayerMode::Lines:
    case LayerMode::Edges: return "Detail";
    case LayerMode::Values: return "Levels";
    case LayerMode::Squint: return "Blur";
    default: return "Contrast";
    }
}

float LookPage::SectionOf(float value) {
    // Non-finite input means uncut, so a bad value cannot make the model vanish.
    if (!std::isfinite(value)) value = 1;
    value = std::clamp(value, 0.0f, 1.0f);
    // The top 2% of the slider snaps to exactly 1, so "whole" is easy to reach: 0.985 becomes 1,
    // while 0.97 stays a cut at 97%. SectionText depends on this exact 1.
    return value > 0.98f ? 1.0f : value;
}

std::string LookPage::SectionText(float section) {
    if (section >= 1) return "whole";
    return "cut at " + engine::Format::Fixed(section * 100, 0) + "%";
}

// modelUp counts quarter turns: 0 reads "Up axis Y", 1 reads "Up axis +90" and 3 reads "Up axis
// +270".
std::string LookPage::UpAxisCaption(int modelUp) {
    return modelUp == 0 ? std::string("Up axis Y") : "Up axis +" + std::to_string(modelUp * 90);
}

std::string LookPage::PinsCaption(int pins, bool hidden) {
    // Without pins the hidden flag has no effect on the caption.
    if (pins <= 0) return "No pins";
    return hidden ? fmt::format("Show {} pins", pins) : fmt::format("{} pins shown", pins);
}

// Takes millimetres and writes centimetres, so 255 mm becomes 25.5.
std::string LookPage::ModelSizeText(Vec3 mm) {
    using engine::Format::Decimals;
    return Decimals(mm.x / 10, 0, 1) + " x " + Decimals(mm.y / 10, 0, 1) + " x " + Decimals(mm.z / 10, 0, 1) + " cm";
}

void LookPage::Rotate(LayerData& data, const engine::Texture* texture) {
    // Must be read before the rotation changes, because the free-size case needs the shape the
    // picture had. Aspect is width over height.
    const float before = LayerBoard::Aspect(texture, data.rotation);
    data.rotation = (data.rotation + 1) % 4;
    const float after = LayerBoard::Aspect(texture, data.rotation);
    // On a sheet size the picture is fitted again with its new aspect, so its size may change; a
    // free picture keeps its size.
    if (data.paper != Paper::Free) {
        data.FitToPaper(after);
    } else if (before > 0 && std::isfinite(before)) {
        // The picture keeps its size: its width becomes the height it had.
        data.widthMM = std::clamp(data.widthMM / before, LayerData::MinWidthMM, LayerData::MaxWidthMM);
    }
}

// [SECTION] Look: layout

void LookPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    LayerStack& layers = m.Layers();
    // Looked up on each call instead of being captured once, because the selection can change long
    // after the page is built.
    auto view = [&layers] { return layers.Active(); };
    // Null without an active layer and also when the layer has no model, so callers test one
    // pointer for both cases.
    auto model = [view]() -> ModelVisual* { return view() ? view()->Model.get() : nullptr; };
    // No active layer counts as visible, so that the button then reads "Hide layer".
    auto visible = [&m] { return !m.Layer() || m.Layer()->visible; };

    // The three helpers below build rows that both looks need. They can use the same coordinates
    // in each group because Update activates one group at a time.
    auto opacityRow = [&m, &p](std::string tip) {
        p.Label({MainMenu::LabelX, 44}, [] { return std::string("Opacity"); }, 7.5f, TextAnchor::MiddleLeft);
        p.Slider(UiPanel::Centered(30, 44, 270, 14),
                 [&m] { return m.Layer() ? QuickPage::SliderValueOf(m.Layer()->opacity) : 0.0f; },
                 [&m](float v) {
                     // The setters check the layer again, since a control can be used when there
                     // is no active layer.
                     LayerData* layer = m.Layer();
                     if (!layer) return;
                     // OpacityOf here and SliderValueOf in the getter belong together. Changing
                     // one alone would make the thumb jump away from where it was dragged.
                     layer->opacity = QuickPage::OpacityOf(v);
                     m.Change("opacity");
                 },
                 [&m] { return m.Layer() ? QuickPage::PercentText(m.Layer()->opacity) : std::string(); })
            .Tip = std::move(tip);
    };
    auto colourRow = [&m](std::string tip) {
        // An index of -1 stands for no current choice when there is no layer. The buttons use the
        // short names and the log the full ones, so both tables must keep the order of Tint.
        m.Choices(16, "Colour", Names(ColourShortNames), [&m] { return m.Layer() ? static_cast<int>(m.Layer()->tint) : -1; },
                  [&m](int i) {
                      LayerData* layer = m.Layer();
                      if (!layer) return;
                      layer->tint = static_cast<Tint>(i);
                      m.Change("colour " + std::string(TintNames[static_cast<std::size_t>(i)]));
                  },
                  {}, -110, 206, std::move(tip));
    };
    auto showHide = [&m, &p, visible] {
        UiElement& hide = p.Button(UiPanel::Centered(66, -72, 112, 24), "", [&m] {
            LayerData* layer = m.Layer();
            if (!layer) return;
            layer->visible = !layer->visible;
            m.Change(layer->visible ? "layer shown" : "layer hidden");
        }, {}, {}, 7);
        // The caption is computed from the layer's state, which is why the button is created with
        // an empty one.
        hide.Text = [visible] { return std::string(visible() ? "Hide layer" : "Show layer"); };
        hide.WithIcon([visible] { return std::string(visible() ? Icons::Hide : Icons::Show); });
    };

    // Picture look.
    imageLook_ = &p.BeginGroup("Picture look");
    {
        m.Choices(72, "Mode", Names(LayerData::ModeNames),
                  [&m] { return m.Layer() ? static_cast<int>(m.Layer()->mode) : -1; },
                  [&m](int i) {
                      LayerData* layer = m.Layer();
                      if (!layer) return;
                      layer->mode = static_cast<LayerMode>(i);
                      m.Change("mode " + std::string(LayerData::ModeNames[static_cast<std::size_t>(i)]));
                  },
                  {}, -110, 206, "");
        opacityRow("");
        colourRow("");
        // Passed as the enabling condition of both line rows, which have no meaning for the other
        // modes.
        auto lines = [&m] { return m.Layer() && m.Layer()->IsLineMode(); };
        // lineWidth is stored from 1 and the choices count from 0, hence the - 1 here and the + 1
        // in the setter.
        m.Choices(-12, "Line width", Names(LineWidthNames), [&m] { return m.Layer() ? m.Layer()->lineWidth - 1 : -1; },
                  [&m](int i) {
                      LayerData* layer = m.Layer();
                      if (!layer) return;
                      layer->lineWidth = i + 1;
                      m.Change("line width " + std::to_string(i + 1));
                  },
                  lines, -110, 30, "");
        // Shares the row of the line widths: it has no caption and starts at x = 40, to the right
        // of them.
        m.Choices(-12, "", Names(LayerData::LineStyleNames),
                  [&m] { return m.Layer() ? static_cast<int>(m.Layer()->lineStyle) : -1; },
                  [&m](int i) {
                      LayerData* layer = m.Layer();
                      if (!layer) return;
                      layer->lineStyle = static_cast<LineStyle>(i);
                      m.Change("line style " + std::string(LayerData::LineStyleNames[static_cast<std::size_t>(i)]));
                  },
                  lines, 40, 206, "");
        p.Label({MainMenu::LabelX, -40}, [&m] { return DetailCaption(m.Layer() ? m.Layer()->mode : LayerMode::Image); },
                7.5f, TextAnchor::MiddleLeft);
        // The slider moves freely but the getter reads the stored step back, so the thumb settles
        // on a quarter: dragging to 0.6 stores detail 3 and shows 0.5.
        p.Slider(UiPanel::Centered(30, -40, 270, 14), [&m] { return m.Layer() ? DetailValue(m.Layer()->detail) : 0.0f; },
                 [&m](float v) {
                     LayerData* layer = m.Layer();
                     if (!layer) return;
                     layer->detail = DetailOf(v);
                     m.Change("detail");
                 },
                 [&m] { return m.Layer() ? DetailText(m.Layer()->detail, m.Layer()->mode) : std::string(); });

        p.Button(UiPanel::Centered(-150, -72, 96, 24), "Mirror", [&m] {
            LayerData* layer = m.Layer();
            if (!layer) return;
            layer->mirror = !layer->mirror;
            m.Change("mirror");
        }, [&m] { return m.Layer() && m.Layer()->mirror; }, {}, 7);
        p.Button(UiPanel::Centered(-46, -72, 104, 24), "Rotate 90", [&m, view] {
            LayerView* active = view();
            if (!active) return;
            // Needs the texture as well as the record, because keeping the size depends on the
            // picture's aspect. The log gets degrees, 0 to 270.
            Rotate(*active->Data, active->Texture.get());
            m.Change("rotation " + std::to_string(active->Data->rotation * 90));
        }, {}, {}, 7)
            .WithIcon(Icons::Turntable);
        showHide();
        p.Label({MainMenu::LabelX, -104}, [] {
            return std::string("Lines: line art as single lines.  Edges: outlines from photos.  Values: 2-6 tone study "
                               "(2 = notan).\nSquint: blur to judge big shapes.  Dashed/Dotted leave gaps so your own "
                               "pencil line shows.");
        }, 5.6f, TextAnchor::MiddleLeft);
    }
    p.EndGroup();

    // Model look.
    modelLook_ = &p.BeginGroup("Model look");
    {
        m.Choices(72, "Look", Names(ModelLookNames),
                  [&m] { return m.Layer() ? static_cast<int>(m.Layer()->modelLook) : -1; },
                  [&m](int i) {
                      LayerData* layer = m.Layer();
                      if (!layer) return;
                      layer->modelLook = static_cast<ModelLook>(i);
                      m.Change("model look " + std::string(ModelLookNames[static_cast<std::size_t>(i)]));
                  },
                  {}, -110, 206, "Clay shows the form, Textured the file's colours, Ghost is see-through, X-ray only the outline");
        opacityRow("How strongly a Ghost or X-ray model shows");
        colourRow("The clay and x-ray colour");

        p.Label({MainMenu::LabelX, -12}, [] { return std::string("View"); }, 7.5f, TextAnchor::MiddleLeft);
        static constexpr float SideX[4] = {-82, -18, 46, 110};
        // side is captured by value in the click handler; a reference would dangle once the loop
        // has ended.
        for (int side = 0; side < 4; ++side)
            p.Button(UiPanel::Centered(SideX[side], -12, 60, 22), std::string(ModelSideNames[static_cast<std::size_t>(side)]),
                     [&m, side] { m.Actions().ShowModelSide(side); }, {}, [&m] { return m.Editable(); }, 7)
                .Tip = "Turn the model to show you this side, about its middle";
        p.Button(UiPanel::Centered(178, -12, 56, 22), "Turntable", [&m, view] {
            LayerView* active = view();
            if (!active) return;
            // This flag sits on the LayerView, not in the layer's record as the other settings of
            // this page do.
            active->Turntable = !active->Turntable;
            m.Change("turntable " + engine::Format::Bool(active->Turntable));
        }, [view] { return view() && view()->Turntable; }, [view] { return view() && view()->Aligned; }, 6.4f)
            .WithIcon(Icons::Turntable)
            .Tip = "Turn slowly, to see the model from every side";

        p.Label({MainMenu::LabelX, -40}, [] { return std::string("Section"); }, 7.5f, TextAnchor::MiddleLeft);
        // Without a layer the slider stands at 1, the uncut end.
        p.Slider(UiPanel::Centered(30, -40, 270, 14), [&m] { return m.Layer() ? m.Layer()->sectionHeight : 1.0f; },
                 [&m](float v) {
                     LayerData* layer = m.Layer();
                     if (!layer) return;
                     layer->sectionHeight = SectionOf(v);
                     m.Change("section");
                 },
                 [&m] { return m.Layer() ? SectionText(m.Layer()->sectionHeight) : std::string(); })
            .Tip = "Cut the model off above this height, to see its cross-section";

        UiElement& up = p.Button(UiPanel::Centered(-150, -72, 96, 24), "", [&m] {
            LayerData* layer = m.Layer();
            if (!layer) return;
            // Steps through the four quarter turns and back to 0, so a wrong guess is undone by
            // pressing on.
            layer->modelUp = (layer->modelUp + 1) % 4;
            m.Change("model up " + std::to_string(layer->modelUp));
        }, {}, {}, 7);
        up.Text = [&m] { return UpAxisCaption(m.Layer() ? m.Layer()->modelUp : 0); };
        up.WithIcon(Icons::Axis);
        // Up to the show/hide button; a very large model's size takes a smaller em.
        UiElement& size = p.Label({-90, -72}, {}, 6.5f, TextAnchor::MiddleLeft);
        // The closure holds a reference to its own element, so the panel must keep its elements at
        // a fixed address after creating them.
        size.Text = [model, &size] {
            std::string text = model() ? ModelSizeText(model()->SizeMM()) : std::string();
            // The show/hide button's left edge is 66 - 56 = 10. Less a gap of 2 and counted from
            // the label's start at -90, that leaves 98 mm.
            FitText(size.Label, text, 6.5f, 66 - 56 - 2 - -90);
            return text;
        };
        showHide();
        UiElement& animation = p.Button(UiPanel::Centered(172, -72, 88, 24), "", [&m, model] {
            // The change is reported just when there was a model to toggle, so a click without one
            // leaves no trace in the log.
            if (ModelVisual* visual = model()) {
                visual->ToggleAnimation();
                m.Change("animation");
            }
        }, [model] { return model() && model()->Playing(); }, [model] { return model() && model()->HasAnimation(); }, 7);
        animation.Text = [model] {
            return std::string(model() && model()->HasAnimation() ? "Animation" : "No animation");
        };
        animation.WithIcon(Icons::Play);

        // The choice is stored in the layer's record, while whether it can be used depends on the
        // loaded model having walls.
        UiElement& walls = p.Button(UiPanel::Centered(-124, -102, 148, 24), "", [&m] {
            LayerData* layer = m.Layer();
            if (!layer) return;
            layer->seeThroughWalls = !layer->seeThroughWalls;
            m.Change("see-through walls " + engine::Format::Bool(layer->seeThroughWalls));
        }, [&m] { return m.Layer() && m.Layer()->seeThroughWalls; }, [model] { return model() && model()->HasWalls(); }, 7);
        walls.Text = [model] {
            return std::string(model() && model()->HasWalls() ? "See-through walls" : "No walls marked");
        };
        walls.WithIcon(Icons::Wall);

        // Counts 0 without a model, which disables the button and makes it read "No pins".
        auto pinCount = [model] { return model() ? model()->PinCount() : 0; };
        UiElement& pins = p.Button(UiPanel::Centered(34, -102, 148, 24), "", [&m] {
            LayerData* layer = m.Layer();
            if (!layer) return;
            layer->hidePins = !layer->hidePins;
            // The field says hidden but the button and the log say shown, so the value is negated
            // here and in the lit state below.
            m.Change("pins " + engine::Format::Bool(!layer->hidePins));
        }, [&m, pinCount] { return pinCount() > 0 && m.Layer() && !m.Layer()->hidePins; },
           [pinCount] { return pinCount() > 0; }, 7);
        pins.Text = [&m, pinCount] { return PinsCaption(pinCount(), m.Layer() && m.Layer()->hidePins); };
        pins.WithIcon(Icons::MapPin);

        p.Label({MainMenu::LabelX, -128}, [] {
            return std::string("Size: Size page (the width is the model's largest side).  Lying on its side?  Up axis.\n"
                               "Grab it with a grip; lift it off the table to turn it freely, let go upright to stand it.");
        }, 5.8f, TextAnchor::MiddleLeft);
    }
    p.EndGroup();
    // Must be set before the call to Update, which returns at once while it is false and would
    // leave neither group chosen.
    built_ = true;
    Update();
}

void LookPage::Update() {
    // The groups do not exist before Build, so an earlier call must not touch them.
    if (!built_) return;
    const LayerView* active = menu_.Layers().Active();
    // Without an active layer this is false and the picture look is shown.
    const bool model = active && active->IsModel();
    // shown_ lets the first call through even if the layer's kind already equals showsModel_.
    // Later calls do nothing until the kind changes, so calling this often is cheap.
    if (model == showsModel_ && shown_) return;
    shown_ = true;
    showsModel_ = model;
    imageLook_->SetActive(!model);
    modelLook_->SetActive(model);
    menu_.Panel().MarkDirty();
}

// [SECTION] Size: texts and rules

float SizePage::WidthSliderValue(float shownMM) {
    // Written as a negated comparison so that a NaN is caught along with zero and negative widths,
    // none of which has a usable logarithm.
    if (!(shownMM > 0)) return 0;
    // The scale is logarithmic, so equal distances on the slider multiply the width by equal
    // factors, and the middle is the geometric mean of the two limits.
    const float v = (std::log(shownMM) - std::log(WidthSliderMinMM)) / (std::log(WidthSliderMaxMM) - std::log(WidthSliderMinMM));
    // A width outside the slider's range puts the thumb at that end; the text beside it still
    // gives the real size.
    return std::clamp(v, 0.0f, 1.0f);
}

float SizePage::WidthOfSlider(float value) {
    if (!std::isfinite(value)) value = 0;
    // Keeps the result between WidthSliderMinMM and WidthSliderMaxMM. Within that range this
    // undoes WidthSliderValue.
    value = std::clamp(value, 0.0f, 1.0f);
    return std::exp(std::log(WidthSliderMinMM) + value * (std::log(WidthSliderMaxMM) - std::log(WidthSliderMinMM)));
}

std::string SizePage::SizeText(Vec3 mm, bool model) {
    // Depth counts for models alone, so a picture's z cannot push the text into metres.
    const float largest = std::max({mm.x, mm.y, model ? mm.z : 0.0f});
    // Below a metre all lengths share one unit at the end. From a metre on each length carries its
    // own: 1500 by 800 reads "1.50 m x 800 mm".
    if (largest < 1000) {
        if (model) return WholeMM(mm.x) + " x " + WholeMM(mm.y) + " x " + WholeMM(mm.z) + " mm";
        return WholeMM(mm.x) + " x " + WholeMM(mm.y) + " mm";
    }
    std::string text = LengthText(mm.x) + " x " + LengthText(mm.y);
    if (model) text += " x " + LengthText(mm.z);
    return text;
}

std::string SizePage::ScaleName(float scale) {
    if (scale >= 1) return engine::Format::Decimals(scale, 0, 2);
    // Reached by zero, negative values and NaN, which must not get to the division below.
    if (!(scale > 0)) return "0";
    // Reductions are written as a fraction: 0.02 gives "1/50", while 2.5 is written as it is by
    // the line above.
    return "1/" + engine::Format::Decimals(1.0 / static_cast<double>(scale), 0, 2);
}

int SizePage::NearestScaleIndex(float scale) {
    // The index is tied to where 1 stands in Scales, so adding or removing a smaller scale means
    // changing it too.
    if (!(scale > 0) || !std::isfinite(scale)) return 10; // 1
    int best = 0;
    double bestDistance = 1e300;
    for (int i = 0; i < static_cast<int>(Scales.size()); ++i) {
        // Distance is the logarithm of the ratio, so that 2 is as far from 1 as it is from 4.
        // Plain differences would favour the smaller scales.
        const double d = std::abs(std::log(static_cast<double>(Scales[static_cast<std::size_t>(i)]) / scale));
        // Compared with a little slack so that equal distances in exact arithmetic keep the lower index.
        if (d < bestDistance - 1e-9) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

float SizePage::StepScale(float scale, int direction) {
    // A scale that is not in the table is first taken to its nearest entry and then stepped from
    // there. The clamp makes a step past either end stay at that end.
    const int i = std::clamp(NearestScaleIndex(scale) + direction, 0, static_cast<int>(Scales.size()) - 1);
    return Scales[static_cast<std::size_t>(i)];
}

// A scale of 0 means the layer follows the scale for all layers. The first step leaves that state
// from globalScale, so the size changes by one step and does not jump. Stepping down from the
// smallest entry returns to 0.
std::string SizePage::StepLayerScale(LayerData& data, float globalScale, int direction) {
    if (data.scale <= 0)
        data.scale = StepScale(globalScale, direction);
    else if (direction >= 0 || NearestScaleIndex(data.scale) != 0)
        data.scale = StepScale(data.scale, direction);
    else
        data.scale = 0; // below the smallest: back to All
    return data.scale > 0 ? "layer scale " + ScaleName(data.scale) : std::string("layer scale All");
}

std::string SizePage::LayerScaleText(const LayerData& data, float globalScale) {
    if (data.scale > 0) return ScaleName(data.scale);
    // Shows the scale in effect in brackets, so the user sees what following the others amounts
    // to, as in "All (1/50)".
    return "All (" + ScaleName(globalScale) + ")";
}

float SizePage::ShownWidth() const {
    const LayerView* view = menu_.Layers().Active();
    // The record holds the unscaled width: 210 mm at scale 2 is shown as 420 mm.
    return view ? view->Data->widthMM * menu_.Layers().ScaleOf(*view) : 0;
}

void SizePage::SetShownWidth(float shownMM) {
    LayerView* view = menu_.Layers().Active();
    if (!view || !std::isfinite(shownMM)) return;
    const float scale = menu_.Layers().ScaleOf(*view);
    // Guards the division below against zero, negative and NaN scales.
    if (!(scale > 0)) return;
    // Undoes the scale, so a shown 420 mm at scale 2 is stored as 210 mm. The limits apply to the
    // stored width, not to the one the user sees.
    view->Data->widthMM = std::clamp(shownMM / scale, LayerData::MinWidthMM, LayerData::MaxWidthMM);
    // A width set by hand no longer matches a sheet. If the paper stayed set, the next Rotate
    // would fit the picture to that sheet and discard this width.
    view->Data->paper = Paper::Free;
    menu_.Change("width");
}

// Callers write the new grid field to the active layer first and then come here, so the sharing
// works from the new value.
void SizePage::GridChange(const std::string& change) {
    LayerData* layer = menu_.Layer();
    if (!layer) return;
    // Done before the change is reported, so that the report covers the linked layers as well.
    layer->ShareGrid(menu_.GetProject().layers);
    menu_.Change(change);
}

// [SECTION] Size: layout

void SizePage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    LayerStack& layers = m.Layers();
    auto view = [&layers] { return layers.Active(); };

    m.Choices(72, "Paper", Names(LayerData::PaperNames), [&m] { return m.Layer() ? static_cast<int>(m.Layer()->paper) : -1; },
              [&m, view](int i) {
                  LayerView* active = view();
                  if (!active) return;
                  LayerData& data = *active->Data;
                  // Must come before FitToPaper, which is given the aspect alone and takes the
                  // sheet from the record.
                  data.paper = static_cast<Paper>(i);
                  data.FitToPaper(LayerBoard::Aspect(active->Texture.get(), data.rotation));
                  // Indexed directly with the choice, so these seven names must follow the order
                  // of Paper and match PaperNames in number.
                  static constexpr std::string_view Members[7] = {"Free", "A5", "A4", "A3", "A2", "Letter", "Tabloid"};
                  m.Change("paper " + std::string(Members[i]));
              },
              [view] { return !view() || !view()->IsModel(); }, -110, 206, "Fit the image to a sheet size (pictures only)");

    p.Label({MainMenu::LabelX, 44}, [] { return std::string("Width"); }, 7.5f, TextAnchor::MiddleLeft);
    // The value text is a placeholder here, because the real one needs widthSlider_, which is not
    // set until this call returns.
    widthSlider_ = &p.Slider(UiPanel::Centered(10, 44, 230, 14), [this] { return WidthSliderValue(ShownWidth()); },
                             [this](float v) { SetShownWidth(WidthOfSlider(v)); }, [] { return std::string(); });
    widthSlider_->Text = [this, view] {
        const LayerView* active = view();
        if (!active) return std::string();
        Vec3 size;
        // A model reports its own three lengths. A picture has just a width, so its height is
        // derived below: 420 wide with aspect 1.5 gives 280.
        if (active->Model) {
            size = active->Model->SizeMM();
        } else {
            const float width = ShownWidth();
            size = {width, width / LayerBoard::Aspect(active->Texture.get(), active->Data->rotation), 0};
        }
        std::string text = SizeText(size, active->Model != nullptr);
        // A very large model's three lengths take a smaller em, so that they end before the panel's edge.
        FitText(widthSlider_->Label, text, UiPanel::ValueEm, MainMenu::Width / 2 - 4 - (widthSlider_->Box.XMax() + 4));
        return text;
    };
    // The buttons step the width as shown, not as stored: at scale 2 a step of 10 mm changes the
    // stored width by 5 mm.
    for (std::size_t i = 0; i < WidthSteps.size(); ++i) {
        static constexpr float X[4] = {-80, -18, 44, 106};
        const int step = WidthSteps[i];
        // The sign is written separately from the absolute value, so that a positive step also
        // gets one.
        p.Button(UiPanel::Centered(X[i], 16, 58, 22), fmt::format("{}{} mm", step < 0 ? "-" : "+", std::abs(step)),
                 [this, step] { SetShownWidth(ShownWidth() + static_cast<float>(step)); }, {},
                 [view] { return view() != nullptr; }, 7);
    }

    m.Choices(-12, "Grid", Names(GridCaptions), [&m] { return m.Layer() ? static_cast<int>(m.Layer()->grid) : -1; },
              [this, &m](int i) {
                  LayerData* layer = m.Layer();
                  if (!layer) return;
                  layer->grid = static_cast<GridStyle>(i);
                  GridChange("grid " + std::string(LayerData::GridNames[static_cast<std::size_t>(i)]));
              },
              {}, -110, 206, "Squares: the grid method. Link layers to give a reference and your canvas the same squares");
    m.Choices(-40, "Squares", Names(GridSquareChoices),
              [&m] {
                  if (!m.Layer()) return -1;
                  const auto it = std::find(GridSquareValues.begin(), GridSquareValues.end(), m.Layer()->gridSquares);
                  // A stored number of squares that is not among the choices gives -1, so no
                  // button is marked as current.
                  return it == GridSquareValues.end() ? -1 : static_cast<int>(it - GridSquareValues.begin());
              },
              [this, &m](int i) {
                  LayerData* layer = m.Layer();
                  if (!layer) return;
                  // The choices are positions in GridSquareValues, not the number of squares
                  // itself, so GridSquareChoices must list its captions in the same order.
                  layer->gridSquares = GridSquareValues[static_cast<std::size_t>(i)];
                  GridChange("grid squares " + std::to_string(layer->gridSquares));
              },
              [&m] { return m.Layer() && m.Layer()->grid == GridStyle::Squares; }, -110, 60,
              "Squares across the image; the rows follow, so the cells stay square");
    p.Label({70, -40}, [] { return std::string("Link"); }, 7.5f, TextAnchor::MiddleLeft);
    // The link group is the choice's own index, with 0 for unlinked.
    m.Choices(-40, "", Names(LinkChoices), [&m] { return m.Layer() ? m.Layer()->linkGroup : -1; },
              [this, &m](int i) {
                  LayerData* layer = m.Layer();
                  if (!layer) return;
                  // The group is set before GridChange, whose ShareGrid call then runs with the
                  // new membership.
                  layer->JoinGroup(i, m.GetProject().layers);
                  GridChange(i == 0 ? std::string("grid unlinked")
                                    : "grid link " + std::string(LinkChoices[static_cast<std::size_t>(i)]));
              },
              {}, 96, 206, "Layers with the same letter share one grid");

    // The frame belongs to this layer alone, so it is reported through Change directly and not
    // through GridChange.
    m.Choices(-68, "Frame", Names(LayerData::FrameNames), [&m] { return m.Layer() ? static_cast<int>(m.Layer()->frame) : -1; },
              [&m](int i) {
                  LayerData* layer = m.Layer();
                  if (!layer) return;
                  layer->frame = static_cast<FrameStyle>(i);
                  m.Change("frame " + std::string(LayerData::FrameNames[static_cast<std::size_t>(i)]));
              },
              {}, -110, 96, "Hang a layer on the wall as a framed picture (Position > Upright); it never covers the art");
    p.Button(UiPanel::Centered(152, -68, 104, 22), "Corners", [&m] {
        LayerData* layer = m.Layer();
        if (!layer) return;
        layer->corners = !layer->corners;
        m.Change("corners");
    }, [&m] { return m.Layer() && m.Layer()->corners; }, {}, 7);

    // The closures below keep this reference, so the settings object must stay at the same address
    // for as long as the page's controls exist.
    AppSettings& settings = m.GetProject().settings;
    m.Stepper(-100, "Scale", [&m, &settings] { return m.Layer() ? LayerScaleText(*m.Layer(), settings.globalScale) : std::string(); },
              [&m, &settings](int d) {
                  if (LayerData* layer = m.Layer()) m.Change(StepLayerScale(*layer, settings.globalScale, d));
              },
              [&m] {
                  if (LayerData* layer = m.Layer()) {
                      // Resets to 0, not to 1: the layer follows the scale for all layers again
                      // instead of being fixed at real size.
                      layer->scale = 0;
                      m.Change("layer scale All");
                  }
              },
              "All", "This layer's own scale; All follows the scale for all layers");
    m.Stepper(-126, "All layers", [&settings] { return ScaleName(settings.globalScale); },
              [&m, &settings](int d) {
                  // Stops at the ends of the table. Unlike a layer's own scale this one has no 0
                  // state, because there is nothing above it to follow.
                  settings.globalScale = StepScale(settings.globalScale, d);
                  m.Change("scale for all " + ScaleName(settings.globalScale));
              },
              [&m, &settings] {
                  settings.globalScale = 1;
                  m.Change("scale for all 1");
              },
              "1", "Shows every layer this much larger: 100 puts a 1:100 plan at real size");
}

// [SECTION] Position

std::string PositionPage::GrabCaption(GrabMotion motion) {
    switch (motion) {
    case GrabMotion::Move: return "Grab: move";
    case GrabMotion::Turn: return "Grab: turn";
    default: return "Grab: both";
    }
}

std::string PositionPage::Footer() const {
    // The placeholder in braces is left for the bindings to fill in, so the hint does not name a
    // fixed button.
    if (!menu_.Editable())
        return menu_.GetBindings().Format("Unlock the active layer (press {PlaceOrLock}) to adjust its position.");
    return "Steps follow the image's own directions. Both grips: scale and turn.\n"
           "Image slides when you move your head? Height check. (Rest height " +
           engine::Format::Fixed(menu_.GetProject().settings.restHeightMM, 0) + " mm)";
}

// Takes millimetres along the layer's own axes. The local rotation carries the step into the
// parent's space and the division turns it into metres, so for a layer spun by 90 degrees a step
// of 10 to the right moves it 0.01 along the parent's y axis.
void PositionPage::Move(Vec3 mm) {
    LayerView* view = menu_.Layers().Active();
    if (!view || !menu_.Editable()) return;
    engine::Node& node = *view->Transform;
    node.SetLocalPosition(node.LocalPosition() + node.LocalRotation() * (mm / 1000.0f));
    menu_.Change(fmt::format("move ({}, {}, {})", mm.x, mm.y, mm.z));
}

// The axis is compared exactly with (0, 0, 1) below, so a spin has to pass that very vector, as
// the Spin row does.
void PositionPage::Turn(float degrees, Vec3 axis) {
    LayerView* view = menu_.Layers().Active();
    if (!view || !menu_.Editable()) return;
    engine::Node& node = *view->Transform;
    // Multiplying on the right turns the layer about its own axis as it now stands. The other
    // order would turn it about the parent's axis.
    node.SetLocalRotation(node.LocalRotation() * engine::Math::AngleAxis(degrees, axis));
    // Only a spin keeps the layer lying as it was placed.
    if (axis != Vec3(0, 0, 1)) view->RestPoint.reset();
    menu_.Change(fmt::format("rotate {} about ({}, {}, {})", degrees, axis.x, axis.y, axis.z));
}

void PositionPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    IMenuActions& actions = m.Actions();
    AppSettings& settings = m.GetProject().settings;
    auto editable = [&m] { return m.Editable(); };
    // Also true without an active layer, so the two alignment buttons stay enabled then.
    auto unlocked = [&m] { return !m.Layers().Active() || !m.Layers().Active()->Locked; };

    // The choice goes through the application and not straight into the record, because a new
    // orientation also has to move the layer.
    m.Choices(72, "Placement", Names(LayerData::OrientationNames),
              [&m] { return m.Layer() ? static_cast<int>(m.Layer()->orientation) : -1; },
              [&actions](int i) { actions.SetOrientation(static_cast<Orientation>(i)); }, {}, -110, 206,
              "Flat lies on a table, Upright hangs on a wall or easel, Free can be tilted any way");

    m.StepRow(42, "Left / right", "mm", [this](int s) { Move({static_cast<float>(s), 0, 0}); }, 10);
    m.StepRow(16, "Down / up", "mm", [this](int s) { Move({0, static_cast<float>(s), 0}); }, 10);
    // The layer's own z axis points into the surface, so a positive step off it is a negative z.
    m.StepRow(-10, "Off surface", "mm", [this](int s) { Move({0, 0, -static_cast<float>(s)}); }, 10);
    // The three turning rows differ in axis: z spins the layer within its plane and keeps its rest
    // point, while x and y tip it out of that plane and drop the rest point.
    m.StepRow(-40, "Spin", "deg", [this](int s) { Turn(static_cast<float>(s), {0, 0, 1}); }, 5);
    m.StepRow(-66, "Tilt", "deg", [this](int s) { Turn(static_cast<float>(s), {1, 0, 0}); }, 5);
    m.StepRow(-92, "Turn", "deg", [this](int s) { Turn(static_cast<float>(s), {0, 1, 0}); }, 5);

    // Builds the stack at the right edge. Rows are 28 apart and buttons 24 high, which leaves gaps
    // of 4 mm.
    auto column = [&p](float y, std::string caption, std::string_view icon, std::function<void()> clicked,
                       std::function<bool()> isOn, std::function<bool()> enabled, std::string tip) -> UiElement& {
        UiElement& button = p.Button(UiPanel::Centered(182, y, 64, 24), std::move(caption), std::move(clicked),
                                     std::move(isOn), std::move(enabled), 6.4f);
        button.WithIcon(icon);
        button.Tip = std::move(tip);
        return button;
    };
    column(42, "Face me", Icons::FaceMe, [&m, &actions] {
        // Passes the orientation the layer already has, so it is placed anew without changing its
        // kind.
        if (LayerData* layer = m.Layer()) actions.SetOrientation(layer->orientation);
    }, {}, editable, "Turn the image towards you; it stays flat or upright");
    column(14, "Level", Icons::Level, [&actions] { actions.SetOrientation(Orientation::Flat); }, {}, editable,
           "Lay the image flat and level, as on a table");
    column(-14, "Height", Icons::Height, [&actions] { actions.StartHeightCheck(); }, {}, editable,
           "Sway your head and nudge the height until the image stops sliding over the paper");
    // Depends on the lock alone and not on editable, as the touched points themselves give the
    // layer its place.
    column(-42, "2 points", Icons::Place, [&actions] { actions.StartAlignment(2); }, {}, unlocked,
           "Touch the paper's top left and top right corners with the controller tip: fits place and size to them");
    column(-70, "3 points", Icons::Place, [&actions] { actions.StartAlignment(3); }, {}, unlocked,
           "Also touch the bottom left corner: fits tilted easels, walls and boards too");
    column(-98, "Snap 15", Icons::Magnet, [&m, &settings] {
        settings.snapRotation = !settings.snapRotation;
        m.Change("snap rotation " + engine::Format::Bool(settings.snapRotation));
    }, [&settings] { return settings.snapRotation; }, {},
           "Snap 15 deg: turning a held layer with the stick, or with the ring, goes in 15 degree steps");
    UiElement& grab = column(-126, "", Icons::Hand, [&m, &settings] {
        // Cycles through the three motions. Members is indexed with the result, so its names must
        // stay in the order of GrabMotion.
        settings.grabMotion = static_cast<GrabMotion>((static_cast<int>(settings.grabMotion) + 1) % 3);
        static constexpr std::string_view Members[3] = {"Both", "Move", "Turn"};
        m.Change("grab " + std::string(Members[static_cast<int>(settings.grabMotion)]));
    }, {}, {}, "What a one-hand grab does: move and turn, only move (a big layer stops swinging with your wrist), or only turn it about its middle");
    // Read from the settings each time, so the caption is right even when the motion was changed
    // elsewhere.
    grab.Text = [&settings] { return GrabCaption(settings.grabMotion); };

    p.Label({MainMenu::LabelX, -128}, [this] { return Footer(); }, 5.8f, TextAnchor::MiddleLeft);
}

} // namespace qm
