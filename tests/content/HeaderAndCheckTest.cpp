/*
 * Pins down what is decided about a picture before its pixels are decoded, and how cached files
 * are named and put in place. Byte strings built in memory go straight to the header reader, then
 * through real files to ImageLibrary::CheckFile, which answers with an empty string for a file it
 * accepts and with a message otherwise. The later tests fix the exact text of cache names, URIs
 * and conversion keys, and the order of writing a temporary file first and committing it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <regex>

#include "content/CacheFiles.h"
#include "content/ImageLibrary.h"
#include "engine/assets/ImageHeader.h"
#include "tests/content/ContentFixtures.h"

namespace {

namespace fs = std::filesystem;
using contenttest::Jpeg;
using contenttest::Png;
using contenttest::PngDeclaring;
using engine::ImageHeader;
using qm::ImageLibrary;

// Appends value by value, so zero bytes stay in the string; a literal passed without its length
// would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

TEST(ImageHeader, PngAndJpegSizes) {
    std::string jpeg = Jpeg(40, 30);
    std::string progressive = Jpeg(33, 17, true);
    // A Huffman table segment (0xC4 lies in the frame range but is not a frame) before the
    // frame, with fill bytes and a restart marker on the way.
    std::string dhtFirst = Bytes({0xff, 0xd8, 0xff, 0xff, 0xd0, 0xff, 0xc4, 0x00, 0x04, 0xc0, 0x00}) +
                           Bytes({0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x07, 0x00, 0x09, 0x03}) +
                           std::string(20, '\0');
    // A PNG holds its width in bytes 16 to 19 and its height in bytes 20 to 23, yet 24 bytes are
    // refused and 25 are enough. A JPEG's size sits in its frame segment, height first: 00 07 00
    // 09 above reads as 9 x 7. A scan or end marker ahead of the frame ends the search, and a
    // segment length of 0, too small to cover its own two bytes, must end in a refusal rather than
    // an endless walk.
    struct Case {
        std::string name, data;
        bool ok;
        int w, h;
    } cases[] = {
        {"png", Png(70, 20), true, 70, 20},
        {"png header only", PngDeclaring(9000, 100).substr(0, 25), true, 9000, 100},
        {"png too short", PngDeclaring(9000, 100).substr(0, 24), false, 0, 0},
        {"png zero width", PngDeclaring(0, 100), false, 0, 0},
        {"png beyond 31 bits", PngDeclaring(0x80000000u, 1), false, 0, 0},
        {"png whose first chunk is not the header", [] {
             std::string p = PngDeclaring(100, 50);
             // Byte 12 starts the first chunk's type, after the 8-byte signature and the 4-byte
             // length, so IHDR becomes iHDR while the sizes behind it stay intact.
             p[12] = 'i';
             return p;
         }(), false, 0, 0},
        {"jpeg", jpeg, true, 40, 30},
        {"progressive jpeg", progressive, true, 33, 17},
        {"jpeg 60 KB metadata first", contenttest::WithSegmentFirst(jpeg, 60 * 1024), true, 40, 30},
        {"jpeg huffman table first", dhtFirst, true, 9, 7},
        // A stuffed zero after a 0xFF is data: "FF 00 01 00" must not skip 256 bytes.
        {"jpeg stuffed zero", Bytes({0xff, 0xd8, 0xff, 0x00, 0x01, 0x00}) + jpeg.substr(2), true, 40, 30},
        {"jpeg scan before frame", Bytes({0xff, 0xd8, 0xff, 0xda, 0x00, 0x08}) + jpeg.substr(2), false, 0, 0},
        {"jpeg end before frame", Bytes({0xff, 0xd8, 0xff, 0xd9}) + jpeg.substr(2), false, 0, 0},
        {"jpeg cut inside its frame", jpeg.substr(0, contenttest::FrameMarker(jpeg) + 6), false, 0, 0},
        {"jpeg of zero-length segments", Bytes({0xff, 0xd8}) + std::string(200, '\xff') + std::string(40, '\0'),
         false, 0, 0},
        {"jpeg zero-length segment loop", Bytes({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x00, 0xff, 0xe1, 0x00, 0x00}) +
                                              std::string(20, '\0'),
         false, 0, 0},
        {"gif", "GIF89a" + std::string(40, '\0'), false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that a refused read also sets both outputs, to 0.
        int w = -1, h = -1;
        EXPECT_EQ(ImageHeader::TryReadSize(c.data, w, h), c.ok) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST(CheckFile, RefusesWhatMustNotBeDecoded) {
    qmtest::TempDir dir("check");
    std::string jpeg = Jpeg(40, 30);
    // Seventeen 64 KB segments put the frame header beyond the first 1 MiB.
    std::string farFrame = jpeg;
    // Sixteen times 65535 is 1,048,560, still just under 1 MiB (1,048,576), so the seventeenth
    // segment is the one that clearly crosses it.
    for (int i = 0; i < 17; ++i)
        farFrame = contenttest::WithSegmentFirst(farFrame, 65535);
    // A megapixel counts as 1,048,576 here: 8192 x 4096 is exactly 32 of them and passes, while
    // 5793 x 5793 = 33,558,849 is 4,417 pixels over although both sides are within 8192. 8193 x 1
    // fails on its side alone.
    struct Case {
        std::string name, data, error;
    } cases[] = {
        {"9000x100.png", PngDeclaring(9000, 100), "9000x100 exceeds 8192 px or 32 megapixels"},
        {"8192x4096.png", PngDeclaring(8192, 4096), ""},
        {"8193x1.png", PngDeclaring(8193, 1), "8193x1 exceeds 8192 px or 32 megapixels"},
        {"5793x5793.png", PngDeclaring(5793, 5793), "5793x5793 exceeds 8192 px or 32 megapixels"},
        {"metadata.jpg", contenttest::WithSegmentFirst(jpeg, 60 * 1024), ""},
        {"scanfirst.jpg", Bytes({0xff, 0xd8, 0xff, 0xda, 0x00, 0x08}) + jpeg.substr(2), "not a readable PNG or JPEG"},
        {"farframe.jpg", farFrame, "not a readable PNG or JPEG"},
        {"text.png", "hello", "not a readable PNG or JPEG"},
    };
    for (const auto& c : cases) {
        qmtest::WriteFile(dir / c.name, c.data);
        EXPECT_EQ(ImageLibrary::CheckFile(dir / c.name), c.error) << c.name;
    }
    EXPECT_EQ(ImageLibrary::CheckFile(dir / "missing.png"), "file is missing");
    EXPECT_EQ(ImageLibrary::CheckFile(dir.Path()), "file is missing"); // a folder

    // One byte over 32 MiB (a sparse file: no need to write it all).
    fs::path big = dir / "big.png";
    qmtest::WriteFile(big, Png(8, 8));
    // Growing the file leaves the valid 8 x 8 header in front, so only the byte count can cause
    // the refusal. The limit itself is still allowed, as the second resize shows.
    fs::resize_file(big, ImageLibrary::MaxBytes + 1);
    EXPECT_EQ(ImageLibrary::CheckFile(big), "file is larger than 32 MB");
    fs::resize_file(big, ImageLibrary::MaxBytes);
    EXPECT_EQ(ImageLibrary::CheckFile(big), "");
}

TEST(CacheNames, DigestsAndUris) {
    // The name is the first 20 hex digits of the text's SHA-1. Changing it would orphan files
    // cached under the old names.
    EXPECT_EQ(ImageLibrary::CacheName("abc"), "a9993e364706816aba3e");
    EXPECT_EQ(ImageLibrary::CacheName(""), "da39a3ee5e6b4b0d3255");
    // Slashes and unreserved characters stay as they are; other bytes are escaped one by one with
    // upper-case digits, so a two-byte UTF-8 letter becomes two escapes.
    EXPECT_EQ(ImageLibrary::FileUri("/sdcard/Download/my cat.png"), "file:///sdcard/Download/my%20cat.png");
    EXPECT_EQ(ImageLibrary::FileUri("/a/b#c?d%e/\xc3\xa9t\xc3\xa9~_-.png"),
              "file:///a/b%23c%3Fd%25e/%C3%A9t%C3%A9~_-.png");
    // Ticks of 100 ns since the year 1: the Unix epoch is 621355968000000000.
    auto t = std::chrono::system_clock::time_point{} + std::chrono::seconds(1) + std::chrono::nanoseconds(250);
    // One second is 10,000,000 ticks and 250 ns is 2.5 ticks, cut to 2, hence the ending 10000002.
    // Path, size and time are all in the key, so a change in one of them gives another key.
    EXPECT_EQ(ImageLibrary::ConversionKey("/x/a.pdf", 1234, t), "/x/a.pdf|1234|621355968010000002");
}

TEST(CacheFiles, TemporaryNamesAndCommit) {
    qmtest::TempDir dir("cache");
    fs::path final = dir / "page.png";
    // Two writers of the same page get different names, so neither writes into the other's
    // half-finished file. Both names lie in the target's folder and end in .part, which keeps them
    // apart from finished .png files.
    fs::path a = qm::CacheFiles::TempFor(final), b = qm::CacheFiles::TempFor(final);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir.Path());
    EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex(R"(page\.png\.[0-9a-f]{32}\.part)")))
        << a.filename();
    // An existing target must be replaced, not reported as an error.
    qmtest::WriteFile(final, "old");
    qmtest::WriteFile(a, "new");
    qm::CacheFiles::Commit(a, final);
    EXPECT_EQ(qmtest::ReadFile(final), "new");
    EXPECT_FALSE(fs::exists(a));
    // A move that cannot happen (no such folder) throws and leaves no temporary file.
    qmtest::WriteFile(b, "x");
    EXPECT_THROW(qm::CacheFiles::Commit(b, dir / "missing" / "page.png"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(b));
}

} // namespace
