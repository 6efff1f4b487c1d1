// The decoder refuses pictures over the caller's limits from their header alone. The largest
// single allocation made while decoding shows that no pixel buffer was made for them.
#include <gtest/gtest.h>

// The replacements below pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>

#include "engine/assets/ImageCodec.h"
#include "tests/content/ContentFixtures.h"

namespace {

// Atomic because any thread may allocate. It is initialised at compile time, so it is ready for
// allocations made before main.
std::atomic<std::size_t> largestAllocation{0};

// Raises the maximum without a lock. A failed exchange reloads seen: if another thread has stored
// 300 meanwhile, a call with 200 is no longer larger and stops. It must not use new itself, or it
// would call itself without end.
void Note(std::size_t size) {
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

} // namespace

// malloc(0) may return null, while new must return a pointer or throw, so a size of zero asks for
// one byte.
void* operator new(std::size_t size) {
    Note(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    Note(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Noted as well, so a large buffer requested this way does not escape the measurement. Failure is
// returned as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size ? size : 1);
}
// Runs when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may choose this sized form; free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using engine::DecodeOptions;
using engine::ImageCodec;

TEST(CodecLimits, HugeHeadersAreRefusedBeforeAnyPixelBuffer) {
    std::string png = contenttest::PngDeclaring(16384, 16384);
    // 69 bytes declare a picture that would take 1 GB at four bytes a pixel.
    ASSERT_EQ(png.size(), 69u);
    // Progressive is tried separately, since decoding it normally means holding coefficients for
    // the whole picture before any row comes out.
    std::string progressive = contenttest::JpegDeclaring(contenttest::Jpeg(16, 16, true), 16384, 16384);
    std::string baseline = contenttest::JpegDeclaring(contenttest::Jpeg(16, 16), 16384, 16384);
    for (const auto& [name, bytes] : {std::pair{"png", png}, {"progressive jpeg", progressive}, {"jpeg", baseline}}) {
        engine::Image image;
        std::string error;
        // Reset just before the decode, so that building the inputs does not count.
        largestAllocation = 0;
        EXPECT_FALSE(ImageCodec::Decode(bytes, image, error)) << name;
        EXPECT_EQ(error, "16384x16384 exceeds 8192 px or 32 megapixels") << name;
        EXPECT_LT(largestAllocation.load(), 1u << 20) << name;
        EXPECT_TRUE(image.pixels.empty()) << name;
    }
}

TEST(CodecLimits, TheCallersLimitsDecide) {
    std::string png = contenttest::Png(100, 50), jpeg = contenttest::Jpeg(100, 50, true);
    // Both limits are inclusive: 100 and 5000 let a 100x50 picture through, 99 or 4999 does not.
    // The message counts megapixels in whole units of 1048576, so 1 << 30 reads 1024 and 4999
    // reads 0. An empty error marks a case that must decode.
    struct Case {
        int side;
        std::uint64_t pixels;
        const char* error;
    } cases[] = {
        {8192, 33554432, ""},
        {100, 5000, ""},
        {99, 1u << 30, "100x50 exceeds 99 px or 1024 megapixels"},
        {8192, 4999, "100x50 exceeds 8192 px or 0 megapixels"},
    };
    for (const auto& c : cases)
        for (const auto* bytes : {&png, &jpeg}) {
            engine::Image image;
            std::string error;
            DecodeOptions options;
            options.maxSide = c.side;
            options.maxPixels = c.pixels;
            EXPECT_EQ(ImageCodec::Decode(*bytes, image, error, options), *c.error == 0) << error;
            EXPECT_EQ(error, c.error);
            if (!*c.error) {
                EXPECT_EQ(image.width, 100);
                EXPECT_EQ(image.pixels.size(), 100u * 50 * 4);
            }
        }
}

TEST(CodecLimits, RowsAreOrderedAsAsked) {
    engine::Image source(3, 2, 4);
    // Red holds 10 * y + x, so a value tells where its pixel came from: 12 is column 2 of row 1,
    // which comes first when read bottom up.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.At(x, y)[0] = std::uint8_t(10 * y + x), source.At(x, y)[3] = 255;
    std::string bytes, error;
    ASSERT_TRUE(ImageCodec::EncodePng(source, bytes, error));
    DecodeOptions bottomUp;
    bottomUp.bottomUp = true;
    engine::Image top, bottom;
    ASSERT_TRUE(ImageCodec::Decode(bytes, top, error));
    ASSERT_TRUE(ImageCodec::Decode(bytes, bottom, error, bottomUp));
    EXPECT_EQ(top.At(2, 0)[0], 2);
    EXPECT_EQ(bottom.At(2, 0)[0], 12);
    EXPECT_EQ(bottom.At(0, 1)[0], 0);

    // A JPEG (a gradient down the picture in green) the same way round, row for row.
    std::string jpeg = contenttest::Jpeg(8, 40);
    ASSERT_TRUE(ImageCodec::Decode(jpeg, top, error));
    ASSERT_TRUE(ImageCodec::Decode(jpeg, bottom, error, bottomUp));
    ASSERT_EQ(top.pixels.size(), bottom.pixels.size());
    // This shows that one picture mirrors the other, but not which is upright; the low green in
    // the top row below settles that.
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(std::memcmp(top.At(0, y), bottom.At(0, 39 - y), 8 * 4), 0) << y;
    EXPECT_LT(top.At(3, 0)[1], 30);
}

TEST(CodecLimits, TruncatedPicturesFailWithTheDecodersText) {
    std::string png = contenttest::Png(64, 64, 3, 7);
    std::string jpeg = contenttest::Jpeg(64, 64);
    engine::Image image;
    std::string error;
    EXPECT_FALSE(ImageCodec::Decode(png.substr(0, png.size() / 2), image, error));
    EXPECT_FALSE(error.empty());
    // A JPEG cut short is shown as far as it goes, as viewers do.
    EXPECT_TRUE(ImageCodec::Decode(jpeg.substr(0, jpeg.size() * 2 / 3), image, error)) << error;
    // The buffer has its full size even though some of the data never arrived.
    EXPECT_EQ(image.pixels.size(), 64u * 64 * 4);
}

// Peak resident memory (kB) since the last reset; -1 when the system cannot tell.
long PeakKb(bool reset) {
    if (reset) {
        // Writing 5 here resets the peak to the present resident size, so a later reading shows
        // the growth since then.
        std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
        if (!f) return -1;
        bool ok = std::fputs("5", f) >= 0;
        // The text may wait in the stream's buffer until fclose, so a refused write may show only
        // here. The file is closed even when fputs failed.
        ok &= std::fclose(f) == 0;
        if (!ok) return -1;
    }
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// A picture within the limits whose data stops early costs only the rows that arrived, not
// the 128 MB it declares.
TEST(CodecLimits, ATruncatedPictureCostsOnlyTheRowsThatArrived) {
    // 8192 x 4096 is exactly 33554432 pixels, the default limit, so the header passes and the
    // decode fails on the missing data.
    const std::string cut = contenttest::Png(8192, 4096, 1, 90).substr(0, 2000);
    // Read once the input exists, so the memory used to build it is not taken for growth.
    long before = PeakKb(true);
    if (before < 0) GTEST_SKIP() << "no peak memory figures here";
    engine::Image image;
    std::string error;
    EXPECT_FALSE(ImageCodec::Decode(cut, image, error));
    long grown = PeakKb(false) - before;
    EXPECT_LT(grown, 48 * 1024) << grown << " kB for a 131072 kB picture";
}

#if defined(__SANITIZE_ADDRESS__)
// Multiplies the time limits below: 2 s becomes 20 s and 0.3 s becomes 3 s.
constexpr double Slowdown = 10; // the sanitizer build's pace
#else
constexpr double Slowdown = 1;
#endif

// The last scan of a progressive JPEG repeated: each copy is a pass over every block.
std::string RepeatLastScan(const std::string& jpeg, int copies) {
    // Starts behind the two-byte start marker. If no scan is found, both marks stay 0 and the
    // input comes back unchanged.
    std::size_t at = 2, scan = 0, scanEnd = 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    while (at + 3 < jpeg.size() && byte(at) == 0xFF && byte(at + 1) != 0xD9) {
        // The length is stored high byte first and counts its own two bytes but not the marker: 00
        // 0C gives at + 2 + 12.
        std::size_t end = at + 2 + (std::size_t(byte(at + 2)) << 8 | byte(at + 3));
        if (byte(at + 1) == 0xDA) {
            // Compressed data follows the scan header without a length, so its end is the next
            // real marker. FF 00 stands for a data byte, and FF D0 to FF D7 are restart marks
            // within the scan.
            while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) & 0xF8) != 0xD0))
                ++end;
            scan = at;
            scanEnd = end;
        }
        at = end;
    }
    std::string out = jpeg.substr(0, scanEnd);
    // The copies go in before the end marker; 100 copies make 101 passes of that scan.
    for (int i = 0; i < copies; ++i) out += jpeg.substr(scan, scanEnd - scan);
    return out + jpeg.substr(scanEnd);
}

