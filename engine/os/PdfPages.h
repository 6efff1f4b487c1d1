#pragma once
// PDF documents: the page count, a page's size in points and the page rendered on white to
// fill a bitmap 2048 pixels on its long side, written as a PNG. The desktop build renders
// with poppler (PdfPagesPoppler.cpp), the headset with the system's PDF renderer
// (hosts/android/PdfPagesAndroid.cpp). Any thread.
#include <filesystem>
#include <string>
#include <utility>

namespace engine {

struct Image;

class PdfPages {
public:
    static constexpr int LongSidePixels = 2048;
    static constexpr double MillimetresPerPoint = 0.35277778;

    struct Facts {
        float WidthMM = 0;  // the shown page's width
        int PageCount = 0;
        int Page = 0;       // the page actually opened: the one asked for, clamped
        double WidthPoints = 0;
        double HeightPoints = 0;
    };

    // Opens the document and the page (clamped into it); with renderPage, renders it at
    // PixelSize(width, height, LongSidePixels) and writes pngPath (through a ".part" file, so
    // no failure leaves a partial PNG there). Throws std::runtime_error with a short message:
    // "the PDF has no pages", "the page could not be drawn", "the page could not be saved",
    // or why the document could not be opened (damaged, password-protected).
    static Facts Render(const std::filesystem::path& pdfPath, int page, const std::filesystem::path& pngPath,
                        bool renderPage);
    // Renders a page into RGB pixels of the given size on white (what Render writes).
    static Facts RenderPixels(const std::filesystem::path& pdfPath, int page, int width, int height, Image& rgb);
    // The bitmap size for a page: longSide on the longer side, halves rounded to even, at
    // least 1. Letter (612 x 792) gives 1583 x 2048.
    static std::pair<int, int> PixelSize(double widthPoints, double heightPoints, int longSide = LongSidePixels);
};

} // namespace engine
