#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "content/Guides.h"
#include "content/ImageLibrary.h"
#include "content/SvgRaster.h"
#include "engine/scene/Texture.h"
#include "tests/content/ContentFixtures.h"
#include "tests/render/RenderFixture.h"

namespace {

namespace fs = std::filesystem;
using contenttest::Pdf;
using contenttest::RunToEnd;
using qm::ContentInfo;
using qm::ImageLibrary;

// Records what a load delivers. The callback from Done keeps a pointer to this object, so an
// Answer must stay in place and alive until its routine has ended.
struct Answer {
    int calls = 0;
    std::shared_ptr<engine::Texture> texture;
    std::string error;
    // No load delivers -1 here, so a callback that was never called cannot pass for a real result.
    // The order is width in millimetres, page count, page index.
    ContentInfo info{-1, -1, -1};
    ImageLibrary::LoadDone Done() {
        return [this](std::shared_ptr<engine::Texture> t, const std::string& e, ContentInfo i) {
            ++calls;
            texture = std::move(t);
            error = e;
            info = i;
        };
    }
};

// Asset roots are shared by the whole process, so SetUp saves them and TearDown puts them back;
// otherwise later tests would search this fixture's folder.
class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        contenttest::ConfigureDevice(dir.Path());
        previousRoots = engine::Assets::Roots();
        auto roots = previousRoots;
        // The first place makes the small mandala written below win over a sample of the same name
        // in the earlier roots.
        roots.insert(roots.begin(), dir / "assets");
        engine::Assets::SetRoots(roots);
        contenttest::WriteBytes(dir / "assets" / "Samples" / "01-mandala.png", contenttest::Png(8, 6));
    }
    void TearDown() override { engine::Assets::SetRoots(previousRoots); }

    // Writes into the device's download folder, where a load by bare file name also finds it.
    fs::path Put(const std::string& name, const std::string& bytes) {
        fs::path p = dir / "S" / "Download" / name;
        contenttest::WriteBytes(p, bytes);
        return p;
    }
    // Runs one load to its end and checks that it answered exactly once, whether it succeeded or
    // failed. The routine ends before the local Answer is returned, so the callback's pointer
    // stays valid.
    Answer Load(ImageLibrary& lib, const std::string& id, bool mipmaps = false, int page = 0,
                ImageLibrary::Wanted wanted = {}, bool preview = false) {
        Answer a;
        auto routine = lib.Load(id, a.Done(), std::move(wanted), mipmaps, page, preview);
        EXPECT_TRUE(RunToEnd(routine)) << id;
        EXPECT_EQ(a.calls, 1) << id;
        return a;
    }

    qmtest::TempDir dir{"loading"};
    std::vector<fs::path> previousRoots;
};

// A missing texture is not always a failure: the empty id and the test pattern give neither
// texture nor error. A model is refused as a model even when its file exists.
TEST_F(Loading, IdsThatGiveNoPicture) {
    Put("teapot.stl", "solid x\nendsolid x\n");
    ImageLibrary lib;
    struct Case {
        std::string id, error;
    } cases[] = {
        {"", ""},
        {"sample:test-pattern", ""},
        {"nowhere.png", "image not found"},
        {"sample3d:cube", "a model is not a picture"},
        {(dir / "S" / "Download" / "teapot.stl").string(), "a model is not a picture"},
    };
    for (const auto& c : cases) {
        Answer a = Load(lib, c.id);
        EXPECT_EQ(a.texture, nullptr) << c.id;
        EXPECT_EQ(a.error, c.error) << c.id;
        EXPECT_EQ(a.info, (ContentInfo{0, 1, 0})) << c.id;
    }
}

