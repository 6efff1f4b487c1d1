#pragma once
// The distance fields a font's glyph thread made, kept in a file of the application's cache
// folder between runs, so that a second start makes none it already has. The file is ours:
//   "QMGLYPHS", format version, the font's key (a hash of its faces' bytes, the field size, the
//   spread and the rasteriser's version), glyph count, a hash of what follows; then per glyph
//   its code point, style, advance, placement and rows (little-endian, as the devices we run on).
// A file that is missing, truncated, damaged (its hash) or made for other faces, sizes or
// format reads as empty, and the next write replaces it. Writes are atomic (temp, flush,
// rename). Any thread; the glyph thread uses it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// One glyph's field at the field size, rows top-down (none for a glyph with no outline).
struct GlyphField {
    float advance = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> rows;
};

namespace GlyphCache {

inline constexpr std::uint32_t FormatVersion = 1;
// Code point and style.
using Key = std::pair<char32_t, int>;
using Fields = std::map<Key, GlyphField>;

// What identifies the fields a set of faces gives: the bytes of the regular and the bold font
// file (hashed), the field size, the spread and the rasteriser's version. False when the regular
// file cannot be read.
bool FontKey(const std::string& path, const std::string& boldPath, int fieldSize, int spread, std::uint64_t& key);
// The font's file in the folder (its name made safe for a file name).
std::filesystem::path FileFor(const std::filesystem::path& folder, const std::string& fontName);
// The fields stored for that key; false (and none) when the file is missing, damaged or made
// for another key.
bool Read(const std::filesystem::path& file, std::uint64_t key, Fields& out);
// Replaces the file with these fields, atomically; false with the reason when it cannot.
bool Write(const std::filesystem::path& file, std::uint64_t key, const Fields& fields, std::string& error);

} // namespace GlyphCache
} // namespace engine
