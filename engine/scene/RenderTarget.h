#pragma once
// An off-screen image to draw into: an RGBA8 colour image (ColorTexture(), usable as a
// material's texture once drawn), optionally a depth buffer and multisampling (resolved
// into the colour image when drawing into it ends). GPU storage is made on first use.
#include <memory>

#include "engine/scene/GpuResource.h"
#include "engine/scene/Texture.h"

namespace engine {

class RenderTarget {
public:
    RenderTarget(int width, int height, bool depth = true, int msaaSamples = 1);
    // A target whose colour image is an outside GL texture of that size (no depth, no MSAA),
    // such as an XR swapchain image.
    static std::shared_ptr<RenderTarget> External(int width, int height, std::uint32_t glTexture);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasDepth() const { return depth_; }
    int MsaaSamples() const { return samples_; }
    // Samples kept for a pass to read: a multisampled target that is not resolved when drawing
    // into it ends; a full-screen pass that reads samples (Shader::MultisampledTexture) takes
    // them as they are, which saves the resolve (the renderer's eye images). ColorTexture() is
    // filled only when the target is read back. Where the context cannot sample a multisampled
    // image the target resolves as any other.
    void SetKeepSamples(bool keep) {
        if (keep != keep_) ++version_;
        keep_ = keep;
    }
    bool KeepsSamples() const { return keep_ && samples_ > 1; }
    // Reallocates on the next use; the old contents are lost.
    void Resize(int width, int height);

    const std::shared_ptr<Texture>& ColorTexture() const { return color_; }
    std::uint64_t Version() const { return version_; }
    const GpuSlot& Gpu() const { return gpu_; }

private:
    int width_;
    int height_;
    bool depth_;
    int samples_;
    bool keep_ = false;
    std::shared_ptr<Texture> color_;
    std::uint64_t version_ = 1;
    GpuSlot gpu_;
};

} // namespace engine
