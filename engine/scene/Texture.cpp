#include "engine/scene/Texture.h"

namespace engine {

Texture::Texture(int width, int height, TextureFormat format, bool mipmaps, bool srgb)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height), format_(format), mipmaps_(mipmaps),
      srgb_(srgb) {}

bool Texture::SetPixels(std::vector<std::uint8_t> pixels) {
    if (pixels.size() != std::size_t(width_) * height_ * BytesPerPixel()) return false;
    pixels_ = std::move(pixels);
    ++version_;
    return true;
}

void Texture::Reinitialize(int width, int height, TextureFormat format) {
    width_ = width < 1 ? 1 : width;
    height_ = height < 1 ? 1 : height;
    format_ = format;
    pixels_.clear();
    ++version_;
}

} // namespace engine
