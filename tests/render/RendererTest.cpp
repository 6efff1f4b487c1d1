// The renderer's drawing rules, on small headless images: culling and winding, queue order,
// coverage-keeping blending, depth state from properties, stereo eyes, the post pass,
// recorded drawing, single-channel textures and in-place mesh updates.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Files.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/render/MipChain.h"
#include "engine/render/Renderer.h"
#include "engine/scene/CommandList.h"
#include "engine/scene/Texture.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/TestSupport.h"

using namespace engine;
using qmtest::QuadScene;

namespace {

const int ColorId = Shader::PropertyToId("_Color");
const int CullId = Shader::PropertyToId("_Cull");
const int ZTestId = Shader::PropertyToId("_ZTest");
const int DepthWriteId = Shader::PropertyToId("_DepthWrite");
const int MainTexId = Shader::PropertyToId("_MainTex");

std::shared_ptr<Shader> FlatShader() {
    static auto shader = [] {
        std::string error;
        auto s = Shader::FromSource("Test/Flat", R"(
#pragma property color _Color 1 1 1 1
#pragma property texture _MainTex white
#pragma property float _Cull 2
#pragma property float _ZTest 4
#pragma property float _DepthWrite 0
#pragma vertex
out vec2 uv;
void main() { uv = qm_UV; gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
in vec2 uv;
void main() { vec4 t = texture(_MainTex, uv); qm_FragColor = _Color * vec4(t.rrr, 1.0) * vec4(1.0, 1.0, 1.0, t.a); }
)",
                                    error);
        EXPECT_TRUE(s) << error;
        return s;
    }();
    return shader;
}

std::shared_ptr<Material> Flat(Vec4 colour, int queue = 3000) {
    auto m = std::make_shared<Material>(FlatShader());
    m->SetColor(ColorId, colour);
    m->SetRenderQueue(queue);
    return m;
}

const std::uint8_t* Centre(const Image& image) {
    return image.At(image.width / 2, image.height / 2);
}

std::shared_ptr<Shader> Unpremultiply() {
    std::string error;
    auto s = Shader::Find("Shaders/Unpremultiply", &error);
    EXPECT_TRUE(s) << error;
    return s;
}

} // namespace

TEST(Renderer, FrontFacesLocalMinusZAndCullingFollowsIt) {
    QM_REQUIRE_RENDERER();
    struct Case {
        float turnDegrees;
        float cull;
        bool drawn;
    } cases[] = {{0, 2, true}, {180, 2, false}, {180, 0, true}, {0, 1, false}};
    for (const auto& c : cases) {
        QuadScene s(64);
        auto m = Flat({1, 0, 0, 1});
        m->SetFloat(CullId, c.cull);
        auto& r = s.AddQuad(m, {1, 1}, 2);
        r.GetNode().SetLocalRotation(Math::AngleAxis(c.turnDegrees, Math::Up));
        Image img = s.Render();
        EXPECT_EQ(Centre(img)[3] > 200, c.drawn) << "turn " << c.turnDegrees << " cull " << c.cull;
    }
    // A mirroring scale turns the winding round; its front still faces the camera.
    QuadScene s(64);
    auto& r = s.AddQuad(Flat({0, 1, 0, 1}), {1, 1}, 2);
    r.GetNode().SetLocalScale(Vec3(-1, 1, 1));
    EXPECT_GT(Centre(s.Render())[1], 200);
}

TEST(Renderer, QueuesDrawInOrderAndTransparentQueuesBackToFront) {
    QM_REQUIRE_RENDERER();
    // Same queue: the nearer quad is drawn last and shows on top, whatever the scene order.
    {
        QuadScene s(64);
        s.AddQuad(Flat({1, 0, 0, 1}), {1, 1}, 1.0f, "near");
        s.AddQuad(Flat({0, 0, 1, 1}), {2, 2}, 2.0f, "far");
        Image image = s.Render();
        const auto* p = Centre(image);
        EXPECT_GT(p[0], 200);
        EXPECT_LT(p[2], 50);
    }
    // A higher queue draws later even when farther (no depth writes on these).
    {
        QuadScene s(64);
        s.AddQuad(Flat({1, 0, 0, 1}, 3000), {1, 1}, 1.0f, "near");
        s.AddQuad(Flat({0, 0, 1, 1}, 3001), {2, 2}, 2.0f, "far");
        Image image = s.Render();
        const auto* p = Centre(image);
        EXPECT_GT(p[2], 200);
        EXPECT_LT(p[0], 50);
    }
}

TEST(Renderer, BlendingKeepsCoverageInAlpha) {
    QM_REQUIRE_RENDERER();
    QuadScene s(32);
    s.AddQuad(Flat({1, 0, 0, 0.5f}), {2, 2}, 1.5f, "back");
    s.AddQuad(Flat({0, 0, 1, 0.5f}), {1, 1}, 1.0f, "front");
    Image img = s.Render();
    const auto* p = Centre(img);
    // Premultiplied "over" on transparent black: blue 0.5, red 0.25, coverage 0.75.
    EXPECT_NEAR(p[2], 128, 2);
    EXPECT_NEAR(p[0], 64, 2);
    EXPECT_NEAR(p[3], 191, 2);
    const auto* edge = img.At(1, 16);
    EXPECT_NEAR(edge[0], 128, 2);
    EXPECT_NEAR(edge[3], 128, 2);
}

TEST(Renderer, DepthTestAndWriteComeFromProperties) {
    QM_REQUIRE_RENDERER();
    struct Case {
        float zTest;
        bool farShows;
    } cases[] = {{4, false}, {8, true}, {0, true}};
    for (const auto& c : cases) {
        QuadScene s(32);
        auto nearM = Flat({1, 0, 0, 1}, 2000);
        nearM->SetFloat(DepthWriteId, 1);
        s.AddQuad(nearM, {1, 1}, 1.0f, "near opaque");
        auto farM = Flat({0, 1, 0, 1}, 3000);
        farM->SetFloat(ZTestId, c.zTest);
        s.AddQuad(farM, {2, 2}, 2.0f, "far");
        EXPECT_EQ(Centre(s.Render())[1] > 200, c.farShows) << "ZTest " << c.zTest;
    }
}

