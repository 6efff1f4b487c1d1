/*
 * Feeds small SVG texts through SvgRaster and checks what comes out at each stage: the real width
 * read from the root element, the prepared triangles and canvas, the rendered pixels and the saved
 * PNG. Data flows from SVG text through Prepare, which yields a Drawing, to Draw, which returns
 * packed RGB rows with the top row first, and then to Save. The tests that render share one
 * headless renderer, so they depend on it being available. Refusals arrive as exceptions, and
 * several tests pin their exact message. Expected pixels follow from the scale: with no size
 * given, the long side becomes 2048 pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "content/SvgRaster.h"
#include "engine/assets/ImageCodec.h"
#include "engine/render/GlWorker.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using qm::SvgRaster;

// The default viewBox is twice as wide as high, so a drawing built without attributes comes out at
// 2048 x 1024, 20.48 pixels per unit. Passing an empty string leaves the root with neither size
// nor viewBox.
std::string Svg(const std::string& body, const std::string& attributes = "viewBox=\"0 0 100 50\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + body + "</svg>";
}

// Turns the outcome of Prepare into a string that can be compared: the exception's message when it
// refuses, an empty string when it accepts. An empty result therefore means success.
std::string PrepareError(const std::string& svg) {
    try {
        SvgRaster::Prepare(svg);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Throws rather than returning null, since callers bind the result to a reference. GoogleTest
// reports the escaping exception as a failure of the running test, with the reason included.
engine::Renderer& Renderer() {
    std::string why;
    engine::Renderer* r = qmtest::SharedRenderer(&why);
    if (!r) throw std::runtime_error("no headless renderer: " + why);
    return *r;
}

TEST(SvgRaster, WidthFromTheRootElement) {
    struct Case {
        const char* root;
        bool found;
        float mm;
    };
    // The expected values come from 25.4 mm to the inch, 72 points to the inch and 12 points to
    // the pica: 8.5 x 25.4 = 215.9, 595 / 72 x 25.4 = 209.9028, and 3 picas are 36 points or half
    // an inch, 12.7. Pixels, percentages and bare numbers carry no real size and count as not
    // found.
    const Case cases[] = {
        {"<svg width=\"210mm\" height=\"297mm\">", true, 210},
        {"<svg width=\"8.5in\">", true, 215.9f},
        {"<svg width=\"595pt\">", true, 209.9028f},
        {"<svg width=\"3pc\">", true, 12.7f},
        {"<SVG\n  WIDTH = ' 12 cm ' >", true, 120},
        {"<svg width=\"800px\">", false, 0},
        {"<svg width=\"100%\">", false, 0},
        {"<svg width=\"800\">", false, 0},
        {"<svg width=\"1.2.3mm\">", false, 0},
        {"<svg stroke-width=\"2mm\">", false, 0},
        {"<svg height=\"20mm\"><rect width=\"20mm\"/>", false, 0}, // only the root element counts
        {"<svg width=\"0mm\">", false, 0},
        {"<g width=\"20mm\">", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the comparison with 0 in the failing cases proves the function
        // resets its output when it finds no width, instead of leaving it untouched.
        float mm = -1;
        EXPECT_EQ(SvgRaster::TryReadWidthMM(std::string(c.root) + "</svg>", mm), c.found) << c.root;
        EXPECT_NEAR(mm, c.mm, 1e-3) << c.root;
    }
}

TEST(SvgRaster, ImagesAreRemovedBeforeParsing) {
    const std::string svg = Svg("<image href=\"a.png\"/><IMAGE href=\"b.png\">\n<title>x</title>\n</image >"
                                "<rect width=\"1\" height=\"1\"/>");
    // The match has to ignore letter case, accept a space before the closing bracket and take an
    // element's content along with it, line breaks included. What remains must equal the input
    // without the images, character for character.
    EXPECT_EQ(SvgRaster::WithoutImages(svg), Svg("<rect width=\"1\" height=\"1\"/>"));
    // The viewBox still gives this drawing a size once its image is gone, hence "no shapes". The
    // first check of PrepareFailures has no viewBox either and gets "empty" instead.
    EXPECT_EQ(PrepareError(Svg("<image href=\"file:///etc/passwd\" width=\"10\" height=\"10\"/>")),
              "the drawing has no shapes");
}

TEST(SvgRaster, PrepareFailures) {
    EXPECT_EQ(PrepareError(Svg("<image href=\"x.png\"/>", "")), "the drawing is empty");
    EXPECT_EQ(PrepareError(Svg("<rect width=\"10\" height=\"10\" fill=\"none\"/>")), "the drawing has no shapes");
    // Only some message is required here, since the wording for malformed text is not pinned.
    EXPECT_NE(PrepareError("<svg"), "");
    // No viewport: the shapes' own bounds.
    SvgRaster::Drawing d = SvgRaster::Prepare(Svg("<rect x=\"10\" y=\"10\" width=\"40\" height=\"10\"/>", ""));
    // The bounds are 40 x 10 units, so 40 units become 2048 pixels and the height is 10 x 2048 /
    // 40 = 512. The canvas starts at the shape's own corner, x = 10, not at the origin.
    EXPECT_EQ(d.Width, 2048);
    EXPECT_EQ(d.Height, 512);
    EXPECT_FLOAT_EQ(d.Canvas.x, 10);
}

// Filling is bounded however the tessellator's budgets are met: overlaps count each time,
// what lies outside the canvas does not.
TEST(SvgRaster, FillCostIsBounded) {
    // Identical translucent rectangles stacked on one another; each adds its full area to the
    // cost, although the covered region stays the same.
    auto rects = [](int n, const char* size) {
        std::string body;
        for (int i = 0; i < n; ++i) body += std::string("<rect ") + size + " fill=\"#00f\" fill-opacity=\"0.1\"/>";
        return body;
    };
    // Each segment covers about 1414 x 20 = 28,000 square units, roughly 0.028 of the 1000 x 1000
    // canvas. A hundred of them come to about 3 canvases and pass; two thousand come to about 57
    // and exceed the limit of 48.
    auto zigzag = [](int n) { // translucent, 20 units wide, corner to corner
        std::string d = "M0 0";
        for (int i = 0; i < n; ++i) d += i % 2 ? " L0 0" : " L1000 1000";
        return "<path d=\"" + d + "\" stroke=\"#000\" stroke-opacity=\"0.5\" stroke-width=\"20\" fill=\"none\"/>";
    };
    const std::string square = "viewBox=\"0 0 100 100\"", wide = "viewBox=\"0 0 1000 1000\"";
    struct Case {
        const char* name;
        std::string svg;
        bool refused;
    };
    // The limit is 48 times the square of the canvas's long side. In the wide case 96 x 100 x 50 =
    // 480,000, which equals 48 x 100 x 100, so it just fits. The oversized rectangles count only
    // for their part on the canvas, 20 layers in all.
    const Case cases[] = {
        {"48 layers over the canvas", Svg(rects(48, "width=\"100\" height=\"100\""), square), false},
        {"49 layers", Svg(rects(49, "width=\"100\" height=\"100\""), square), true},
        {"a wide canvas counts on its long side", Svg(rects(96, "width=\"100\" height=\"50\""), "viewBox=\"0 0 100 50\""), false},
        {"far beyond the canvas", Svg(rects(20, "x=\"-1e6\" y=\"-1e6\" width=\"2e6\" height=\"2e6\""), square), false},
        {"a stroke over itself 100 times", Svg(zigzag(100), wide), false},
        {"a stroke over itself 2000 times", Svg(zigzag(2000), wide), true},
    };
    for (const auto& c : cases) EXPECT_EQ(PrepareError(c.svg) == "the drawing is too complex", c.refused) << c.name;
}

// Sizes and dashes that only look costly: a dash pattern finer than a pixel is drawn solid, and
// a canvas of 1e30 mm holding one square of 1e-30 units is an ordinary picture.
TEST(SvgRaster, AbsurdDashesAndSizesDrawAsUsual) {
    SvgRaster::Drawing dashed = SvgRaster::Prepare(Svg(
        "<path d=\"M0 0 L1000 1000 L0 1000 L1000 0 Z\" stroke=\"#000\" stroke-opacity=\"0.5\" stroke-width=\"5\" "
        "stroke-dasharray=\"0.0001\" fill=\"none\"/>",
        "viewBox=\"0 0 1000 1000\""));
    // The outline is about 4828 units long, so honouring a 0.0001 dash and gap would give some 24
    // million dashes. A small vertex count shows that they were never generated; one pixel is
    // already about 0.49 units.
    EXPECT_LT(dashed.Vertices.size(), 1000u);
    const std::string huge = Svg("<rect width=\"1e-30\" height=\"1e-30\" fill=\"red\"/>",
                                 "width=\"1e30mm\" height=\"1e30mm\" viewBox=\"0 0 1e-30 1e-30\"");
    SvgRaster::Drawing d = SvgRaster::Prepare(huge);
    EXPECT_EQ(d.Width, 2048);
    EXPECT_EQ(d.Height, 2048);
    float mm = -1;
    EXPECT_FALSE(SvgRaster::TryReadWidthMM(huge, mm)); // the layer keeps its own width
}

TEST(SvgRaster, GradientsDrawInTheirAverageColour) {
    SvgRaster::Drawing d = SvgRaster::Prepare(Svg(R"s(<linearGradient id="g"><stop offset="0" stop-color="red"/>
        <stop offset="1" stop-color="blue"/></linearGradient><rect width="100" height="50" fill="url(#g)"/>)s"));
    ASSERT_FALSE(d.Colors.empty());
    // Red and blue average to half of each. Every vertex must carry that same colour, as the
    // gradient is flattened before drawing, not interpolated across the shape.
    for (const auto& c : d.Colors) EXPECT_EQ(c, engine::Vec4(0.5f, 0, 0.5f, 1));
}

TEST(SvgRaster, DrawsOnWhiteAndSavesRgbPng) {
    // Left half: black at half opacity; right quarter: a gradient; the rest is left empty.
    const std::string svg = Svg(R"s(<rect width="50" height="50" fill-opacity="0.5"/>
        <linearGradient id="g"><stop stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
        <rect x="75" width="25" height="50" fill="url(#g)"/>)s");
    SvgRaster::Drawing d = SvgRaster::Prepare(svg);
    ASSERT_EQ(d.Width, 2048);
    ASSERT_EQ(d.Height, 1024);
    std::vector<std::uint8_t> rgb = SvgRaster::Draw(d, Renderer());
    ASSERT_EQ(rgb.size(), 2048u * 1024 * 3);
    qmtest::TempDir dir("svg");
    const auto png = dir / "out.png";
    SvgRaster::Save(rgb, d.Width, d.Height, png);
    engine::Image image;
    std::string error;
    std::string bytes = qmtest::ReadFile(png);
    // In a PNG the 8-byte signature, the chunk length and type, width, height and bit depth take
    // up bytes 0 to 24, so byte 25 is the colour type; 2 means RGB.
    ASSERT_EQ(bytes[25], 2) << "colour type RGB, no alpha";
    EXPECT_NE(bytes.find("sRGB"), std::string::npos);
    ASSERT_TRUE(engine::ImageCodec::Decode(bytes, image, error)) << error;
    ASSERT_EQ(image.width, 2048);
    ASSERT_EQ(image.height, 1024);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = image.At(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Columns map to units by 20.48: 100 is about 4.9, inside the half-black rectangle (255 x 0.5
    // = 127.5); 1300 is about 63.5, in the empty gap; 1800 is about 87.9, inside the gradient
    // rectangle.
    EXPECT_NEAR(at(100, 100)[0], 128, 2);
    EXPECT_EQ(at(1300, 500), (std::vector<int>{255, 255, 255}));
    EXPECT_NEAR(at(1800, 10)[0], 128, 2);
    EXPECT_EQ(at(1800, 10)[1], 0);
    EXPECT_NEAR(at(1800, 10)[2], 128, 2);
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SvgRaster, TheCanvasIsTheViewportAtItsRealSize) {
    // A square viewBox in a 100 x 50 mm viewport: 2048 x 1024 pixels for 100 mm, the square
    // centred in the middle half.
    const std::string svg = Svg("<rect width=\"100\" height=\"100\"/>",
                                "width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 100\"");
    float mm = 0;
    ASSERT_TRUE(SvgRaster::TryReadWidthMM(svg, mm));
    EXPECT_FLOAT_EQ(mm, 100);
    SvgRaster::Drawing d = SvgRaster::Prepare(svg);
    ASSERT_EQ(d.Width, 2048);
    ASSERT_EQ(d.Height, 1024);
    std::vector<std::uint8_t> rgb = SvgRaster::Draw(d, Renderer());
    // Reads one channel only, which is enough to tell black from white. Draw returns rows without
    // padding, so the offset is (y x 2048 + x) x 3.
    auto red = [&](int x, int y) { return int(rgb[(std::size_t(y) * 2048 + std::size_t(x)) * 3]); };
    // At 20.48 pixels per mm the square is scaled to 50 mm and centred from 25 to 75 mm, which is
    // columns 512 to 1536. The columns probed lie a few pixels either side of those edges, and the
    // rows show that it fills the full height.
    for (int y : {2, 512, 1021}) {
        EXPECT_EQ(red(500, y), 255) << y;
        EXPECT_EQ(red(515, y), 0) << y;
        EXPECT_EQ(red(1532, y), 0) << y;
        EXPECT_EQ(red(1548, y), 255) << y;
    }
}

TEST(SvgRaster, ADrawingTallerThanABandIsDrawnWholeAndOnce) {
    // 2048 x 2048 pixels, drawn band by band: a translucent cover over everything (a piece
    // drawn twice where bands meet would show darker, a piece left out white), a diagonal
    // bar across every band, and thin bars that start or end right on a band's edge.
    static_assert(2048 % SvgRaster::BandRows == 0);
    // Converts picture rows to drawing units, so the red bars' ends land exactly on a band
    // boundary. With 256 rows to a band, for instance, the edge would be at 12.5 units.
    const double unitsPerRow = 100.0 / 2048;
    const double edge = SvgRaster::BandRows * unitsPerRow; // the first band's bottom
    const std::string svg = Svg("<rect width=\"100\" height=\"100\" fill-opacity=\"0.5\"/>"
                                "<path d=\"M0 0 L4 0 L100 96 L100 100 L96 100 L0 4 Z\"/>" +
                                    std::string("<rect x=\"60\" y=\"") + std::to_string(edge) +
                                    "\" width=\"10\" height=\"" + std::to_string(edge) + "\" fill=\"red\"/>"
                                    "<rect x=\"80\" y=\"0\" width=\"10\" height=\"" + std::to_string(edge) +
                                    "\" fill=\"red\"/>",
                                "viewBox=\"0 0 100 100\"");
    SvgRaster::Drawing d = SvgRaster::Prepare(svg);
    ASSERT_EQ(d.Width, 2048);
    ASSERT_EQ(d.Height, 2048);
    ASSERT_GT(d.Height, SvgRaster::BandRows);
    const std::vector<std::uint8_t> rgb = SvgRaster::Draw(d, Renderer());
    auto px = [&](int x, int y) { return &rgb[(std::size_t(y) * 2048 + std::size_t(x)) * 3]; };
    for (int y = 0; y < 2048; ++y) {
        // The column sampled is 500 pixels from the diagonal, well clear of the bar, which reaches
        // only 4 units or about 82 pixels to either side. It also has to miss the red bars, whose
        // rows end at 2 x BandRows and whose columns start near 1229; that holds for bands of up
        // to 256 rows.
        ASSERT_NEAR(px(y < 1024 ? y + 500 : y - 500, y)[0], 128, 1) << "the cover at row " << y;
        ASSERT_EQ(px(y, y)[0], 0) << "the diagonal bar at row " << y;
    }
    const int row = SvgRaster::BandRows;
    // Green tells the layers apart: 0 under an opaque red bar, about 128 where only the half-black
    // cover lies on white. Column 1300 is in the bar at 60 to 70 units, column 1700 in the one at
    // 80 to 90.
    for (int y : {row - 2, row - 1}) {
        EXPECT_EQ(px(1700, y)[1], 0) << "the bar that ends on the band's edge reaches row " << y;
        EXPECT_NEAR(px(1300, y)[1], 128, 1) << "the bar that starts on it has not begun at row " << y;
    }
    for (int y : {row, row + 1, 2 * row - 1}) {
        EXPECT_EQ(px(1300, y)[1], 0) << "the bar that starts on the band's edge covers row " << y;
        EXPECT_NEAR(px(1700, y)[1], 128, 1) << "the bar that ends on it stops before row " << y;
    }
    EXPECT_NEAR(px(1300, 2 * row)[1], 128, 1);
}

TEST(SvgRaster, ABandDrawerDrawsOneBandAStepIntoTheSamePicture) {
    // A loader steps once a frame: one band each time, the picture the same as Draw's.
    const std::string svg = Svg("<circle cx=\"50\" cy=\"40\" r=\"35\" fill=\"#369\" fill-opacity=\"0.6\"/>"
                                "<path d=\"M5 5 L95 75\" stroke=\"red\" stroke-width=\"3\" stroke-opacity=\"0.5\"/>",
                                "viewBox=\"0 0 100 80\"");
    const SvgRaster::Drawing d = SvgRaster::Prepare(svg);
    // Rounds up, because a height that is not a multiple of BandRows leaves a shorter last band
    // that still takes a step of its own.
    const int bands = (d.Height + SvgRaster::BandRows - 1) / SvgRaster::BandRows;
    ASSERT_GT(bands, 2);
    SvgRaster::BandDrawer drawer(d, Renderer());
    EXPECT_FALSE(drawer.Done());
    EXPECT_THROW(drawer.Take(), std::runtime_error) << "nothing to take before the last band";
    // Starts at 1 because the call to Step that returns true ends the loop without being counted
    // in its body.
    int steps = 1;
    while (!drawer.Step()) ++steps;
    EXPECT_EQ(steps, bands);
    EXPECT_TRUE(drawer.Step()) << "a finished drawer stays finished";
    EXPECT_EQ(drawer.Take(), SvgRaster::Draw(d, Renderer()));
}

TEST(SvgRaster, TheRenderersWorkerDrawsTheSamePicture) {
    // The application draws SVG pictures on the renderer's worker, on its own thread and context.
    engine::GlWorker* worker = Renderer().OffThread();
    if (!worker) GTEST_SKIP() << "no worker on this platform";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The worker starts up on its own, so the test polls until it is ready, has failed or the
    // deadline passes; the assertion after the loop rejects the last two.
    while (!worker->Ready() && !worker->Failed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(worker->Ready());
    const std::string svg = Svg("<circle cx=\"50\" cy=\"40\" r=\"35\" fill=\"#369\" fill-opacity=\"0.6\"/>"
                                "<path d=\"M5 5 L95 75 L5 75 L95 5\" stroke=\"red\" stroke-width=\"3\" stroke-opacity=\"0.5\"/>",
                                "viewBox=\"0 0 100 80\"");
    const SvgRaster::Drawing d = SvgRaster::Prepare(svg);
    std::vector<std::uint8_t> there;
    for (int run = 0; run < 2; ++run) { // the second with the worker's shader and target made
        // The lambda captures by reference and writes its result from the worker's thread, so that
        // result must not be read until Wait has returned. An exception in there shows up through
        // IsFaulted rather than in this thread.
        auto drawn = worker->Run([&](engine::Renderer& device) { there = SvgRaster::Draw(d, device); });
        drawn->Wait();
        ASSERT_FALSE(drawn->IsFaulted()) << drawn->Error();
        EXPECT_EQ(there, SvgRaster::Draw(d, Renderer()));
    }
}

TEST(SvgRaster, UpDownAndShaderLookUp) {
    // A square at the canvas top-left lands at the top-left of the picture.
    SvgRaster::Drawing d = SvgRaster::Prepare(Svg("<rect width=\"10\" height=\"10\"/>"));
    std::vector<std::uint8_t> rgb = SvgRaster::Draw(d, Renderer());
    // The square spans about 205 pixels from the top-left corner, so the first pixel is black and
    // the first one of the last row is white. A picture flipped vertically would swap the two.
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[(std::size_t(1023) * 2048 + 0) * 3], 255);
    EXPECT_NO_THROW(SvgRaster::Draw(d)) << "the shared renderer is the active one";
}

TEST(SvgRaster, TranslucentStrokesCoverEachPixelOnce) {
    // Black at half opacity over white is 127.5 wherever it covers a pixel once; a pixel
    // covered twice by the same stroke would be about 64.
    std::string hatch = "d=\"";
    // Ten horizontal and ten vertical lines at 5, 15 and so on to 95, all in one path, so the
    // hundred crossings belong to a single stroke.
    for (int i = 0; i < 10; ++i) {
        const std::string at = std::to_string(5 + 10 * i);
        hatch += "M0 " + at + "H100 M" + at + " 0V100 ";
    }
    hatch += "\"";
    // A scribble that doubles back and crosses itself many times: thousands of outline
    // points, so that a clipped one goes to GLU in several batches.
    std::string scribble = "points=\"";
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same scribble on each
    // run and platform. The shift keeps the value positive as an int, and the remainder plus 5
    // puts coordinates between 5 and 94, inside the viewBox.
    std::uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int(seed >> 8) % 90 + 5;
        seed = seed * 1664525u + 1013904223u;
        scribble += std::to_string(x) + " " + std::to_string(int(seed >> 8) % 90 + 5) + " ";
    }
    scribble += "\"";
    const std::string half = " fill=\"none\" stroke=\"black\" stroke-opacity=\"0.5\" ";
    const std::string clip = "<clipPath id=\"c\"><circle cx=\"50\" cy=\"50\" r=\"45\"/></clipPath>";
    struct Case {
        const char* what;
        std::string body;
        bool once; // false: two paints, each blended over the other
    };
    const Case cases[] = {
        {"hatch", "<path" + half + "stroke-width=\"4\" " + hatch + "/>", true},
        {"clipped hatch", clip + "<path clip-path=\"url(#c)\"" + half + "stroke-width=\"4\" " + hatch + "/>", true},
        {"scribble", "<polyline" + half + "stroke-width=\"6\" stroke-linejoin=\"round\" " + scribble + "/>", true},
        {"clipped scribble (batches)",
         clip + "<polyline clip-path=\"url(#c)\"" + half + "stroke-width=\"6\" stroke-linejoin=\"round\" " + scribble + "/>",
         true},
        {"dashes round sharp corners",
         "<polyline" + half + "stroke-width=\"8\" stroke-dasharray=\"25 5\" points=\"5 5 95 20 5 35 95 50 5 65 95 80\"/>",
         true},
        {"gradient stroke",
         "<linearGradient id=\"g\"><stop stop-color=\"black\" stop-opacity=\"0.5\"/></linearGradient>"
         "<path fill=\"none\" stroke=\"url(#g)\" stroke-width=\"4\" " + hatch + "/>",
         true},
        {"two strokes crossing",
         "<path" + half + "stroke-width=\"10\" d=\"M0 50H100\"/><path" + half + "stroke-width=\"10\" d=\"M50 0V100\"/>",
         false},
        {"a translucent square over the hatch",
         "<path" + half + "stroke-width=\"4\" " + hatch + "/><rect width=\"50\" height=\"50\" fill-opacity=\"0.5\"/>", false},
        {"the hatch over a translucent square",
         "<rect width=\"50\" height=\"50\" fill-opacity=\"0.5\"/><path" + half + "stroke-width=\"4\" " + hatch + "/>", false},
    };
    for (const auto& c : cases) {
        // The second argument sets the long side to 256 pixels in place of 2048, which keeps the
        // many cases quick to draw and scan.
        SvgRaster::Drawing d = SvgRaster::Prepare(Svg(c.body, "viewBox=\"0 0 100 100\""), 256);
        const std::vector<std::uint8_t> rgb = SvgRaster::Draw(d, Renderer());
        int darkest = 255;
        std::size_t covered = 0;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            darkest = std::min(darkest, int(rgb[i]));
            // Counts pixels at least about half covered by a half-black paint. The minimum of 1000
            // matters because an empty picture would otherwise satisfy the "darkest" check of the
            // single-paint cases.
            covered += rgb[i] < 192;
        }
        EXPECT_GT(covered, 1000u) << c.what;
        if (c.once) {
            EXPECT_GE(darkest, 126) << c.what;
        } else {
            // Two half-black paints leave a quarter of the white, 255 x 0.25 = 63.75. A lighter
            // result would mean that separate paints had been merged like parts of one stroke.
            EXPECT_NEAR(darkest, 64, 2) << c.what; // each paint blended on its own
        }
    }
}

TEST(SvgRaster, FailedSaveLeavesNothing) {
    qmtest::TempDir dir("svg");
    std::vector<std::uint8_t> rgb(4 * 4 * 3, 255);
    // Save does not create the missing folder; it throws, and the count below confirms that no
    // folder appeared.
    EXPECT_THROW(SvgRaster::Save(rgb, 4, 4, dir / "missing" / "out.png"), std::runtime_error);
    // The buffer holds 4 x 4 x 3 = 48 bytes, while 5 x 4 pixels need 60, so the size mismatch must
    // be refused without leaving a partial file behind.
    EXPECT_THROW(SvgRaster::Save(rgb, 5, 4, dir / "out.png"), std::runtime_error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

} // namespace
