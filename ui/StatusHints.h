#pragma once
// The fixed hints the status card shows, as templates: a command name in braces becomes the
// bound button's label when the hint is shown. Each line fits the card's 52 characters with
// the longest label ("R stick click") in every placeholder, so no hint is cut or re-broken.
namespace qm {

struct StatusHints {
    static constexpr const char* HintPlace =
        "Rest R controller on paper centre: {PlaceOrLock}\n{BringToHand}: bring to hand   Menu: everything else";
    static constexpr const char* HintPlaceFree =
        "{PlaceOrLock}: place 0.5 m ahead\n{BringToHand}: bring to hand   Menu: everything else";
    static constexpr const char* HintRestore =
        "Last place saved: Menu > Quick > Restore place\nOr place again: {PlaceOrLock}";
    static constexpr const char* HintEmpty =
        "Empty layer: pick a file in Menu > Library\n(pictures, PDF, SVG, 3D models, guides)";
    static constexpr const char* HintLocked =
        "Stick: opacity   {Grab}: peek\n{PlaceOrLock}: unlock   {HideLayer}: hide";
    static constexpr const char* HintLockedNoController =
        "Stick: opacity   {Peek}: peek\n{PlaceOrLock}: unlock   (R controller not tracked)";
    static constexpr const char* HintEditing =
        "Grip on any layer: grab   both grips: scale, turn\nTrigger on arrows, ring, knob   {PlaceOrLock}: lock";
    static constexpr const char* HintHeight =
        "Image slides over the paper? R-stick down / up\nStays put: {PlaceOrLock} done   {HideLayer} cancel";

    static constexpr const char* All[] = {HintPlace,  HintPlaceFree,          HintRestore, HintEmpty,
                                          HintLocked, HintLockedNoController, HintEditing, HintHeight};
};

} // namespace qm
