#pragma once
// SVG drawings as pictures: a PNG 2048 pixels on its long side, on white, and the drawing's
// real width from its root element. Three stages on two kinds of thread: Prepare (parse and
// tessellate; any thread), Draw (the graphics device; main thread only) and Save (PNG encode
// and write; any thread). Each stage throws std::runtime_error with a short text on failure.
// Raster images inside a drawing are never loaded, nor anything else outside its text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/vector/Svg.h"

namespace engine {
class Renderer;
}

namespace qm {

class SvgRaster {
public:
    static constexpr int LongSidePixels = 2048;
    static constexpr float CurveTolerancePixels = 0.5f;
    static constexpr int Antialiasing = 4; // samples per pixel
    static constexpr double CssDotsPerInch = 96.0;
    // Pixel rows drawn at a time: the multisampled target is one band, reused down the
    // picture (2048 x 128 x 4 samples is 4 MiB instead of 64 MiB for the whole picture).
    static constexpr int BandRows = 128;
    // The most a drawing may cost to fill: its triangles' area inside the canvas, overlaps
    // counted each time, in squares on the picture's long side (48 is about 200 million pixels
    // at 2048, 1.5 s of llvmpipe's drawing; the heaviest real drawings tried cover about 5).
    static constexpr double FillBudgetCanvases = 48;

    // A prepared drawing, handed from Prepare to Draw.
    struct Drawing {
        engine::vector::Rect Canvas; // the drawing's area in SVG units
        int Width = 0;               // output size in pixels
        int Height = 0;
        std::vector<engine::Vec3> Vertices; // SVG units; z: the piece's depth (see Prepare)
        std::vector<engine::Vec4> Colors;   // one per vertex
        std::vector<std::uint32_t> Indices; // three per triangle
        // The pieces in drawing order: their run of Indices and how far they reach up and
        // down (SVG units), so that each band draws only the pieces that reach into it.
        struct Span {
            std::uint32_t firstIndex = 0, indexCount = 0;
            std::uint32_t firstVertex = 0, vertexCount = 0; // the vertices its indices use
            float top = 0, bottom = 0;
            bool overlaps = false; // its triangles overlap: drawn with the depth test
        };
        std::vector<Span> Spans;
        // Some piece's triangles overlap (a translucent stroke): its target has a depth buffer.
        bool Overlaps = false;
    };

    // True with the width in millimetres when the root element states it in an absolute unit
    // (mm, cm, in, pt, pc); px, % and no unit give false.
    static bool TryReadWidthMM(std::string_view svg, float& millimetres);
    // The text with every image element removed.
    static std::string WithoutImages(std::string_view svg);
    // Parses and tessellates for a picture of that many pixels on its long side. Throws "the
    // drawing is empty", "the drawing has no shapes", "the drawing is too complex" (over a
    // budget of the tessellator's, or over FillBudgetCanvases) or the importer's own message.
    // A cancelled token ends it early with "cancelled".
    static Drawing Prepare(std::string_view svg, int longSidePixels = LongSidePixels,
                           const engine::CancelToken* cancel = nullptr);
    // RGB bytes, top row first, drawn by the active renderer (or the one given); main thread.
    // Drawn in bands of BandRows rows; a drawing moved in gives its arrays to the mesh.
    static std::vector<std::uint8_t> Draw(Drawing drawing);
    static std::vector<std::uint8_t> Draw(Drawing drawing, engine::Renderer& renderer);
    // Draws a drawing band by band on the renderer (main thread): each Step draws the next
    // band and says whether the picture is whole; Take then gives it (RGB, top row first).
    // Draw steps until it is whole; a loader steps once a frame, so that no frame waits for
    // more than a band. Step and the constructor throw as Draw does.
    class BandDrawer {
    public:
        BandDrawer(Drawing drawing, engine::Renderer& renderer);
        ~BandDrawer();
        BandDrawer(const BandDrawer&) = delete;
        BandDrawer& operator=(const BandDrawer&) = delete;
        bool Step();
        bool Done() const;
        std::vector<std::uint8_t> Take();

    private:
        struct State;
        std::unique_ptr<State> s_;
    };
    // Writes an 8-bit RGB PNG through a temporary file beside the path; no partial file is
    // left at the path on failure. Bytes moved in are encoded without a copy.
    static void Save(std::vector<std::uint8_t> rgb, int width, int height, const std::filesystem::path& pngPath);
    // Prepare, Draw and Save in a row on the main thread.
    static void Render(std::string_view svg, const std::filesystem::path& pngPath);

    // The mean of the gradient's stop colours, channel by channel; white without stops.
    static engine::Vec4 Average(const engine::vector::Gradient& gradient);
};

} // namespace qm