TEST_F(Loading, PicturesBecomeSrgbTexturesWithMipsExactlyWhenAsked) {
    // Top row red, the rest blue: the texture keeps rows bottom first.
    engine::Image image(5, 3, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            auto* p = image.At(x, y);
            p[0] = y == 0 ? 255 : 0, p[2] = y == 0 ? 0 : 255, p[3] = 255;
        }
    std::string png, error;
    ASSERT_TRUE(engine::ImageCodec::EncodePng(image, png, error));
    auto file = Put("my cat.png", png);
    Put("photo.jpg", contenttest::Jpeg(40, 30, true));
    ImageLibrary lib;
    // The same file is loaded both ways, so the second load must not hand back a texture with the
    // first one's mipmap setting.
    for (bool mips : {false, true}) {
        Answer a = Load(lib, file.string(), mips);
        ASSERT_TRUE(a.texture) << a.error;
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.info, (ContentInfo{0, 1, 0}));
        EXPECT_EQ(a.texture->Width(), 5);
        EXPECT_EQ(a.texture->Height(), 3);
        EXPECT_EQ(a.texture->Mipmaps(), mips);
        EXPECT_TRUE(a.texture->Srgb());
        EXPECT_EQ(a.texture->Name(), "my cat");
        EXPECT_EQ(a.texture->Filter(), engine::FilterMode::Trilinear);
        EXPECT_EQ(a.texture->Wrap(), engine::WrapMode::Clamp);
        EXPECT_EQ(a.texture->AnisoLevel(), 4);
        EXPECT_FALSE(a.texture->Readable());
        const auto& px = a.texture->Pixels();
        // Row 2, column 0 starts at byte 2 * 5 * 4 = 40; its red channel is 255 because the
        // picture's top row is red. Byte 0 belongs to the blue bottom row.
        EXPECT_EQ(px[(2 * 5) * 4], 255); // last row is the picture's top
        EXPECT_EQ(px[0], 0);
    }
    Answer jpeg = Load(lib, "photo.jpg"); // a bare name, found by file name
    ASSERT_TRUE(jpeg.texture) << jpeg.error;
    EXPECT_EQ(jpeg.texture->Width(), 40);
    Answer sample = Load(lib, "sample:01-mandala");
    ASSERT_TRUE(sample.texture) << sample.error;
    // The display name drops the number that orders the samples and starts with a capital.
    EXPECT_EQ(sample.texture->Name(), "Mandala");
}

TEST_F(Loading, ChecksComeBeforeDecoding) {
    auto wide = Put("wide.png", contenttest::PngDeclaring(9000, 100));
    // The explicit length 6 is needed because the literal contains a zero byte, where the string
    // would otherwise end.
    auto scanFirst = Put("scan.jpg", std::string("\xff\xd8\xff\xda\x00\x08", 6) + std::string(100, 'x'));
    // Sixty bytes still hold the whole size header, so this file passes the check and fails only
    // in the decoder. Its wording belongs to the decoder and is not compared.
    auto broken = Put("broken.png", contenttest::Png(64, 64).substr(0, 60));
    ImageLibrary lib;
    EXPECT_EQ(Load(lib, wide.string()).error, "9000x100 exceeds 8192 px or 32 megapixels");
    EXPECT_EQ(Load(lib, scanFirst.string()).error, "not a readable PNG or JPEG");
    EXPECT_FALSE(Load(lib, broken.string()).error.empty()); // the decoder's own text
    fs::remove(wide);
    // The same id gave another error a moment ago: the file is looked at afresh on each load.
    EXPECT_EQ(Load(lib, wide.string()).error, "file is missing");
}

TEST_F(Loading, TheLargestAllowedPictureLoads) {
    auto file = Put("big.png", contenttest::Png(8192, 4096, 1));
    ImageLibrary lib;
    Answer a = Load(lib, file.string());
    ASSERT_TRUE(a.texture) << a.error;
    EXPECT_EQ(a.texture->Width(), 8192);
    EXPECT_EQ(a.texture->Height(), 4096);
    // Four bytes per pixel make 134,217,728 bytes for the largest picture.
    EXPECT_EQ(a.texture->Pixels().size(), 8192u * 4096 * 4);
}