TEST(Renderer, StereoDrawsBothEyesFromTheirOwnPositions) {
    QM_REQUIRE_RENDERER();
    Scene scene;
    Node& eye = scene.Create("Eyes");
    auto& cam = eye.Add<Camera>();
    cam.SetStereo(true);
    cam.SetEyeSeparation(0.2f);
    cam.SetEyeResolution(64, 64);
    cam.SetEyeTextureScale(1.25f);
    cam.SetMsaaSamples(4);
    Node& quad = scene.Create("Quad");
    quad.SetLocalPosition({0, 0, 1});
    quad.SetLocalScale(Vec3(0.05f, 0.05f, 1));
    auto& r = quad.Add<MeshRenderer>();
    r.SetMesh(qmtest::UnitQuad());
    r.SetMaterial(Flat({1, 1, 1, 1}));
    auto* renderer = qmtest::SharedRenderer();
    renderer->RenderCamera(scene, cam);
    ASSERT_EQ(cam.Images().size(), 2u);
    int columns[2];
    for (int e = 0; e < 2; ++e) {
        Image img;
        std::string error;
        ASSERT_TRUE(renderer->ReadPixels(*cam.EyeImage(e), img, 4, error)) << error;
        EXPECT_EQ(img.width, 80); // 64 × 1.25
        long sum = 0, count = 0;
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, img.height / 2)[3] > 128) {
                sum += x;
                ++count;
            }
        ASSERT_GT(count, 0);
        columns[e] = int(sum / count);
    }
    // The left eye sees the quad to its right of centre, the right eye to its left.
    EXPECT_GT(columns[0], 40);
    EXPECT_LT(columns[1], 40);
}

TEST(Renderer, EyesDrawIntoOutsideTexturesAndLeaveThemToTheirOwner) {
    QM_REQUIRE_RENDERER();
    // Two GL textures made elsewhere, as an XR runtime's swapchain images are.
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    for (GLuint n : names) {
        glBindTexture(GL_TEXTURE_2D, n);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 48, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    auto* renderer = qmtest::SharedRenderer();
    {
        Scene scene;
        Node& eye = scene.Create("Eyes");
        auto& cam = eye.Add<Camera>();
        cam.SetStereo(true);
        cam.SetEyeSeparation(0.2f);
        cam.SetMsaaSamples(4);
        cam.SetClearColor({0, 0, 0, 0});
        Node& quad = scene.Create("Quad");
        quad.SetLocalPosition({0, 0, 1});
        quad.SetLocalScale(Vec3(0.3f, 0.3f, 1));
        auto& r = quad.Add<MeshRenderer>();
        r.SetMesh(qmtest::UnitQuad());
        r.SetMaterial(Flat({1, 1, 1, 1}));
        cam.SetEyeTargets({RenderTarget::External(48, 32, names[0]), RenderTarget::External(48, 32, names[1])});
        renderer->RenderCamera(scene, cam);
        int columns[2];
        for (int e = 0; e < 2; ++e) {
            ASSERT_EQ(cam.EyeImage(e)->ColorTexture()->ExternalName(), names[e]);
            Image img;
            std::string error;
            ASSERT_TRUE(renderer->ReadPixels(*cam.EyeImage(e), img, 4, error)) << error;
            ASSERT_EQ(img.width, 48);
            ASSERT_EQ(img.height, 32);
            long sum = 0, count = 0;
            for (int x = 0; x < img.width; ++x)
                if (img.At(x, img.height / 2)[3] > 128) {
                    sum += x;
                    ++count;
                }
            ASSERT_GT(count, 0);
            columns[e] = int(sum / count);
            EXPECT_EQ(img.At(0, 0)[3], 0); // cleared around the quad
        }
        EXPECT_GT(columns[0], columns[1]);
        // The pixels are in the textures themselves, as their owner reads them.
        for (GLuint n : names) {
            GLuint fbo = 0;
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, n, 0);
            std::vector<std::uint8_t> row(48 * 4);
            glReadPixels(0, 16, 48, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo);
            int covered = 0;
            for (int x = 0; x < 48; ++x)
                covered += row[std::size_t(x) * 4 + 3] > 128;
            EXPECT_GT(covered, 0) << "texture " << n;
        }
        static_cast<GlesRenderer*>(renderer)->ResetStateCache();
        // Without eye targets the camera draws into images of its own again.
        cam.SetEyeTargets({});
        renderer->RenderCamera(scene, cam);
        EXPECT_EQ(cam.EyeImage(0)->ColorTexture()->ExternalName(), 0u);
    }
    {
        // The next drawing deletes what the scene above left behind.
        Scene other;
        auto& c = other.Create("Other").Add<Camera>();
        c.SetEyeResolution(4, 4);
        renderer->RenderCamera(other, c);
    }
    for (GLuint n : names)
        EXPECT_TRUE(glIsTexture(n)) << "the renderer deleted a texture it does not own";
    glDeleteTextures(2, names);
}

TEST(Renderer, UnpremultiplyPassGivesStraightColourBlendedOnce) {
    QM_REQUIRE_RENDERER();
    const Vec4 colour{0.9f, 0.5f, 0.2f, 0.5f};
    const Vec3 background{0.2f, 0.4f, 0.8f};
    QuadScene s(32);
    s.camera->SetPostPass(std::make_shared<Material>(Unpremultiply()));
    s.AddQuad(Flat(colour), {2, 2}, 1);
    Image straight = s.Render();
    Image shown = qmtest::Composite(straight, background);
    const auto* p = Centre(shown);
    for (int c = 0; c < 3; ++c) {
        float once = colour[c] * colour.a + background[c] * (1 - colour.a);
        EXPECT_NEAR(p[c] / 255.f, once, 2.f / 255.f) << "channel " << c;
    }
    // Without the pass the compositor would darken the colour a second time.
    QuadScene plain(32);
    plain.AddQuad(Flat(colour), {2, 2}, 1);
    Image composited = qmtest::Composite(plain.Render(), background);
    const auto* twice = Centre(composited);
    EXPECT_GT(std::abs(twice[0] / 255.f - (colour.r * colour.a + background.r * (1 - colour.a))), 0.1f);
}

