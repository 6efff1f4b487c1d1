/*
 * Checks loading of the UI theme against a temporary asset folder that holds only chosen shaders
 * and fonts. The fixture points the engine's asset roots at that folder and puts the old roots
 * back afterwards. Cases with a file left out run in a child process, which folds its checks into
 * an exit code for the parent to compare. The complete case runs in the test process itself and
 * goes on to palette, brightness, labels and atlas rebuilds, so its steps build on each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/assets/Assets.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "engine/text/Utf8.h"
#include "tests/support/TestSupport.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

// An asset root with the pieces Load needs, each of which a test may leave out.
struct Root {
    bool image = true, text = true, unpremultiply = true, inter = true, icons = true;

    // Writes only the files whose flags are set. Call it once per directory: copy_file throws when
    // its target already exists.
    void Make(const fs::path& dir) const {
        // Image and Unpremultiply can be stubs because nothing is drawn here. Text.shader is
        // copied from the real assets.
        const char* minimal = "#pragma vertex\nvoid main() { gl_Position = vec4(0.0); }\n"
                              "#pragma fragment\nvoid main() { qm_FragColor = vec4(1.0); }\n";
        // The folders come first because copy_file does not create the parents of its target.
        fs::create_directories(dir / "Shaders");
        fs::create_directories(dir / "Fonts");
        if (image) qmtest::WriteFile(dir / "Shaders/Image.shader", minimal);
        if (unpremultiply) qmtest::WriteFile(dir / "Shaders/Unpremultiply.shader", minimal);
        if (text)
            fs::copy_file(qmtest::SourceDir() / "assets/Shaders/Text.shader", dir / "Shaders/Text.shader");
        if (inter)
            fs::copy_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf", dir / "Fonts/Inter.otf");
        if (icons) fs::copy_file(qmtest::SourceDir() / "assets/Fonts/Icons.ttf", dir / "Fonts/Icons.ttf");
    }
};

class ThemeLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the child runs the test binary afresh up to the EXPECT_EXIT statement, so
        // it inherits no theme state from the parent.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        previous_ = engine::Assets::Roots();
    }
    void TearDown() override { engine::Assets::SetRoots(previous_); }
    // Replaces the whole list of roots rather than adding to it, so a file left out cannot be
    // found in another root. It has to run before Theme::Load.
    void Use(const Root& root) {
        root.Make(dir_.Path());
        engine::Assets::SetRoots({dir_.Path()});
    }

    qmtest::TempDir dir_{"theme"};
    std::vector<fs::path> previous_;
};

int Id(const char* name) {
    return engine::Shader::PropertyToId(name);
}

} // namespace

// Load is once per process, so each failure runs in a fresh child process.
TEST_F(ThemeLoad, AMissingShaderFailsWithItsMessageAndCreatesNothing) {
    for (int missing = 0; missing < 3; ++missing) {
        // A fresh Root each time round keeps exactly one flag false: image for 0, text for 1,
        // unpremultiply for 2.
        Root root;
        (missing == 0 ? root.image : missing == 1 ? root.text : root.unpremultiply) = false;
        // Assertion results inside the child do not reach the parent, so all the conditions become
        // exit code 0 or 1. The image shader is the one piece allowed to remain: imageKept expects
        // it to be null for case 0 and loaded for cases 1 and 2.
        EXPECT_EXIT(
            {
                Use(root);
                std::string error;
                bool ok = Theme::Load(error);
                bool imageKept = (Theme::ImageShader() != nullptr) == root.image;
                std::exit(!ok && error == Theme::ShadersMissing && imageKept && !Theme::Font() &&
                                  !Theme::TextMaterial() && !Theme::UnpremultiplyMaterial()
                              ? 0
                              : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "missing shader " << missing;
    }
}

// The text font and image shader stay usable after this failure, but neither the text nor the icon
// material may exist.
TEST_F(ThemeLoad, AMissingIconFontFailsButKeepsTheTextFont) {
    Root root;
    root.icons = false;
    EXPECT_EXIT(
        {
            Use(root);
            std::string error;
            bool ok = Theme::Load(error);
            std::exit(!ok && error == Theme::IconFontMissing && Theme::Font() && Theme::ImageShader() &&
                              !Theme::IconFont() && !Theme::TextMaterial() && !Theme::IconMaterial()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Unlike the icon font, the text font is optional: Load still succeeds and the text material is
// made.
TEST_F(ThemeLoad, AMissingTextFontFallsBackToTheBuiltInFont) {
    Root root;
    root.inter = false;
    EXPECT_EXIT(
        {
            Use(root);
            std::string error;
            bool ok = Theme::Load(error);
            std::exit(ok && Theme::Font() == engine::Font::Default() && Theme::TextMaterial() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ThemeLoad, LoadsOnceAppliesPaletteAndBrightnessAndMakesLabels) {
    Use(Root{});
    std::string error;
    ASSERT_TRUE(Theme::Load(error)) << error;
    auto text = Theme::TextMaterial();
    auto icon = Theme::IconMaterial();
    auto font = Theme::Font();
    ASSERT_TRUE(text && icon && font && Theme::IconFont() && Theme::UnpremultiplyMaterial() &&
                Theme::ImageShader());
    EXPECT_EQ(font->Name(), "Fonts/Inter");
    EXPECT_EQ(text->RenderQueue(), 3100);
    EXPECT_EQ(icon->RenderQueue(), 3100);
    EXPECT_EQ(text->GetShader()->Name(), "Shaders/Text");
    EXPECT_EQ(Theme::UnpremultiplyMaterial()->GetShader()->Name(), "Shaders/Unpremultiply");
    // Each material must sample the atlas of its own font.
    EXPECT_EQ(text->GetTexture(Id("_MainTex")), font->AtlasTexture());
    EXPECT_EQ(icon->GetTexture(Id("_MainTex")), Theme::IconFont()->AtlasTexture());
    // The icon font has every icon of the table.
    for (const Icons::Entry& e : Icons::All())
        EXPECT_TRUE(Theme::IconFont()->HasCharacter(e.codePoint)) << e.name;

    // A second call creates nothing new.
    ASSERT_TRUE(Theme::Load(error));
    // Comparing the handles shows that the repeated call left the same objects in place.
    EXPECT_EQ(Theme::TextMaterial(), text);
    EXPECT_EQ(Theme::IconMaterial(), icon);
    EXPECT_EQ(Theme::Font(), font);

    // Brightness goes into the materials' tint: at 0.5, red is 0.5 and green is 0.93 * 0.5 =
    // 0.465, while alpha stays 1.
    Theme::Apply(true, 0.5f);
    for (const auto& m : {text, icon}) {
        Colour c = m->GetColor(Id("_Color"));
        EXPECT_FLOAT_EQ(c.r, 0.5f);
        EXPECT_FLOAT_EQ(c.g, 0.93f * 0.5f);
        EXPECT_FLOAT_EQ(c.b, 0.41f);
        EXPECT_EQ(c.a, 1);
    }
    // The palette colours are expected at full strength although brightness is still 0.5.
    EXPECT_EQ(Theme::Panel(), Theme::Hex(0x221E1A));
    EXPECT_EQ(Theme::Surface(), Theme::Hex(0x332C25));
    EXPECT_EQ(Theme::Hover(), Theme::Hex(0x433A31));
    EXPECT_EQ(Theme::Accent(), Theme::Hex(0xE0A458));
    EXPECT_EQ(Theme::Ink(), Theme::Hex(0xF2E6D3));
    EXPECT_EQ(Theme::Dim(), Theme::Hex(0x8C8070));
    EXPECT_EQ(Theme::Warm(), Theme::Hex(0xFFB45C));
    EXPECT_EQ(Theme::Danger(), Theme::Hex(0xE06C75));

    engine::Scene scene;
    engine::Node& panel = scene.Create("panel");
    // With the parent away from the origin, a zero local position shows that the label sits on its
    // panel.
    panel.SetLocalPosition({1, 2, 3});
    auto& label = Theme::CreateText("Caption", panel, 0.0065f, engine::TextAnchor::MiddleLeft,
                                    engine::TextAlignment::Left);
    EXPECT_EQ(label.GetNode().Name(), "Caption");
    EXPECT_EQ(label.GetNode().Parent(), &panel);
    EXPECT_EQ(label.GetNode().LocalPosition(), engine::Vec3(0));
    EXPECT_EQ(label.GetFont(), font);
    EXPECT_EQ(label.GetMaterial(), text);
    // The raster size is the em size times 3200, rounded: 0.0065 gives 20.8, so 21, and the icon's
    // 0.011 gives 35.2, so 35.
    EXPECT_EQ(label.FontSize(), 21);
    EXPECT_TRUE(label.RichText());
    EXPECT_EQ(label.Anchor(), engine::TextAnchor::MiddleLeft);
    EXPECT_EQ(label.Colour(), Theme::Hex(0xF2E6D3));
    auto& iconLabel = Theme::CreateIcon("Icon", panel, 0.011f);
    EXPECT_EQ(iconLabel.GetFont(), Theme::IconFont());
    EXPECT_EQ(iconLabel.GetMaterial(), icon);
    EXPECT_FALSE(iconLabel.RichText());
    EXPECT_EQ(iconLabel.Anchor(), engine::TextAnchor::MiddleCenter);
    EXPECT_EQ(iconLabel.Alignment(), engine::TextAlignment::Center);
    EXPECT_EQ(iconLabel.FontSize(), 35);

    // Switching back must undo both the tint and the palette.
    Theme::Apply(false, 1);
    EXPECT_EQ(text->GetColor(Id("_Color")), Colour(1, 1, 1, 1));
    EXPECT_EQ(Theme::Panel(), Theme::Hex(0x1B2129));
    EXPECT_EQ(Theme::Ink(), Theme::Hex(0xE3E8ED));

    // When the text font's atlas is rebuilt, the text material shows the new atlas.
    auto before = font->AtlasTexture();
    // Asks for 94 ASCII and 192 accented characters, each in normal and bold, to outgrow the
    // atlas.
    std::string many;
    for (char c = '!'; c <= '~'; ++c)
        many.push_back(c);
    for (char32_t c = 0xC0; c < 0x180; ++c)
        engine::Utf8::Append(many, c);
    label.SetText(many + "<b>" + many + "</b>");
    // Without a new atlas the checks below would prove nothing, so the test stops here.
    ASSERT_NE(font->AtlasTexture(), before);
    EXPECT_EQ(text->GetTexture(Id("_MainTex")), font->AtlasTexture());
    // The rebuild of the text font must leave the icon material on its own atlas.
    EXPECT_EQ(icon->GetTexture(Id("_MainTex")), Theme::IconFont()->AtlasTexture());
}
