/*
 * Checks PdfPages on its own: the bitmap size chosen for a page, the facts reported about it, the
 * messages for files that cannot be opened, and the rendered pixels. Render returns the facts in
 * each case and writes a PNG only when its last argument is true, so the facts can be tested
 * without output. Small PDFs are generated for each test, and the drawing test also needs the
 * pdftoppm tool on the machine as its reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "engine/assets/ImageCodec.h"
#include "engine/os/PdfPages.h"
#include "tests/content/ContentFixtures.h"

namespace {

namespace fs = std::filesystem;
using contenttest::Pdf;
using contenttest::PdfPage;
using engine::PdfPages;

TEST(PdfPages, PixelSizes) {
    // The longer side becomes 2048 pixels and the other follows in proportion: 612 * 2048 / 792 =
    // 1582.5, rounded to 1583. The side used for scaling counts as at least 1 point, so 0.5 x 0.25
    // gives 1024 x 512, and no side falls below 1 pixel.
    struct Case {
        double w, h;
        int pw, ph;
    } cases[] = {
        {612, 792, 1583, 2048},  // Letter
        {842, 595, 2048, 1447},  // A4 landscape
        {595, 842, 1447, 2048},  // A4
        {2048, 2.5, 2048, 2},    // half: to the even neighbour
        {2048, 3.5, 2048, 4},
        {0, 0, 1, 1},            // no size at all still gives a bitmap
        {0.5, 0.25, 1024, 512},  // under a point long: scaled as if a point long
    };
    for (const auto& c : cases) {
        auto [w, h] = PdfPages::PixelSize(c.w, c.h);
        EXPECT_EQ(w, c.pw) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.ph) << c.w << " x " << c.h;
    }
}

TEST(PdfPages, FactsOfTheShownPage) {
    qmtest::TempDir dir("pdf");
    fs::path file = dir / "three.pdf";
    // The last page is turned by 90 degrees, so its 300 x 500 points must be reported as 500 x
    // 300.
    qmtest::WriteFile(file, Pdf({{612, 792, ""}, {842, 595, ""}, {300, 500, "", 90}}));
    struct Case {
        int asked, shown;
        double w, h;
    } cases[] = {{0, 0, 612, 792}, {1, 1, 842, 595}, {2, 2, 500, 300}, {5, 2, 500, 300}, {-1, 0, 612, 792}};
    // Indices outside the document go to the nearest page: 5 shows page 2 and -1 shows page 0.
    for (const auto& c : cases) {
        auto f = PdfPages::Render(file, c.asked, {}, false);
        EXPECT_EQ(f.PageCount, 3);
        EXPECT_EQ(f.Page, c.shown) << c.asked;
        EXPECT_DOUBLE_EQ(f.WidthPoints, c.w) << c.asked;
        EXPECT_DOUBLE_EQ(f.HeightPoints, c.h) << c.asked;
    }
    EXPECT_EQ(fmt::format("{:.2f}", PdfPages::Render(file, 1, {}, false).WidthMM), "297.04");
    // The one entry is the PDF itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1); // wrote nothing
}

TEST(PdfPages, DocumentsThatCannotBeOpened) {
    qmtest::TempDir dir("pdf");
    std::string good = Pdf({{612, 792, ""}});
    // Forty bytes keep the start of a real PDF but lose its end.
    qmtest::WriteFile(dir / "damaged.pdf", good.substr(0, 40));
    qmtest::WriteFile(dir / "notpdf.pdf", "hello");
    std::pair<fs::path, const char*> cases[] = {
        {dir / "damaged.pdf", "the file is damaged or not a PDF"},
        {dir / "notpdf.pdf", "the file is damaged or not a PDF"},
        {qmtest::SourceDir() / "tests/content/data/locked.pdf", "the PDF is password-protected"},
        {dir / "missing.pdf", "file is missing"},
    };
    for (const auto& [file, message] : cases) {
        // The message is compared as a whole, without the prefix that ImageLibrary adds. An
        // exception of an unrelated type is not caught and fails the test.
        try {
            PdfPages::Render(file, 0, dir / "out.png", true);
            ADD_FAILURE() << file << " opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message) << file;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(PdfPages, AFailedWriteLeavesNoPartialFile) {
    qmtest::TempDir dir("pdf");
    qmtest::WriteFile(dir / "a.pdf", Pdf({{200, 100, "0 g 10 10 50 50 re f"}}));
    fs::create_directories(dir / "out");
    fs::path png = dir / "out" / "page.png";
    // A file cannot be renamed onto a folder, so the page is rendered but cannot be put in place.
    // A temporary file left beside it would show up by its extension below.
    fs::create_directories(png); // a folder where the picture should go: the move fails
    EXPECT_THROW(PdfPages::Render(dir / "a.pdf", 0, png, true), std::runtime_error);
    for (auto& e : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

// The share of samples that differ by more than 32 of 255.
double Differing(const engine::Image& a, const engine::Image& b) {
    std::size_t off = 0, n = std::size_t(a.width) * a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])) > 32) {
                    ++off;
                    break;
                }
    return double(off) / double(n);
}

TEST(PdfPages, RenderedPageMatchesPopplersOwnTool) {
    qmtest::TempDir dir("pdf");
    fs::path file = dir / "drawing.pdf";
    // A landscape page with lines, curves, fills and text, and a transparent page.
    qmtest::WriteFile(file, Pdf({{842, 595, contenttest::DrawingOperators(842, 595)}, {300, 400, ""}}));
    fs::path png = dir / "page.png";
    auto facts = PdfPages::Render(file, 0, png, true);
    EXPECT_EQ(facts.Page, 0);
    engine::Image ours;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(png, ours, error)) << error;
    ASSERT_EQ(ours.width, 2048);
    ASSERT_EQ(ours.height, 1447);

    // pdftoppm counts pages from 1, so -f 1 is page 0 here. With -singlefile it adds no page
    // number, and the result is reference.png.
    std::string command = fmt::format("pdftoppm -png -f 1 -l 1 -scale-to-x 2048 -scale-to-y 1447 -singlefile '{}' '{}'",
                                      file.string(), (dir / "reference").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << "pdftoppm (poppler-utils) is needed: " << command;
    engine::Image reference;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(dir / "reference.png", reference, error)) << error;
    // These must stop the test on a mismatch, before Differing reads one image with the other's
    // coordinates.
    ASSERT_EQ(reference.width, ours.width);
    ASSERT_EQ(reference.height, ours.height);
    double differing = Differing(ours, reference);
    RecordProperty("differing", std::to_string(differing));
    // A thousandth of 2048 x 1447 pixels is about 2,963, which leaves room for small differences
    // along edges.
    EXPECT_LT(differing, 0.001) << differing;
    // Something was drawn: the blue box's middle.
    const std::uint8_t* box = ours.At(int(175 * 2048 / 842.0), int((595 - 140) * 1447 / 595.0));
    EXPECT_LT(box[0], 100);
    EXPECT_GT(box[2], 150);

    // Nothing drawn is white paper.
    fs::path blank = dir / "blank.png";
    PdfPages::Render(file, 1, blank, true);
    engine::Image white;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(blank, white, error));
    // 300 x 400 points scale by 2048 / 400 = 5.12 to 1536 x 2048.
    EXPECT_EQ(white.width, 1536);
    EXPECT_EQ(white.height, 2048);
    bool allWhite = true;
    // Goes through each stored byte, so an alpha channel, if there is one, has to be opaque as
    // well.
    for (std::size_t i = 0; i < white.pixels.size(); ++i)
        allWhite &= white.pixels[i] == 255;
    EXPECT_TRUE(allWhite);
}

} // namespace