// A multisampled eye whose post pass reads samples is resolved by that pass (no blit): the
// picture is the one the blit and the pass give, edges keep their partial coverage, and the
// eye's own image still reads back. Other post passes, or the fold switched off, resolve first.
TEST(Renderer, MultisampledEyesAreResolvedByTheirPostPass) {
    QM_REQUIRE_RENDERER();
    auto* renderer = dynamic_cast<GlesRenderer*>(qmtest::SharedRenderer());
    ASSERT_TRUE(renderer);
    if (!renderer->CanReadSamples()) GTEST_SKIP() << "the context cannot read samples (GLES 3.0)";
    const int keptSamples = renderer->EyeSamples();
    renderer->SetEyeSamples(4);
    std::string error;
    // The same division, from a plain image: a post pass that cannot take samples.
    auto plainPass = Shader::FromSource("Test/PlainUnpremultiply", R"(
#pragma blend off
#pragma property texture _MainTex black
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma property float _Cull 0
#pragma vertex
out vec2 uv;
void main() { uv = qm_UV; gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
in vec2 uv;
void main() {
    vec4 c = texture(_MainTex, uv);
    qm_FragColor = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
)",
                                        error);
    ASSERT_TRUE(plainPass) << error;
    struct Case {
        const char* name;
        int samples;
        bool fold;
        bool readsSamples; // the post pass
        int resolves;
    } cases[] = {{"blit then pass", 4, false, true, 1},
                 {"pass resolves", 4, true, true, 0},
                 {"pass cannot read samples", 4, true, false, 1},
                 {"one sample", 1, true, true, 0}};
    std::vector<Image> images;
    for (const auto& c : cases) {
        QuadScene s(48);
        s.camera->SetMsaaSamples(c.samples);
        s.camera->SetPostPass(std::make_shared<Material>(c.readsSamples ? Unpremultiply() : plainPass));
        s.AddQuad(Flat({0.2f, 0.3f, 0.9f, 1}), {2, 2}, 2.0f, "back").GetNode().SetLocalRotation(
            Math::AngleAxis(20, Math::Forward));
        s.AddQuad(Flat({0.9f, 0.5f, 0.2f, 0.5f}), {0.6f, 0.6f}, 1.0f, "front").GetNode().SetLocalRotation(
            Math::AngleAxis(-35, Math::Forward));
        renderer->SetFoldResolve(c.fold);
        renderer->ResetStats();
        images.push_back(s.Render());
        EXPECT_EQ(renderer->Stats().resolves, c.resolves) << c.name;
        int partial = 0;
        for (int y = 0; y < images.back().height; ++y)
            for (int x = 0; x < images.back().width; ++x)
                partial += images.back().At(x, y)[3] > 8 && images.back().At(x, y)[3] < 247;
        EXPECT_EQ(partial > 20, c.samples > 1) << c.name << ": " << partial << " edge pixels";
        if (c.fold && c.samples > 1 && c.readsSamples) {
            // The eye's samples still read back, resolved: the premultiplied picture.
            Image scene;
            ASSERT_TRUE(renderer->ReadPixels(*s.camera->Images()[0].scene, scene, 4, error)) << error;
            EXPECT_NEAR(Centre(scene)[3], Centre(images.back())[3], 1);
            EXPECT_NEAR(Centre(scene)[0], Centre(images.back())[0] * Centre(images.back())[3] / 255.f, 2);
        }
    }
    renderer->SetFoldResolve(true);
    renderer->SetEyeSamples(keptSamples);
    // What the compositor shows is the same however the samples were resolved.
    const Vec3 background{0.5f, 0.5f, 0.5f};
    const Image reference = qmtest::Composite(images[0], background);
    for (std::size_t i = 1; i < 3; ++i) {
        const Image shown = qmtest::Composite(images[i], background);
        int worst = 0, worstAlpha = 0;
        for (std::size_t b = 0; b < shown.pixels.size(); ++b)
            worst = std::max(worst, std::abs(int(shown.pixels[b]) - int(reference.pixels[b])));
        for (std::size_t b = 3; b < images[i].pixels.size(); b += 4)
            worstAlpha = std::max(worstAlpha, std::abs(int(images[i].pixels[b]) - int(images[0].pixels[b])));
        EXPECT_LE(worst, 2) << cases[i].name;
        EXPECT_LE(worstAlpha, 1) << cases[i].name;
    }
}

// The renderer skips re-sending a material's values when the same material is drawn again
// unchanged; a new material that the allocator puts where a freed one was must still be sent.
TEST(Renderer, NewMaterialInAFreedOnesPlaceIsUploaded) {
    QM_REQUIRE_RENDERER();
    for (int i = 0; i < 6; ++i) {
        QuadScene s(16);
        bool red = i % 2 == 0;
        s.AddQuad(Flat(red ? Vec4(1, 0, 0, 1) : Vec4(0, 0, 1, 1)), {2, 2}, 1);
        Image image = s.Render();
        EXPECT_EQ(Centre(image)[0] > 200, red) << "frame " << i;
        EXPECT_EQ(Centre(image)[2] > 200, !red) << "frame " << i;
    }
}

// Each texture property has its own unit: uploading one texture (new, or changed in place)
// must not displace another that the same draw has already bound.
TEST(Renderer, TwoTexturesInOneDrawEachSampleTheirOwn) {
    QM_REQUIRE_RENDERER();
    std::string error, text;
    ASSERT_TRUE(Files::ReadAll(qmtest::SourceDir() / "tests/render/shaders/TwoTextures.shader", text, error))
        << error;
    auto shader = Shader::FromSource("Test/TwoTextures", text, error);
    ASSERT_TRUE(shader) << error;
    const int secondId = Shader::PropertyToId("_SecondTex");
    auto solid = [](int width, std::uint8_t r, std::uint8_t g) {
        auto t = std::make_shared<Texture>(width, 1);
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width; ++i)
            pixels.insert(pixels.end(), {r, g, 0, 255});
        EXPECT_TRUE(t->SetPixels(pixels));
        return t;
    };
    QuadScene s(16);
    auto m = std::make_shared<Material>(shader);
    auto redWide = solid(2, 255, 0), green = solid(1, 0, 255);
    m->SetTexture(MainTexId, redWide);
    m->SetTexture(secondId, green);
    s.AddQuad(m, {2, 2}, 1);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::array<int, 3> expected;
    };
    auto yellowFromSecond = solid(1, 255, 255);
    const Step steps[] = {
        {"both new", [] {}, {255, 255, 255}},
        {"drawn again", [] {}, {255, 255, 255}},
        {"second changed in place",
         [&] {
             green->MutablePixels() = {0, 128, 0, 255};
             green->MarkChanged();
         },
         {255, 128, 255}},
        {"first changed in place",
         [&] {
             redWide->MutablePixels() = {64, 255, 0, 255, 64, 255, 0, 255};
             redWide->MarkChanged();
         },
         {64, 128, 255}},
        {"both swapped for new ones",
         [&] {
             m->SetTexture(MainTexId, solid(1, 0, 255));
             m->SetTexture(secondId, yellowFromSecond);
         },
         {0, 255, 0}},
    };
    for (const auto& step : steps) {
        step.change();
        Image image = s.Render();
        const std::uint8_t* p = Centre(image);
        EXPECT_NEAR(p[0], step.expected[0], 1) << step.name;
        EXPECT_NEAR(p[1], step.expected[1], 1) << step.name;
        EXPECT_NEAR(p[2], step.expected[2], 1) << step.name;
    }
}

