// SVG text in the encoding its file says, as UTF-8.
#include <cstdint>

#include "engine/vector/Grammar.h"
#include "engine/vector/Svg.h"

namespace engine::vector {

namespace {

// Does not check c itself: FromUtf16 replaces lone surrogates first, and Latin-1 bytes end at
// 0xFF.
void Append(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Expects the byte order mark to be removed already. An odd last byte is dropped, since the loop
// needs two bytes for a unit.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        const auto a = std::uint32_t(static_cast<unsigned char>(bytes[i])), b = std::uint32_t(static_cast<unsigned char>(bytes[i + 1]));
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // The unit after a lone high surrogate is not consumed, so it is still read as a
                // character of its own on the next turn.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        Append(out, c);
    }
    return out;
}

// The encoding named by the XML declaration, lower case; empty when there is none.
std::string DeclaredEncoding(std::string_view text) {
    if (text.substr(0, 5) != "<?xml") return {};
    const auto end = text.find("?>");
    std::string_view decl = text.substr(0, end);
    const auto at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    std::string_view rest = grammar::Trim(decl.substr(at + 8));
    if (rest.empty() || rest[0] != '=') return {};
    rest = grammar::Trim(rest.substr(1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {};
    const auto close = rest.find(rest[0], 1);
    std::string name(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

} // namespace

std::string TextAsUtf8(std::string_view bytes) {
    // Past the end this gives 0x100, which no byte can equal, so short input fails the tests below
    // instead of matching their zero bytes.
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return std::string(bytes.substr(3));
    if (at(0) == 0xFF && at(1) == 0xFE) return FromUtf16(bytes.substr(2), false);
    if (at(0) == 0xFE && at(1) == 0xFF) return FromUtf16(bytes.substr(2), true);
    if (at(0) == '<' && at(1) == 0) return FromUtf16(bytes, false); // UTF-16 without its mark
    if (at(0) == 0 && at(1) == '<') return FromUtf16(bytes, true);
    // Looked up after the UTF-16 cases because the search compares single bytes and would not find
    // "<?xml" in two-byte text.
    const std::string declared = DeclaredEncoding(bytes);
    if (declared == "iso-8859-1" || declared == "latin1" || declared == "latin-1" ||
        declared == "us-ascii") {
        std::string out;
        out.reserve(bytes.size());
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 becomes C3 A9. The
        // declaration still names the old encoding afterwards, which does no harm in
        // Importer::Run, as it tells pugixml to read UTF-8.
        for (char c : bytes) Append(out, static_cast<unsigned char>(c)); // Latin-1 is the first 256 code points
        return out;
    }
    return std::string(bytes);
}

} // namespace engine::vector
