// The image shader's looks against committed reference images (straight alpha after the
// unpremultiply pass), and the test pattern's real size in the rendered image.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "engine/assets/ImageCodec.h"
#include "engine/scene/Texture.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

// Each case starts from the same baseline values, lets a look change a few of them, draws one
// board and hands the pixels to the fixture for judging. The baseline comes from Board, the
// changes from the look's own function, and RenderBoard runs them in that order because a later
// set replaces an earlier one. Another test skips the reference files and counts pixels between
// dark and light switches instead. Both tests check for a renderer first, since rendering
// dereferences the shared one.
int Id(const char* name) {
    return Shader::PropertyToId(name);
}

std::shared_ptr<Shader> ImageShader() {
    std::string error;
    auto s = Shader::Find("Shaders/Image", &error);
    EXPECT_TRUE(s) << error;
    return s;
}

// A drawing-like picture: soft background gradient, a dark disc outline, a filled square
// and thin strokes, 200 × 150.
std::shared_ptr<Texture> Picture() {
    // Built on the first call and then shared, so the drawn looks sample the same texture object.
    static auto texture = [] {
        Image img(200, 150, 4);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                auto* p = img.At(x, y);
                // The float factor comes first, so x / width is not an integer division: x = 100
                // gives r = 0.85 + 0.05 = 0.9.
                float r = 0.85f + 0.1f * x / img.width, g = 0.8f, b = 0.7f + 0.2f * y / img.height;
                float d = std::hypot(x - 70.f, y - 75.f);
                // A ring about 6 pixels thick round (70, 75). Shapes further down overwrite
                // earlier ones where they overlap, so their order is part of the picture.
                if (std::abs(d - 40) < 3) r = g = b = 0.15f;
                if (x > 120 && x < 175 && y > 30 && y < 80) r = 0.7f, g = 0.2f, b = 0.2f;
                if (y > 100 && y < 103 && x > 110) r = g = b = 0.1f;
                if (std::abs(x - y - 10) < 2 && x > 120) r = g = b = 0.3f;
                p[0] = std::uint8_t(r * 255), p[1] = std::uint8_t(g * 255), p[2] = std::uint8_t(b * 255),
                p[3] = 255;
            }
        // A marker in the top-left corner shows turns and mirroring.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                // Only the colour changes; alpha keeps the 255 written by the loop above.
                auto* p = img.At(x, y);
                p[0] = 20, p[1] = 60, p[2] = 220;
            }
        return Texture::FromImage(img, true, true);
    }();
    return texture;
}

// Returns null when the file can't be decoded, and the caller then leaves out the photo looks.
std::shared_ptr<Texture> Photograph(const char* name) {
    std::filesystem::path file = std::filesystem::path("/usr/lib/python3/dist-packages/skimage/data") / name;
    Image img;
    std::string error;
    if (!ImageCodec::DecodeFile(file, img, error)) return nullptr;
    return Texture::FromImage(img, true, true);
}

// The name is also the reference's file name, so renaming a look means renaming its PNG.
struct Look {
    const char* name;
    std::function<void(Material&)> set;
    // One millimetre per texel of Picture(). Quarter turns swap the sides to 150 × 200, and a 12
    // mm frame adds 24 to each: 224 × 174.
    Vec2 sizeMM{200, 150};
    bool photo = false;
};

// Sets the baseline for a board. A null texture also turns _HasTex off.
void Board(Material& m, std::shared_ptr<Texture> t, Vec2 size) {
    m.SetTexture(Id("_MainTex"), t);
    m.SetFloat(Id("_HasTex"), t ? 1.f : 0.f);
    m.SetFloat(Id("_Opacity"), 1);
    m.SetColor(Id("_Tint"), {1, 1, 1, 1});
    m.SetVector(Id("_SizeMM"), {size.x, size.y, 0, 0});
}

