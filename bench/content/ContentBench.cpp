// Content loading beside its references, in the same run:
// - decoding a 4096 x 4096 JPEG and PNG with ImageCodec (as the loader asks: within the limits,
//   rows bottom first; and top first, as the bare libraries give them) against libjpeg-turbo
//   and libpng used bare (one buffer, the same RGBA output);
// - a 2048-pixel PDF page rendered and written as PNG by PdfPages against poppler's own
//   pdftoppm (a process of its own: its start-up is included) and against poppler's page
//   renderer used bare in process (drawing only);
// - the folder scan of 3000 files against a bare recursive listing of the same tree.
#include <benchmark/benchmark.h>

#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "content/ImageLibrary.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Files.h"
#include "engine/os/Device.h"
#include "engine/os/PdfPages.h"

namespace fs = std::filesystem;

namespace {

constexpr int Side = 4096;

// A temporary folder for the benchmark's files, removed at exit.
const fs::path& Folder() {
    static struct Holder {
        fs::path path = fs::temp_directory_path() / fmt::format("qm-bench-content-{}", ::getpid());
        Holder() { fs::create_directories(path); }
        ~Holder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } holder;
    return holder.path;
}

// A photo-like picture: smooth gradients with fine noise, so that neither codec has it easy.
engine::Image Photo(int channels) {
    engine::Image image(Side, Side, channels);
    std::mt19937 random(7);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            std::uint8_t* p = image.At(x, y);
            int noise = int(random() % 9) - 4;
            p[0] = std::uint8_t(std::clamp((x * 255) / Side + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp((y * 255) / Side + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp(((x + y) * 127) / Side + noise, 0, 255));
            if (channels == 4) p[3] = 255;
        }
    return image;
}

const std::string& JpegBytes() {
    static std::string bytes = [] {
        engine::Image image = Photo(3);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = Side;
        c.image_height = Side;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < Side; ++y) {
            JSAMPROW row = image.At(0, y);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        std::string b(reinterpret_cast<char*>(out), size);
        jpeg_destroy_compress(&c);
        std::free(out);
        return b;
    }();
    return bytes;
}

const std::string& PngBytes() {
    static std::string bytes = [] {
        std::string b, error;
        engine::ImageCodec::EncodePng(Photo(4), b, error);
        return b;
    }();
    return bytes;
}

void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Ours: rows top first as the bare libraries give them, or bottom first as the loader asks.
void BM_Decode_Ours(benchmark::State& state, const std::string& (*picture)(), bool bottomUp) {
    const std::string& bytes = picture();
    engine::DecodeOptions options;
    options.bottomUp = bottomUp;
    for (auto _ : state) {
        engine::Image image;
        std::string error;
        if (!engine::ImageCodec::Decode(bytes, image, error, options)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    Report(state, bytes.size());
}
BENCHMARK_CAPTURE(BM_Decode_Ours, jpeg_top_first, JpegBytes, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Decode_Ours, jpeg_as_loaded, JpegBytes, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// libjpeg-turbo as one would use it bare: one zeroed buffer, RGBA rows read in batches.
void BM_Jpeg_BareLibjpegTurbo(benchmark::State& state) {
    const std::string& bytes = JpegBytes();
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        std::size_t row = std::size_t(info.output_width) * 4;
        std::vector<std::uint8_t> pixels(row * info.output_height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            for (int r = 0; r < 16; ++r)
                rows[r] = pixels.data() + row * std::min<std::size_t>(info.output_scanline + r, info.output_height - 1);
            jpeg_read_scanlines(&info, rows, std::min<JDIMENSION>(16, info.output_height - info.output_scanline));
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    Report(state, bytes.size());
}
BENCHMARK(BM_Jpeg_BareLibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_CAPTURE(BM_Decode_Ours, png_top_first, PngBytes, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Decode_Ours, png_as_loaded, PngBytes, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);

struct PngSource {
    const std::string* bytes;
    std::size_t offset;
};

// libpng bare: the classic interface with the same transforms to RGBA, one buffer.
void BM_Png_BareLibpng(benchmark::State& state) {
    const std::string& bytes = PngBytes();
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource source{&bytes, 0};
        png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
            auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
            std::memcpy(out, s->bytes->data() + s->offset, n);
            s->offset += n;
        });
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
        std::vector<png_bytep> rows(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = pixels.data() + std::size_t(y) * w * 4;
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    Report(state, bytes.size());
}
BENCHMARK(BM_Png_BareLibpng)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A letter page of vector drawing and text.
const fs::path& PdfFile() {
    static fs::path file = [] {
        std::string ops = "0 0 0 RG 1 w\n";
        std::mt19937 random(3);
        for (int i = 0; i < 600; ++i)
            ops += fmt::format("{} {} m {} {} {} {} {} {} c S\n", random() % 612, random() % 792, random() % 612,
                               random() % 792, random() % 612, random() % 792, random() % 612, random() % 792);
        for (int i = 0; i < 40; ++i)
            ops += fmt::format("0.{} g {} {} 40 30 re f\n", i % 10, random() % 560, random() % 740);
        ops += "0 g BT /F1 14 Tf 50 60 Td (A page of lines to trace, with a little text under them.) Tj ET\n";
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>",
            fmt::format("<< /Length {} >>\nstream\n{}\nendstream", ops.size(), ops),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        std::string out = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
        }
        std::size_t xref = out.size();
        out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
        for (auto o : offsets)
            out += fmt::format("{:010} 00000 n \n", o);
        out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
        fs::path f = Folder() / "page.pdf";
        std::string error;
        engine::Files::WriteAll(f, out, error);
        return f;
    }();
    return file;
}

void BM_PdfPage_Ours(benchmark::State& state) {
    fs::path png = Folder() / "ours.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::PdfPages::Render(PdfFile(), 0, png, true));
}
BENCHMARK(BM_PdfPage_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PdfPage_Pdftoppm(benchmark::State& state) {
    auto [w, h] = engine::PdfPages::PixelSize(612, 792);
    std::string command = fmt::format("pdftoppm -png -singlefile -scale-to-x {} -scale-to-y {} '{}' '{}'", w, h,
                                      PdfFile().string(), (Folder() / "reference").string());
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("pdftoppm (poppler-utils) failed");
}
BENCHMARK(BM_PdfPage_Pdftoppm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Drawing only: ours (which also turns the page into RGB) and poppler's renderer bare.
void BM_PdfDraw_Ours(benchmark::State& state) {
    auto [w, h] = engine::PdfPages::PixelSize(612, 792);
    for (auto _ : state) {
        engine::Image rgb;
        benchmark::DoNotOptimize(engine::PdfPages::RenderPixels(PdfFile(), 0, w, h, rgb));
    }
}
BENCHMARK(BM_PdfDraw_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PdfDraw_BarePoppler(benchmark::State& state) {
    auto [w, h] = engine::PdfPages::PixelSize(612, 792);
    for (auto _ : state) {
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(PdfFile().string()));
        std::unique_ptr<poppler::page> page(doc->create_page(0));
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        poppler::image image = renderer.render_page(page.get(), 72.0 * w / 612, 72.0 * h / 792, 0, 0, w, h);
        benchmark::DoNotOptimize(image.const_data());
    }
}
BENCHMARK(BM_PdfDraw_BarePoppler)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 3000 files: 600 in the root, the rest spread over three levels of folders, with other
// files mixed in that the scan skips.
const fs::path& ScanRoot() {
    static fs::path root = [] {
        fs::path r = Folder() / "data" / "images"; // the application folder of the device below
        const char* extensions[] = {".png", ".jpg", ".pdf", ".svg", ".stl"};
        int made = 0;
        auto put = [&](const fs::path& folder, int count) {
            fs::create_directories(folder);
            for (int i = 0; i < count; ++i, ++made) {
                std::FILE* f = std::fopen((folder / fmt::format("file{:04}{}", made, extensions[made % 5])).c_str(), "w");
                if (f) std::fclose(f);
                if (i % 4 == 0) {
                    std::FILE* t = std::fopen((folder / fmt::format("notes{:04}.txt", made)).c_str(), "w");
                    if (t) std::fclose(t);
                }
            }
        };
        put(r, 600);
        for (int a = 0; a < 6; ++a) {
            put(r / fmt::format("a{}", a), 100);
            for (int b = 0; b < 4; ++b) {
                put(r / fmt::format("a{}", a) / fmt::format("b{}", b), 50);
                put(r / fmt::format("a{}", a) / fmt::format("b{}", b) / "c", 25);
            }
        }
        return r;
    }();
    return root;
}

void BM_FolderScan_Ours(benchmark::State& state) {
    engine::DeviceConfig d;
    engine::Device::Configure(d); // no shared folders here: only the root is scanned
    std::size_t found = 0;
    for (auto _ : state) {
        auto files = qm::ImageLibrary::ListFiles(ScanRoot());
        found = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["files"] = double(found);
}
BENCHMARK(BM_FolderScan_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The scan and its application to the catalogue (what the main thread does with a finished
// scan is the difference to the scan alone).
void BM_Catalogue_RescanNow(benchmark::State& state) {
    engine::DeviceConfig d;
    d.persistentDataPath = Folder() / "data";
    d.temporaryCachePath = Folder() / "cache";
    engine::Device::Configure(d);
    ScanRoot();
    qm::ImageLibrary library;
    for (auto _ : state)
        library.RescanNow();
    state.counters["entries"] = double(library.Entries().size());
}
BENCHMARK(BM_Catalogue_RescanNow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What the main thread pays when a background scan of 3000 files has finished: the Rescan
// call that picks it up (the frame's share of a rescan).
void BM_Catalogue_ApplyFinishedScan(benchmark::State& state) {
    engine::DeviceConfig d;
    d.persistentDataPath = Folder() / "data";
    d.temporaryCachePath = Folder() / "cache";
    engine::Device::Configure(d);
    ScanRoot();
    qm::ImageLibrary library;
    library.SetClock([] { return 0.0; }); // never due: Rescan(false) only applies
    for (auto _ : state) {
        state.PauseTiming();
        library.Rescan(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the scan runs meanwhile
        state.ResumeTiming();
        library.Rescan(false);
    }
    if (library.Scanning()) state.SkipWithError("the scan had not finished");
    state.counters["entries"] = double(library.Entries().size());
}
BENCHMARK(BM_Catalogue_ApplyFinishedScan)->Unit(benchmark::kMicrosecond)->Iterations(20);

// The same walk done bare: a recursive listing that keeps path, size and time of the files
// with a listed extension, newest first.
void BM_FolderScan_BareRecursive(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        struct File {
            std::string path;
            std::uintmax_t size;
            fs::file_time_type time;
        };
        std::vector<File> files;
        for (auto it = fs::recursive_directory_iterator(ScanRoot()); it != fs::recursive_directory_iterator(); ++it) {
            if (it.depth() > 3) continue;
            if (!it->is_regular_file()) continue;
            std::string ext = it->path().extension().string();
            if (ext != ".png" && ext != ".jpg" && ext != ".pdf" && ext != ".svg" && ext != ".stl") continue;
            files.push_back({it->path().string(), it->file_size(), it->last_write_time()});
        }
        std::sort(files.begin(), files.end(),
                  [](const File& a, const File& b) { return a.time != b.time ? a.time > b.time : a.path < b.path; });
        found = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["files"] = double(found);
}
BENCHMARK(BM_FolderScan_BareRecursive)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