TEST(Renderer, ATextureNotKeptReadableDropsItsPixelsOnceUploaded) {
    QM_REQUIRE_RENDERER();
    QuadScene s(16);
    auto m = Flat({1, 1, 1, 1});
    auto kept = std::make_shared<Texture>(2, 2, TextureFormat::RGBA8, true);
    auto dropped = std::make_shared<Texture>(2, 2, TextureFormat::RGBA8, true);
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 4; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    ASSERT_TRUE(kept->SetPixels(red));
    ASSERT_TRUE(dropped->SetPixels(red));
    dropped->SetReadable(false);
    m->SetTexture(MainTexId, dropped);
    s.AddQuad(m, {2, 2}, 1);
    for (int frame = 0; frame < 2; ++frame) {
        Image image = s.Render();
        EXPECT_GT(Centre(image)[0], 200) << frame; // still drawn after the pixels went
    }
    EXPECT_TRUE(dropped->Pixels().empty());
    m->SetTexture(MainTexId, kept);
    s.Render();
    EXPECT_EQ(kept->Pixels().size(), 16u);
}

namespace {

// A picture of one colour, streamed (as the layers' pictures are).
std::shared_ptr<Texture> StreamedPicture(int width, int height, std::array<std::uint8_t, 4> colour, bool mips) {
    auto t = std::make_shared<Texture>(width, height, TextureFormat::RGBA8, mips);
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    EXPECT_TRUE(t->SetPixels(std::move(pixels)));
    t->SetReadable(false);
    t->SetStreamed(true);
    return t;
}

struct UploadBudget {
    GlesRenderer* renderer = dynamic_cast<GlesRenderer*>(qmtest::SharedRenderer());
    std::size_t budget = renderer->UploadBudget();
    double seconds = renderer->UploadSeconds();
    int size = renderer->MaxStreamedSize();
    ~UploadBudget() {
        renderer->SetUploadBudget(budget);
        renderer->SetUploadSeconds(seconds);
        renderer->SetMaxStreamedSize(size);
    }
};

} // namespace

// A streamed picture arrives in bands within the frame's budget: the draw shows the fallback
// (white) until every level is up, then the picture; its CPU pixels go once it is complete. Of
// two pictures waiting, the one nearer the middle of the view comes first, whatever the order
// of the scene.
TEST(Renderer, StreamedPicturesArriveWithinTheBudgetMiddleOfTheViewFirst) {
    QM_REQUIRE_RENDERER();
    UploadBudget restore;
    // 64 x 64 is 16384 bytes: a 4096-byte budget takes four frames. Without mips, so that no
    // worker's timing decides which picture can go first.
    restore.renderer->SetUploadBudget(4096);
    QuadScene s(64, 90);
    // The flat shader draws a texture's red as grey: white is the fallback.
    auto side = StreamedPicture(64, 64, {128, 0, 0, 255}, false);
    auto middle = StreamedPicture(64, 64, {0, 0, 0, 255}, false);
    auto sideMaterial = Flat({1, 1, 1, 1}), middleMaterial = Flat({1, 1, 1, 1});
    sideMaterial->SetTexture(MainTexId, side);
    middleMaterial->SetTexture(MainTexId, middle);
    s.AddQuad(sideMaterial, {0.5f, 0.5f}, 1, "side").GetNode().SetLocalPosition({0.6f, 0, 1});
    s.AddQuad(middleMaterial, {0.5f, 0.5f}, 1, "middle");
    // The frame each picture first shows (the draws of frame 0 ask for both).
    int middleFrom = -1, sideFrom = -1;
    for (int frame = 0; frame < 60 && sideFrom < 0; ++frame) {
        Image image = s.Render();
        const int c = Centre(image)[0];
        const int r = image.At(image.width / 2 + int(0.6f * image.width / 2), image.height / 2)[0];
        ASSERT_TRUE(c == 255 || c == 0) << frame;   // the fallback or the whole picture, nothing between
        ASSERT_TRUE(r == 255 || r == 128) << frame;
        EXPECT_EQ(middle->Resident(), c == 0) << frame;
        EXPECT_EQ(side->Resident(), r == 128) << frame;
        if (c == 0 && middleFrom < 0) middleFrom = frame;
        if (r == 128 && sideFrom < 0) sideFrom = frame;
    }
    ASSERT_GE(middleFrom, 0);
    ASSERT_GE(sideFrom, 0);
    EXPECT_GE(middleFrom, 3); // four frames' budgets at least
    EXPECT_GE(sideFrom, middleFrom + 3);
    EXPECT_TRUE(middle->Pixels().empty());
    EXPECT_TRUE(side->Pixels().empty());

    // New pixels start again; a picture larger than the renderer draws from starts at the
    // first level of its chain that fits, once the worker has made the chain.
    restore.renderer->SetUploadBudget(std::size_t(1) << 20);
    restore.renderer->SetMaxStreamedSize(16);
    auto big = StreamedPicture(64, 32, {128, 0, 0, 255}, true);
    middleMaterial->SetTexture(MainTexId, big);
    s.Render();
    EXPECT_FALSE(big->Resident());
    // Frames until the worker's chain is there (a few milliseconds; bounded for a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!big->Resident() && std::chrono::steady_clock::now() < deadline) {
        s.Render();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(big->Resident());
    const Image image = s.Render();
    EXPECT_EQ(std::vector<int>(Centre(image), Centre(image) + 3), (std::vector<int>{128, 128, 128}));
}