Image RenderBoard(const Look& look, std::shared_ptr<Texture> picture) {
    qmtest::QuadScene s(256, 60);
    // References and Composite both expect straight alpha, so colour must be divided by coverage
    // before it is read back.
    s.camera->SetPostPass(std::make_shared<Material>(Shader::Find("Shaders/Unpremultiply")));
    auto m = std::make_shared<Material>(ImageShader());
    Board(*m, picture, look.sizeMM);
    // Has to follow Board, which would otherwise reset the look's own _HasTex, _Tint or _Opacity.
    look.set(*m);
    // Line looks draw in the tint: a dark pencil colour, as boards get from their layer.
    int mode = int(m->GetFloat(Id("_Mode")) + 0.5f);
    // The mode is known only once the look has been applied. This replaces any tint that a look in
    // mode 2 or 3 set itself.
    if (mode == 2 || mode == 3) m->SetColor(Id("_Tint"), {0.12f, 0.12f, 0.16f, 1});
    // Millimetres to metres. At 0.25 m and 60° the view spans about 289 mm, so a 200 mm board
    // covers about 177 of the 256 pixels and the 224 mm frames still fit.
    s.AddQuad(m, look.sizeMM / 1000.f, 0.25f);
    return s.Render();
}

} // namespace

TEST(ImageShader, LooksMatchTheReferences) {
    QM_REQUIRE_RENDERER();
    auto f = [](const char* n, float v) { return [n, v](Material& m) { m.SetFloat(Id(n), v); }; };
    // Runs a, then b, so b wins if both set the same property; nesting it combines three or more
    // settings.
    auto both = [](std::function<void(Material&)> a, std::function<void(Material&)> b) {
        return [a, b](Material& m) { a(m), b(m); };
    };
    const std::vector<Look> looks = {
        {"image", f("_Mode", 0)},
        {"gray", f("_Mode", 1)},
        {"lines", f("_Mode", 2)},
        {"lines-wide-dashed", both(f("_Mode", 2), both(f("_LineWidth", 4), f("_LineStyle", 1)))},
        {"edges", f("_Mode", 3)},
        {"edges-dotted-low-detail", both(f("_Mode", 3), both(f("_LineStyle", 2), f("_Detail", 1)))},
        {"values", f("_Mode", 4)},
        {"squint", f("_Mode", 5)},
        {"tint-opacity-fade", both(
                                  [](Material& m) {
                                      m.SetColor(Id("_Tint"), {1, 0.5f, 0.3f, 1});
                                  },
                                  both(f("_Opacity", 0.6f), f("_Fade", 0.5f)))},
        {"mirror", f("_Mirror", 1)},
        {"turn-1", f("_Rotation", 1), {150, 200}},
        {"turn-2", f("_Rotation", 2)},
        {"turn-3", f("_Rotation", 3), {150, 200}},
        {"grid-centimetres", f("_Grid", 1)},
        {"grid-thirds", f("_Grid", 2)},
        {"grid-sixths", f("_Grid", 3)},
        {"grid-squares-5", both(f("_Grid", 4), f("_GridSquares", 5))},
        {"frame-black", both(f("_Frame", 1), f("_FrameMM", 12)), {224, 174}},
        {"frame-wood", both(f("_Frame", 2), f("_FrameMM", 12)), {224, 174}},
        {"frame-white-mat", both(f("_Frame", 3), f("_FrameMM", 12)), {224, 174}},
        {"corners", both(f("_Corners", 1),
                         [](Material& m) {
                             m.SetColor(Id("_CornerColor"), {1, 0.7f, 0.36f, 0.95f});
                         })},
        {"placeholder", f("_HasTex", 0)},
        {"test-pattern", both(f("_HasTex", 0), f("_Empty", 0))},
        {"solid",
         [](Material& m) {
             // Mode 9 is outside the line modes, so RenderBoard leaves the tint below as it is.
             m.SetFloat(Id("_Mode"), 9);
             m.SetColor(Id("_Tint"), {0.16f, 0.19f, 0.23f, 1});
             m.SetFloat(Id("_Opacity"), 0.9f);
             m.SetFloat(Id("_Radius"), 20);
             m.SetFloat(Id("_Border"), 3);
             m.SetColor(Id("_BorderColor"), {0.25f, 0.72f, 0.79f, 1});
         }},
        {"photo-lines", f("_Mode", 2), {200, 200}, true},
        {"photo-edges", f("_Mode", 3), {200, 200}, true},
        {"photo-values", f("_Mode", 4), {200, 200}, true},
    };
    auto photo = Photograph("astronaut.png");
    // Every look over a paper colour on one sheet in the build folder, for looking at.
    const int columns = 6, rows = int(looks.size() + columns - 1) / columns;
    // The row count is rounded up: 27 looks give (27 + 5) / 6 = 5 rows, with the last tiles
    // unused.
    Image sheet(256 * columns, 256 * rows, 3);
    int index = 0;
    for (const auto& look : looks) {
        std::shared_ptr<Texture> picture = look.photo ? photo : Picture();
        // Leaves before index advances, so a skipped look takes no tile.
        if (look.photo && !photo) continue; // python3-skimage's pictures are not installed
        // Converted to std::string because == on two const char* would compare addresses.
        if (std::string(look.name) == "placeholder" || std::string(look.name) == "test-pattern")
            picture = nullptr;
        Image rendered = RenderBoard(look, picture);
        Image shown = qmtest::Composite(rendered, {0.93f, 0.91f, 0.86f});
        // Copies row by row, as a tile's rows are not adjacent in the wider sheet. Index 7 lands
        // in column 1, row 1, at pixel (256, 256).
        for (int y = 0; y < 256; ++y)
            std::copy_n(shown.At(0, y), 256 * 3,
                        sheet.At(256 * (index % columns), 256 * (index / columns) + y));
        ++index;
        // Compares the RGBA rendering, not the composited copy, so coverage is checked too. A
        // mismatch doesn't stop the loop, and the sheet still gets the remaining looks.
        EXPECT_TRUE(qmtest::MatchesReference(rendered, "render", look.name)) << look.name;
    }
    std::string error;
    ImageCodec::WritePng(sheet, qmtest::BinaryDir() / "image-shader-looks.png", error);
}

