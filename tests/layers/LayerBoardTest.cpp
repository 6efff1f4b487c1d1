// The board's sizes and the properties it writes.
#include <gtest/gtest.h>

#include "engine/scene/Scene.h"
#include "layers/LayerBoard.h"
#include "layers/Quad.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

using namespace qm;

namespace {

// Checks that a layer's record and texture turn into the right board size and material values. The
// tests build a board under an anchor node, drive it through Apply and the smaller setters, then
// read back its transform and material by shader id. The scene and theme come from the fixture, so
// the theme has to load before a test can compare corner colours.
class LayerBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps the test body from running, so a missing theme shows up as
        // its load error and not as wrong colours.
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        anchor = &scene.Create("Layer");
    }
    engine::Scene scene;
    engine::Node* anchor = nullptr;
};

// Rounds to four decimals, so 0.7070707 becomes 0.7071 and colours or scales that went through
// float arithmetic can be compared with EXPECT_EQ.
engine::Vec4 Near(engine::Vec4 v) {
    return glm::round(v * 10000.f) / 10000.f;
}

} // namespace

TEST_F(LayerBoardTest, StartsHiddenOnTheUnitQuadInItsQueue) {
    LayerBoard board(*anchor, 2);
    EXPECT_FALSE(board.Visible());
    EXPECT_EQ(board.Transform().Name(), "Image");
    EXPECT_EQ(board.Transform().Parent(), anchor);
    EXPECT_EQ(board.Renderer().GetMesh(), Quad::Mesh());
    // The queue is 3000 plus the order: 2 gives 3002, and SetOrder(5) moves the same material to
    // 3005.
    EXPECT_EQ(board.GetMaterial()->RenderQueue(), 3002);
    board.SetOrder(5);
    EXPECT_EQ(board.GetMaterial()->RenderQueue(), 3005);
    const auto& q = *Quad::Mesh();
    EXPECT_EQ(q.Name(), "Unit quad");
    // Two triangles share the edge between corners 1 and 2. They run along it in opposite
    // directions, which keeps both facing the same way.
    EXPECT_EQ(q.Indices(), (std::vector<std::uint32_t>{0, 2, 1, 2, 3, 1}));
}

TEST_F(LayerBoardTest, AspectOfTexturePlaceholderAndTurns) {
    engine::Texture wide(400, 300);
    // Aspect is width over height. Odd turns swap the sides, so 400 x 300 gives 4/3 or 3/4, and a
    // null texture falls back to the placeholder's 0.7070707.
    struct Case {
        const engine::Texture* texture;
        int rotation;
        float aspect;
    } cases[] = {{&wide, 0, 4.f / 3}, {&wide, 1, 3.f / 4},      {&wide, 2, 4.f / 3},
                 {&wide, 3, 3.f / 4}, {nullptr, 0, 0.7070707f}, {nullptr, 1, 1 / 0.7070707f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(LayerBoard::Aspect(c.texture, c.rotation), c.aspect) << c.rotation;
}

TEST_F(LayerBoardTest, ApplySizesTheFramedBoardAndWritesEveryProperty) {
    LayerBoard board(*anchor, 0);
    LayerData layer;
    layer.widthMM = 200;
    layer.frame = FrameStyle::Wood;
    layer.mode = LayerMode::Edges;
    layer.rotation = 2;
    layer.mirror = true;
    layer.grid = GridStyle::Squares;
    layer.gridSquares = 6;
    layer.lineStyle = LineStyle::Dotted;
    layer.opacity = 0.7f;
    auto texture = std::make_shared<engine::Texture>(400, 300);
    board.Apply(layer, texture, false, true, 0.5f, false, 1);
    // 200 mm across a 4:3 picture gives 150 mm; the half turn leaves the aspect alone. The 12 mm
    // frame then adds 24 to each side, and the unit quad is scaled to that outer size in metres.
    EXPECT_EQ(board.Millimetres(), engine::Vec2(200, 150));
    EXPECT_EQ(board.OuterMillimetres(), engine::Vec2(224, 174));
    EXPECT_EQ(Near(engine::Vec4(board.Transform().LocalScale(), 0)), Near({0.224f, 0.174f, 1, 0}));
    const auto& m = *board.GetMaterial();
    EXPECT_EQ(m.GetVector(ShaderIds::SizeMM), engine::Vec4(224, 174, 0, 0));
    EXPECT_EQ(m.GetFloat(ShaderIds::FrameMM), 12);
    EXPECT_EQ(m.GetFloat(ShaderIds::Frame), 2);
    EXPECT_EQ(m.GetTexture(ShaderIds::MainTex), texture);
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 1);
    // This is 1 although a texture was passed, and 0 further down without one: the flag does not
    // follow the texture.
    EXPECT_EQ(m.GetFloat(ShaderIds::Empty), 1);
    EXPECT_EQ(m.GetFloat(ShaderIds::Mode), 3);
    EXPECT_EQ(m.GetFloat(ShaderIds::Rotation), 2);
    EXPECT_EQ(m.GetFloat(ShaderIds::Mirror), 1);
    EXPECT_EQ(m.GetFloat(ShaderIds::Grid), 4);
    EXPECT_EQ(m.GetFloat(ShaderIds::GridSquares), 6);
    EXPECT_EQ(m.GetFloat(ShaderIds::LineStyle), 2);
    EXPECT_FLOAT_EQ(m.GetFloat(ShaderIds::Opacity), 0.7f);
    engine::Vec4 tint = layer.TintColor(false);
    // The 0.5 given to Apply darkens red, green and blue but leaves the tint's alpha as it was.
    EXPECT_EQ(Near(m.GetColor(ShaderIds::Tint)), Near({tint.r * 0.5f, tint.g * 0.5f, tint.b * 0.5f, tint.a}));
    engine::Vec4 warm = Theme::Warm();
    EXPECT_EQ(Near(m.GetColor(ShaderIds::CornerColor)), Near({warm.r, warm.g, warm.b, 0.95f}));

    // Scale reaches the frame as well; the test pattern has no texture and "_Empty" 0.
    layer.imageFile = "sample:test-pattern";
    layer.frame = FrameStyle::None;
    layer.rotation = 1;
    layer.widthMM = 210;
    board.Apply(layer, nullptr, false, false, 1, false, 1);
    // The quarter turn makes the aspect 1 / 0.7070707, about 1.4143, so the height is 148.485; the
    // tolerance covers the gap to 148.5.
    EXPECT_NEAR(board.Millimetres().y, 148.5f, 0.02f); // 210 × 0.7070707
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 0);
    EXPECT_EQ(m.GetFloat(ShaderIds::Empty), 0);
    EXPECT_EQ(m.GetFloat(ShaderIds::FrameMM), 0);
    // The same board held a texture a moment ago, so Apply has to clear the slot when it gets
    // null.
    EXPECT_EQ(m.GetTexture(ShaderIds::MainTex), nullptr);
}

