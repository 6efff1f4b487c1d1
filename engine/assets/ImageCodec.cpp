/*
 * Decodes PNG and JPEG bytes into RGBA pixels and encodes PNG, turning the C libraries' error
 * jumps into a false result with a text. The synchronous calls and the background tasks meet in
 * DecodeAny, which picks the decoder from the first bytes; only the tasks hand it a cancel token.
 * Each decoder sets its error handlers and jump point first, reads the header, checks the limits,
 * and only then reserves pixels. The picture is built in an image of its own and moved to the
 * caller's at the end, so a failed or cancelled decode leaves the caller's image as it was.
 */
#include "engine/assets/ImageCodec.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine {

void Image::FlipRows() {
    std::size_t row = std::size_t(width) * channels;
    // The copies below trust width and height, so a buffer smaller than they declare is left alone
    // rather than read past its end.
    if (row == 0 || pixels.size() < row * std::size_t(height)) return;
    // Whole-row copies through one spare row: several times faster than swapping bytes.
    std::vector<std::uint8_t> spare(row);
    // Swaps pairs from the outside in. With 5 rows, 0 and 4 are swapped, then 1 and 3; row 2 is
    // already in place.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = pixels.data() + std::size_t(y) * row;
        std::uint8_t* b = pixels.data() + std::size_t(height - 1 - y) * row;
        std::memcpy(spare.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare.data(), row);
    }
}

