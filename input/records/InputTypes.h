#pragma once
// The hands, the bindable commands and the physical buttons, with the numbers stored in
// project files.
#include <cstdint>

namespace qm {

enum class Hand : std::int32_t { Left = 0, Right = 1 };

enum class InputCommand : std::int32_t {
    PlaceOrLock = 0,
    HideLayer = 1,
    BringToHand = 2,
    Grab = 3,
    Peek = 4,
    OpacityUp = 5,
    OpacityDown = 6,
    PreviousImage = 7,
    NextImage = 8,
    Undo = 9,
    PreviousLayer = 10,
    NextLayer = 11,
};

enum class ControllerButton : std::int32_t {
    FaceBottom = 0,
    FaceTop = 1,
    FaceOutside = 2,
    FaceInside = 3,
    Grip = 4,
    Shoulder = 5,
    StickClick = 6,
};

// Members are numbered 0..count-1; Numbers::DefinedOr finds these through the argument type.
constexpr int MemberCount(Hand) {
    return 2;
}
constexpr int MemberCount(InputCommand) {
    return 12;
}
constexpr int MemberCount(ControllerButton) {
    return 7;
}

class Hands {
public:
    static constexpr Hand Other(Hand hand) { return hand == Hand::Left ? Hand::Right : Hand::Left; }
};

} // namespace qm
