// The composed picture: layers drawn where the client's located views say the sheet of paper
// is land on the paper of the simulated room, from any head pose; and the same script gives
// the same pictures, bit for bit.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/assets/ImageCodec.h"
#include "simulator/SimulatedRoom.h"
#include "tests/simulator/client/XrClient.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace {

namespace room = simulator::room;

// Column-major 4x4 matrices, written out here so that the test does not share the runtime's maths.
struct Mat4 {
    float m[16] = {};
};

Mat4 Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r.m[c * 4 + row] += a.m[k * 4 + row] * b.m[c * 4 + k];
    return r;
}

Mat4 Projection(const XrFovf& fov, float n, float f) {
    float l = std::tan(fov.angleLeft), r = std::tan(fov.angleRight), d = std::tan(fov.angleDown),
          u = std::tan(fov.angleUp);
    Mat4 p;
    p.m[0] = 2 / (r - l);
    p.m[5] = 2 / (u - d);
    p.m[8] = (r + l) / (r - l);
    p.m[9] = (u + d) / (u - d);
    p.m[10] = -(f + n) / (f - n);
    p.m[11] = -1;
    p.m[14] = -2 * f * n / (f - n);
    return p;
}

// The inverse of a rigid pose: the room into the eye's frame.
Mat4 View(const XrPosef& pose) {
    const XrQuaternionf& q = pose.orientation;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float rot[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                    2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                    2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)}; // columns
    Mat4 v;
    // Transposed rotation, then minus the rotated position.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) v.m[c * 4 + r] = rot[r * 3 + c];
    const XrVector3f& p = pose.position;
    for (int r = 0; r < 3; ++r) v.m[12 + r] = -(v.m[r] * p.x + v.m[4 + r] * p.y + v.m[8 + r] * p.z);
    v.m[15] = 1;
    return v;
}

class PaperPainter {
public:
    PaperPainter() {
        const char* vs = "#version 300 es\nlayout(location=0) in vec3 p; uniform mat4 mvp;\n"
                         "void main() { gl_Position = mvp * vec4(p, 1.0); }\n";
        const char* fs = "#version 300 es\nprecision mediump float; out vec4 c;\n"
                         "void main() { c = vec4(1.0, 0.0, 1.0, 1.0); }\n";
        program_ = glCreateProgram();
        for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(program_, s);
            glDeleteShader(s);
        }
        glLinkProgram(program_);
        mvp_ = glGetUniformLocation(program_, "mvp");
        float hx = room::PaperWidth / 2, hz = room::PaperLength / 2, y = room::PaperCentre.y;
        float cx = room::PaperCentre.x, cz = room::PaperCentre.z;
        float corners[] = {cx - hx, y, cz - hz, cx + hx, y, cz - hz, cx + hx, y, cz + hz,
                           cx - hx, y, cz - hz, cx + hx, y, cz + hz, cx - hx, y, cz + hz};
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    }
    ~PaperPainter() {
        glDeleteBuffers(1, &buffer_);
        glDeleteProgram(program_);
    }
    void Draw(const XrView& view) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        Mat4 mvp = Multiply(Projection(view.fov, 0.05f, 20.f), View(view.pose));
        glUseProgram(program_);
        glUniformMatrix4fv(mvp_, 1, GL_FALSE, mvp.m);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glDisableVertexAttribArray(0);
    }

private:
    GLuint program_ = 0, buffer_ = 0;
    GLint mvp_ = -1;
};

engine::Image Load(const std::filesystem::path& file) {
    engine::Image image;
    std::string error;
    EXPECT_TRUE(engine::ImageCodec::DecodeFile(file, image, error)) << error;
    return image;
}

bool IsPaper(const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 190; }
bool IsMagenta(const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }

