/*
 * Puts out-of-range, non-finite and undefined values into settings and checks what Clamp makes of
 * them, then checks the scales derived from the panel choices. Each row of the table pairs a
 * function that spoils a fresh AppSettings with one that judges it after Clamp. The last test
 * exercises the helpers in Numbers directly, where the difference between clamping a value and
 * replacing it is easiest to see.
 */
#include "project/AppSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "project/Numbers.h"

namespace qm {
namespace {

// NaN compares false with everything, itself included, so plain bounds tests would let it through.
// The cases therefore compare with the fallback value that should replace it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

struct ClampCase {
    const char* what;
    std::function<void(AppSettings&)> stored;
    std::function<bool(const AppSettings&)> expected;
};

TEST(AppSettings, ClampCases) {
    // A finite value outside its range goes to the nearer bound, while NaN takes the field's
    // default, such as 0.9 for textBrightness. For globalScale, 0 and minus infinity also become 1
    // and not the lower bound: 0.0001 is raised to 0.001, but 0 is not.
    const ClampCase cases[] = {
        {"globalScale 0 -> 1", [](auto& s) { s.globalScale = 0; },
         [](auto& s) { return s.globalScale == 1; }},
        {"globalScale 5000 -> 1000", [](auto& s) { s.globalScale = 5000; },
         [](auto& s) { return s.globalScale == 1000; }},
        {"globalScale NaN -> 1", [](auto& s) { s.globalScale = NaN; },
         [](auto& s) { return s.globalScale == 1; }},
        {"globalScale -inf -> 1", [](auto& s) { s.globalScale = -Inf; },
         [](auto& s) { return s.globalScale == 1; }},
        {"globalScale 0.0001 -> 0.001", [](auto& s) { s.globalScale = 0.0001f; },
         [](auto& s) { return s.globalScale == 0.001f; }},
        {"imageBrightness 0.2 -> 0.5", [](auto& s) { s.imageBrightness = 0.2f; },
         [](auto& s) { return s.imageBrightness == 0.5f; }},
        {"imageBrightness NaN -> 1", [](auto& s) { s.imageBrightness = NaN; },
         [](auto& s) { return s.imageBrightness == 1; }},
        {"textBrightness NaN -> 0.9", [](auto& s) { s.textBrightness = NaN; },
         [](auto& s) { return s.textBrightness == 0.9f; }},
        {"textBrightness 3 -> 1", [](auto& s) { s.textBrightness = 3; },
         [](auto& s) { return s.textBrightness == 1; }},
        {"restHeightMM -20 -> -15", [](auto& s) { s.restHeightMM = -20; },
         [](auto& s) { return s.restHeightMM == -15; }},
        {"restHeightMM 99 -> 60", [](auto& s) { s.restHeightMM = 99; },
         [](auto& s) { return s.restHeightMM == 60; }},
        {"restHeightMM NaN -> 20", [](auto& s) { s.restHeightMM = NaN; },
         [](auto& s) { return s.restHeightMM == 20; }},
        {"refreshRate -5 -> 0", [](auto& s) { s.refreshRate = -5; },
         [](auto& s) { return s.refreshRate == 0; }},
        {"refreshRate 120 kept", [](auto& s) { s.refreshRate = 120; },
         [](auto& s) { return s.refreshRate == 120; }},
        {"undefined enumerations take their fallbacks",
         [](auto& s) {
             // Each number lies outside its enumeration, on either side. The fallback belongs to
             // the field and need not be the first enumerator.
             s.uiSize = static_cast<PanelSize>(3);
             s.menuDistance = static_cast<PanelDistance>(-1);
             s.handBarSide = static_cast<HandBarSide>(9);
             s.pointerMode = static_cast<PointerHands>(3);
             s.statusCard = static_cast<StatusCardMode>(3);
             s.orientation = static_cast<Orientation>(3);
             s.grabMotion = static_cast<GrabMotion>(3);
         },
         [](auto& s) {
             return s.uiSize == PanelSize::Medium && s.menuDistance == PanelDistance::Medium &&
                    s.handBarSide == HandBarSide::Left && s.pointerMode == PointerHands::Both &&
                    s.statusCard == StatusCardMode::Ahead && s.orientation == Orientation::Flat &&
                    s.grabMotion == GrabMotion::Both;
         }},
        {"button overrides are repaired",
         [](auto& s) {
             // The first entry is kept, the second repeats Undo and is dropped, and the third
             // names command 12, one past the last defined.
             s.buttonBindings = {{InputCommand::Undo, ControllerButton::FaceInside},
                                 {InputCommand::Undo, ControllerButton::Grip},
                                 {static_cast<InputCommand>(12), ControllerButton::FaceTop}};
         },
         [](auto& s) {
             // The result is not just a subset of the input: Clamp adds NextImage on StickClick,
             // which was never stored. The vectors are compared in order, so the added entry has
             // to come last.
             return s.buttonBindings ==
                    std::vector<ButtonBinding>{{InputCommand::Undo, ControllerButton::FaceInside},
                                               {InputCommand::NextImage, ControllerButton::StickClick}};
         }},
    };
    for (const auto& c : cases) {
        // A new object for each row, so no case sees what an earlier one stored.
        AppSettings s;
        c.stored(s);
        s.Clamp();
        EXPECT_TRUE(c.expected(s)) << c.what;
    }
}

TEST(AppSettings, DefaultsAndScales) {
    AppSettings s;
    // Clamping a copy of the defaults must change nothing, so each default has to lie within its
    // own limits. A default moved outside its range fails here.
    AppSettings c = s;
    c.Clamp();
    EXPECT_EQ(c, s);
    // The size is still the default here. Each later assignment changes one field, so the distance
    // stays at its own default until it is set further down.
    EXPECT_FLOAT_EQ(s.UiScale(), 1.15f);
    s.uiSize = PanelSize::Small;
    EXPECT_FLOAT_EQ(s.UiScale(), 0.95f);
    s.uiSize = PanelSize::Large;
    EXPECT_FLOAT_EQ(s.UiScale(), 1.4f);
    EXPECT_FLOAT_EQ(s.MenuDistanceMetres(), 0.75f);
    s.menuDistance = PanelDistance::Near;
    EXPECT_FLOAT_EQ(s.MenuDistanceMetres(), 0.55f);
    s.menuDistance = PanelDistance::Far;
    EXPECT_FLOAT_EQ(s.MenuDistanceMetres(), 1.0f);
}

TEST(Numbers, ClampOrDefaultAndDefinedOr) {
    EXPECT_EQ(Numbers::ClampOrDefault(NaN, 0, 1, 0.5f), 0.5f);
    // Infinities are clamped like any large number and only NaN takes the default. So globalScale
    // turning minus infinity into 1 is a rule of that setting, not of this helper.
    EXPECT_EQ(Numbers::ClampOrDefault(Inf, 0, 1, 0.5f), 1);
    EXPECT_EQ(Numbers::ClampOrDefault(-Inf, 0, 1, 0.5f), 0);
    EXPECT_EQ(Numbers::ClampOrDefault(0.25f, 0, 1, 0.5f), 0.25f);
    // Paper 6 is the last one defined and 7 the first that is not. The fallback differs from
    // Tabloid, so this passes only if the value itself was kept.
    EXPECT_EQ(Numbers::DefinedOr(static_cast<Paper>(6), Paper::Free), Paper::Tabloid);
    EXPECT_EQ(Numbers::DefinedOr(static_cast<Paper>(7), Paper::A4), Paper::A4);
    EXPECT_EQ(Numbers::DefinedOr(static_cast<Tint>(-1), Tint::Red), Tint::Red);
    // Command 11 is still defined, which is what makes 12 an invalid one in the button case above.
    EXPECT_EQ(Numbers::DefinedOr(static_cast<InputCommand>(11), InputCommand::Undo), InputCommand::NextLayer);
}

} // namespace
} // namespace qm
