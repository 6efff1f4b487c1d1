#pragma once
// PNG and JPEG decoding and PNG encoding on libpng and libjpeg. Failures are results with
// the decoder's own error text, never exceptions. Safe on any thread.
//
// Decoding checks the size in the file's header against the caller's limits before any pixel
// buffer exists, so a small file that declares a huge picture costs nothing. A non-interlaced
// PNG (and a JPEG decoded top first) takes memory only as its rows arrive; a JPEG always gives
// every row (the decoder fills what the data lacks), so bottom first it takes its buffer at once.
// A JPEG of more scans than real pictures have fails ("the JPEG has too many scans": at most
// 500, and 64 for the largest pictures), and a cancel token is
// looked at while a progressive picture's scans are read, not only between rows.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/Image.h"
#include "engine/core/Tasks.h"

namespace engine {

struct DecodeOptions {
    int maxSide = 8192;                   // largest width or height
    std::uint64_t maxPixels = 33554432;   // largest width × height (32 megapixels)
    bool bottomUp = false;                // rows bottom first, as textures keep them
};

class ImageCodec {
public:
    // Decodes PNG or JPEG (by signature) into RGBA (channels 4). False with error set otherwise;
    // a picture over the limits gives "WxH exceeds S px or M megapixels".
    static bool Decode(std::string_view bytes, Image& out, std::string& error, const DecodeOptions& options = {});
    static bool DecodeFile(const std::filesystem::path& file, Image& out, std::string& error,
                           const DecodeOptions& options = {});
    // PNG of 1 (gray), 3 (RGB) or 4 (RGBA) channels. Fast trades a larger file for about a
    // quarter of the encoding time (for caches of pictures that are written once, read soon)
    // and marks the picture as sRGB.
    enum class PngEncoding { Small, Fast };
    static bool EncodePng(const Image& image, std::string& outBytes, std::string& error,
                          PngEncoding encoding = PngEncoding::Small);
    static bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error,
                         PngEncoding encoding = PngEncoding::Small);

    struct DecodeResult {
        Image image;
        std::string error; // empty on success
    };
    // Decodes a file on a background task (of the shared pool, or the one given); a cancelled
    // token ends it with "cancelled".
    static std::shared_ptr<Task<DecodeResult>> DecodeFileAsync(std::filesystem::path file, CancelToken cancel,
                                                               DecodeOptions options = {}, TaskPool* pool = nullptr);
    static std::shared_ptr<Task<DecodeResult>> DecodeAsync(std::string bytes, CancelToken cancel,
                                                           DecodeOptions options = {});
    // The limit text for a picture of width × height, empty when it is within the limits.
    static std::string LimitError(std::uint64_t width, std::uint64_t height, const DecodeOptions& options);
};

} // namespace engine