TEST_F(Loading, ALoadNoLongerWantedEndsSuperseded) {
    auto file = Put("big.jpg", contenttest::Jpeg(4096, 4096));
    ImageLibrary lib;
    // Unwanted from the start: nothing is checked or decoded.
    EXPECT_EQ(Load(lib, file.string(), false, 0, [] { return false; }).error, "superseded");
    // Unwanted while decoding: the decode is abandoned and no texture is delivered.
    bool wanted = true;
    int asked = 0;
    Answer a;
    // The routine calls this later and by reference, so the flag and the counter must outlive it.
    auto routine = lib.Load(file.string(), a.Done(), [&] {
        ++asked;
        return wanted;
    });
    // The first question comes after the file check. The loop also ends if the routine finishes
    // early, so it cannot hang.
    while (asked < 2 && routine.Step()) // the second question comes while decoding
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    wanted = false;
    ASSERT_TRUE(RunToEnd(routine));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.error, "superseded");
    EXPECT_EQ(a.texture, nullptr);
}

TEST_F(Loading, LoadsOutlivingTheLibraryEndSuperseded) {
    auto file = Put("a.png", contenttest::Png(4, 4));
    // Declared before the routines and outside the library's scope, since both callbacks write
    // here after the library is gone.
    Answer before, after;
    engine::Routine started, late;
    {
        ImageLibrary lib;
        started = lib.Load(file.string(), before.Done());
        started.Step(); // usually waiting for a worker now; a fast one may have let it finish
        // Not stepped before Dispose, so unlike the first load it has a single possible outcome.
        late = lib.Load(file.string(), after.Done());
        lib.Dispose();
    }
    ASSERT_TRUE(RunToEnd(started));
    ASSERT_TRUE(RunToEnd(late));
    EXPECT_EQ(before.calls, 1);
    // Both endings are right for the first load, but a texture together with an error, or neither,
    // is not.
    EXPECT_TRUE(before.error == "superseded" || (before.error.empty() && before.texture)) << before.error;
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(after.error, "superseded");
}

// An exception thrown by the caller's own question must come back as the load's error text, not
// escape from the routine or leave the callback uncalled.
TEST_F(Loading, AnExceptionInsideALoadStillAnswersOnce) {
    auto file = Put("a.png", contenttest::Png(4, 4));
    auto pdf = Put("a.pdf", Pdf({{612, 792, ""}}));
    ImageLibrary lib;
    // The picture is asked about once its file is checked; the PDF before converting and
    // again once its page is checked, so the throw comes after its conversion.
    for (auto [id, throwAt] : {std::pair{file.string(), 1}, std::pair{pdf.string(), 2}}) {
        int asked = 0;
        // The copy of throwAt is needed because C++17 lambdas cannot capture a structured binding
        // directly.
        Answer a = Load(lib, id, false, 0, [&, throwAt = throwAt]() -> bool {
            if (++asked == throwAt) throw std::runtime_error("the layer went away");
            return true;
        });
        EXPECT_EQ(a.error, "the layer went away") << id;
        EXPECT_EQ(a.texture, nullptr);
    }
    // The library is still usable afterwards, including the PDF it was converting.
    Answer again = Load(lib, pdf.string());
    EXPECT_TRUE(again.texture) << again.error;
}

TEST_F(Loading, Guides) {
    ImageLibrary lib;
    Answer a = Load(lib, "guide:grid-1cm");
    ASSERT_TRUE(a.texture) << a.error;
    EXPECT_EQ(a.texture->Width(), 1536);
    EXPECT_EQ(a.texture->Height(), 1536);
    EXPECT_FALSE(a.texture->Mipmaps());
    // The guide is 300 mm wide, so its 1536 pixels give 5.12 per millimetre and a 1 cm square
    // spans 51.2 pixels.
    EXPECT_EQ(a.info, (ContentInfo{300, 1, 0}));
    EXPECT_EQ(a.texture->Name(), qm::Guides::LabelAt(0));
    EXPECT_FALSE(a.texture->Readable());
    Answer preview = Load(lib, "guide:grid-1cm", false, 0, {}, true);
    ASSERT_TRUE(preview.texture);
    // A preview gets mipmaps although the call passes false for them.
    EXPECT_TRUE(preview.texture->Mipmaps());
    const auto& px = preview.texture->Pixels();
    bool light = true, someLine = false;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Transparent pixels must carry the line colour too: only alpha draws the grid, so
        // averaging neighbours for a mipmap cannot darken the lines.
        light &= px[i] == 235 && px[i + 1] == 235 && px[i + 2] == 235;
        someLine |= px[i + 3] > 0;
    }
    EXPECT_TRUE(light);
    EXPECT_TRUE(someLine);
}