TEST_F(LayerBoardTest, HoverAndCornerGlow) {
    LayerBoard board(*anchor, 0);
    LayerData layer;
    layer.corners = false;
    const auto& m = *board.GetMaterial();
    // Hovered, inactive, corners off: white marks at alpha 1; off again once not hovered.
    board.Apply(layer, nullptr, false, false, 1, true, 1);
    // Hovering overrides the record's corners setting.
    EXPECT_EQ(m.GetFloat(ShaderIds::Corners), 1);
    EXPECT_EQ(m.GetColor(ShaderIds::CornerColor), engine::Vec4(1, 1, 1, 1));
    board.Apply(layer, nullptr, false, false, 1, false, 1);
    EXPECT_EQ(m.GetFloat(ShaderIds::Corners), 0);
    engine::Vec4 dim = Theme::Dim();
    EXPECT_EQ(Near(m.GetColor(ShaderIds::CornerColor)), Near({dim.r, dim.g, dim.b, 0.6f}));
    // Any glow above 0 switches the marks on even with corners off; 0 hands the choice back to the
    // record.
    board.SetCornerGlow(0.25f);
    EXPECT_EQ(m.GetFloat(ShaderIds::Corners), 1);
    board.SetCornerGlow(0);
    EXPECT_EQ(m.GetFloat(ShaderIds::Corners), 0);

    // Active: halfway to white, alpha 0.975; glow clamps at 1; 0 restores.
    layer.corners = true;
    board.Apply(layer, nullptr, false, true, 1, false, 1);
    engine::Vec4 warm = Theme::Warm();
    board.SetCornerGlow(0.5f);
    // Alpha moves with the colour: halfway from 0.95 to 1 is 0.975.
    EXPECT_EQ(Near(m.GetColor(ShaderIds::CornerColor)),
              Near({(warm.r + 1) / 2, (warm.g + 1) / 2, (warm.b + 1) / 2, 0.975f}));
    board.SetCornerGlow(3);
    EXPECT_EQ(m.GetColor(ShaderIds::CornerColor), engine::Vec4(1, 1, 1, 1));
    board.SetCornerGlow(0);
    // Coming back from full white works only if the glow is mixed from the applied colour, not
    // from what the material currently holds.
    EXPECT_EQ(Near(m.GetColor(ShaderIds::CornerColor)), Near({warm.r, warm.g, warm.b, 0.95f}));
    EXPECT_EQ(m.GetFloat(ShaderIds::Corners), 1);
    board.SetFade(0.3f);
    EXPECT_FLOAT_EQ(m.GetFloat(ShaderIds::Fade), 0.3f);
}

// A streamed picture shows once the renderer holds all of it; the board keeps its size from the
// start, and the placeholder until then. A later Apply with new pixels waits again.
TEST_F(LayerBoardTest, AStreamedPictureShowsOnceComplete) {
    LayerBoard board(*anchor, 0);
    LayerData layer;
    layer.widthMM = 200;
    auto texture = std::make_shared<engine::Texture>(400, 200);
    texture->SetStreamed(true);
    board.Apply(layer, texture, false, true, 1, false, 1);
    const auto& m = *board.GetMaterial();
    // The size comes from the texture's dimensions, 400 x 200, which are known before its pixels
    // arrive.
    EXPECT_EQ(board.Millimetres(), engine::Vec2(200, 100));
    EXPECT_EQ(m.GetTexture(ShaderIds::MainTex), texture); // the renderer meets it and brings it in
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 0);
    board.UpdatePicture();
    // Polling alone changes nothing; the switch needs the texture to be resident.
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 0);
    texture->MarkResident();
    board.UpdatePicture();
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 1);
    board.Apply(layer, texture, false, true, 1, false, 1);
    // Applying again with unchanged, resident pixels must not drop back to the placeholder.
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 1);
    texture->MarkChanged();
    board.Apply(layer, texture, false, true, 1, false, 1);
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 0);
    // One that is not streamed is drawn from the start, as the renderer uploads it in the frame.
    board.Apply(layer, std::make_shared<engine::Texture>(400, 200), false, true, 1, false, 1);
    // No MarkResident or UpdatePicture was needed, even though the board was still waiting for the
    // previous texture.
    EXPECT_EQ(m.GetFloat(ShaderIds::HasTex), 1);
}
