#pragma once
// What must hold for any bytes: the header reader answers within the data, a size it gives is
// positive, and when the decoder (held to small limits) accepts the picture it agrees on the
// size and gives exactly that many pixels, the same whichever way round its rows are asked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/assets/Image.h"
#include "engine/assets/ImageCodec.h"
#include "engine/assets/ImageHeader.h"

namespace fuzzcontent {

inline void Check(std::string_view bytes, bool (*read)(std::string_view, int&, int&)) {
    int w = -1, h = -1;
    bool ok = read(bytes, w, h);
    if (ok && (w <= 0 || h <= 0)) std::abort();
    if (!ok && (w != 0 || h != 0)) std::abort();
    int sw = -1, sh = -1;
    if (engine::ImageHeader::TryReadSize(bytes, sw, sh) != ok && ok) std::abort();

    engine::DecodeOptions small;
    small.maxSide = 512;
    small.maxPixels = 1u << 16;
    engine::Image image;
    std::string error;
    if (!engine::ImageCodec::Decode(bytes, image, error, small)) {
        if (error.empty()) std::abort();
        return;
    }
    if (image.width <= 0 || image.height <= 0 || image.width > small.maxSide || image.height > small.maxSide ||
        std::uint64_t(image.width) * std::uint64_t(image.height) > small.maxPixels)
        std::abort();
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4) std::abort();
    if (ok && (image.width != w || image.height != h)) std::abort();

    // Bottom first (as textures keep rows) is the same picture turned over.
    small.bottomUp = true;
    engine::Image turned;
    if (!engine::ImageCodec::Decode(bytes, turned, error, small)) std::abort();
    if (turned.width != image.width || turned.height != image.height) std::abort();
    std::size_t row = std::size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        if (std::memcmp(image.At(0, y), turned.At(0, image.height - 1 - y), row) != 0) std::abort();
}

} // namespace fuzzcontent
