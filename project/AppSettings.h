#pragma once
// The user settings stored with the project. Fields are in file order.
#include <vector>

#include "input/records/ButtonBinding.h"
#include "project/Enums.h"

namespace qm {

class AppSettings {
public:
    static constexpr float DefaultRestHeightMM = 20;
    static constexpr float MinRestHeightMM = -15;
    static constexpr float MaxRestHeightMM = 60;
    static constexpr float MinBrightness = 0.5f;
    static constexpr float MaxBrightness = 1;
    static constexpr float DefaultTextBrightness = 0.9f;
    static constexpr float DefaultImageBrightness = 1;

    PanelSize uiSize = PanelSize::Medium;
    PanelDistance menuDistance = PanelDistance::Medium;
    bool haptics = true;
    bool hints = true;
    HandBarSide handBarSide = HandBarSide::Left;
    bool softColours = false;
    bool tutorialDone = false;
    PointerHands pointerMode = PointerHands::Both;
    StatusCardMode statusCard = StatusCardMode::Ahead;
    float imageBrightness = DefaultImageBrightness;
    bool warmUi = false;
    bool breakReminders = true;
    float textBrightness = DefaultTextBrightness;
    Orientation orientation = Orientation::Flat;
    int refreshRate = 0;
    float restHeightMM = DefaultRestHeightMM;
    bool heightChecked = false;
    bool keepAlignment = true;
    bool snapRotation = false;
    GrabMotion grabMotion = GrabMotion::Both;
    float globalScale = 1;
    // Only commands that are not on their default button.
    std::vector<ButtonBinding> buttonBindings;

    bool operator==(const AppSettings&) const = default;

    // Panel scale: Small 0.95, Medium 1.15, Large 1.4.
    float UiScale() const;
    // Menu distance: Near 0.55 m, Medium 0.75 m, Far 1.0 m.
    float MenuDistanceMetres() const;
    // Repairs every stored value, then the button overrides.
    void Clamp();
};

} // namespace qm
