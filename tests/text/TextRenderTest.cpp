/*
 * Draws several labels through the real renderer and checks the resulting image in two ways. The
 * first compares it with a stored reference; the second counts pixels of expected colours and
 * looks for ink in certain columns, so it still means something when the reference has just been
 * written. Labels hang from a board 1 m in front of the camera, so their positions are metres on
 * that board.
 */
#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/Shader.h"
#include "engine/text/TextLabel.h"
#include "tests/text/TextRender.h"

using namespace engine;

namespace {

// Share of pixels whose colour is near the given one.
double ShareNear(const Image& image, Vec3 rgb, int tolerance) {
    // Colours are given from 0 to 1 and compared in bytes, ignoring alpha. For example, 0.706
    // becomes 180, and a tolerance of 24 accepts 156 to 204. The tolerance also takes in some of
    // the blended pixels at glyph edges.
    std::size_t n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.At(x, y);
            if (std::abs(p[0] - int(rgb.r * 255)) <= tolerance &&
                std::abs(p[1] - int(rgb.g * 255)) <= tolerance &&
                std::abs(p[2] - int(rgb.b * 255)) <= tolerance)
                ++n;
        }
    return double(n) / (double(image.width) * image.height);
}

} // namespace

TEST(TextRender, LabelsDrawThroughTheTextShaderWithTagsAnchorsAndTint) {
    qmtest::HeadlessRender render;
    std::string error;
    // A machine without a usable graphics context skips the test rather than failing it.
    if (!render.Start(error)) GTEST_SKIP() << "no headless GLES: " << error;
    ASSERT_TRUE(Shader::Find(TextLabel::TextShader, &error)) << error;

    Scene scene;
    auto font = Font::Load("Fonts/Inter");
    ASSERT_TRUE(font);
    // At 1 m with a 60 degree view, the image is 1.155 m high.
    Node& board = scene.Create("board");
    board.SetLocalPosition({0, 0, 1});
    // Here em is the line height in metres. An em of 0.12 gives a character size of 0.12 * 10 / 48
    // = 0.025, which layout turns back into 0.12.
    auto add = [&](const char* name, std::string text, Vec3 at, TextAnchor anchor, TextAlignment alignment,
                   float em) {
        Node& node = scene.Create(name, &board);
        node.SetLocalPosition(at);
        auto& label = node.Add<TextLabel>(font);
        TextStyle style;
        style.fontSize = 48;
        style.characterSize = em * 10 / 48;
        style.anchor = anchor;
        style.alignment = alignment;
        style.colour = {0.89f, 0.91f, 0.93f, 1};
        label.SetStyle(style);
        label.SetText(std::move(text));
        return &label;
    };
    add("title", "Quillmaren <b>bold</b> text", {-0.9f, 0.5f, 0}, TextAnchor::UpperLeft, TextAlignment::Left,
        0.12f);
    add("tags", "<color=#FFB45C>warm <color=#E06C75>nested</color> warm</color>", {-0.9f, 0.3f, 0},
        TextAnchor::UpperLeft, TextAlignment::Left, 0.1f);
    add("centre", "centred\nlines, both", {0, 0, 0}, TextAnchor::MiddleCenter, TextAlignment::Center, 0.09f);
    add("right", "right anchored\nand aligned", {0.9f, -0.5f, 0}, TextAnchor::LowerRight,
        TextAlignment::Right, 0.07f);
    auto* tinted =
        add("tint", "tinted by _Color", {-0.9f, -0.5f, 0}, TextAnchor::LowerLeft, TextAlignment::Left, 0.06f);
    // A material of the label's own choosing multiplies the label colour by _Color.
    auto tint = std::make_shared<Material>(*tinted->GetMaterial());
    tint->SetColor(Shader::PropertyToId("_Color"), {0.25f, 1, 0.5f, 1});
    tinted->SetMaterial(tint);

    Image image;
    ASSERT_TRUE(render.Draw(scene, 640, 360, 60, {0.106f, 0.129f, 0.161f, 1}, image, error)) << error;
    qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/text/references/labels.png");

    // Independent of the reference: the colour tags and the tint reach the pixels.
    EXPECT_GT(ShareNear(image, {1.0f, 0.706f, 0.361f}, 24), 0.001);
    EXPECT_GT(ShareNear(image, {0.878f, 0.424f, 0.459f}, 24), 0.0005);
    EXPECT_GT(ShareNear(image, {0.89f, 0.91f, 0.93f}, 24), 0.005);
    // The label colour times the tint: 0.89 * 0.25 = 0.22, 0.91 * 1 = 0.91 and 0.93 * 0.5 = 0.465.
    EXPECT_GT(ShareNear(image, {0.22f, 0.91f, 0.465f}, 30), 0.0002);
    // Left-anchored labels start at x = -0.9 m (pixel 40), the right-anchored one ends at
    // +0.9 m (pixel 600).
    auto inkInColumns = [&](int x0, int x1) {
        // Counts pixels with red above 150, from x0 up to but not including x1. The background's
        // red is about 27 and the plain text's about 227. The tinted label stays near 57, so it is
        // not counted.
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.At(x, y)[0] > 150) ++n;
        return n;
    };
    // Stops at column 36, a few pixels short of the text, to leave room for soft edges. The right
    // side has the same kind of gap.
    EXPECT_EQ(inkInColumns(0, 37), 0);
    EXPECT_GT(inkInColumns(40, 60), 0);
    EXPECT_GT(inkInColumns(580, 600), 0);
    EXPECT_EQ(inkInColumns(603, 640), 0);
}
