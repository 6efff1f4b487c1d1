/*
 * Packs glyph images onto horizontal shelves of one byte-per-pixel image. Add tries to place a
 * rectangle and, while that fails, grows the image and tries again, then copies the pixels in.
 * Clear forgets every rectangle, so whoever kept them must drop them too.
 */
#include "engine/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

namespace engine {

GlyphAtlas::GlyphAtlas() {
    Clear();
}

void GlyphAtlas::Clear() {
    width_ = height_ = InitialSize;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    shelves_.clear();
    // Counts on rather than resetting, so a copy made before the clear is seen as stale.
    ++revision_;
}

bool GlyphAtlas::TryPlace(int width, int height, AtlasRect& out) {
    int w = width + Gap;
    int h = height + Gap;
    // The best shelf is the lowest one the rectangle fits, wasting the least height.
    Shelf* best = nullptr;
    for (Shelf& s : shelves_)
        if (s.height >= h && width_ - s.used >= w && (!best || s.height < best->height)) best = &s;
    if (!best) {
        int top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
        if (top + h > height_ || w > width_) return false;
        // A shelf's height is fixed here: a 20 by 30 glyph opens one 31 high, and a later 10 by 25
        // glyph goes beside it at x = 21.
        shelves_.push_back({top, h, 0});
        best = &shelves_.back();
    }
    out = {best->used, best->y, width, height};
    best->used += w;
    return true;
}

// From 256 by 256 the sizes go 512 by 256, 512 by 512, 1024 by 512 and so on.
void GlyphAtlas::Grow() {
    // Widen first so that shelves get longer; then deepen.
    int newWidth = width_ <= height_ ? width_ * 2 : width_;
    int newHeight = width_ <= height_ ? height_ : height_ * 2;
    std::vector<std::uint8_t> grown(static_cast<std::size_t>(newWidth) * newHeight, 0);
    for (int row = 0; row < height_; ++row)
        std::memcpy(&grown[static_cast<std::size_t>(row) * newWidth],
                    &pixels_[static_cast<std::size_t>(row) * width_], width_);
    pixels_ = std::move(grown);
    width_ = newWidth;
    height_ = newHeight;
}

GlyphAtlas::Placed GlyphAtlas::Add(int width, int height, const std::uint8_t* pixels, int pitch,
                                   AtlasRect& out) {
    if (width < 0 || height < 0 || width + Gap > MaxSize || height + Gap > MaxSize) return Placed::Full;
    bool grew = false;
    while (!TryPlace(width, height, out)) {
        if (width_ >= MaxSize && height_ >= MaxSize) return Placed::Full;
        Grow();
        grew = true;
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels_[static_cast<std::size_t>(out.y + row) * width_ + out.x],
                    pixels + static_cast<std::ptrdiff_t>(row) * pitch, width);
    ++revision_;
    return grew ? Placed::Grew : Placed::Fitted;
}

} // namespace engine
