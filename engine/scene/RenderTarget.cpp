/*
 * Keeps a target's size and its colour texture in step, raising version numbers when the storage
 * has to change.
 */
#include "engine/scene/RenderTarget.h"

namespace engine {

// The texture is sized from the members already clamped, so a request for 0 by 0 gives a 1 by 1
// image.
RenderTarget::RenderTarget(int width, int height, bool depth, int msaaSamples)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height), depth_(depth),
      samples_(msaaSamples < 1 ? 1 : msaaSamples),
      color_(std::make_shared<Texture>(width_, height_, TextureFormat::RGBA8, false, true)) {
    color_->MarkRenderImage();
}

std::shared_ptr<RenderTarget> RenderTarget::External(int width, int height, std::uint32_t glTexture) {
    auto target = std::make_shared<RenderTarget>(width, height, false, 1);
    target->color_->externalName_ = glTexture;
    return target;
}

void RenderTarget::Resize(int width, int height) {
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // Compared after clamping; an unchanged size keeps the contents and both versions.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    color_->Reinitialize(width, height, TextureFormat::RGBA8);
    ++version_;
}

} // namespace engine
