/*
 * Builds the smaller levels of an image pyramid on the CPU. BuildMipChain allocates one entry per
 * level below the input, then has Halve fill each from the pixels of the one before, so levels
 * must be made in order.
 */
#include "engine/render/MipChain.h"

#include <algorithm>

namespace engine {

int MipLevelCount(int width, int height) {
    int levels = 1;
    // The longer side decides: 5 x 3 goes 5, 2, 1, giving 3 levels.
    for (int size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

namespace {

void Halve(const std::uint8_t* src, int sw, int sh, int channels, MipLevel& out) {
    out.width = std::max(1, sw / 2);
    out.height = std::max(1, sh / 2);
    out.pixels.resize(std::size_t(out.width) * out.height * channels);
    const std::size_t srcRow = std::size_t(sw) * channels;
    for (int y = 0; y < out.height; ++y) {
        // The clamp matters once a side is 1: both source rows are then row 0.
        const std::uint8_t* r0 = src + std::size_t(std::min(2 * y, sh - 1)) * srcRow;
        const std::uint8_t* r1 = src + std::size_t(std::min(2 * y + 1, sh - 1)) * srcRow;
        std::uint8_t* d = out.pixels.data() + std::size_t(y) * out.width * channels;
        for (int x = 0; x < out.width; ++x) {
            const int x0 = std::min(2 * x, sw - 1) * channels, x1 = std::min(2 * x + 1, sw - 1) * channels;
            // Adding 2 rounds to nearest: a sum of 10 gives 3, not 2.
            for (int c = 0; c < channels; ++c)
                d[x * channels + c] = std::uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
        }
    }
}

} // namespace

std::vector<MipLevel> BuildMipChain(const std::uint8_t* pixels, int width, int height, int channels) {
    std::vector<MipLevel> levels(std::size_t(MipLevelCount(width, height) - 1));
    const std::uint8_t* src = pixels;
    int w = width, h = height;
    for (auto& level : levels) {
        Halve(src, w, h, channels, level);
        // The vector is never resized here, so this pointer stays valid.
        src = level.pixels.data();
        w = level.width;
        h = level.height;
    }
    return levels;
}

} // namespace engine
