#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Shader.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"

using namespace engine;

TEST(TextLabel, KeepsAGlyphMeshOnItsNodeInStepWithTheText) {
    Scene scene;
    auto font = Font::Load("Fonts/Inter");
    ASSERT_TRUE(font);
    Node& node = scene.Create("label");
    auto& label = node.Add<TextLabel>(font);
    ASSERT_EQ(node.Get<MeshRenderer>(), &label.Renderer());
    EXPECT_EQ(label.Renderer().GetMesh(), label.GetMesh());
    // The mesh exists before there is any text, so the renderer has one from the start.
    EXPECT_EQ(label.GetMesh()->Positions().size(), 0u);

    label.SetSizes(21, 0.0065f * 10 / 21);
    label.SetText("Hi <b>you</b>");
    const Mesh& mesh = *label.GetMesh();
    // "Hi you": five visible glyphs, four corners and two triangles each.
    ASSERT_EQ(label.Layout().quads.size(), 5u);
    EXPECT_EQ(mesh.Positions().size(), 20u);
    EXPECT_EQ(mesh.Uvs().size(), 20u);
    EXPECT_EQ(mesh.Colors().size(), 20u);
    EXPECT_EQ(mesh.Indices().size(), 30u);
    EXPECT_TRUE(mesh.Valid());
    const GlyphQuad& first = label.Layout().quads[0];
    // Corners 0 and 2 are opposite ends of the quad's diagonal, so these two checks fix its whole
    // extent. Text lies in the plane z = 0.
    EXPECT_EQ(mesh.Positions()[0], Vec3(first.min, 0));
    EXPECT_EQ(mesh.Positions()[2], Vec3(first.max, 0));
    EXPECT_EQ(mesh.Uvs()[2], first.uvMax);

    // The version must rise whenever the contents change. The same mesh is rewritten in place, so
    // the reference taken above sees the new colours.
    auto version = mesh.Version();
    label.SetColour({1, 0, 0, 1});
    EXPECT_GT(mesh.Version(), version);
    EXPECT_EQ(mesh.Colors()[0], Vec4(1, 0, 0, 1));

    // A second label on the same node shares nothing but the node's renderer rule.
    Node& other = scene.Create("other");
    auto& existing = other.Add<MeshRenderer>();
    // A renderer already on the node is adopted instead of a second one being added.
    EXPECT_EQ(&other.Add<TextLabel>(font).Renderer(), &existing);
}

TEST(TextLabel, FollowsAtlasRebuildsOfItsFont) {
    Scene scene;
    auto font = Font::FromFile("/usr/share/fonts/opentype/inter/Inter-Regular.otf", "", "own atlas");
    ASSERT_TRUE(font);
    auto& label = scene.Create("label").Add<TextLabel>(font);
    label.SetText("a");
    auto texture = font->AtlasTexture();
    auto material = label.GetMaterial();
    ASSERT_TRUE(material);
    int mainTex = Shader::PropertyToId(TextLabel::MainTexture);
    EXPECT_EQ(material->GetTexture(mainTex), texture);
    EXPECT_EQ(texture->Format(), TextureFormat::R8);
    EXPECT_EQ(texture->Pixels(), font->Atlas().Pixels());
    Vec2 uvBefore = label.GetMesh()->Uvs()[2];

    // Another label asks for enough glyphs to make the atlas grow.
    std::string many;
    for (char c = '!'; c <= '~'; ++c)
        many.push_back(c);
    // These are eight accented capitals, U+00C0 to U+00C7. Together with '!' to '~' they make 102
    // distinct characters, and the bold copy below needs glyphs of its own.
    for (int i = 0; i < 3; ++i)
        many += "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87";
    auto& big = scene.Create("big").Add<TextLabel>(font);
    big.SetText(many + "<b>" + many + "</b>");
    // Without growth the checks below would prove nothing, so the test stops here if there was
    // none.
    ASSERT_GT(font->AtlasGeneration(), 0u);
    EXPECT_NE(font->AtlasTexture(), texture);
    // The material was fetched before the growth: it is the same object with its texture replaced,
    // so holders of it need no update.
    EXPECT_EQ(material->GetTexture(mainTex), font->AtlasTexture());
    EXPECT_EQ(font->AtlasTexture()->Width(), font->Atlas().Width());
    // Nothing was called on the small label since its coordinates were saved; the rebuild alone
    // refreshed its mesh.
    EXPECT_NE(label.GetMesh()->Uvs()[2], uvBefore);
    CharacterInfo a;
    ASSERT_TRUE(font->GetCharacterInfo('a', label.FontSize(), FontStyle::Normal, a));
    EXPECT_EQ(label.GetMesh()->Uvs()[2], a.uvMax);

    // A material chosen for the label replaces its own and is left alone by rebuilds.
    auto chosen = std::make_shared<Material>(nullptr);
    label.SetMaterial(chosen);
    EXPECT_EQ(label.GetMaterial(), chosen);
}

