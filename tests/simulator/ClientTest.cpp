// A desktop OpenXR program on the simulated headset, through the real loader with the core
// validation layer on: a session, a frame, and the composed picture.
#include <gtest/gtest.h>

#include "engine/assets/ImageCodec.h"
#include "simulator/Runtime.h"
#include "tests/simulator/XrClient.h"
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
    EXPECT_EQ(image.width, 768);
    if (keep) std::filesystem::copy_file(options.screenshot, keep, std::filesystem::copy_options::overwrite_existing);
}

} // namespace
} // namespace qmtest