TEST_F(Loading, PdfPagesAreConvertedOnceAndCached) {
    auto file = Put("three.pdf", Pdf({{612, 792, "0 g 100 100 50 50 re f"}, {842, 595, ""}, {612, 792, "0 g 1 1 5 5 re f"}}));
    ImageLibrary lib;
    // Page 50 does not exist, so the last page, index 2, is shown and reported.
    Answer last = Load(lib, file.string(), true, 50);
    ASSERT_TRUE(last.texture) << last.error;
    EXPECT_EQ(last.info.Page, 2);
    EXPECT_EQ(last.info.PageCount, 3);
    // 612 points are 612 / 72 = 8.5 inches, or 215.9 mm.
    EXPECT_NEAR(last.info.WidthMM, 215.9f, 0.01f);
    EXPECT_EQ(last.texture->Width(), 1583);
    EXPECT_EQ(last.texture->Height(), 2048);
    EXPECT_TRUE(last.texture->Mipmaps());
    // The count of started renders tells a cached answer from a new conversion. It stays at 1 for
    // the next two loads, so the cache goes by the page shown, not the page asked for.
    EXPECT_EQ(lib.PdfRendersStarted(), 1);
    // Page 2 again, asked as 2 or as anything past the end: the cached file serves.
    EXPECT_TRUE(Load(lib, file.string(), false, 2).texture);
    EXPECT_TRUE(Load(lib, file.string(), false, 9).texture);
    EXPECT_EQ(lib.PdfRendersStarted(), 1);
    Answer landscape = Load(lib, file.string(), false, 1);
    ASSERT_TRUE(landscape.texture);
    EXPECT_EQ(landscape.texture->Width(), 2048);
    EXPECT_EQ(landscape.texture->Height(), 1447);
    EXPECT_EQ(fmt::format("{:.2f}", landscape.info.WidthMM), "297.04");
    EXPECT_EQ(lib.PdfRendersStarted(), 2);
    std::size_t cached = 0;
    for (auto& e : fs::directory_iterator(lib.ConvertedFolder())) {
        // A leftover .part file would fail here. The 20 characters below are the length of a
        // CacheName.
        EXPECT_EQ(e.path().extension(), ".png");
        EXPECT_EQ(e.path().stem().string().size(), 20u);
        ++cached;
    }
    EXPECT_EQ(cached, 2u);

    // A changed file (new time) is converted again into a new cache file; the old one stays.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_TRUE(Load(lib, file.string(), false, 1).texture);
    EXPECT_EQ(lib.PdfRendersStarted(), 3);
    cached = 0;
    for (auto& e : fs::directory_iterator(lib.ConvertedFolder()))
        cached += e.path().extension() == ".png";
    EXPECT_EQ(cached, 3u);
}