// Of the pixels that are paper in `bare` or magenta in `covered`, the share that are both.
double Overlap(const engine::Image& bare, const engine::Image& covered, int& paperPixels) {
    int both = 0, either = 0;
    paperPixels = 0;
    for (int y = 0; y < bare.height; ++y)
        for (int x = 0; x < bare.width; ++x) {
            bool paper = IsPaper(bare.At(x, y)), magenta = IsMagenta(covered.At(x, y));
            paperPixels += paper;
            both += paper && magenta;
            either += paper || magenta;
        }
    return either ? double(both) / either : 0;
}

TEST(SimulatorRoom, ALayerOnThePaperStaysOnThePaperAsTheHeadMoves) {
    TempDir dir("qm-room");
    // Frames 1-2: the default head; then a turn and a lean; screenshots of the bare room and
    // of the layer at each pose.
    std::string script = "at 1 screenshot " + (dir / "bare-0.png").string() + "\n" +
                         "at 2 screenshot " + (dir / "paper-0.png").string() + "\n" +
                         "at 3 head 0.12 1.1 -0.05 yaw 12 pitch -50 roll 4\n" +
                         "at 3 screenshot " + (dir / "bare-1.png").string() + "\n" +
                         "at 4 screenshot " + (dir / "paper-1.png").string() + "\n";
    XrClientOptions options = ValidatedOptions();
    options.script = script;
    XrClient client(options);
    client.StartSession();
    PaperPainter painter;
    for (int pose = 0; pose < 2; ++pose) {
        EXPECT_EQ(client.Frame(EyePaint{}).end, XR_SUCCESS);
        EXPECT_EQ(client.Frame([&](int, const XrView& view) { painter.Draw(view); }).end, XR_SUCCESS);
    }
    for (int pose = 0; pose < 2; ++pose) {
        engine::Image bare = Load(dir / ("bare-" + std::to_string(pose) + ".png"));
        engine::Image paper = Load(dir / ("paper-" + std::to_string(pose) + ".png"));
        int paperPixels = 0;
        double overlap = Overlap(bare, paper, paperPixels);
        EXPECT_GT(paperPixels, 2000) << "the sheet is in view at pose " << pose;
        EXPECT_GT(overlap, 0.97) << "pose " << pose;
    }
    // The two poses see the sheet in different places, so the overlap is not a matter of luck.
    int unused = 0;
    EXPECT_LT(Overlap(Load(dir / "bare-0.png"), Load(dir / "paper-1.png"), unused), 0.5);
}

TEST(SimulatorRoom, TheSameScriptGivesBitIdenticalScreenshots) {
    TempDir dir("qm-determinism");
    std::string bytes[2];
    for (int run = 0; run < 2; ++run) {
        XrClientOptions options = ValidatedOptions();
        options.screenshot = dir / ("end-" + std::to_string(run) + ".png");
        options.script = "move-head 0.1 1.3 0.1 yaw -10 pitch -30 over 0.05\n";
        XrClient client(options);
        client.StartSession();
        EyePaint paint{{0.2f, 0.7f, 0.3f, 0.4f}, {0.9f, 0.9f, 0.1f, 0.8f}, 120};
        for (int i = 0; i < 3; ++i) client.Frame(paint);
        client.Stop();
        bytes[run] = ReadFile(options.screenshot);
    }
    ASSERT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

// An sRGB image holds encoded colour; the compositor works in the room's gamma space, so a
// colour stored as 0.5 encoded shows as 0.5, not as its linear value (0.214).
TEST(SimulatorRoom, SrgbImagesShowTheirEncodedColour) {
    TempDir dir("qm-srgb");
    // GLES, where writes to an sRGB image always encode (desktop GL leaves that switched off).
    XrClientOptions options;
    options.validation = false;
    options.format = GL_SRGB8_ALPHA8;
    options.screenshot = dir / "end.png";
    XrClient client(options);
    client.StartSession();
    EyePaint grey{{0.2140f, 0.2140f, 0.2140f, 1.0f}, {}, 0};
    ASSERT_EQ(client.Frame(grey, 0).end, XR_SUCCESS);
    client.Stop();
    engine::Image shot = Load(options.screenshot);
    const std::uint8_t* p = shot.At(shot.width / 2, shot.height / 2);
    EXPECT_NEAR(p[0], 128, 3);
    EXPECT_NEAR(p[2], 128, 3);
}

// Frames ended while the session is not visible are not shown: the picture at session end is
// the last visible frame, not the empty frames of the way out.
TEST(SimulatorRoom, TheEndScreenshotIsTheLastVisibleFrame) {
    TempDir dir("qm-visible");
    XrClientOptions options = ValidatedOptions();
    options.screenshot = dir / "end.png";
    options.script = "at 2 session SYNCHRONIZED\n";
    XrClient client(options);
    client.StartSession();
    ASSERT_EQ(client.Frame(EyePaint{{0, 1, 0, 1}, {}, 0}).end, XR_SUCCESS);
    auto hidden = client.Frame(EyePaint{{1, 0, 0, 1}, {}, 0});
    ASSERT_EQ(hidden.end, XR_SUCCESS);
    EXPECT_FALSE(hidden.state.shouldRender);
    client.Stop();
    engine::Image shot = Load(options.screenshot);
    const std::uint8_t* p = shot.At(shot.width / 2, shot.height / 2);
    EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{0, 255, 0}));
}

