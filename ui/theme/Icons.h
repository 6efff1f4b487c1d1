/*
 * Gives the interface's icons names, so that code can put an icon into a label as ordinary text.
 * The constants need no set-up and can be used at compile time; All lists the same icons as a
 * table for code that goes through the whole set. A new icon needs both a constant here and a row
 * in that table, or its glyph is not among those the theme prepares at load.
 */
#pragma once
// Named icons: each a single private-use character of the icon font ("Fonts/Icons"), drawn
// with Theme::IconFont(). Strings are UTF-8.
#include <span>
#include <string_view>

namespace qm {

class Icons {
public:
    static constexpr std::string_view Quick = "\uE1B4";
    static constexpr std::string_view Layers = "\uE529";
    static constexpr std::string_view Library = "\uE0F6";
    static constexpr std::string_view Look = "\uE1DD";
    static constexpr std::string_view Size = "\uE2EC";
    static constexpr std::string_view Position = "\uE121";
    static constexpr std::string_view Projects = "\uE0D7";
    static constexpr std::string_view Settings = "\uE154";
    static constexpr std::string_view Controls = "\uE0DF";
    static constexpr std::string_view Help = "\uE082";
    static constexpr std::string_view Lock = "\uE10B";
    static constexpr std::string_view Unlock = "\uE10C";
    static constexpr std::string_view Show = "\uE0BA";
    static constexpr std::string_view Hide = "\uE0BB";
    static constexpr std::string_view Undo = "\uE2A1";
    static constexpr std::string_view Add = "\uE13D";
    static constexpr std::string_view Hand = "\uE1D7";
    static constexpr std::string_view Place = "\uE0AC";
    static constexpr std::string_view Measure = "\uE14B";
    static constexpr std::string_view Restore = "\uE148";
    static constexpr std::string_view Height = "\uE1C7";
    static constexpr std::string_view FaceMe = "\uE371";
    static constexpr std::string_view Pin = "\uE291";
    static constexpr std::string_view Previous = "\uE06E";
    static constexpr std::string_view Next = "\uE06F";
    static constexpr std::string_view Up = "\uE070";
    static constexpr std::string_view Down = "\uE06D";
    static constexpr std::string_view Delete = "\uE18E";
    static constexpr std::string_view Copy = "\uE09E";
    static constexpr std::string_view Rescan = "\uE145";
    static constexpr std::string_view Replace = "\uE3DB";
    static constexpr std::string_view Close = "\uE1B2";
    static constexpr std::string_view Open = "\uE247";
    static constexpr std::string_view Model = "\uE061";
    static constexpr std::string_view Turntable = "\uE2EA";
    static constexpr std::string_view Play = "\uE13C";
    static constexpr std::string_view Section = "\uE14E";
    static constexpr std::string_view Axis = "\uE2FE";
    static constexpr std::string_view Minus = "\uE11C";
    static constexpr std::string_view Magnet = "\uE2B5";
    static constexpr std::string_view Skip = "\uE160";
    static constexpr std::string_view MapPin = "\uE111";
    static constexpr std::string_view Wall = "\uE581";
    static constexpr std::string_view Level = "\uE277";
    static constexpr std::string_view Focus = "\uE29E";

    // The views refer to string literals, so an entry can be copied freely and owns nothing.
    struct Entry {
        std::string_view name;
        std::string_view icon;
        // The same character as icon, as a number. Theme::PrepareGlyphs prepares glyphs from this
        // field while labels draw the string, so the two have to agree.
        char32_t codePoint;
    };
    // Every icon with its name and code point, for checking the font and drawing overviews.
    static std::span<const Entry> All();
};

} // namespace qm