// Errors from opening the PDF get the "PDF: " prefix; those found by looking at the file itself,
// its size or absence, do not. The large file holds only zeros, so it would be called damaged if
// the size were not checked first.
TEST_F(Loading, PdfFailuresArePrefixed) {
    auto damaged = Put("damaged.pdf", "%PDF-1.4\nnothing here");
    auto locked = Put("locked.pdf", qmtest::ReadFile(qmtest::SourceDir() / "tests/content/data/locked.pdf"));
    auto large = Put("large.pdf", "");
    fs::resize_file(large, std::uintmax_t(ImageLibrary::MaxPdfMegabytes) * 1048576 + 1);
    ImageLibrary lib;
    EXPECT_EQ(Load(lib, damaged.string()).error, "PDF: the file is damaged or not a PDF");
    EXPECT_EQ(Load(lib, locked.string()).error, "PDF: the PDF is password-protected");
    EXPECT_EQ(Load(lib, large.string()).error, "file is larger than 64 MB");
    fs::remove(damaged);
    EXPECT_EQ(Load(lib, damaged.string()).error, "file is missing");
}

// A render that finished (and failed to leave its page behind) must not take a newer render
// of the same page out of the table of renders in progress: a third load would then start a
// second render of the same file while the first still writes it.
TEST_F(Loading, AFinishedRenderLeavesANewerRenderOfItsPageInPlace) {
    std::string heavy;
    // Four hundred long curves across the page keep the render busy for a while.
    for (int i = 0; i < 400; ++i)
        heavy += fmt::format("{} {} m {} {} {} {} {} {} c S\n", i, i, 600 - i, i * 2 % 700, i * 3 % 500, 700 - i,
                             i, 792 - i);
    auto file = Put("heavy.pdf", Pdf({{612, 792, heavy}}));
    ImageLibrary lib;
    Answer a, b, c;
    auto first = lib.Load(file.string(), a.Done());
    // Let the first render finish and its file appear, but do not let the routine see it yet.
    while (lib.PdfRendersStarted() == 0 && first.Step())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    fs::path png;
    // Watches the folder without stepping the routine, for at least 20 seconds before giving up.
    // The extension test skips the temporary file, so a hit means the page was moved into place.
    for (int i = 0; i < 20000 && png.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fs::exists(lib.ConvertedFolder()))
            for (auto& e : fs::directory_iterator(lib.ConvertedFolder()))
                if (e.path().extension() == ".png") png = e.path();
    }
    ASSERT_FALSE(png.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the task completes after the move
    fs::remove(png); // as if the system had cleared the cache

    auto second = lib.Load(file.string(), b.Done());
    // With the cached page gone, this load has to start its own render, and is stepped only until
    // that has begun.
    while (lib.PdfRendersStarted() == 1 && second.Step())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(lib.PdfRendersStarted(), 2);
    // The first load now learns that its render is over while the table already holds the second
    // render under the same page. Clearing that entry here would make the third load start another
    // one.
    first.Step(); // the first load ends now
    auto third = lib.Load(file.string(), c.Done());
    // The third load runs to its end while nobody steps the second, so it must be able to wait for
    // the shared render by itself.
    ASSERT_TRUE(RunToEnd(third));
    EXPECT_EQ(lib.PdfRendersStarted(), 2) << "the third load rendered the page a second time";
    ASSERT_TRUE(RunToEnd(second));
    ASSERT_TRUE(RunToEnd(first));
    EXPECT_TRUE(b.texture) << b.error;
    EXPECT_TRUE(c.texture) << c.error;
}

