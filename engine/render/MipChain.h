#pragma once
// The mip chain of an RGBA8 or R8 picture, made on the CPU (on a worker) so that the renderer
// can upload it in bands instead of asking the GPU to build it in one long call. Each level
// halves the one above it (never below 1 pixel) by a box filter of 2 x 2 texels; at an odd
// edge the last row or column is counted twice, as GL's own mip generation does.
#include <cstdint>
#include <vector>

namespace engine {

struct MipLevel {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The number of levels down to 1 x 1, the full level included.
int MipLevelCount(int width, int height);
// Levels 1 .. MipLevelCount - 1 of the picture (level 0 is `pixels`, width x height x channels).
std::vector<MipLevel> BuildMipChain(const std::uint8_t* pixels, int width, int height, int channels);

} // namespace engine
