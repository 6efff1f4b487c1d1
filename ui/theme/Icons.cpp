/*
 * Builds the table behind Icons::All, pairing each named icon string with its name and numeric
 * code point. The constants in the header stay the source for drawing, while code that has to walk
 * the whole set, such as Theme::PrepareGlyphs, reads this table.
 */
#include "ui/theme/Icons.h"

#include <array>

namespace qm {

std::span<const Icons::Entry> Icons::All() {
    // The array size is written by hand and has to follow the list. With a new row and the count
    // left at 45 the code does not compile, but a count that is too high does: the spare rows are
    // then filled with empty strings and code point 0, and Theme::PrepareGlyphs would ask the icon
    // font for U+0000.
    static const std::array<Entry, 45> entries{{
        {"Quick", Icons::Quick, 0xE1B4},
        {"Layers", Icons::Layers, 0xE529},
        {"Library", Icons::Library, 0xE0F6},
        {"Look", Icons::Look, 0xE1DD},
        {"Size", Icons::Size, 0xE2EC},
        {"Position", Icons::Position, 0xE121},
        {"Projects", Icons::Projects, 0xE0D7},
        {"Settings", Icons::Settings, 0xE154},
        {"Controls", Icons::Controls, 0xE0DF},
        {"Help", Icons::Help, 0xE082},
        {"Lock", Icons::Lock, 0xE10B},
        {"Unlock", Icons::Unlock, 0xE10C},
        {"Show", Icons::Show, 0xE0BA},
        {"Hide", Icons::Hide, 0xE0BB},
        {"Undo", Icons::Undo, 0xE2A1},
        {"Add", Icons::Add, 0xE13D},
        {"Hand", Icons::Hand, 0xE1D7},
        {"Place", Icons::Place, 0xE0AC},
        {"Measure", Icons::Measure, 0xE14B},
        {"Restore", Icons::Restore, 0xE148},
        {"Height", Icons::Height, 0xE1C7},
        {"FaceMe", Icons::FaceMe, 0xE371},
        {"Pin", Icons::Pin, 0xE291},
        {"Previous", Icons::Previous, 0xE06E},
        {"Next", Icons::Next, 0xE06F},
        {"Up", Icons::Up, 0xE070},
        {"Down", Icons::Down, 0xE06D},
        {"Delete", Icons::Delete, 0xE18E},
        {"Copy", Icons::Copy, 0xE09E},
        {"Rescan", Icons::Rescan, 0xE145},
        {"Replace", Icons::Replace, 0xE3DB},
        {"Close", Icons::Close, 0xE1B2},
        {"Open", Icons::Open, 0xE247},
        {"Model", Icons::Model, 0xE061},
        {"Turntable", Icons::Turntable, 0xE2EA},
        {"Play", Icons::Play, 0xE13C},
        {"Section", Icons::Section, 0xE14E},
        {"Axis", Icons::Axis, 0xE2FE},
        {"Minus", Icons::Minus, 0xE11C},
        {"Magnet", Icons::Magnet, 0xE2B5},
        {"Skip", Icons::Skip, 0xE160},
        {"MapPin", Icons::MapPin, 0xE111},
        {"Wall", Icons::Wall, 0xE581},
        {"Level", Icons::Level, 0xE277},
        {"Focus", Icons::Focus, 0xE29E},
    }};
    // The span points into static storage, so callers may keep it for as long as the program runs.
    return entries;
}

} // namespace qm