namespace {

// Rows decoded per step: large enough for the decoders' own batching, small enough that the
// buffer grows with the data.
constexpr int RowsPerStep = 16;
// Real progressive pictures have about ten scans; libjpeg reads 100,000 repeated ones for
// minutes, each a pass over every block. At most 500 scans, and at most 2^31 pixels read over
// all scans (64 scans of the largest picture allowed, about a second).
constexpr int MaxJpegScans = 500;
constexpr double MaxJpegScanPixels = 2147483648.0;

// Grows the pixel buffer by whole rows as they arrive. The full size is reserved up front
// (address space only: pages are not touched until rows are written).
struct RowSink {
    Image& image;
    std::size_t rowBytes;
    // Appends room for some rows and returns its start. The pointer stays good while the buffer
    // does not move, which the reservation made by StartImage ensures as long as no more than the
    // full height is added.
    std::uint8_t* Next(int rows) {
        std::size_t at = image.pixels.size();
        image.pixels.resize(at + rowBytes * std::size_t(rows));
        return image.pixels.data() + at;
    }
    // Gives back rows that were appended but not filled, so that the buffer's size again tells how
    // many rows were decoded.
    void Shrink(int rowsUnused) { image.pixels.resize(image.pixels.size() - rowBytes * std::size_t(rowsUnused)); }
};

// Sets the final dimensions while the buffer is still empty, so At() must not be used until rows
// are added. Both decoders call this after LimitError has passed, which bounds the reservation.
void StartImage(Image& image, int width, int height) {
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.pixels.clear();
    image.pixels.shrink_to_fit();
    image.pixels.reserve(std::size_t(width) * std::size_t(height) * 4);
}

// Serves as libpng's input cursor and as the place for its error text. The encoder uses only the
// text.
struct PngReader {
    std::string_view bytes;
    std::size_t offset = 0;
    char message[200] = "";
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // The offset never passes the end, so the subtraction cannot wrap. png_error does not return,
    // so the copy runs only when enough bytes remain.
    if (reader->bytes.size() - reader->offset < length) png_error(png, "file is truncated");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

// libpng requires that an error handler does not return. The text is copied before the jump
// because it may lie in a stack frame that the jump abandons; longer texts are cut to 199
// characters.
void PngError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces the default handler, which would print warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

bool DecodePng(std::string_view bytes, Image& out, std::string& error, const CancelToken* cancel,
               const DecodeOptions& options) {
    PngReader reader{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Heap storage reached through a pointer: it survives the jump whatever setjmp clobbers.
    auto image = std::make_unique<Image>();
    auto limitError = std::make_unique<std::string>();
    // setjmp gives 0 on the first pass; a later png_error comes back here with 1. One cleanup then
    // serves every libpng failure after this point. The limit text goes first, then libpng's own,
    // then a general one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = !limitError->empty() ? *limitError : reader.message[0] ? reader.message : "png decoding failed";
        return false;
    }
    png_set_read_fn(png, &reader, PngRead);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *limitError = ImageCodec::LimitError(w, h, options);
    // Jumps to the cleanup above. The words passed here do not reach the caller, because
    // limitError is preferred there.
    if (!limitError->empty()) png_error(png, "picture is too large");
    // These four requests bring every colour type to 8-bit RGBA: palettes, low-depth grays and
    // transparency entries are expanded, 16-bit samples cut to 8, gray spread to RGB, and opaque
    // alpha added where there is none. The row size of 4 bytes a pixel below depends on all of
    // them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Gives 7 for an interlaced picture and 1 otherwise. It must come before png_read_update_info,
    // which settles the transformations asked for so far.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    StartImage(*image, int(w), int(h));
    RowSink sink{*image, std::size_t(w) * 4};
    bool cancelled = false;
    if (passes == 1) {
        for (png_uint_32 y = 0; y < h && !cancelled; ++y) {
            // The token is looked at on rows 0, 64, 128 and so on, which keeps its cost small
            // beside the decoding.
            if (cancel && (y & 63) == 0 && cancel->Cancelled()) cancelled = true;
            else png_read_row(png, sink.Next(1), nullptr);
        }
    } else {
        // Every pass revisits the whole picture, so it needs all rows at once.
        image->pixels.resize(std::size_t(w) * h * 4);
        for (int pass = 0; pass < passes && !cancelled; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                if (cancel && (y & 63) == 0 && cancel->Cancelled()) {
                    cancelled = true;
                    break;
                }
                // Each pass writes only its own pixels into a row, so the same row must be passed
                // again every time to keep those of earlier passes.
                png_read_row(png, image->At(0, int(y)), nullptr);
            }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (cancelled) {
        error = "cancelled";
        return false;
    }
    out = std::move(*image);
    return true;
}

// base must stay the first member: the handlers get a pointer to it and cast that to the whole
// struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// The default handler ends the process, so this one keeps the formatted text and jumps back into
// DecodeJpeg instead.
void JpegExit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void JpegOutput(j_common_ptr) {}

// Progressive JPEGs are read scan by scan inside jpeg_start_decompress, which may take long:
// the progress monitor, called between pieces of each scan, stops a cancelled decode and
// one with more scans than any real picture has (each scan is a pass over every block).
struct JpegProgress {
    // First member for the same reason as in JpegError: JpegMonitor casts from it.
    jpeg_progress_mgr base;
    const CancelToken* cancel = nullptr;
};

void JpegMonitor(j_common_ptr info) {
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    auto* e = reinterpret_cast<JpegError*>(info->err);
    const char* why = nullptr;
    if (progress->cancel && progress->cancel->Cancelled()) why = "cancelled";
    else if (info->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(info);
        const double pixels = std::max(1.0, double(d->image_width) * double(d->image_height));
        // The scan limit falls as the picture grows. 1000x1000 would allow 2147 scans and is held
        // to 500; 4096x4096 allows 128; 8192x4096 allows exactly 64, the least for any size.
        const int most = int(std::clamp(MaxJpegScanPixels / pixels, 64.0, double(MaxJpegScans)));
        if (d->input_scan_number > most) why = "the JPEG has too many scans";
    }
    if (!why) return;
    // Leaves its reason where JpegExit leaves libjpeg's, so both take the same way out through
    // DecodeJpeg's setjmp.
    std::snprintf(e->message, sizeof e->message, "%s", why);
    std::longjmp(e->jump, 1);
}

bool DecodeJpeg(std::string_view bytes, Image& out, std::string& error, const CancelToken* cancel,
                const DecodeOptions& options) {
    jpeg_decompress_struct info;
    JpegError e;
    // jpeg_std_error fills in every handler, so the two replacements must follow it. The error
    // manager must also be in place before jpeg_create_decompress, which can already report a
    // failure through it.
    info.err = jpeg_std_error(&e.base);
    e.base.error_exit = JpegExit;
    e.base.output_message = JpegOutput;
    // Everything that must survive the jump lives outside this frame's locals that setjmp may
    // clobber: the image is heap storage reached through a pointer.
    auto image = std::make_unique<Image>();
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&info);
        error = e.message[0] ? e.message : "jpeg decoding failed";
        return false;
    }
    jpeg_create_decompress(&info);
    JpegProgress progress;
    progress.base.progress_monitor = JpegMonitor;
    progress.cancel = cancel;
    // Set only after jpeg_create_decompress, which clears the struct apart from its error manager
    // and client data.
    info.progress = &progress.base;
    // The decoder's own buffers (a progressive picture keeps every coefficient) stay within
    // what a picture at the limit needs; beyond that it fails instead of allocating.
    info.mem->max_memory_to_use = long(std::min<std::uint64_t>(options.maxPixels * 8 + (64u << 20), LONG_MAX));
    // libjpeg reads straight from these bytes without copying them, so they must outlive the
    // decode.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    // Must follow jpeg_read_header, which chooses a default output colour space and would
    // overwrite this one.
    info.out_color_space = JCS_EXT_RGBA;
    std::string limit = ImageCodec::LimitError(info.image_width, info.image_height, options);
    if (!limit.empty()) {
        jpeg_destroy_decompress(&info);
        error = limit;
        return false;
    }
    jpeg_start_decompress(&info);
    StartImage(*image, int(info.output_width), int(info.output_height));
    RowSink sink{*image, std::size_t(info.output_width) * 4};
    if (options.bottomUp) {
        // The decoder gives every row, filling what the data lacks, so the whole buffer is
        // needed anyway: rows go straight to their bottom-first places, no flip afterwards.
        const JDIMENSION h = info.output_height;
        image->pixels.resize(sink.rowBytes * h);
        while (info.output_scanline < h) {
            if (cancel && cancel->Cancelled()) {
                jpeg_destroy_decompress(&info);
                error = "cancelled";
                return false;
            }
            int rows = int(std::min<JDIMENSION>(RowsPerStep, h - info.output_scanline));
            JSAMPROW pointers[RowsPerStep];
            // For a height of 100, the first step points at rows 99 down to 84 and the next starts
            // at row 83.
            for (int r = 0; r < rows; ++r)
                pointers[r] = image->pixels.data() + sink.rowBytes * std::size_t(h - 1 - info.output_scanline - r);
            // A call may give fewer rows than asked. The next turn works out its pointers again
            // from output_scanline, so nothing is skipped; a call that gives none ends the loop
            // and fails below.
            if (jpeg_read_scanlines(&info, pointers, JDIMENSION(rows)) == 0) break;
        }
        if (info.output_scanline < h) {
            jpeg_destroy_decompress(&info);
            error = "jpeg decoding failed";
            return false;
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        out = std::move(*image);
        return true;
    }
    while (info.output_scanline < info.output_height) {
        if (cancel && cancel->Cancelled()) {
            jpeg_destroy_decompress(&info);
            error = "cancelled";
            return false;
        }
        int rows = int(std::min<JDIMENSION>(RowsPerStep, info.output_height - info.output_scanline));
        std::uint8_t* first = sink.Next(rows);
        JSAMPROW pointers[RowsPerStep];
        for (int r = 0; r < rows; ++r)
            pointers[r] = first + sink.rowBytes * std::size_t(r);
        int got = 0;
        // One call may fill only part of the 16 rows, so it is repeated from the first unfilled
        // one.
        while (got < rows) {
            JDIMENSION n = jpeg_read_scanlines(&info, pointers + got, JDIMENSION(rows - got));
            if (n == 0) break;
            got += int(n);
        }
        if (got < rows) {
            sink.Shrink(rows - got);
            if (got == 0) break;
        }
    }
    // Any missing row shows as a short buffer, so a partly decoded picture is never handed out.
    if (image->pixels.size() != sink.rowBytes * info.output_height) {
        jpeg_destroy_decompress(&info);
        error = "jpeg decoding failed";
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out = std::move(*image);
    return true;
}

bool DecodeAny(std::string_view bytes, Image& out, std::string& error, const CancelToken* cancel,
               const DecodeOptions& options) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0) {
        // A PNG cut short fails part way, so its rows are gathered top first as they arrive
        // and turned over at the end.
        bool ok = DecodePng(bytes, out, error, cancel, options);
        if (ok && options.bottomUp) out.FlipRows();
        return ok;
    }
    if (bytes.size() >= 3 && (unsigned char)bytes[0] == 0xff && (unsigned char)bytes[1] == 0xd8 &&
        (unsigned char)bytes[2] == 0xff)
        return DecodeJpeg(bytes, out, error, cancel, options); // rows in the order asked
    error = "not a png or jpeg picture";
    return false;
}

bool ReadAll(const std::filesystem::path& file, std::string& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "file is missing";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = std::move(s).str();
    return true;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

} // namespace

std::string ImageCodec::LimitError(std::uint64_t width, std::uint64_t height, const DecodeOptions& options) {
    // The sides are tested first, so the product is formed only from sides within maxSide. By
    // default 8192x4096 just passes, while 8192x8192 has sides that fit but twice the pixels
    // allowed.
    if (width <= std::uint64_t(options.maxSide) && height <= std::uint64_t(options.maxSide) &&
        width * height <= options.maxPixels)
        return {};
    return std::to_string(width) + "x" + std::to_string(height) + " exceeds " + std::to_string(options.maxSide) +
           " px or " + std::to_string(options.maxPixels / 1048576) + " megapixels";
}

bool ImageCodec::Decode(std::string_view bytes, Image& out, std::string& error, const DecodeOptions& options) {
    return DecodeAny(bytes, out, error, nullptr, options);
}

bool ImageCodec::DecodeFile(const std::filesystem::path& file, Image& out, std::string& error,
                            const DecodeOptions& options) {
    std::string bytes;
    return ReadAll(file, bytes, error) && DecodeAny(bytes, out, error, nullptr, options);
}

bool ImageCodec::EncodePng(const Image& image, std::string& outBytes, std::string& error, PngEncoding encoding) {
    int type = image.channels == 1   ? PNG_COLOR_TYPE_GRAY
               : image.channels == 3 ? PNG_COLOR_TYPE_RGB
               : image.channels == 4 ? PNG_COLOR_TYPE_RGBA
                                     : -1;
    // The size must match exactly, because png_write_row takes a bare pointer and cannot tell
    // where the buffer ends.
    if (type < 0 || image.Empty() ||
        image.pixels.size() != std::size_t(image.width) * image.height * image.channels) {
        error = "image has no pixels or an unsupported channel count";
        return false;
    }
    PngReader messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    std::string bytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = messages.message[0] ? messages.message : "png encoding failed";
        return false;
    }
    png_set_write_fn(png, &bytes, PngWrite, nullptr);
    if (encoding == PngEncoding::Fast) {
        // The lightest compression and no row filtering save the time; both must be set before
        // png_write_info.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Cached pictures say that they are sRGB rather than leave readers to guess.
    if (encoding == PngEncoding::Fast) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.At(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    outBytes = std::move(bytes);
    return true;
}

bool ImageCodec::WritePng(const Image& image, const std::filesystem::path& file, std::string& error,
                          PngEncoding encoding) {
    std::string bytes;
    // Encoding comes before the file is opened, since opening empties it: a picture that cannot be
    // encoded leaves an existing file untouched.
    if (!EncodePng(image, bytes, error, encoding)) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::shared_ptr<Task<ImageCodec::DecodeResult>> ImageCodec::DecodeFileAsync(std::filesystem::path file,
                                                                            CancelToken cancel,
                                                                            DecodeOptions options, TaskPool* pool) {
    return (pool ? *pool : TaskPool::Shared()).Run([file = std::move(file), cancel, options] {
        DecodeResult r;
        std::string bytes;
        // A task cancelled while still waiting in the pool ends here, before the file is read.
        if (cancel.Cancelled())
            r.error = "cancelled";
        else if (ReadAll(file, bytes, r.error))
            DecodeAny(bytes, r.image, r.error, &cancel, options);
        return r;
    });
}

std::shared_ptr<Task<ImageCodec::DecodeResult>> ImageCodec::DecodeAsync(std::string bytes, CancelToken cancel,
                                                                        DecodeOptions options) {
    // The task owns the bytes, since the decoders only look into them and the caller's string may
    // be gone by the time it runs.
    return TaskPool::Shared().Run([bytes = std::move(bytes), cancel, options] {
        DecodeResult r;
        if (cancel.Cancelled())
            r.error = "cancelled";
        else
            DecodeAny(bytes, r.image, r.error, &cancel, options);
        return r;
    });
}

} // namespace engine
