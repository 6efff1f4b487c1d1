/*
 * Turns the stored panel size and menu distance into the numbers the interface uses, and repairs a
 * settings record in place. Both getters send any value other than their two named cases to the
 * Medium result, so they give a usable number even before Clamp has run.
 */
#include "project/AppSettings.h"

#include <algorithm>
#include <cmath>

#include "input/records/Bindings.h"
#include "project/LayerData.h"
#include "project/Numbers.h"

namespace qm {

float AppSettings::UiScale() const {
    switch (uiSize) {
    case PanelSize::Small:
        return 0.95f;
    case PanelSize::Large:
        return 1.4f;
    default:
        return 1.15f;
    }
}

float AppSettings::MenuDistanceMetres() const {
    switch (menuDistance) {
    case PanelDistance::Near:
        return 0.55f;
    case PanelDistance::Far:
        return 1.0f;
    default:
        return 0.75f;
    }
}

void AppSettings::Clamp() {
    uiSize = Numbers::DefinedOr(uiSize, PanelSize::Medium);
    menuDistance = Numbers::DefinedOr(menuDistance, PanelDistance::Medium);
    handBarSide = Numbers::DefinedOr(handBarSide, HandBarSide::Left);
    pointerMode = Numbers::DefinedOr(pointerMode, PointerHands::Both);
    statusCard = Numbers::DefinedOr(statusCard, StatusCardMode::Ahead);
    imageBrightness =
        Numbers::ClampOrDefault(imageBrightness, MinBrightness, MaxBrightness, DefaultImageBrightness);
    textBrightness =
        Numbers::ClampOrDefault(textBrightness, MinBrightness, MaxBrightness, DefaultTextBrightness);
    orientation = Numbers::DefinedOr(orientation, Orientation::Flat);
    // Negative rates become 0; no upper limit is applied here.
    refreshRate = std::max(refreshRate, 0);
    restHeightMM =
        Numbers::ClampOrDefault(restHeightMM, MinRestHeightMM, MaxRestHeightMM, DefaultRestHeightMM);
    grabMotion = Numbers::DefinedOr(grabMotion, GrabMotion::Both);
    // The finite test comes first because std::clamp would not catch NaN. Zero, negative and
    // non-finite scales become 1, while 5000 is cut to 1000 and 0.0001 is raised to 0.001.
    globalScale = (!std::isfinite(globalScale) || globalScale <= 0)
                      ? 1
                      : std::clamp(globalScale, LayerData::MinScale, LayerData::MaxScale);
    Bindings::Repair(buttonBindings);
}

} // namespace qm
