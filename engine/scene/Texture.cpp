/*
 * Manages a texture's CPU pixels and the version that tells whether an uploaded copy is current.
 * SetPixels and Reinitialize raise the version, making earlier uploads stale. ReleasePixels leaves
 * it alone, so a resident texture stays resident after its CPU copy goes.
 */
#include "engine/scene/Texture.h"

#include "engine/core/Tasks.h"

#include <algorithm>

#include "engine/assets/Image.h"

namespace engine {

std::shared_ptr<Texture> Texture::FromImage(const Image& image, bool mipmaps, bool srgb) {
    if (image.Empty() || image.channels != 4) return nullptr;
    auto texture = std::make_shared<Texture>(image.width, image.height, TextureFormat::RGBA8, mipmaps, srgb);
    std::vector<std::uint8_t> pixels(image.pixels.size());
    std::size_t row = std::size_t(image.width) * 4;
    // Reverses the row order: in an image of height 3, source row 0 lands in row 2.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.begin() + std::ptrdiff_t(y * row), row,
                    pixels.begin() + std::ptrdiff_t((image.height - 1 - y) * row));
    texture->SetPixels(std::move(pixels));
    return texture;
}

Texture::~Texture() {
    if (pixels_.capacity() >= OffThreadReleaseBytes) DestroyOffThread(std::move(pixels_));
}

void Texture::ReleasePixels() const {
    if (pixels_.capacity() >= OffThreadReleaseBytes) {
        DestroyOffThread(std::move(pixels_));
        pixels_.clear();
        pixels_.shrink_to_fit();
    } else {
        // Swapping with an empty temporary gives the memory back, where clear() would keep the
        // capacity.
        std::vector<std::uint8_t>().swap(pixels_);
    }
}

Texture::Texture(int width, int height, TextureFormat format, bool mipmaps, bool srgb)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height), format_(format), mipmaps_(mipmaps),
      srgb_(srgb) {}

bool Texture::SetPixels(std::vector<std::uint8_t> pixels) {
    // Converting the width first makes the product std::size_t, so large dimensions do not
    // overflow int.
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
