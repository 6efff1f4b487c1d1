/*
 * Gives each choice in the records a fixed 32-bit number and, for each enumeration, a count that
 * range checks can use. Renumbering members would change what saved projects mean, so a new member
 * takes the next free number and its MemberCount rises with it; otherwise a check against the
 * count would reject it.
 */
#pragma once
// The enumerations of the layer and settings records, stored in project files by number.
#include <cstdint>

namespace qm {

enum class LayerMode : std::int32_t { Image = 0, Gray = 1, Lines = 2, Edges = 3, Values = 4, Squint = 5 };
enum class Orientation : std::int32_t { Flat = 0, Upright = 1, Free = 2 };
enum class LineStyle : std::int32_t { Solid = 0, Dashed = 1, Dotted = 2 };
enum class FrameStyle : std::int32_t { None = 0, Black = 1, Wood = 2, WhiteMat = 3 };
enum class GridStyle : std::int32_t { Off = 0, Centimetres = 1, Thirds = 2, Sixths = 3, Squares = 4 };
enum class ModelLook : std::int32_t { Clay = 0, Textured = 1, Ghost = 2, XRay = 3 };
// Also the index into LayerData::PaperSizesMM, which needs one entry per member in this order: A4
// = 2 picks 210 x 297.
enum class Paper : std::int32_t { Free = 0, A5 = 1, A4 = 2, A3 = 3, A2 = 4, Letter = 5, Tabloid = 6 };
// Also the index into LayerData::Tints; Auto's entry there is white.
enum class Tint : std::int32_t {
    Auto = 0,
    Red = 1,
    Green = 2,
    Blue = 3,
    Yellow = 4,
    Cyan = 5,
    Magenta = 6,
    Black = 7
};
enum class PanelSize : std::int32_t { Small = 0, Medium = 1, Large = 2 };
enum class PanelDistance : std::int32_t { Near = 0, Medium = 1, Far = 2 };
enum class PointerHands : std::int32_t { Both = 0, Right = 1, Left = 2 };
enum class StatusCardMode : std::int32_t { Ahead = 0, Wrist = 1, Hidden = 2 };
enum class GrabMotion : std::int32_t { Both = 0, Move = 1, Turn = 2 };
enum class HandBarSide : std::int32_t { Left = 0, Right = 1, Off = 2 };

// Members are numbered 0..count-1; Numbers::DefinedOr finds these through the argument type.
constexpr int MemberCount(LayerMode) {
    // The unnamed parameter only selects the overload; its value is ignored. A count of 6 means 0
    // to 5 are defined.
    return 6;
}
constexpr int MemberCount(Orientation) {
    return 3;
}
constexpr int MemberCount(LineStyle) {
    return 3;
}
constexpr int MemberCount(FrameStyle) {
    return 4;
}
constexpr int MemberCount(GridStyle) {
    return 5;
}
constexpr int MemberCount(ModelLook) {
    return 4;
}
constexpr int MemberCount(Paper) {
    return 7;
}
constexpr int MemberCount(Tint) {
    return 8;
}
constexpr int MemberCount(PanelSize) {
    return 3;
}
constexpr int MemberCount(PanelDistance) {
    return 3;
}
constexpr int MemberCount(PointerHands) {
    return 3;
}
constexpr int MemberCount(StatusCardMode) {
    return 3;
}
constexpr int MemberCount(GrabMotion) {
    return 3;
}
constexpr int MemberCount(HandBarSide) {
    return 3;
}

} // namespace qm
