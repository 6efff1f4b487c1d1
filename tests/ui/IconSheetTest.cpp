#include <gtest/gtest.h>

#include <string>

#include "engine/text/TextLabel.h"
#include "tests/text/TextRender.h"
#include "ui/theme/Icons.h"

using namespace engine;

// A contact sheet of every icon drawn from "Fonts/Icons" through the text shader, each with its
// name, so a person can check that each code point shows what its name says. The committed
// reference is that sheet.
TEST(IconSheet, EveryIconDrawsFromTheIconFont) {
    qmtest::HeadlessRender render;
    std::string error;
    if (!render.Start(error)) GTEST_SKIP() << "no headless GLES: " << error;

    auto icons = Font::Load("Fonts/Icons", &error);
    ASSERT_TRUE(icons) << error;
    auto inter = Font::Load("Fonts/Inter", &error);
    ASSERT_TRUE(inter) << error;

    constexpr int Columns = 9, CellW = 120, CellH = 112, Width = Columns * CellW, Height = 5 * CellH;
    constexpr float Fov = 60;
    // Metres per image pixel on a board 1 m in front of the camera.
    const float pixel = 2 * std::tan(glm::radians(Fov / 2)) / Height;
    Scene scene;
    Node& board = scene.Create("board");
    board.SetLocalPosition({0, 0, 1});
    auto place = [&](const std::string& name, Vec2 centrePx) -> Node& {
        Node& node = scene.Create(name, &board);
        node.SetLocalPosition({(centrePx.x - Width / 2.0f) * pixel, (Height / 2.0f - centrePx.y) * pixel, 0});
        return node;
    };

    const auto all = qm::Icons::All();
    ASSERT_EQ(all.size(), 45u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& entry = all[i];
        Vec2 cell{(i % Columns + 0.5f) * CellW, (i / Columns) * CellH};
        ASSERT_TRUE(icons->HasCharacter(entry.codePoint)) << entry.name;

        auto& icon = place(std::string(entry.name), cell + Vec2(0, 46)).Add<TextLabel>(icons);
        TextStyle style;
        style.fontSize = 48;
        style.characterSize = 56 * pixel * 10 / 48; // 56 px high
        style.anchor = TextAnchor::MiddleCenter;
        style.alignment = TextAlignment::Center;
        style.richText = false;
        style.colour = {0.89f, 0.91f, 0.93f, 1};
        icon.SetStyle(style);
        icon.SetText(std::string(entry.icon));
        ASSERT_EQ(icon.Layout().quads.size(), 1u) << entry.name;

        auto& caption = place(std::string(entry.name) + " name", cell + Vec2(0, 96)).Add<TextLabel>(inter);
        style.fontSize = 20;
        style.characterSize = 15 * pixel * 10 / 20;
        style.richText = true;
        caption.SetStyle(style);
        char code[16];
        std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(entry.codePoint));
        caption.SetText(std::string(entry.name) + " <color=#7A8794>" + code + "</color>");
    }

    Image image;
    ASSERT_TRUE(render.Draw(scene, Width, Height, Fov, {0.106f, 0.129f, 0.161f, 1}, image, error)) << error;
    qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/ui/references/icons.png");

    // Every cell has ink where its icon is.
    for (std::size_t i = 0; i < all.size(); ++i) {
        int x0 = int(i % Columns) * CellW + 30, y0 = int(i / Columns) * CellH + 16;
        int ink = 0;
        for (int y = y0; y < y0 + 60; ++y)
            for (int x = x0; x < x0 + 60; ++x)
                if (image.At(x, y)[0] > 128) ++ink;
        EXPECT_GT(ink, 40) << all[i].name;
    }
}
