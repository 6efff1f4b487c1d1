// A batch draws its members' meshes as one mesh per material, follows every change a member can
// make (its mesh, whether it shows, where it is, leaving the batch or the scene) and rebuilds
// only then; the picture is the one the members give drawn on their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/GlesRenderer.h"
#include "engine/scene/MeshBatch.h"
#include "tests/render/RenderFixture.h"

using namespace engine;
using qmtest::QuadScene;

namespace {

std::shared_ptr<Shader> VertexColourShader() {
    static auto shader = [] {
        std::string error;
        auto s = Shader::FromSource("Test/VertexColour", R"(
#pragma property color _Color 1 1 1 1
#pragma property float _Cull 0
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma vertex
out vec4 colour;
void main() { colour = qm_Color; gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
in vec4 colour;
void main() { qm_FragColor = colour * _Color; }
)",
                                    error);
        EXPECT_TRUE(s) << error;
        return s;
    }();
    return shader;
}

std::shared_ptr<Mesh> Square(Vec4 colour) {
    auto m = std::make_shared<Mesh>("Square");
    m->SetPositions({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
    m->SetColors(std::vector<Vec4>(4, colour));
    m->SetIndices({0, 2, 1, 2, 3, 1});
    return m;
}

int WorstDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

// A panel of four squares 2 m ahead: two materials, one square inside a group node.
struct Board {
    QuadScene s{96};
    Node* panel = nullptr;
    Node* group = nullptr;
    std::vector<MeshRenderer*> squares;
    std::shared_ptr<Material> red, blue;

    Board() {
        red = std::make_shared<Material>(VertexColourShader());
        red->SetColor(Shader::PropertyToId("_Color"), {1, 0.3f, 0.3f, 1});
        blue = std::make_shared<Material>(VertexColourShader());
        blue->SetColor(Shader::PropertyToId("_Color"), {0.3f, 0.3f, 1, 1});
        panel = &s.scene.Create("Panel");
        panel->SetLocalPosition({0, 0, 2});
        panel->SetLocalRotation(Math::Euler({0, 0, 10}));
        group = &s.scene.Create("Group", panel);
        group->SetLocalPosition({0.1f, -0.2f, 0});
        for (int i = 0; i < 4; ++i) {
            Node& node = s.scene.Create("Square", i == 3 ? group : panel);
            node.SetLocalPosition({-0.6f + 0.4f * float(i), 0.3f * float(i % 2), 0});
            node.SetLocalScale(0.3f);
            auto& r = node.Add<MeshRenderer>();
            r.SetMesh(Square({0.5f + 0.15f * float(i), 1, 0.4f, 1}));
            r.SetMaterial(i % 2 ? blue : red);
            squares.push_back(&r);
        }
    }
    Image Draw(RenderStats* stats = nullptr) {
        auto* renderer = qmtest::SharedRenderer();
        renderer->ResetStats();
        Image image = s.Render(*renderer);
        if (stats) *stats = renderer->Stats();
        return image;
    }
};

} // namespace

TEST(MeshBatch, DrawsItsMembersAsOneMeshPerMaterialAndFollowsTheirChanges) {
    QM_REQUIRE_RENDERER();
    Board loose, batched;
    auto& batch = batched.panel->Add<MeshBatch>();
    for (MeshRenderer* r : batched.squares)
        ASSERT_TRUE(batch.Add(*r));
    RenderStats stats;
    Image alone = loose.Draw();
    EXPECT_LE(WorstDifference(batched.Draw(&stats), alone), 1);
    EXPECT_EQ(stats.drawCalls, 2); // red and blue
    EXPECT_EQ(batch.Rebuilds(), 1u);
    // Nothing changed: nothing rebuilt or uploaded.
    batched.Draw(&stats);
    EXPECT_EQ(batch.Rebuilds(), 1u);
    EXPECT_EQ(stats.uploads, 0);

    // Each change a member can make shows in the next frame, as the loose squares show it.
    struct Case {
        const char* what;
        std::function<void(Board&)> change;
    };
    const Case cases[] = {
        {"a square moves", [](Board& b) { b.squares[0]->GetNode().SetLocalPosition({-0.7f, -0.4f, 0}); }},
        {"its group moves", [](Board& b) { b.group->SetLocalPosition({-0.3f, 0.4f, 0}); }},
        {"a square hides", [](Board& b) { b.squares[1]->SetEnabled(false); }},
        {"its group hides", [](Board& b) { b.group->SetActive(false); }},
        {"both show again", [](Board& b) {
             b.squares[1]->SetEnabled(true);
             b.group->SetActive(true);
         }},
        {"a mesh changes", [](Board& b) { b.squares[2]->GetMesh()->SetColors(std::vector<Vec4>(4, {0, 0, 0, 1})); }},
        {"a material changes", [](Board& b) { b.squares[0]->SetMaterial(b.blue); }},
    };
    for (const Case& c : cases) {
        std::uint64_t rebuilds = batch.Rebuilds();
        c.change(loose);
        c.change(batched);
        Image before = alone;
        alone = loose.Draw();
        EXPECT_GT(WorstDifference(alone, before), 40) << c.what;
        EXPECT_LE(WorstDifference(batched.Draw(), alone), 1) << c.what;
        EXPECT_EQ(batch.Rebuilds(), rebuilds + 1) << c.what;
    }
    // The panel itself moving changes nothing inside the batch.
    std::uint64_t rebuilds = batch.Rebuilds();
    loose.panel->SetLocalPosition({0.2f, 0, 2.2f});
    batched.panel->SetLocalPosition({0.2f, 0, 2.2f});
    EXPECT_LE(WorstDifference(batched.Draw(), loose.Draw()), 1);
    EXPECT_EQ(batch.Rebuilds(), rebuilds);
}

TEST(MeshBatch, TakesOnlyRenderersBelowItAndLetsGoOfThoseThatLeave) {
    QM_REQUIRE_RENDERER();
    Board loose, batched;
    auto& batch = batched.panel->Add<MeshBatch>();
    // Not below its node, its own, or in a batch already.
    auto& outside = batched.s.scene.Create("Outside").Add<MeshRenderer>();
    EXPECT_FALSE(batch.Add(outside));
    EXPECT_FALSE(batch.Add(batch.Renderer()));
    ASSERT_TRUE(batch.Add(*batched.squares[0]));
    EXPECT_FALSE(batch.Add(*batched.squares[0]));
    // A batch inside the batch draws what lies below it.
    auto& inner = batched.group->Add<MeshBatch>();
    EXPECT_FALSE(inner.Add(*batched.squares[0]));
    EXPECT_FALSE(batch.Add(*batched.squares[3]));
    EXPECT_TRUE(inner.Add(*batched.squares[3]));
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(batch.Add(*batched.squares[i]));
    EXPECT_EQ(batch.MemberCount(), 3u);
    EXPECT_LE(WorstDifference(batched.Draw(), loose.Draw()), 1);

    // A member let go draws on its own again; one whose node goes leaves the batch.
    batch.Remove(*batched.squares[1]);
    EXPECT_EQ(batched.squares[1]->Batch(), nullptr);
    batched.s.scene.Discard(batched.squares[2]->GetNode());
    batched.s.scene.EndFrame();
    loose.s.scene.Discard(loose.squares[2]->GetNode());
    loose.s.scene.EndFrame();
    EXPECT_EQ(batch.MemberCount(), 1u);
    EXPECT_LE(WorstDifference(batched.Draw(), loose.Draw()), 1);
}