// With glyphs made on the glyph thread a label is laid out at once by the glyphs' advances (its
// width is final), draws what is there, and gains the rest when they are delivered; the same
// glyphs then match what the request itself makes. Prepared glyphs are there before any label.
TEST(TextLabel, GlyphsMadeOnTheGlyphThreadArriveInALaterLayout) {
    struct Mode {
        ~Mode() { Font::SetRasteriseOnWorker(false); }
    } restore;
    const char* path = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    auto inline_ = Font::FromFile(path, "", "in the request");
    auto threaded = Font::FromFile(path, "", "on the glyph thread");
    ASSERT_TRUE(inline_ && threaded);
    Scene scene;
    auto& reference = scene.Create("reference").Add<TextLabel>(inline_);
    reference.SetText("Layer <b>9</b>");
    inline_->RequestCharacters(U"x", 32);

    Font::SetRasteriseOnWorker(true);
    auto& label = scene.Create("label").Add<TextLabel>(threaded);
    label.SetText("Layer <b>9</b>");
    EXPECT_TRUE(label.Layout().missing);
    EXPECT_FLOAT_EQ(label.Layout().width, reference.Layout().width);
    EXPECT_LT(label.Layout().quads.size(), reference.Layout().quads.size());
    EXPECT_TRUE(threaded->IsPending(U'L', FontStyle::Normal));
    Font::FinishAll();
    EXPECT_FALSE(label.Layout().missing);
    EXPECT_FALSE(threaded->IsPending(U'L', FontStyle::Normal));
    ASSERT_EQ(label.Layout().quads.size(), reference.Layout().quads.size());
    for (std::size_t i = 0; i < label.Layout().quads.size(); ++i) {
        EXPECT_EQ(label.Layout().quads[i].min, reference.Layout().quads[i].min) << i;
        EXPECT_EQ(label.Layout().quads[i].max, reference.Layout().quads[i].max) << i;
    }
    // Prepared glyphs: the same fields, wherever the atlas put them.
    CharacterInfo a, b;
    EXPECT_FALSE(threaded->GetCharacterInfo(U'x', 32, FontStyle::Normal, b));
    threaded->Prepare(U"xz");
    Font::FinishAll();
    ASSERT_TRUE(inline_->GetCharacterInfo(U'x', 32, FontStyle::Normal, a));
    ASSERT_TRUE(threaded->GetCharacterInfo(U'x', 32, FontStyle::Normal, b));
    EXPECT_TRUE(b.HasQuad());
    EXPECT_FLOAT_EQ(a.advance, b.advance);
    EXPECT_FLOAT_EQ(a.maxX - a.minX, b.maxX - b.minX);
    // A code point the font does not have is neither drawn nor waited for.
    label.SetText("\xF4\x8F\xBF\xBD");
    EXPECT_FALSE(label.Layout().missing);
    EXPECT_TRUE(label.Layout().quads.empty());
}