// A quad layer lying on the paper, the size of the paper, covers the paper.
TEST(SimulatorRoom, AQuadLayerOnThePaperCoversThePaper) {
    TempDir dir("qm-quad");
    XrClientOptions options = ValidatedOptions();
    options.script = "at 1 screenshot " + (dir / "bare.png").string() + "\nat 2 screenshot " +
                     (dir / "quad.png").string() + "\n";
    XrClient client(options);
    client.StartSession();
    ASSERT_EQ(client.Frame(EyePaint{}).end, XR_SUCCESS);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(client.session, nullptr, &state), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(client.session, nullptr), XR_SUCCESS);
    uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(client.swapchains[0], nullptr, &index), XR_SUCCESS);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(xrWaitSwapchainImage(client.swapchains[0], &wait), XR_SUCCESS);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, client.images[0][index], 0);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    ASSERT_EQ(xrReleaseSwapchainImage(client.swapchains[0], nullptr), XR_SUCCESS);
    XrCompositionLayerQuad quad{XR_TYPE_COMPOSITION_LAYER_QUAD};
    quad.space = client.stage;
    quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    quad.subImage.swapchain = client.swapchains[0];
    quad.subImage.imageRect = {{0, 0}, {client.width, client.height}};
    // Turned to lie flat, facing up.
    quad.pose.orientation = {-std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};
    quad.pose.position = {room::PaperCentre.x, room::PaperCentre.y, room::PaperCentre.z};
    quad.size = {room::PaperWidth, room::PaperLength};
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
    end.layerCount = 1;
    end.layers = layers;
    ASSERT_EQ(xrEndFrame(client.session, &end), XR_SUCCESS);
    int paperPixels = 0;
    EXPECT_GT(Overlap(Load(dir / "bare.png"), Load(dir / "quad.png"), paperPixels), 0.97);
    EXPECT_GT(paperPixels, 1000);
}

