#pragma once
// Small files for the content tests, made in code: PNG and JPEG pictures (or only their
// headers), PDF documents, and a device whose folders are all inside one temporary folder.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/Assets.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Routine.h"
#include "engine/os/Device.h"
#include "tests/support/TestSupport.h"

namespace contenttest {

namespace fs = std::filesystem;

inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

// A real PNG of a flat colour (RGBA), or gray when channels is 1.
inline std::string Png(int width, int height, int channels = 4, std::uint8_t value = 200) {
    engine::Image image(width, height, channels);
    std::fill(image.pixels.begin(), image.pixels.end(), value);
    std::string bytes, error;
    engine::ImageCodec::EncodePng(image, bytes, error);
    return bytes;
}

// A real 1×1 PNG whose header chunk is patched (checksum included) to declare
// width × height: 69 bytes.
inline std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::string bytes = Png(1, 1, 3);
    Put32(bytes, 16, width);
    Put32(bytes, 20, height);
    Put32(bytes, 29, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    return bytes;
}

// A real JPEG (RGB), baseline or progressive.
inline std::string Jpeg(int width, int height, bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3] = std::uint8_t(x * 255 / std::max(1, width - 1));
            row[std::size_t(x) * 3 + 1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            row[std::size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// The offset of the first start-of-frame marker (0xFFC0..0xFFC2) in a JPEG.
inline std::size_t FrameMarker(const std::string& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if ((unsigned char)jpeg[i] == 0xff && ((unsigned char)jpeg[i + 1] & 0xfc) == 0xc0 &&
            (unsigned char)jpeg[i + 1] != 0xc4)
            return i;
    return std::string::npos;
}

// The JPEG with its frame header patched to declare width × height.
inline std::string JpegDeclaring(std::string jpeg, int width, int height) {
    std::size_t at = FrameMarker(jpeg);
    jpeg[at + 5] = char(height >> 8);
    jpeg[at + 6] = char(height);
    jpeg[at + 7] = char(width >> 8);
    jpeg[at + 8] = char(width);
    return jpeg;
}

// An application segment (APP1) of `length` bytes in all, inserted right after the start of
// image marker.
inline std::string WithSegmentFirst(std::string jpeg, std::size_t length) {
    std::string seg = "\xff\xe1";
    seg += char((length - 2) >> 8);
    seg += char((length - 2) & 0xff);
    seg += std::string(length - 4, 'x');
    jpeg.insert(2, seg);
    return jpeg;
}

// A PDF of pages, each with its size in points and its drawing operators; rotate90 marks the
// pages turned a quarter.
struct PdfPage {
    double width = 612, height = 792;
    std::string content;
    int rotate = 0;
};

inline std::string Pdf(const std::vector<PdfPage>& pages) {
    std::vector<std::string> objects;
    std::string kids;
    int n = int(pages.size());
    for (int i = 0; i < n; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        const auto& p = pages[std::size_t(i)];
        char box[128];
        std::snprintf(box, sizeof box, "[0 0 %g %g]", p.width, p.height);
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                           " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
                           " 0 R";
        if (p.rotate) page += " /Rotate " + std::to_string(p.rotate);
        objects.push_back(page + " >>");
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                          "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A page with lines, curves, fills and text: what a printed drawing has.
inline std::string DrawingOperators(double w, double h) {
    char ops[1024];
    std::snprintf(ops, sizeof ops,
                  "0 0 0 RG 2 w 36 36 %g %g re S\n"
                  "0.2 0.4 0.8 rg 100 100 150 80 re f\n"
                  "1 0 0 RG 4 w 1 J 60 %g m 200 %g 300 %g %g %g c S\n"
                  "0 g BT /F1 36 Tf 72 %g Td (Trace me) Tj ET\n"
                  "0.5 g 300 300 m 400 300 l 350 400 l h f\n",
                  w - 72, h - 72, h / 2, h - 100, h / 3, w - 60, h / 2, h - 150);
    return ops;
}

// A device whose data, cache and shared folders are below root, and asset roots that put
// root/assets first.
inline void ConfigureDevice(const fs::path& root) {
    engine::DeviceConfig d;
    d.persistentDataPath = root / "D";
    d.temporaryCachePath = root / "C";
    d.sharedFolders = {{"/sdcard/Download", root / "S" / "Download"},
                       {"/sdcard/Documents", root / "S" / "Documents"},
                       {"/sdcard/Pictures", root / "S" / "Pictures"}};
    engine::Device::Configure(d);
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    qmtest::WriteFile(path, bytes);
}

// Steps a routine once per "frame" until it ends; false if it runs past the time limit.
inline bool RunToEnd(engine::Routine& routine, double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (routine.Step()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

} // namespace contenttest
