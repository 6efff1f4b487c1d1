// The renderer skips uniform uploads a program already holds. These frames change values in
// the ways that cache could miss: two materials alternating on one program, a material changed
// in place, a block set, changed and removed, a value falling back to the shader's default, and
// other code setting a uniform behind the renderer's back.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <array>
#include <functional>
#include <optional>

#include "engine/render/GlesRenderer.h"
#include "engine/render/GlesResources.h"
#include "tests/render/RenderFixture.h"

using namespace engine;
using qmtest::QuadScene;

namespace {

// Renders two quads that share one shader and compares one pixel from each with the colour it
// should have. The scene keeps its materials and renderers from frame to frame, so a value wrongly
// taken as already uploaded shows up as a wrong colour. One test walks through a chain of scene
// changes; the other writes to the program with raw GL calls between two frames.
const int ColorId = Shader::PropertyToId("_Color");

// Built once and shared, so every material here runs on the same program. With a shader per
// material, the values would never compete for one uniform.
std::shared_ptr<Shader> ColourShader() {
    static auto shader = [] {
        std::string error;
        auto s = Shader::FromSource("Test/Colour", R"(
#pragma property color _Color 1 1 1 1
#pragma vertex
void main() { gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
void main() { qm_FragColor = _Color; }
)",
                                    error);
        EXPECT_TRUE(s) << error;
        return s;
    }();
    return shader;
}

// Without a colour the property stays unset, which leaves the shader's declared 1 1 1 1 to apply.
std::shared_ptr<Material> Coloured(std::optional<Vec4> colour) {
    auto m = std::make_shared<Material>(ColourShader());
    if (colour) m->SetColor(ColorId, *colour);
    m->SetRenderQueue(2000);
    return m;
}

using Rgb = std::array<int, 3>;

// Takes x as a fraction of the width, on the middle row: 0.25 of 64 pixels is column 16. It must
// stay below 1.
Rgb At(const Image& image, float x) {
    const std::uint8_t* p = image.At(int(float(image.width) * x), image.height / 2);
    return {p[0], p[1], p[2]};
}

const Vec4 Red{1, 0, 0, 1}, Green{0, 1, 0, 1}, Blue{0, 0, 1, 1}, Yellow{1, 1, 0, 1};

// Two quads side by side, each on its own material of the same shader.
struct TwoQuads {
    // Members initialise in this order: the scene and both materials must exist before Add runs
    // for left and right.
    QuadScene s{64};
    std::shared_ptr<Material> a = Coloured(Red), b = Coloured(Green);
    MeshRenderer& left = Add(a, -0.5f, "Left");
    MeshRenderer& right = Add(b, 0.5f, "Right");
    MeshRenderer& Add(std::shared_ptr<Material> m, float x, const char* name) {
        auto& r = s.AddQuad(std::move(m), {0.8f, 0.8f}, 2, name);
        r.GetNode().SetLocalPosition({x, 0, 2});
        return r;
    }
    std::pair<Rgb, Rgb> Render() {
        Image img = s.Render();
        return {At(img, 0.25f), At(img, 0.75f)};
    }
};

// Truncates, so exact comparison suits channels of 0 or 1; 0.5 would give 127.
Rgb Bytes(Vec4 c) {
    return {int(c.r * 255), int(c.g * 255), int(c.b * 255)};
}

} // namespace

TEST(UniformCache, EveryFrameShowsTheCurrentValues) {
    QM_REQUIRE_RENDERER();
    TwoQuads q;
    PropertyBlock block;
    // Each step changes the scene, then the next frame must show these colours.
    struct Step {
        // Steps build on the state left by earlier ones, so they can't be reordered or run alone.
        const char* what;
        std::function<void()> change;
        Vec4 left, right;
    } steps[] = {
        {"two materials on one program", [] {}, Red, Green},
        {"the same frame again", [] {}, Red, Green},
        {"a material changed in place", [&] { q.a->SetColor(ColorId, Blue); }, Blue, Green},
        {"a block set",
         [&] {
             block.SetColor(ColorId, Yellow);
             q.right.SetPropertyBlock(block);
         },
         Blue, Yellow},
        {"the block's value changed",
         [&] {
             block.SetColor(ColorId, Red);
             q.right.SetPropertyBlock(block);
         },
         Blue, Red},
        {"the block removed", [&] { q.right.ClearPropertyBlock(); }, Blue, Green},
        {"both on one material", [&] { q.right.SetMaterial(q.a); }, Blue, Blue},
        {"the shared material changed in place", [&] { q.a->SetColor(ColorId, Yellow); }, Yellow, Yellow},
        {"a block on the first renderer only",
         [&] {
             block.SetColor(ColorId, Green);
             q.left.SetPropertyBlock(block);
         },
         Green, Yellow},
        {"a material without the value takes the shader's default",
         [&] {
             // The green block has to go first, or it would hide the default.
             q.left.ClearPropertyBlock();
             q.left.SetMaterial(Coloured(std::nullopt));
         },
         Vec4(1), Yellow},
    };
    for (const auto& step : steps) {
        step.change();
        auto [left, right] = q.Render();
        EXPECT_EQ(left, Bytes(step.left)) << step.what << " (left)";
        EXPECT_EQ(right, Bytes(step.right)) << step.what << " (right)";
    }
}

TEST(UniformCache, ResetStateCacheResendsWhatOtherCodeOverwrote) {
    QM_REQUIRE_RENDERER();
    auto* renderer = dynamic_cast<GlesRenderer*>(qmtest::SharedRenderer());
    ASSERT_TRUE(renderer);
    TwoQuads q;
    // With one material for both quads, no second colour forces a new upload. Alternating red and
    // green would resend red anyway and hide a stale cache.
    q.right.SetMaterial(q.a);
    ASSERT_EQ(q.Render().first, Bytes(Red));
    auto* set = static_cast<GlProgramSet*>(ColourShader()->Gpu().Get());
    // A single program means front() is the one the quads were drawn with.
    ASSERT_TRUE(set && set->programs.size() == 1);
    GlProgram* program = set->programs.front().second.get();
    // glUniform4f writes to the program in use, so this one is bound first.
    glUseProgram(program->name);
    glUniform4f(glGetUniformLocation(program->name, "_Color"), 0, 0, 1, 1);
    // Without this the renderer would still count red as uploaded, skip it and draw blue.
    renderer->ResetStateCache();
    EXPECT_EQ(q.Render().first, Bytes(Red));
}
