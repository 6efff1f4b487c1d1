// PDF pages on the desktop, with poppler's C++ interface. Poppler keeps process-wide state
// (its global parameters, font caches, the error callback) that is not documented as safe for
// concurrent documents, so every call holds one lock: renders run one at a time.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/assets/Image.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Files.h"
#include "engine/os/PdfPages.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

std::mutex& PopplerLock() {
    static std::mutex lock;
    return lock;
}

void Quiet(const std::string&, void*) {}

struct Opened {
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<poppler::page> page;
    PdfPages::Facts facts;
};

// Caller holds the lock.
Opened Open(const fs::path& pdfPath, int page) {
    static bool quieted = [] {
        poppler::set_debug_error_function(Quiet, nullptr); // its complaints go to stderr otherwise
        return true;
    }();
    (void)quieted;
    Opened o;
    std::error_code ec;
    if (!fs::is_regular_file(pdfPath, ec)) throw std::runtime_error("file is missing");
    o.document.reset(poppler::document::load_from_file(pdfPath.string()));
    if (!o.document) throw std::runtime_error("the file is damaged or not a PDF");
    if (o.document->is_locked()) throw std::runtime_error("the PDF is password-protected");
    int count = o.document->pages();
    if (count < 1) throw std::runtime_error("the PDF has no pages");
    int shown = std::clamp(page, 0, count - 1);
    o.page.reset(o.document->create_page(shown));
    if (!o.page) throw std::runtime_error("the page could not be opened");
    poppler::rectf box = o.page->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    auto orientation = o.page->orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(w, h);
    o.facts.WidthPoints = w;
    o.facts.HeightPoints = h;
    o.facts.WidthMM = float(w * PdfPages::MillimetresPerPoint);
    o.facts.PageCount = count;
    o.facts.Page = shown;
    return o;
}

// Caller holds the lock. The page scaled to fill width × height, on white, as RGB.
void Draw(const Opened& o, int width, int height, Image& rgb) {
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    double xres = 72.0 * width / std::max(1e-6, o.facts.WidthPoints);
    double yres = 72.0 * height / std::max(1e-6, o.facts.HeightPoints);
    poppler::image image = renderer.render_page(o.page.get(), xres, yres, 0, 0, width, height);
    if (!image.is_valid() || image.width() < 1 || image.height() < 1)
        throw std::runtime_error("the page could not be drawn");
    rgb = Image(width, height, 3);
    const char* data = image.const_data();
    int rows = std::min(height, image.height()), columns = std::min(width, image.width());
    for (int y = 0; y < rows; ++y) {
        // argb32 is kept as one native-endian 32-bit word a pixel: B, G, R, A in memory here.
        const auto* in = reinterpret_cast<const unsigned char*>(data + std::ptrdiff_t(y) * image.bytes_per_row());
        std::uint8_t* out = rgb.At(0, y);
        for (int x = 0; x < columns; ++x, in += 4, out += 3) {
            // Premultiplied over the white paper: what is not covered stays white.
            unsigned a = in[3];
            out[0] = std::uint8_t(in[2] + (255 - a));
            out[1] = std::uint8_t(in[1] + (255 - a));
            out[2] = std::uint8_t(in[0] + (255 - a));
        }
    }
    // Rows or columns the renderer did not reach stay white.
    for (int y = 0; y < height; ++y)
        for (int x = (y < rows ? columns : 0); x < width; ++x)
            std::fill_n(rgb.At(x, y), 3, std::uint8_t(255));
}

} // namespace

PdfPages::Facts PdfPages::RenderPixels(const fs::path& pdfPath, int page, int width, int height, Image& rgb) {
    std::lock_guard lock(PopplerLock());
    Opened o = Open(pdfPath, page);
    Draw(o, width, height, rgb);
    return o.facts;
}

PdfPages::Facts PdfPages::Render(const fs::path& pdfPath, int page, const fs::path& pngPath, bool renderPage) {
    Image rgb;
    Facts facts;
    {
        std::lock_guard lock(PopplerLock());
        Opened o = Open(pdfPath, page);
        facts = o.facts;
        if (!renderPage) return facts;
        auto [w, h] = PixelSize(facts.WidthPoints, facts.HeightPoints);
        Draw(o, w, h, rgb);
    }
    // Encoding needs no poppler: other renders may go on meanwhile.
    // Flushed to the device before it replaces the path, as every cache file is.
    fs::path temp = Files::TempFor(pngPath);
    std::string error;
    if (!ImageCodec::WritePng(rgb, temp, error)) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw std::runtime_error("the page could not be saved");
    }
    if (!Files::CommitFile(temp, pngPath, error)) throw std::runtime_error("the page could not be saved");
    return facts;
}

} // namespace engine