// Bit-identical across processes too: two runs of the sim_client program with the same script.
TEST(SimulatorRoom, TwoProcessesWithTheSameScriptWriteTheSameBytes) {
    TempDir dir("qm-processes");
    WriteFile(dir / "script.txt", "move-head 0.05 1.25 0 yaw 8 pitch -30 over 0.03\nat 2 view-flags all\n");
    std::string bytes[2];
    for (int run = 0; run < 2; ++run) {
        std::filesystem::path shot = dir / ("run-" + std::to_string(run) + ".png");
        std::string command = (BinaryDir() / "bin" / "sim_client").string() + " --frames 4 --script " +
                              (dir / "script.txt").string() + " --screenshot " + shot.string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        bytes[run] = ReadFile(shot);
    }
    ASSERT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

// Without a window a frame is composed only when a screenshot needs it, or before its images can
// be drawn again; each screenshot must still show its own frame.
TEST(SimulatorRoom, ScreenshotsShowTheirOwnFrameWhenImagesAreReusedOrDestroyed) {
    TempDir dir("qm-frames");
    XrClientOptions options = ValidatedOptions();
    options.screenshot = dir / "end.png";
    options.script = "at 2 screenshot " + (dir / "second.png").string() + "\n";
    XrClient client(options);
    client.StartSession();
    const float colours[5][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
    for (const auto& c : colours) {
        EyePaint paint{{c[0], c[1], c[2], c[3]}, {}, 0};
        ASSERT_EQ(client.Frame(paint).end, XR_SUCCESS);
    }
    // The swapchains go before the session ends: the last frame must have been composed first.
    for (auto& chain : client.swapchains) ASSERT_EQ(xrDestroySwapchain(chain), XR_SUCCESS);
    client.Stop();
    auto centre = [](const engine::Image& image) {
        const std::uint8_t* p = image.At(image.width / 2, image.height / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(centre(Load(dir / "second.png")), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(centre(Load(dir / "end.png")), (std::vector<int>{0, 255, 255}));
}

// How a layer's flags and the frame's blend mode mix its colour with what lies behind: the same
// half-transparent red over the room (or over black where the environment does not show).
TEST(SimulatorRoom, LayerFlagsAndBlendModesMixAsTheyShould) {
    TempDir dir("qm-blend");
    const XrCompositionLayerFlags sourceAlpha = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
    const XrCompositionLayerFlags straight = sourceAlpha | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    struct Case {
        const char* name;
        XrCompositionLayerFlags flags;
        XrEnvironmentBlendMode mode;
        // The expected red and green from the room's red and green behind the pixel.
        int (*red)(int room);
        int (*green)(int room);
    };
    const Case cases[] = {
        {"straight alpha", straight, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND, [](int r) { return 102 + r / 2; },
         [](int g) { return g / 2; }},
        {"premultiplied", sourceAlpha, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND, [](int r) { return std::min(255, 204 + r / 2); },
         [](int g) { return g / 2; }},
        {"no source alpha: opaque", 0, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND, [](int) { return 204; },
         [](int) { return 0; }},
        {"opaque display: over black", straight, XR_ENVIRONMENT_BLEND_MODE_OPAQUE, [](int) { return 102; },
         [](int) { return 0; }},
    };
    std::string script = "blend-modes ALPHA_BLEND OPAQUE\nat 1 screenshot " + (dir / "room.png").string() + "\n";
    for (int i = 0; i < 4; ++i)
        script += "at " + std::to_string(i + 2) + " screenshot " + (dir / (std::to_string(i) + ".png")).string() + "\n";
    XrClientOptions options = ValidatedOptions();
    options.script = script;
    XrClient client(options);
    client.StartSession();
    ASSERT_EQ(client.Frame(EyePaint{}).end, XR_SUCCESS);
    EyePaint red{{0.8f, 0.0f, 0.0f, 0.5f}, {}, 0};
    for (const Case& c : cases) ASSERT_EQ(client.Frame(red, c.flags, c.mode).end, XR_SUCCESS) << c.name;
    engine::Image room = Load(dir / "room.png");
    for (int i = 0; i < 4; ++i) {
        engine::Image shot = Load(dir / (std::to_string(i) + ".png"));
        for (auto [x, y] : {std::pair{room.width / 2, room.height / 8}, std::pair{room.width / 2, room.height * 7 / 8}}) {
            const std::uint8_t* behind = room.At(x, y);
            const std::uint8_t* got = shot.At(x, y);
            EXPECT_NEAR(got[0], cases[i].red(behind[0]), 2) << cases[i].name;
            EXPECT_NEAR(got[1], cases[i].green(behind[1]), 2) << cases[i].name;
        }
    }
}

} // namespace
} // namespace qmtest