// The frame's upload time is a budget too: once the cost of a band is known, a frame whose
// time is spent takes no more than one row, yet every frame moves the picture on, and it
// still arrives whole (the fallback until then).
TEST(Renderer, StreamedBandsAreCutToTheFramesUploadTime) {
    QM_REQUIRE_RENDERER();
    UploadBudget restore;
    // 256 x 256 x 4 bytes: the first frame's 128 KiB band (large enough to learn the cost
    // from) is half of it, then no time is left for more than a row a frame.
    restore.renderer->SetUploadBudget(std::size_t(128) << 10);
    restore.renderer->SetUploadSeconds(0);
    QuadScene s(32, 90);
    auto picture = StreamedPicture(256, 256, {0, 0, 0, 255}, false);
    auto material = Flat({1, 1, 1, 1});
    material->SetTexture(MainTexId, picture);
    s.AddQuad(material, {0.5f, 0.5f}, 1, "picture");
    int frames = 0;
    while (frames < 400 && !picture->Resident()) {
        const int c = Centre(s.Render())[0];
        ++frames;
        EXPECT_EQ(c, picture->Resident() ? 0 : 255) << "the fallback until the picture is whole, frame " << frames;
    }
    ASSERT_TRUE(picture->Resident());
    // Frame 1 only asks for it, frame 2 takes half, then a row a frame.
    EXPECT_GE(frames, 1 + 1 + 128);
}

