// A desktop OpenXR program on the simulated headset, through the real loader with the core
// validation layer on: a session, a frame, and the composed picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "engine/assets/ImageCodec.h"
#include "simulator/Runtime.h"
#include "tests/simulator/client/XrClient.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace {

TEST(SimulatorClient, RendersAFrameAndGetsTheComposedScreenshot) {
    TempDir dir("qm-sim");
    const char* keep = getenv("QM_KEEP_SHOT");
    XrClientOptions options;
    options.screenshot = dir / "left.png";
    options.validation = false;
    XrClient client(options);
    client.StartSession();
    EyePaint paint{{0.9f, 0.1f, 0.1f, 0.5f}, {0.1f, 0.2f, 0.9f, 1.0f}, 200};
    auto frame = client.Frame(paint);
    EXPECT_EQ(frame.end, XR_SUCCESS);
    client.Stop();
    EXPECT_EQ(client.ValidationMessages(), "");
    engine::Image image;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(options.screenshot, image, error)) << error;
    EXPECT_EQ(image.width, int(simulator::Device::RecommendedEyePixels));
    if (keep) std::filesystem::copy_file(options.screenshot, keep, std::filesystem::copy_options::overwrite_existing);
}

// The same program as desktop samples write it: GLX, XR_KHR_opengl_enable, and the core
// validation layer on; the layer must have nothing to say.
TEST(SimulatorClient, ADesktopGlProgramRunsCleanUnderTheValidationLayer) {
    TempDir dir("qm-sim");
    XrClientOptions options = ValidatedOptions();
    options.screenshot = dir / "left.png";
    XrClient client(options);
    client.StartSession();
    if (::testing::Test::HasFailure()) FAIL() << client.ValidationMessages();
    EyePaint paint{{0.9f, 0.1f, 0.1f, 0.5f}, {0.1f, 0.2f, 0.9f, 1.0f}, 200};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Frame(paint).end, XR_SUCCESS);
    XrSpace view, local;
    ASSERT_EQ(client.CreateSpace(XR_REFERENCE_SPACE_TYPE_VIEW, view), XR_SUCCESS);
    ASSERT_EQ(client.CreateSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, local), XR_SUCCESS);
    XrSpaceLocation at{XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(view, local, 2'000'000'000, &at), XR_SUCCESS);
    auto rates = client.Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    uint32_t n = 0;
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates(client.session, 0, &n, nullptr), XR_SUCCESS);
    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
    EXPECT_EQ(xrGetSystemProperties(client.instance, client.system, &properties), XR_SUCCESS);
    client.Stop();
    EXPECT_EQ(xrDestroySpace(view), XR_SUCCESS);
    EXPECT_EQ(client.ValidationMessages(), "");
    engine::Image image;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(options.screenshot, image, error)) << error;
    // The opaque blue square sits in the middle of the layer, the half-transparent red around it.
    const std::uint8_t* centre = image.At(image.width / 2, image.height / 2);
    EXPECT_LT(centre[0], 60);
    EXPECT_GT(centre[2], 200);
}

// The validated tests trust an empty validation log; this shows that the layer is there and
// writes to that log.
TEST(SimulatorClient, TheValidationLayerReportsABadCall) {
    XrClientOptions options = ValidatedOptions();
    options.failOnValidationMessages = false;
    XrClient client(options);
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    XrEventDataBuffer wrong{XR_TYPE_EVENT_DATA_EVENTS_LOST};
    EXPECT_NE(xrPollEvent(client.instance, &wrong), XR_SUCCESS);
    EXPECT_NE(client.ValidationMessages().find("VUID-XrEventDataBuffer-type-type"), std::string::npos)
        << client.ValidationMessages();
}

// The dynamic symbols of the runtime library, as nm lists them ("U name" or "T name").
std::vector<std::pair<char, std::string>> DynamicSymbols(const char* library) {
    std::vector<std::pair<char, std::string>> out;
    std::string command = std::string("nm -D ") + library;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        // "U name" has no address; "0000... T name" has one.
        if (c.empty())
            out.push_back({a[0], b.substr(0, b.find('@'))});
        else
            out.push_back({b[0], c.substr(0, c.find('@'))});
    }
    pclose(pipe);
    return out;
}

// An application's globals can stand in for nothing the runtime calls: it imports no function of
// the graphics, window, font or picture libraries by name and exports only the loader's entry.
TEST(SimulatorClient, TheRuntimeImportsNoLibraryAnApplicationMayShadow) {
    auto symbols = DynamicSymbols(QM_RUNTIME_LIBRARY);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << QM_RUNTIME_LIBRARY;
    std::set<std::string> exported;
    for (const auto& [kind, name] : symbols) {
        if (kind == 'U' || kind == 'w' || kind == 'v') {
            for (const char* prefix : {"gl", "egl", "glX", "glfw", "FT_", "png_", "jpeg_", "X"})
                EXPECT_NE(name.rfind(prefix, 0), 0u) << "imports " << name;
            for (const char* zlib : {"compress2", "compressBound", "crc32", "deflate", "inflate"})
                EXPECT_NE(name, zlib) << "imports " << name;
        } else if (kind != 'A') {
            exported.insert(name);
        }
    }
    EXPECT_EQ(exported, std::set<std::string>{"xrNegotiateLoaderRuntimeInterface"});
}

// Programs built with a GL loader such as glad export a variable per GL function; the runtime
// still runs their sessions (with EGL, and with GLX on Xvfb), composing the frames.
TEST(SimulatorClient, AProgramWithGlLoaderGlobalsRunsASession) {
    TempDir dir("qm-glad");
    for (const char* binding : {"", " --glx"}) {
        std::filesystem::path shot = dir / (std::string(*binding ? "glx" : "egl") + ".png");
        std::string command = (BinaryDir() / "bin" / "sim_client_glad").string() + " --frames 3 --screenshot " +
                              shot.string() + binding + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        engine::Image image;
        std::string error;
        ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
        // The client's opaque yellow square in the middle of the composed eye.
        const std::uint8_t* centre = image.At(image.width / 2, image.height / 2);
        EXPECT_GT(centre[0], 200) << binding;
        EXPECT_LT(centre[2], 80) << binding;
    }
}

} // namespace
} // namespace qmtest
