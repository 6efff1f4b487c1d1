// The application host on the simulated headset through the loader, with the GLES renderer
// on EGL (Debian's validation layer rejects the EGL binding, so it is off here): a red sheet
// laid exactly over the room's paper must show on the paper in the composed picture, which
// proves the located views became the camera's eyes the right way round.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/assets/ImageCodec.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Shader.h"
#include "engine/xr/XrDisplayStats.h"
#include "hosts/openxr/EyeViews.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "simulator/SimulatedRoom.h"
#include "tests/support/TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<Material> Opaque(Vec4 colour) {
    std::string error;
    auto shader = Shader::FromSource("Test/Opaque", R"(
#pragma property color _Color 1 1 1 1
#pragma property float _Cull 0
#pragma vertex
void main() { gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
void main() { qm_FragColor = _Color; }
)",
                                     error);
    EXPECT_TRUE(shader) << error;
    auto m = std::make_shared<Material>(shader);
    m->SetColor(Shader::PropertyToId("_Color"), colour);
    return m;
}

std::shared_ptr<Mesh> Quad() {
    auto mesh = std::make_shared<Mesh>("Quad");
    mesh->SetPositions({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
    mesh->SetIndices({0, 2, 1, 2, 3, 1});
    return mesh;
}

TEST(EyeViews, RightHandedPosesBecomeLeftHandedOnes) {
    // Straight ahead in OpenXR is -z; in the scene +z.
    EXPECT_EQ(host::ScenePosition({1, 2, -3}), Vec3(1, 2, 3));
    // Turning left (about +y, counter-clockwise seen from above) keeps turning left.
    float half = glm::radians(45.f);
    Quat left = host::SceneRotation({0, std::sin(half), 0, std::cos(half)});
    Vec3 forward = left * Vec3(0, 0, 1);
    EXPECT_NEAR(forward.x, -1, 1e-5);
    // Looking down stays looking down.
    Quat down = host::SceneRotation({std::sin(-half / 2), 0, 0, std::cos(-half / 2)});
    EXPECT_LT((down * Vec3(0, 0, 1)).y, -0.3f);
}

TEST(OpenXrApplication, DrawsTheSceneIntoTheEyesFromTheLocatedViews) {
    qmtest::TempDir dir("xrhost");
    fs::path shot = dir / "composed.png";
    fs::path script = dir / "script.txt";
    qmtest::WriteFile(script, "at 5 screenshot " + shot.string() + "\n");
    ::setenv("XR_RUNTIME_JSON", (qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json").c_str(), 1);
    ::setenv("QM_SIM_HEADLESS", "1", 1);
    ::unsetenv("QM_SIM_SCREENSHOT");
    ::setenv("QM_SIM_SCRIPT", script.c_str(), 1);
    ::unsetenv("XR_ENABLE_API_LAYERS");

    Scene scene;
    FrameLoop loop(scene);
    Node& eyes = scene.Create("Tracked eyes");
    auto& camera = eyes.Add<Camera>();
    camera.SetMain(true);
    camera.SetClearColor({0, 0, 0, 0});
    camera.SetStereo(true);
    camera.SetMsaaSamples(4);
    // The sheet, face up, exactly where the room's paper lies (STAGE, z turned round).
    namespace room = simulator::room;
    Node& sheet = scene.Create("Sheet");
    sheet.SetLocalPosition(host::ScenePosition({room::PaperCentre.x, room::PaperCentre.y + 0.002f, room::PaperCentre.z}));
    sheet.SetLocalRotation(Math::LookRotation({0, -1, 0}, {0, 0, 1}));
    sheet.SetLocalScale(Vec3(room::PaperWidth, room::PaperLength, 1));
    auto& r = sheet.Add<MeshRenderer>();
    r.SetMesh(Quad());
    r.SetMaterial(Opaque({1, 0, 0, 1}));

    // Where the sheet lies in each eye's swapchain image at the last frame.
    struct Seen {
        double x = 0, y = 0;
        long pixels = 0;
        int width = 0;
    } seen[2];
    {
        host::OpenXrApplication xr(scene, loop);
        std::string error;
        ASSERT_TRUE(xr.Start(error)) << error;
        host::XrRunOptions run;
        run.frames = 5;
        run.afterFrame = [&](const xr::XrFrame& frame, GlesRenderer& renderer) {
            if (!frame.render || xr.Frames() != 5) return;
            for (int e = 0; e < 2; ++e) {
                Image image;
                std::string why;
                auto target = RenderTarget::External(frame.eyes[e].width, frame.eyes[e].height, frame.eyes[e].texture);
                ASSERT_TRUE(renderer.ReadPixels(*target, image, 4, why)) << why;
                long sx = 0, sy = 0, n = 0;
                for (int y = 0; y < image.height; ++y)
                    for (int x = 0; x < image.width; ++x) {
                        const auto* p = image.At(x, y);
                        if (p[0] > 200 && p[1] < 60 && p[3] > 200) {
                            sx += x;
                            sy += y;
                            ++n;
                        }
                    }
                seen[e] = {n ? double(sx) / n : 0, n ? double(sy) / n : 0, n, image.width};
            }
        };
        EXPECT_EQ(xr.Run(run), 0);
        EXPECT_EQ(xr.Summary(), "frames ended=5 accepted=5 blocker=none");
    }
    // The display's statistics were measured on the way: the GPU time of the drawing, and no
    // dropped frame on the simulated display's steady clock.
    float gpu = -1;
    EXPECT_TRUE(xr::XrDisplayStats::TryGetGpuTimeSeconds(gpu));
    EXPECT_GT(gpu, 0.f);
    EXPECT_LT(gpu, 1.f);
    std::uint64_t dropped = 99;
    EXPECT_TRUE(xr::XrDisplayStats::TryGetDroppedFrameCount(dropped));
    EXPECT_EQ(dropped, 0u);
    ::unsetenv("QM_SIM_SCRIPT");
    loop.Quit();
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const double w = seen[e].width;
        ASSERT_GT(seen[e].pixels, long(w * w / 100)) << "the sheet is not in the eye's image";
        // The default head looks down at the paper: it lies centred, a little below the middle.
        EXPECT_NEAR(seen[e].x, w / 2, w * 0.06);
        EXPECT_GT(seen[e].y, w * 0.5);
        EXPECT_LT(seen[e].y, w * 0.7);
    }
    // Each eye sees it from its own side: the left eye further right.
    EXPECT_GT(seen[0].x, seen[1].x);

    // The runtime composed it over the room's own paper.
    Image composed;
    std::string error;
    ASSERT_TRUE(ImageCodec::DecodeFile(shot, composed, error)) << error;
    const int w = composed.width, h = composed.height;
    const auto* paper = composed.At(w / 2, int(h * 0.57));
    EXPECT_GT(paper[0], 200);
    EXPECT_LT(paper[1], 60);
    const auto* wall = composed.At(w / 2, h / 10);
    EXPECT_LT(std::abs(int(wall[0]) - int(wall[2])), 30);
}

} // namespace

namespace {

// What the application hears of the session's states.
struct Lifecycle : engine::Behaviour {
    using Behaviour::Behaviour;
    std::vector<std::string>* heard = nullptr;
    void OnApplicationPause(bool paused) override { heard->push_back(paused ? "pause" : "resume"); }
    void OnApplicationFocus(bool focused) override { heard->push_back(focused ? "focus" : "blur"); }
};

TEST(OpenXrApplication, SessionStatesBecomeFocusAndPause) {
    qmtest::TempDir dir("xrhost");
    fs::path script = dir / "script.txt";
    qmtest::WriteFile(script, "at 3 session VISIBLE\nat 5 session SYNCHRONIZED\nat 8 session FOCUSED\n");
    ::setenv("XR_RUNTIME_JSON", (qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json").c_str(), 1);
    ::setenv("QM_SIM_HEADLESS", "1", 1);
    ::unsetenv("QM_SIM_SCREENSHOT");
    ::setenv("QM_SIM_SCRIPT", script.c_str(), 1);
    ::unsetenv("XR_ENABLE_API_LAYERS");
    Scene scene;
    FrameLoop loop(scene);
    std::vector<std::string> heard;
    scene.Create("App").Add<Lifecycle>().heard = &heard;
    {
        host::OpenXrApplication xr(scene, loop);
        std::string error;
        ASSERT_TRUE(xr.Start(error)) << error;
        host::XrRunOptions run;
        run.frames = 12;
        EXPECT_EQ(xr.Run(run), 0);
    }

    ::unsetenv("QM_SIM_SCRIPT");
    loop.Quit();
    // Focused at the start; unfocused, then hidden, then shown and focused again; and on the
    // way out unfocused and hidden.
    EXPECT_EQ(heard, (std::vector<std::string>{"focus", "blur", "pause", "resume", "focus", "blur", "pause"}));
}

} // namespace

namespace {

// Two whole lifetimes of the host in one process (instance, session, swapchains, the GL
// context and the renderer, then all gone), as an application that starts its XR again after
// a loss does: the scene and its mesh and material outlive the first run, as the application's
// cached shaders and shared meshes do. Each run must end its frames, draw the sheet into its
// own eye images and have it composed on the room's paper.
TEST(OpenXrApplication, TwoRunsInOneProcessEachDrawTheScene) {
    qmtest::TempDir dir("xrhost");
    ::setenv("XR_RUNTIME_JSON", (qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json").c_str(), 1);
    ::setenv("QM_SIM_HEADLESS", "1", 1);
    ::unsetenv("QM_SIM_SCREENSHOT");
    ::unsetenv("XR_ENABLE_API_LAYERS");

    Scene scene;
    FrameLoop loop(scene);
    auto& camera = scene.Create("Tracked eyes").Add<Camera>();
    camera.SetMain(true);
    camera.SetClearColor({0, 0, 0, 0});
    camera.SetStereo(true);
    namespace room = simulator::room;
    Node& sheet = scene.Create("Sheet");
    sheet.SetLocalPosition(host::ScenePosition({room::PaperCentre.x, room::PaperCentre.y + 0.002f, room::PaperCentre.z}));
    sheet.SetLocalRotation(Math::LookRotation({0, -1, 0}, {0, 0, 1}));
    sheet.SetLocalScale(Vec3(room::PaperWidth, room::PaperLength, 1));
    auto& r = sheet.Add<MeshRenderer>();
    r.SetMesh(Quad());
    r.SetMaterial(Opaque({1, 0, 0, 1}));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        fs::path shot = dir / ("composed" + std::to_string(run) + ".png");
        fs::path script = dir / "script.txt";
        qmtest::WriteFile(script, "at 5 screenshot " + shot.string() + "\n");
        ::setenv("QM_SIM_SCRIPT", script.c_str(), 1);
        long red = 0, pixels = 0;
        {
            host::OpenXrApplication xr(scene, loop);
            std::string error;
            ASSERT_TRUE(xr.Start(error)) << error;
            host::XrRunOptions options;
            options.frames = 5;
            options.afterFrame = [&](const xr::XrFrame& frame, GlesRenderer& renderer) {
                if (!frame.render || xr.Frames() != 5) return;
                Image image;
                std::string why;
                auto target = RenderTarget::External(frame.eyes[0].width, frame.eyes[0].height, frame.eyes[0].texture);
                ASSERT_TRUE(renderer.ReadPixels(*target, image, 4, why)) << why;
                pixels = long(image.width) * image.height;
                for (int y = 0; y < image.height; ++y)
                    for (int x = 0; x < image.width; ++x) {
                        const auto* p = image.At(x, y);
                        if (p[0] > 200 && p[1] < 60 && p[3] > 200) ++red;
                    }
            };
            EXPECT_EQ(xr.Run(options), 0);
            EXPECT_EQ(xr.Summary(), "frames ended=5 accepted=5 blocker=none");
        }
        ::unsetenv("QM_SIM_SCRIPT");
        ASSERT_GT(pixels, 0) << "the fifth frame was not drawn";
        EXPECT_GT(red, pixels / 100) << "the sheet is not in the left eye's image";
        Image composed;
        std::string error;
        ASSERT_TRUE(ImageCodec::DecodeFile(shot, composed, error)) << error;
        const auto* paper = composed.At(composed.width / 2, int(composed.height * 0.57));
        EXPECT_GT(paper[0], 200);
        EXPECT_LT(paper[1], 60);
    }
    loop.Quit();
}

} // namespace