// A large picture's storage is made ahead on the renderer's own shared context: the picture
// still arrives whole and right, and one replaced while its storage is being made starts again
// with the new pixels (the storage made for the old ones is given back, not drawn).
TEST(Renderer, StorageMadeAheadTakesTheBandsAndAReplacedPictureStartsAgain) {
    QM_REQUIRE_RENDERER();
    UploadBudget restore;
    if (!restore.renderer->MakesStorageAhead()) GTEST_SKIP() << "this context cannot share its objects";
    QuadScene s(32, 90);
    // 512 x 512 x 4 bytes is the size made ahead.
    auto picture = StreamedPicture(512, 512, {0, 0, 0, 255}, false);
    auto material = Flat({1, 1, 1, 1});
    material->SetTexture(MainTexId, picture);
    s.AddQuad(material, {0.5f, 0.5f}, 1, "picture");
    s.Render();
    // New pixels, most likely once the first storage is made but before it is taken: the stream
    // of the old pixels must not finish as the new ones' (it would call them resident while the
    // draw still gets the fallback).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::uint8_t> grey;
    for (int i = 0; i < 512 * 512; ++i)
        grey.insert(grey.end(), {128, 0, 0, 255});
    ASSERT_TRUE(picture->SetPixels(std::move(grey)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int c = 255;
    while (!picture->Resident() && std::chrono::steady_clock::now() < deadline) {
        c = Centre(s.Render())[0];
        EXPECT_TRUE(c == 255 || (c == 128 && picture->Resident())) << c;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(picture->Resident());
    EXPECT_EQ(Centre(s.Render())[0], 128);
}

// What outlives a renderer (a cached shader, a shared mesh, a texture, a target) and meets the
// next renderer on another context, as the next OpenXR run in the process makes, is uploaded
// there again: the first renderer's GL names mean nothing in that context (drawing with them
// read indices from no buffer). The first renderer draws them again afterwards too.
TEST(Renderer, WhatOneRendererDrewTheNextOnAnotherContextUploadsAgain) {
    QM_REQUIRE_RENDERER();
    auto pixels = std::make_shared<Texture>(2, 2, TextureFormat::RGBA8, true);
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 4; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    ASSERT_TRUE(pixels->SetPixels(red));
    auto m = Flat({0, 1, 0, 1});
    m->SetTexture(MainTexId, pixels);
    QuadScene s(16);
    s.AddQuad(m, {2, 2}, 1);
    auto green = [](const Image& image) {
        const auto* p = Centre(image);
        return p[0] < 40 && p[1] > 200 && p[2] < 40 && p[3] > 200;
    };
    EXPECT_TRUE(green(s.Render()));

    {
        std::string error;
        // Kept to the end of the process: ending it would end the EGL display that the shared
        // renderer's context lives on too.
        static engine::EglContext* other = engine::EglContext::CreateHeadless(error).release();
        ASSERT_TRUE(other && other->MakeCurrent()) << error;
        auto second = GlesRenderer::Create(error);
        ASSERT_TRUE(second) << error;
        // Its own first objects take the low GL names, which the first context's objects used.
        QuadScene warmUp(8);
        warmUp.AddQuad(Flat({0, 0, 1, 1}), {2, 2}, 1);
        warmUp.Render(*second);
        EXPECT_TRUE(green(s.Render(*second)));
        EXPECT_TRUE(green(s.Render(*second))) << "the second frame";
        second.reset();
    }
    ASSERT_TRUE(qmtest::MakeSharedContextCurrent());
    EXPECT_TRUE(green(s.Render())) << "back on the first renderer";
}

// Anisotropic filtering on Mesa's software rasteriser cost seconds a frame once a large
// picture was in view (a frame step then came every few seconds, and loads that need a
// frame per step seemed never to end): there a picture asking for it is filtered without
// it. Elsewhere it gets what it asks for, within the device's limit.
TEST(Renderer, AnisotropyOnlyOffTheSoftwareRasteriser) {
    QM_REQUIRE_RENDERER();
    QuadScene s(16);
    auto m = Flat({1, 1, 1, 1});
    auto picture = std::make_shared<Texture>(64, 64, TextureFormat::RGBA8, true);
    ASSERT_TRUE(picture->SetPixels(std::vector<std::uint8_t>(64 * 64 * 4, 255)));
    picture->SetFilter(FilterMode::Trilinear);
    picture->SetAnisoLevel(4);
    m->SetTexture(MainTexId, picture);
    s.AddQuad(m, {2, 2}, 1);
    s.Render();

    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions.find("GL_EXT_texture_filter_anisotropic") == std::string::npos)
        GTEST_SKIP() << "no anisotropic filtering on " << renderer;
    constexpr GLenum MaxAnisotropy = 0x84FE, DeviceMaxAnisotropy = 0x84FF;
    // The largest anisotropy any 2D texture of the context was given. Looking binds other
    // textures, so the bindings are put back and the renderer's state cache is reset.
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    while (glGetError() != GL_NO_ERROR) {
    }
    float largest = 0;
    for (GLuint name = 1; name < 4096; ++name) {
        if (!glIsTexture(name)) continue;
        glBindTexture(GL_TEXTURE_2D, name);
        if (glGetError() != GL_NO_ERROR) continue; // another kind of texture
        float level = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, MaxAnisotropy, &level);
        if (glGetError() == GL_NO_ERROR) largest = std::max(largest, level);
    }
    glActiveTexture(GLenum(active));
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    dynamic_cast<GlesRenderer&>(*qmtest::SharedRenderer()).ResetStateCache();
    if (renderer.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(largest, 1.0f) << renderer;
    } else {
        float device = 1;
        glGetFloatv(DeviceMaxAnisotropy, &device);
        EXPECT_EQ(largest, std::min(device, 4.0f)) << renderer;
    }
}

TEST(Renderer, SingleChannelTexturesAndInPlaceMeshUpdates) {
    QM_REQUIRE_RENDERER();
    auto atlas = std::make_shared<Texture>(2, 1, TextureFormat::R8, false, false);
    atlas->SetFilter(FilterMode::Point);
    ASSERT_TRUE(atlas->SetPixels({0, 255}));
    QuadScene s(32);
    auto m = Flat({1, 1, 1, 1});
    m->SetTexture(MainTexId, atlas);
    auto& r = s.AddQuad(m, {2, 2}, 1);
    Image img = s.Render();
    EXPECT_LT(img.At(4, 16)[0], 10);
    EXPECT_GT(img.At(28, 16)[0], 245);

    // The same mesh object changed in place is uploaded again, once.
    auto mesh = std::make_shared<Mesh>(*qmtest::UnitQuad());
    r.SetMesh(mesh);
    s.Render();
    auto* renderer = qmtest::SharedRenderer();
    renderer->ResetStats();
    s.Render();
    EXPECT_EQ(renderer->Stats().uploads, 0);
    for (auto& p : mesh->MutablePositions())
        p.x = p.x < 0 ? -0.5f : 0.f; // left half only
    mesh->MarkChanged();
    img = s.Render();
    EXPECT_EQ(renderer->Stats().uploads, 1);
    EXPECT_EQ(img.At(28, 16)[3], 0);
}

TEST(Renderer, RecordedDrawingIntoMultisampledTargetsReadsBack) {
    QM_REQUIRE_RENDERER();
    auto target = std::make_shared<RenderTarget>(16, 8, true, 4);
    CommandList list;
    list.SetTarget(target);
    list.Clear(true, true, {0, 0, 1, 1});
    Mat4 view = glm::inverse(Math::TRS({0, 0, -1}, Math::Identity(), Vec3(1)));
    Mat4 projection(1);
    projection[2][2] = 0.1f; // orthographic: x, y straight through
    list.SetViewProjection(view, projection);
    auto m = Flat({1, 0, 0, 1});
    PropertyBlock block;
    block.SetColor(ColorId, {0, 1, 0, 1});
    list.DrawMesh(qmtest::UnitQuad(), Math::TRS({0, 0, 0}, Math::Identity(), Vec3(1, 2, 1)), m, 0, &block);
    auto copy = std::make_shared<RenderTarget>(8, 4, false, 1);
    list.Blit(target->ColorTexture(), copy);
    auto* renderer = qmtest::SharedRenderer();
    renderer->Execute(list);
    Image img;
    std::string error;
    ASSERT_TRUE(renderer->ReadPixels(*target, img, 3, error)) << error;
    EXPECT_EQ(img.channels, 3);
    EXPECT_GT(img.At(8, 4)[1], 240); // the block's green, not the material's red
    EXPECT_GT(img.At(1, 4)[2], 240); // cleared blue outside the quad
    ASSERT_TRUE(renderer->ReadPixels(*copy, img, 4, error)) << error;
    EXPECT_GT(img.At(4, 2)[1], 200);
    EXPECT_GT(img.At(0, 2)[2], 200);
}

TEST(Renderer, ShadersThatDoNotCompileAreReportedAndSkipped) {
    QM_REQUIRE_RENDERER();
    std::string error;
    auto broken = Shader::FromSource(
        "Test/Broken", "#pragma vertex\nvoid main() { nope; }\n#pragma fragment\nvoid main() {}\n", error);
    ASSERT_TRUE(broken) << error;
    auto* renderer = qmtest::SharedRenderer();
    std::vector<std::string> reports;
    renderer->OnError = [&](const std::string& m) { reports.push_back(m); };
    QuadScene s(16);
    s.AddQuad(std::make_shared<Material>(broken), {2, 2}, 1);
    Image img = s.Render();
    renderer->OnError = nullptr;
    EXPECT_EQ(Centre(img)[3], 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Test/Broken"), std::string::npos);
}

// A switch is fixed per program: each value met is compiled once, a property block picks the
// variant per draw like a material does, and the switch is no uniform the draw has to send.
TEST(Renderer, VariantSwitchesPickAProgramBuiltOncePerValue) {
    QM_REQUIRE_RENDERER();
    std::string error;
    auto shader = Shader::FromSource("Test/Looks", R"(
#pragma property float _Look 1
#pragma property float _Cull 0
#pragma variant _Look 0 1 2
#pragma vertex
void main() { gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
void main() {
    int look = int(_Look + 0.5);
#ifdef QM_Look_2
    qm_FragColor = vec4(0.0, 0.0, 1.0, 1.0);
#else
    qm_FragColor = look == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
#endif
}
)",
                                     error);
    ASSERT_TRUE(shader) << error;
    ASSERT_EQ(shader->Switches().size(), 1u);
    EXPECT_TRUE(shader->IsSwitch(Shader::PropertyToId("_Look")));
    const int look = Shader::PropertyToId("_Look");
    auto* renderer = qmtest::SharedRenderer();
    struct Case {
        std::optional<float> material, block;
        std::array<int, 3> rgb;
    } cases[] = {{{}, {}, {0, 255, 0}},       // the declared default
                 {0.f, {}, {255, 0, 0}},      // the material's value
                 {0.4f, {}, {255, 0, 0}},     // rounded
                 {1.f, 2.f, {0, 0, 255}},     // the block's over the material's
                 {2.f, {}, {0, 0, 255}},      // a later frame: built already
                 {0.f, {}, {255, 0, 0}}};
    std::vector<int> builds;
    for (const auto& c : cases) {
        QuadScene s(16);
        auto m = std::make_shared<Material>(shader);
        if (c.material) m->SetFloat(look, *c.material);
        auto& r = s.AddQuad(m, {2, 2}, 1);
        if (c.block) {
            PropertyBlock block;
            block.SetFloat(look, *c.block);
            r.SetPropertyBlock(block);
        }
        renderer->ResetStats();
        Image img = s.Render();
        EXPECT_EQ(std::vector<int>(Centre(img), Centre(img) + 3), std::vector<int>(c.rgb.begin(), c.rgb.end()));
        builds.push_back(renderer->Stats().programBuilds);
    }
    EXPECT_EQ(builds, (std::vector<int>{1, 1, 0, 1, 0, 0}));
}

TEST(Shader, ParsesDeclarationsAndRejectsBadOnes) {
    std::string error;
    auto image = Shader::Find("Shaders/Image", &error);
    ASSERT_TRUE(image) << error;
    const auto* tint = image->FindProperty(Shader::PropertyToId("_Tint"));
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->value, Vec4(1, 1, 1, 1));
    EXPECT_EQ(Shader::Find("Shaders/Image").get(), image.get()); // loaded once
    EXPECT_FALSE(Shader::Find("Shaders/Missing", &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    struct Bad {
        const char* text;
        const char* why;
    } bad[] = {{"#pragma vertex\n", "needs"},
               {"#pragma property float Mode 0\n#pragma vertex\n#pragma fragment\n", "start with _"},
               {"#pragma property colour _C 1\n#pragma vertex\n#pragma fragment\n", "property type"},
               {"#pragma property color _C 1 1\n#pragma vertex\n#pragma fragment\n", "bad default"},
               {"#pragma blend add\n#pragma vertex\n#pragma fragment\n", "blend"},
               {"#pragma variant _Look 0 1\n#pragma property float _Look 0\n#pragma vertex\n#pragma fragment\n",
                "float property declared before"},
               {"#pragma property color _Look 1 1 1 1\n#pragma variant _Look 0\n#pragma vertex\n#pragma fragment\n",
                "float property"},
               {"#pragma property float _Look 0\n#pragma variant _Look 0 1.5\n#pragma vertex\n#pragma fragment\n",
                "whole numbers"},
               {"#pragma property float _Look 0\n#pragma variant _Look\n#pragma vertex\n#pragma fragment\n",
                "whole numbers"},
               {"#pragma property float _Look 0\n#pragma variant _Look 0\n#pragma variant _Look 1\n#pragma "
                "vertex\n#pragma fragment\n",
                "twice"},
               {"#pragma multisample _Src\n#pragma property texture _Src black\n#pragma vertex\n#pragma fragment\n",
                "texture property declared before"},
               {"#pragma property float _Src 0\n#pragma multisample _Src\n#pragma vertex\n#pragma fragment\n",
                "texture property"},
               {"#pragma property texture _A black\n#pragma property texture _B black\n#pragma multisample "
                "_A\n#pragma multisample _B\n#pragma vertex\n#pragma fragment\n",
                "one multisampled"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(Shader::FromSource("t", b.text, error)) << b.text;
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
    }
}

TEST(Material, CopiesAreIndependentAndFallBackToShaderDefaults) {
    std::string error;
    auto image = Shader::Find("Shaders/Image", &error);
    ASSERT_TRUE(image) << error;
    const int fade = Shader::PropertyToId("_Fade");
    Material a(image);
    EXPECT_EQ(a.GetFloat(fade), 1.f);
    a.SetFloat(fade, 0.25f);
    Material b(a);
    b.SetFloat(fade, 0.75f);
    b.SetRenderQueue(3005);
    EXPECT_EQ(a.GetFloat(fade), 0.25f);
    EXPECT_EQ(b.GetFloat(fade), 0.75f);
    EXPECT_EQ(a.RenderQueue(), 3000);
    // A block set on a renderer is a copy.
    Scene scene;
    auto& r = scene.Create("n").Add<MeshRenderer>();
    PropertyBlock block;
    block.SetFloat(fade, 0.5f);
    r.SetPropertyBlock(block);
    block.SetFloat(fade, 0.1f);
    EXPECT_EQ(r.Block().GetFloat(fade), 0.5f);
}

// Each level halves the one above, never below a pixel, by a 2 x 2 box (an odd edge counts its
// last row or column twice).
TEST(MipChain, HalvesByBoxesDownToOnePixel) {
    struct Case {
        int width, height, levels;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {5, 3, 3}, {8192, 4096, 14}, {3, 9, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(MipLevelCount(c.width, c.height), c.levels) << c.width << "x" << c.height;
    // 3 x 2, one channel: columns 0-1 average, column 2 counts twice.
    const std::uint8_t pixels[] = {0, 100, 200, 40, 60, 201};
    auto chain = BuildMipChain(pixels, 3, 2, 1);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].width, 1);
    EXPECT_EQ(chain[0].height, 1);
    EXPECT_EQ(chain[0].pixels, (std::vector<std::uint8_t>{50}));
    // RGBA: each channel on its own, down to 1 x 1.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16; ++i)
        rgba.insert(rgba.end(), {std::uint8_t(i * 16), 255, 0, std::uint8_t(i < 8 ? 0 : 255)});
    chain = BuildMipChain(rgba.data(), 4, 4, 4);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].pixels.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(chain[0].pixels.begin(), chain[0].pixels.begin() + 4),
              (std::vector<std::uint8_t>{40, 255, 0, 0})); // texels 0, 1, 4, 5: 0, 16, 64, 80
    EXPECT_EQ(chain[1].pixels, (std::vector<std::uint8_t>{120, 255, 0, 128}));
}

namespace {

// The largest channel difference between two images of one size.
int WorstDifference(const Image& a, const Image& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

std::shared_ptr<Shader> InstancedShader() {
    static auto shader = [] {
        std::string error;
        auto s = Shader::FromSource("Test/Instanced", R"(
#pragma property color _Color 1 1 1 1
#pragma property vector _Shift 0 0 0 0
#pragma property float _Fade 1
#pragma property float _Cull 0
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma instanced _Color _Shift
#pragma vertex
out vec2 uv;
void main() { uv = qm_UV; gl_Position = qm_MatrixMVP * vec4(qm_Position + _Shift.xyz, 1.0); }
#pragma fragment
in vec2 uv;
void main() { qm_FragColor = vec4(_Color.rgb * uv.x, _Color.a * _Fade); }
)",
                                    error);
        EXPECT_TRUE(s) << error;
        return s;
    }();
    return shader;
}

} // namespace

// Consecutive draws of one mesh and material that differ only in instanced properties are one
// instanced draw; a block that differs in anything else, or a mirroring transform, starts a new
// one. The picture is the one separate draws give, drawn instanced or merged into one mesh, and
// a change shows in the next frame.
TEST(Renderer, InstancesDrawLikeSeparateDrawsAndBreakWhereTheyDiffer) {
    QM_REQUIRE_RENDERER();
    auto* renderer = dynamic_cast<GlesRenderer*>(qmtest::SharedRenderer());
    ASSERT_TRUE(renderer);
    QuadScene s(128);
    auto material = std::make_shared<Material>(InstancedShader());
    const int colourId = Shader::PropertyToId("_Color"), shiftId = Shader::PropertyToId("_Shift"),
              fadeId = Shader::PropertyToId("_Fade");
    std::vector<MeshRenderer*> quads;
    // Far to near, so that the drawing order is the order made: 0-2 alike, 3 fainter, 4-6
    // alike, 7 mirrored.
    for (int i = 0; i < 8; ++i) {
        auto& r = s.AddQuad(material, {0.3f, 0.3f}, 3.0f - 0.1f * float(i), "Quad " + std::to_string(i));
        r.GetNode().SetLocalPosition({-1.0f + 0.27f * float(i), 0.35f * float(i % 3) - 0.35f, 3.0f - 0.1f * float(i)});
        if (i == 7) r.GetNode().SetLocalScale(Vec3(-0.3f, 0.3f, 1));
        PropertyBlock block;
        block.SetColor(colourId, {0.2f + 0.1f * float(i), 1.0f - 0.1f * float(i), 0.5f, 1});
        block.SetFloat(fadeId, i == 3 ? 0.5f : 1.0f);
        block.SetVector(shiftId, {0, 0.1f * float(i % 2), 0, 0});
        r.SetPropertyBlock(block);
        quads.push_back(&r);
    }
    const bool merges = renderer->MergesInstances();
    enum Way { Separate, Instanced, Merged };
    auto draw = [&](Way way, RenderStats& stats) {
        renderer->SetInstancing(way != Separate);
        renderer->SetMergeInstances(way == Merged);
        renderer->ResetStats();
        Image image = s.Render(*renderer);
        stats = renderer->Stats();
        renderer->SetInstancing(true);
        renderer->SetMergeInstances(merges);
        return image;
    };
    RenderStats one, batched;
    Image separate = draw(Separate, one);
    EXPECT_EQ(one.drawCalls, 8);
    EXPECT_EQ(one.instancedDraws, 0);
    for (Way way : {Instanced, Merged}) {
        Image image = draw(way, batched);
        EXPECT_EQ(batched.drawCalls, 4) << way;
        EXPECT_EQ(batched.instancedDraws, 2) << way;
        EXPECT_EQ(batched.instances, 6) << way;
        EXPECT_LE(WorstDifference(separate, image), 1) << way;
    }
    Image instanced = draw(Instanced, batched);

    // A new colour and shift for one instance: drawn at once, as separately.
    PropertyBlock block;
    quads[5]->GetPropertyBlock(block);
    block.SetColor(colourId, {1, 0, 0, 1});
    block.SetVector(shiftId, {0.05f, -0.2f, 0, 0});
    quads[5]->SetPropertyBlock(block);
    Image changed = draw(Instanced, batched);
    EXPECT_GT(WorstDifference(changed, instanced), 100);
    EXPECT_LE(WorstDifference(changed, draw(Separate, one)), 1);
    EXPECT_LE(WorstDifference(changed, draw(Merged, batched)), 1);
    EXPECT_EQ(batched.drawCalls, 4);
}

// A mesh of positions and colours only uploads them as they are, without normals and uvs:
// those read their constants (normal 0 0 -1, uv 0 0), alone and instanced, also after the
// mesh grows (its colours then start further on in the buffer).
TEST(Renderer, AMeshWithoutNormalsOrUvsDrawsTheSameAloneAndInstanced) {
    QM_REQUIRE_RENDERER();
    auto* renderer = dynamic_cast<GlesRenderer*>(qmtest::SharedRenderer());
    ASSERT_TRUE(renderer);
    std::string error;
    static auto shader = Shader::FromSource("Test/LeanMesh", R"(
#pragma property vector _Shift 0 0 0 0
#pragma property float _Cull 0
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma instanced _Shift
#pragma vertex
out vec4 colour;
void main() {
    colour = vec4(qm_Color.rgb * -qm_Normal.z + vec3(qm_UV, 0.0), 1.0);
    gl_Position = qm_MatrixMVP * vec4(qm_Position + _Shift.xyz, 1.0);
}
#pragma fragment
in vec4 colour;
void main() { qm_FragColor = colour; }
)",
                                            error);
    ASSERT_TRUE(shader) << error;
    auto material = std::make_shared<Material>(shader);
    auto mesh = std::make_shared<Mesh>("Lean quad");
    auto quad = [&](int copies) {
        // The first copy is the quad; more copies add vertices that no triangle uses.
        std::vector<Vec3> positions;
        std::vector<Vec4> colours;
        for (int i = 0; i < copies; ++i) {
            positions.insert(positions.end(), {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
            colours.insert(colours.end(), 4, Vec4(0.2f, 0.6f, 0.8f, 1));
        }
        mesh->SetPositions(std::move(positions));
        mesh->SetColors(std::move(colours));
        mesh->SetIndices({0, 2, 1, 2, 3, 1});
    };
    quad(1);
    QuadScene s(64);
    const int shiftId = Shader::PropertyToId("_Shift");
    for (int i = 0; i < 3; ++i) {
        Node& node = s.scene.Create("Lean " + std::to_string(i));
        node.SetLocalPosition({-0.8f + 0.8f * float(i), 0, 3});
        node.SetLocalScale(Vec3(0.4f, 0.4f, 1));
        auto& r = node.Add<MeshRenderer>();
        r.SetMesh(mesh);
        r.SetMaterial(material);
        PropertyBlock block;
        block.SetVector(shiftId, {0, 0.1f * float(i), 0, 0});
        r.SetPropertyBlock(block);
    }
    auto draw = [&](bool instancing) {
        renderer->SetInstancing(instancing);
        Image image = s.Render(*renderer);
        renderer->SetInstancing(true);
        return image;
    };
    for (int copies : {1, 50}) {
        quad(copies);
        const Image separate = draw(false);
        const Image instanced = draw(true);
        EXPECT_LE(WorstDifference(separate, instanced), 1) << copies;
        int coloured = 0;
        for (std::size_t i = 0; i + 3 < instanced.pixels.size(); i += 4)
            if (std::abs(instanced.pixels[i] - 51) <= 1 && std::abs(instanced.pixels[i + 1] - 153) <= 1 &&
                std::abs(instanced.pixels[i + 2] - 204) <= 1)
                ++coloured;
        EXPECT_GT(coloured, 3 * 40) << "each quad in its own colour, untouched by the missing attributes; " << copies;
    }
}