TEST(CodecLimits, RepeatedScansAreBoundedAndCancellable) {
    const std::string picture = contenttest::Jpeg(256, 128, true);
    engine::Image image;
    std::string error;
    EXPECT_TRUE(engine::ImageCodec::Decode(RepeatLastScan(picture, 100), image, error)) << error;
    EXPECT_EQ(image.width, 256);
    const auto start = std::chrono::steady_clock::now();
    // The time limit checks that the refusal comes early enough, not just that it comes.
    EXPECT_FALSE(engine::ImageCodec::Decode(RepeatLastScan(picture, 5000), image, error));
    EXPECT_EQ(error, "the JPEG has too many scans");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2 * Slowdown);

    // A cancel reaches a decode that is still reading scans (before any row exists).
    const std::string slow = RepeatLastScan(contenttest::Jpeg(4096, 2048, true), 450);
    engine::CancelToken token;
    auto task = engine::ImageCodec::DecodeAsync(slow, token);
    // Gives the decode time to get under way, so that the cancel meets running work; the 450
    // copies keep it busy well beyond this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto cancelled = std::chrono::steady_clock::now();
    token.Cancel();
    task->Wait();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    // Within a tenth of a second on a quiet machine; the margin is for a loaded one.
    if (task->Result().error == "cancelled") EXPECT_LT(after, 0.3 * Slowdown);
    else ADD_FAILURE() << "the decode ended before the cancel: " << task->Result().error;
}

} // namespace
