#include "engine/assets/ImageHeader.h"

#include <cstring>

namespace engine {

namespace {

std::uint32_t Big32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

int Big16(const unsigned char* p) {
    return p[0] << 8 | p[1];
}

} // namespace

bool ImageHeader::TryReadPngSize(std::string_view data, int& width, int& height) {
    width = height = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 25 || p[0] != 137 || std::memcmp(p + 1, "PNG", 3) != 0) return false;
    // The size is the header chunk's, which must come first; another chunk there would give
    // a size that the picture does not have.
    if (std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    std::uint32_t w = Big32(p + PngWidthOffset), h = Big32(p + PngHeightOffset);
    // The format stores 31-bit sizes; a larger number is not a size but damage.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    width = int(w);
    height = int(h);
    return true;
}

bool ImageHeader::TryReadJpegSize(std::string_view data, int& width, int& height) {
    width = height = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    if (n < 4 || p[0] != MarkerPrefix || p[1] != StartOfImage) return false;
    std::size_t i = 2;
    // Every segment read below needs up to 9 bytes after its marker prefix.
    while (i + 9 < n) {
        if (p[i] != MarkerPrefix) {
            ++i;
            continue;
        }
        int m = p[i + 1];
        if (m == MarkerPrefix) { // fill byte
            ++i;
            continue;
        }
        if (m == 0) { // a stuffed zero is data, not a marker (as the decoder reads it)
            i += 2;
            continue;
        }
        i += 2;
        if (m == StartOfImage || m == Temporary || (m >= FirstRestart && m <= LastRestart)) continue;
        if (m == EndOfImage || m == StartOfScan) return false;
        if (m >= FirstStartOfFrame && m <= LastStartOfFrame && m != DefineHuffmanTable && m != JpegExtension &&
            m != DefineArithmeticCoding) {
            int h = Big16(p + i + 3), w = Big16(p + i + 5);
            if (w <= 0 || h <= 0) return false;
            width = w;
            height = h;
            return true;
        }
        // Any other segment: skip it by its length, which counts its own two bytes.
        i += std::size_t(Big16(p + i));
    }
    return false;
}

bool ImageHeader::TryReadSize(std::string_view data, int& width, int& height) {
    if (TryReadPngSize(data, width, height)) return true;
    return TryReadJpegSize(data, width, height);
}

} // namespace engine