TEST_F(Loading, SvgDrawingsAreConvertedOnceAndCached) {
    QM_REQUIRE_RENDERER();
    // The spaces around 180mm are deliberate: the width must still be read as 180. The viewBox is
    // twice as wide as high, which gives 2048 x 1024 pixels.
    const std::string drawing = "<svg xmlns='http://www.w3.org/2000/svg' width=' 180mm ' viewBox='0 0 100 50'>"
                                "<rect x='10' y='10' width='30' height='30'/></svg>";
    auto file = Put("plan.svg", drawing);
    auto imageOnly = Put("photo.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                      "<image href='x.png' width='10' height='10'/></svg>");
    ImageLibrary lib;
    // Two loads of the same drawing started together: one conversion, both get the picture.
    Answer a, b;
    // One load asks for mipmaps and the other does not, so they share the converted file but not
    // the texture.
    auto first = lib.Load(file.string(), a.Done(), {}, true);
    auto second = lib.Load(file.string(), b.Done());
    bool running = true;
    for (int i = 0; i < 100000 && running; ++i) {
        running = first.Step();
        // Step stands first so that the second routine advances in every round; with the operands
        // swapped it would stand still while the first is running.
        running = second.Step() || running;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(running);
    ASSERT_TRUE(a.texture) << a.error;
    ASSERT_TRUE(b.texture) << b.error;
    EXPECT_EQ(lib.SvgRendersStarted(), 1);
    EXPECT_EQ(a.texture->Width(), 2048);
    EXPECT_EQ(a.texture->Height(), 1024);
    EXPECT_EQ(a.info, (ContentInfo{180, 1, 0}));
    // The square is black, the rest white (rows bottom first: row 1023 is the top).
    const auto& px = a.texture->Pixels();
    // Turns a row counted from the top into the texture's bottom-first rows: 500 from the top is
    // row 523. At 20.48 pixels per unit the square covers about 205 to 819 in both directions, so
    // x = 500 lies inside and x = 1500 outside.
    auto at = [&](int x, int yFromTop) { return px[(std::size_t(1023 - yFromTop) * 2048 + x) * 4]; };
    EXPECT_LT(at(500, 500), 20);
    EXPECT_GT(at(1500, 500), 235);

    // A touched file is converted again into a new cache file; the old one stays.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
    EXPECT_TRUE(Load(lib, file.string()).texture);
    EXPECT_EQ(lib.SvgRendersStarted(), 2);
    std::size_t cached = 0;
    for (auto& e : fs::directory_iterator(lib.ConvertedFolder()))
        cached += e.path().extension() == ".png";
    EXPECT_EQ(cached, 2u);

    // A drawing holding only an embedded picture is refused, not converted to a blank page.
    EXPECT_EQ(Load(lib, imageOnly.string()).error, "SVG: the drawing has no shapes");
    auto large = Put("large.svg", "");
    // One byte over the limit, 8 * 1048576 + 1 = 8,388,609. As with PDFs, the size error has no
    // prefix.
    fs::resize_file(large, std::uintmax_t(ImageLibrary::MaxSvgMegabytes) * 1048576 + 1);
    ImageLibrary again;
    EXPECT_EQ(Load(again, large.string()).error, "file is larger than 8 MB");
}

// A cached picture cut short (a crash or a full disk while it was written by an older build)
// or overwritten is removed and converted again, also by a library of a later run.
TEST_F(Loading, DamagedCacheFilesAreConvertedAgain) {
    const bool drawing = qmtest::SharedRenderer() != nullptr;
    struct Case {
        std::string name, bytes;
    };
    std::vector<Case> cases = {{"page.pdf", Pdf({{612, 792, "0 g 100 100 50 50 re f"}})}};
    if (drawing)
        cases.push_back({"plan.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'>"
                                     "<rect width='30' height='30'/></svg>"});
    for (const auto& c : cases) {
        auto file = Put(c.name, c.bytes);
        for (auto damage : {+[](const fs::path& png) { fs::resize_file(png, fs::file_size(png) / 2); },
                            +[](const fs::path& png) { contenttest::WriteBytes(png, "not a picture at all"); }}) {
            fs::path png;
            {
                ImageLibrary first;
                fs::remove_all(first.ConvertedFolder());
                ASSERT_TRUE(Load(first, file.string()).texture) << c.name;
                for (auto& e : fs::directory_iterator(first.ConvertedFolder()))
                    if (e.path().extension() == ".png") png = e.path();
            }
            ASSERT_FALSE(png.empty()) << c.name;
            const std::string whole = qmtest::ReadFile(png);
            damage(png);
            ImageLibrary later;
            Answer a = Load(later, file.string());
            EXPECT_TRUE(a.texture) << c.name << ": " << a.error;
            EXPECT_EQ(later.CacheRepairs(), 1) << c.name;
            EXPECT_EQ(later.PdfRendersStarted() + later.SvgRendersStarted(), 1) << c.name;
            EXPECT_EQ(qmtest::ReadFile(png).size(), whole.size()) << c.name;
            // Sound now: the next load uses it as it is.
            EXPECT_TRUE(Load(later, file.string()).texture);
            EXPECT_EQ(later.PdfRendersStarted() + later.SvgRendersStarted(), 1) << c.name;
        }
    }
}

// A drawing that takes a good part of a second to prepare: a clip path of 50,000 points over
// 1,111 shapes.
std::string SlowDrawing() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><clipPath id='c'><polygon points='";
    for (int i = 0; i < 50000; ++i) {
        const double a = 2 * 3.141592653589793 * i / 50000;
        svg += fmt::format("{:.3f},{:.3f} ", 500 + 400 * std::cos(a), 500 + 400 * std::sin(a));
    }
    svg += "'/></clipPath><g clip-path='url(#c)'>";
    for (int i = 0; i < 1111; ++i) svg += fmt::format("<rect x='{}' y='{}' width='20' height='20'/>", 30 * (i % 33), 30 * (i / 33));
    return svg + "</g></svg>";
}

TEST_F(Loading, ASmallPictureNeverWaitsBehindConversions) {
    QM_REQUIRE_RENDERER();
    const std::string slow = SlowDrawing();
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) files.push_back(Put("slow" + std::to_string(i) + ".svg", slow));
    const fs::path png = Put("small.png", contenttest::Png(64, 64));
    ImageLibrary lib;
    std::vector<Answer> drawings(4);
    std::vector<engine::Routine> loads;
    for (int i = 0; i < 4; ++i) loads.push_back(lib.Load(files[std::size_t(i)].string(), drawings[std::size_t(i)].Done()));
    while (lib.SvgRendersStarted() < 4) { // every drawing is being prepared
        for (auto& load : loads) load.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& load : loads) load.Step();
    Answer small;
    const auto start = std::chrono::steady_clock::now();
    auto picture = lib.Load(png.string(), small.Done());
    bool running = true;
    double smallTook = -1, firstDrawingTook = -1;
    while (running) {
        running = picture.Step();
        for (auto& load : loads) running = load.Step() || running;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (small.calls == 1 && smallTook < 0) smallTook = now;
        if (firstDrawingTook < 0 && std::any_of(drawings.begin(), drawings.end(), [](const Answer& a) { return a.calls > 0; }))
            firstDrawingTook = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(small.texture) << small.error;
    for (const auto& d : drawings) EXPECT_TRUE(d.texture) << d.error;
    // On the shared pool behind four preparing drawings, the picture came only after the first
    // of them was prepared.
    EXPECT_LT(smallTook, firstDrawingTook / 2) << "the small picture took " << smallTook << " s, the first drawing "
                                              << firstDrawingTook << " s";
}

TEST_F(Loading, PreparingADrawingStopsWhenItIsNoLongerWanted) {
    const std::string slow = SlowDrawing();
    // Straight: the prepare itself ends soon after its token is cancelled.
    engine::CancelToken token;
    auto task = engine::TaskPool::Shared().Run([&] { return qm::SvgRaster::Prepare(slow, 2048, &token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    auto cancelled = std::chrono::steady_clock::now();
    token.Cancel();
    task->Wait();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    if (task->IsFaulted()) {
        EXPECT_EQ(task->Error(), "cancelled");
        // About a tenth of a second on a quiet machine: the work stops at the next element or
        // shape, after the GLU call in progress (the clip region's, here). The margin is for a
        // loaded machine.
        EXPECT_LT(after, 2.0);
    }

    // Through a load: it ends "superseded" at the next frame and leaves nothing behind.
    const fs::path file = Put("slow.svg", slow);
    ImageLibrary lib;
    bool wanted = true;
    Answer a;
    auto load = lib.Load(file.string(), a.Done(), [&] { return wanted; });
    auto start = std::chrono::steady_clock::now();
    while (load.Step()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(40)) wanted = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.error, "superseded");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

} // namespace
