#pragma once
// Finds the pixel size of a PNG or JPEG from the first bytes of its file, without decoding:
// the PNG header chunk (which must be the first chunk), or the JPEG marker walk up to the
// first frame header. The bytes come
// from outside; every read is bounded by the data. Safe on any thread.
#include <cstdint>
#include <string_view>

namespace engine {

class ImageHeader {
public:
    static constexpr int PngWidthOffset = 16;
    static constexpr int PngHeightOffset = 20;
    static constexpr int MarkerPrefix = 255;
    static constexpr int StartOfImage = 216;
    static constexpr int EndOfImage = 217;
    static constexpr int StartOfScan = 218;
    static constexpr int Temporary = 1;
    static constexpr int FirstRestart = 208;
    static constexpr int LastRestart = 215;
    static constexpr int FirstStartOfFrame = 192;
    static constexpr int LastStartOfFrame = 207;
    static constexpr int DefineHuffmanTable = 196;
    static constexpr int JpegExtension = 200;
    static constexpr int DefineArithmeticCoding = 204;

    // True with the size when data starts like a PNG or a JPEG whose frame header lies within
    // it; false with both sizes 0 otherwise (a JPEG that reaches its scan first, say).
    static bool TryReadSize(std::string_view data, int& width, int& height);
    static bool TryReadPngSize(std::string_view data, int& width, int& height);
    static bool TryReadJpegSize(std::string_view data, int& width, int& height);
};

} // namespace engine
