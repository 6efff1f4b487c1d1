#pragma once
// A single-channel glyph atlas: rectangles packed on shelves into one image that grows by
// doubling. Growing keeps every placed rectangle where it was (in pixels), so only the
// normalised texture coordinates change; a full atlas at the largest size is cleared and the
// caller places what it still needs again.
#include <cstdint>
#include <vector>

namespace engine {

struct AtlasRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class GlyphAtlas {
public:
    static constexpr int InitialSize = 256;
    static constexpr int MaxSize = 4096;
    // Empty pixels between neighbours, so bilinear sampling never reads another glyph.
    static constexpr int Gap = 1;

    enum class Placed { Fitted, Grew, Full };

    GlyphAtlas();

    // Places a width x height rectangle and copies the pixels (row-major, `pitch` bytes per
    // row, top row first) into it. Grew: the image was enlarged first. Full: nothing fits even
    // at MaxSize; nothing was placed.
    Placed Add(int width, int height, const std::uint8_t* pixels, int pitch, AtlasRect& out);
    // Back to an empty atlas of the initial size.
    void Clear();

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // Bumped whenever pixels change, so a texture copy knows it is stale.
    std::uint64_t Revision() const { return revision_; }

private:
    struct Shelf {
        int y;
        int height;
        int used;
    };
    bool TryPlace(int width, int height, AtlasRect& out);
    void Grow();

    int width_ = InitialSize;
    int height_ = InitialSize;
    std::vector<std::uint8_t> pixels_;
    std::vector<Shelf> shelves_;
    std::uint64_t revision_ = 0;
};

} // namespace engine
