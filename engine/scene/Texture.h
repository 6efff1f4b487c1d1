#pragma once
// A 2D texture from CPU pixels: RGBA8 (four bytes a pixel, straight alpha) or R8 (one byte a
// pixel, for glyph atlases). Pixels are uploaded by the renderer on first use and again after
// every change (Version()). A texture without pixels is the colour image of a RenderTarget.
// Colours are handled in gamma space throughout; the sRGB flag records what the pixels are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/GpuResource.h"

namespace engine {

enum class TextureFormat { RGBA8, R8 };
enum class FilterMode { Point, Bilinear, Trilinear };
enum class WrapMode { Clamp, Repeat };

struct Image;

class Texture {
public:
    // An RGBA8 texture of a decoded picture (rows turned to the bottom-up order); none when
    // the image is empty or not 4-channel.
    static std::shared_ptr<Texture> FromImage(const Image& image, bool mipmaps = true, bool srgb = true);

    Texture(int width, int height, TextureFormat format = TextureFormat::RGBA8, bool mipmaps = false,
            bool srgb = true);
    // Large pixels are given back on a thread of their own (DestroyOffThread).
    ~Texture();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TextureFormat Format() const { return format_; }
    int BytesPerPixel() const { return format_ == TextureFormat::RGBA8 ? 4 : 1; }
    bool Mipmaps() const { return mipmaps_; }
    bool Srgb() const { return srgb_; }

    FilterMode Filter() const { return filter_; }
    void SetFilter(FilterMode filter) {
        filter_ = filter;
        ++samplerVersion_;
    }
    WrapMode Wrap() const { return wrap_; }
    void SetWrap(WrapMode wrap) {
        wrap_ = wrap;
        ++samplerVersion_;
    }
    int AnisoLevel() const { return aniso_; }
    void SetAnisoLevel(int level) {
        aniso_ = level < 1 ? 1 : level;
        ++samplerVersion_;
    }

    // Rows from the bottom up (row 0 is v = 0), width × height × BytesPerPixel bytes.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // False (and nothing changes) when the size does not match.
    bool SetPixels(std::vector<std::uint8_t> pixels);
    // Changes the size and format, dropping the pixels (for atlases that grow).
    void Reinitialize(int width, int height, TextureFormat format);
    // For writing in place; call MarkChanged after.
    std::vector<std::uint8_t>& MutablePixels() { return pixels_; }
    void MarkChanged() { ++version_; }

    // A texture that is not kept readable gives its CPU pixels up once the renderer holds
    // them (a decoded picture then costs only its GPU memory); it cannot be re-uploaded.
    bool Readable() const { return readable_; }
    void SetReadable(bool readable) { readable_ = readable; }
    // Called by the renderer after uploading a texture that is not readable.
    void ReleasePixels() const;

    // A streamed texture is uploaded over several frames within the renderer's budget (a band
    // of rows at a time, its mip chain made on a worker); until then it is not Resident and the
    // renderer binds its fallback in its place. Others are uploaded whole at first use.
    bool Streamed() const { return streamed_; }
    void SetStreamed(bool streamed) { streamed_ = streamed; }
    // Whether the renderer holds the current pixels completely (every level).
    bool Resident() const { return residentVersion_ == version_; }
    // Called by the renderer.
    void MarkResident() const { residentVersion_ = version_; }
    // Hands the pixels to the renderer (of a texture not kept readable), leaving none.
    std::vector<std::uint8_t> TakePixels() const { return std::move(pixels_); }

    // True for the colour image of a render target: the GPU fills it, Pixels() stays empty.
    bool IsRenderImage() const { return renderImage_; }
    void MarkRenderImage() { renderImage_ = true; }
    // A GL texture made and owned elsewhere (an XR swapchain image): the renderer draws into it
    // and samples it as it is, and never uploads, changes or deletes it. 0 when the renderer
    // makes its own.
    std::uint32_t ExternalName() const { return externalName_; }

    std::uint64_t Version() const { return version_; }
    std::uint64_t SamplerVersion() const { return samplerVersion_; }
    const GpuSlot& Gpu() const { return gpu_; }

private:
    std::string name_;
    int width_;
    int height_;
    TextureFormat format_;
    bool mipmaps_;
    bool srgb_;
    FilterMode filter_ = FilterMode::Bilinear;
    WrapMode wrap_ = WrapMode::Clamp;
    int aniso_ = 1;
    bool renderImage_ = false;
    std::uint32_t externalName_ = 0;
    friend class RenderTarget;
    bool readable_ = true;
    bool streamed_ = false;
    mutable std::uint64_t residentVersion_ = 0;
    mutable std::vector<std::uint8_t> pixels_; // released after upload when not readable
    std::uint64_t version_ = 1;
    std::uint64_t samplerVersion_ = 1;
    GpuSlot gpu_;
};

} // namespace engine
