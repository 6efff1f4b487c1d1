#pragma once
// PNG and JPEG decoding and PNG encoding on libpng and libjpeg. Failures are results with
// the decoder's own error text, never exceptions. Safe on any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/Image.h"
#include "engine/core/Tasks.h"

namespace engine {

class ImageCodec {
public:
    // Decodes PNG or JPEG (by signature) into RGBA (channels 4). False with error set otherwise.
    static bool Decode(std::string_view bytes, Image& out, std::string& error);
    static bool DecodeFile(const std::filesystem::path& file, Image& out, std::string& error);
    // PNG of 1 (gray), 3 (RGB) or 4 (RGBA) channels.
    static bool EncodePng(const Image& image, std::string& outBytes, std::string& error);
    static bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error);

    struct DecodeResult {
        Image image;
        std::string error; // empty on success
    };
    // Decodes a file on a background task; a cancelled token ends it with "cancelled".
    static std::shared_ptr<Task<DecodeResult>> DecodeFileAsync(std::filesystem::path file,
                                                               CancelToken cancel);
    static std::shared_ptr<Task<DecodeResult>> DecodeAsync(std::string bytes, CancelToken cancel);
};

} // namespace engine
