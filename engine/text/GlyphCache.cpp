/*
 * Turns a map of glyph fields into one binary file and back. FontKey hashes what the fields depend
 * on, FileFor picks the path, Write packs the records behind a 32-byte header, and Read returns
 * them only when header, key, body hash and every record check out. Read and Write must go through
 * the same values in the same order and widths, so a change to one needs the other changed too and
 * FormatVersion raised.
 */
#include "engine/text/GlyphCache.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/Files.h"

namespace engine::GlyphCache {

namespace {

constexpr char Magic[8] = {'Q', 'M', 'G', 'L', 'Y', 'P', 'H', 'S'};
// The header: magic, version, key, count, body hash.
constexpr std::size_t HeaderBytes = 8 + 4 + 8 + 4 + 8;
// A font's fields come to about a megabyte at most (an atlas of 4096 x 4096 is 16).
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(64) << 20;
constexpr int MaxSide = 1024;

// Can be chained: passing an earlier result as the hash continues it, so Fnv("b", Fnv("a")) equals
// Fnv("ab").
std::uint64_t Fnv(std::string_view bytes, std::uint64_t hash = 1469598103934665603ull) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

template <class T> void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Reads in order from a byte string; any read past the end fails the whole reader.
struct Reader {
    std::string_view data;
    std::size_t at = 0;
    bool ok = true;
    template <class T> T Get() {
        T value{};
        // The position never passes the end, so the subtraction cannot wrap. Once ok is false it
        // stays so and later reads give zero, which lets Read take several values and test once.
        if (!ok || data.size() - at < sizeof(T)) {
            ok = false;
            return value;
        }
        std::memcpy(&value, data.data() + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    std::string_view Bytes(std::size_t n) {
        if (!ok || data.size() - at < n) {
            ok = false;
            return {};
        }
        std::string_view out = data.substr(at, n);
        at += n;
        return out;
    }
};

} // namespace

bool FontKey(const std::string& path, const std::string& boldPath, int fieldSize, int spread, std::uint64_t& key) {
    std::string regular, bold, error;
    if (!Files::ReadAll(path, regular, error)) return false;
    if (!boldPath.empty() && !Files::ReadAll(boldPath, bold, error)) bold.clear();
    std::uint64_t hash = Fnv(regular);
    // The constant marks where the bold bytes begin; without it two files would hash like one
    // holding both in sequence. With no bold face, or an unreadable one, the hash stays that of
    // the regular file.
    hash = Fnv(bold, hash ^ (bold.empty() ? 0 : 0x9e3779b97f4a7c15ull));
    std::string rest;
    Put(rest, std::int32_t(fieldSize));
    Put(rest, std::int32_t(spread));
    Put(rest, std::int32_t(FREETYPE_MAJOR * 10000 + FREETYPE_MINOR * 100 + FREETYPE_PATCH));
    key = Fnv(rest, hash);
    return true;
}

std::filesystem::path FileFor(const std::filesystem::path& folder, const std::string& fontName) {
    std::string name;
    // Works byte by byte and turns path separators into dashes: "Fonts/Inter" gives
    // "Fonts-Inter.glyphs", directly in the folder.
    for (char c : fontName)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '-';
    return folder / (name.empty() ? std::string("font.glyphs") : name + ".glyphs");
}

bool Read(const std::filesystem::path& file, std::uint64_t key, Fields& out) {
    out.clear();
    std::string data, error;
    if (!Files::ReadAll(file, data, error, MaxFileBytes) || data.size() < HeaderBytes) return false;
    Reader r{data};
    if (r.Bytes(sizeof Magic) != std::string_view(Magic, sizeof Magic)) return false;
    const auto version = r.Get<std::uint32_t>();
    const auto fileKey = r.Get<std::uint64_t>();
    const auto count = r.Get<std::uint32_t>();
    const auto bodyHash = r.Get<std::uint64_t>();
    if (!r.ok || version != FormatVersion || fileKey != key) return false;
    if (Fnv(std::string_view(data).substr(HeaderBytes)) != bodyHash) return false;
    Fields fields;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto code = r.Get<std::uint32_t>();
        const auto style = r.Get<std::uint8_t>();
        GlyphField f;
        f.advance = r.Get<float>();
        f.left = r.Get<std::int16_t>();
        f.top = r.Get<std::int16_t>();
        f.width = r.Get<std::uint16_t>();
        f.height = r.Get<std::uint16_t>();
        // The advance test is negated so that a NaN fails it too. Width 0 is accepted only with
        // height 0, the form of a glyph without an outline.
        if (!r.ok || style > 1 || f.width > MaxSide || f.height > MaxSide || (f.width == 0) != (f.height == 0) ||
            !(f.advance >= 0 && f.advance < 1e4f))
            return false;
        std::string_view rows = r.Bytes(std::size_t(f.width) * std::size_t(f.height));
        if (!r.ok) return false;
        f.rows.assign(rows.begin(), rows.end());
        fields[{char32_t(code), int(style)}] = std::move(f);
    }
    // The count lies outside the body hash: one too high runs out of bytes in the loop, one too
    // low leaves bytes over and is caught here.
    if (r.at != data.size()) return false;
    out = std::move(fields);
    return true;
}

bool Write(const std::filesystem::path& file, std::uint64_t key, const Fields& fields, std::string& error) {
    std::string body;
    std::uint32_t count = 0;
    for (const auto& [k, f] : fields) {
        // Read takes width x height bytes per glyph, so rows of another length would shift every
        // record after them. Such an entry is left out and not counted.
        if (f.width > MaxSide || f.height > MaxSide || f.rows.size() != std::size_t(f.width) * std::size_t(f.height))
            continue;
        // A record is 17 bytes plus its rows: a 20 x 24 field takes 17 + 480 = 497.
        Put(body, std::uint32_t(k.first));
        Put(body, std::uint8_t(k.second));
        Put(body, f.advance);
        Put(body, std::int16_t(f.left));
        Put(body, std::int16_t(f.top));
        Put(body, std::uint16_t(f.width));
        Put(body, std::uint16_t(f.height));
        body.append(reinterpret_cast<const char*>(f.rows.data()), f.rows.size());
        ++count;
    }
    std::string data(Magic, sizeof Magic);
    Put(data, FormatVersion);
    Put(data, key);
    Put(data, count);
    Put(data, Fnv(body));
    data += body;
    return Files::WriteAtomic(file, data, error);
}

} // namespace engine::GlyphCache