TEST(ImageShader, TestPatternSquaresMeasureTwentyMillimetres) {
    QM_REQUIRE_RENDERER();
    // 120 mm board at 0.25 m under a 30° field of view: 256 pixels span 2 × 0.25 × tan 15° m.
    const float distance = 0.25f, fov = 30;
    // The view spans about 134 mm, which gives about 1.91 pixels per millimetre and 38.2 pixels
    // for a 20 mm square.
    const float pixelsPerMM = 256.f / (2 * distance * std::tan(glm::radians(fov / 2)) * 1000.f);
    qmtest::QuadScene s(256, fov);
    auto m = std::make_shared<Material>(ImageShader());
    Board(*m, nullptr, {120, 120});
    // Without a picture, _Empty at 0 selects the test pattern, as in the table of looks above.
    m->SetFloat(Id("_Empty"), 0);
    s.AddQuad(m, {0.12f, 0.12f}, distance);
    Image img = s.Render();
    // Dark/light switches along the middle row and column.
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float> edges;
        int previous = -1;
        for (int i = 0; i < 256; ++i) {
            const auto* p = axis == 0 ? img.At(i, 128) : img.At(128, i);
            // The 120 mm board is narrower than the view. Counting the clear margin as dark would
            // add a false switch at the board's edge.
            if (p[3] < 128) continue;
            int dark = p[0] < 128 ? 1 : 0;
            // previous is -1 until the first covered pixel, so entering the board is not a switch.
            if (previous >= 0 && dark != previous) edges.push_back(float(i));
            previous = dark;
        }
        // Guarantees at least three spacings to measure; with no switches found the loop below
        // would pass without checking anything.
        ASSERT_GE(edges.size(), 4u) << "axis " << axis;
        // Switches fall on whole pixels, so a spacing of 38.2 shows up as 38 or 39; the tolerance
        // of one pixel allows for that.
        for (std::size_t k = 1; k < edges.size(); ++k)
            EXPECT_NEAR(edges[k] - edges[k - 1], 20 * pixelsPerMM, 1.0f)
                << "axis " << axis << " square " << k;
    }
}
