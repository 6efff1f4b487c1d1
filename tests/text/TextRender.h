#pragma once
// Headless drawing of a scene through the real renderer and shaders (EGL on llvmpipe), and
// comparison with a committed reference image. A missing reference, or QM_UPDATE_REFERENCES=1,
// writes the reference; a mismatch writes the actual image next to the reference's name in
// the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/ImageCodec.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

class HeadlessRender {
public:
    // False (with the reason) where this machine cannot make a GLES 3 context.
    // One context for the process, kept to its end: the GL driver keeps allocations of its
    // own past eglTerminate, which the leak checker would otherwise report.
    bool Start(std::string& error) {
        struct Shared {
            std::unique_ptr<engine::EglContext> context;
            std::unique_ptr<engine::GlesRenderer> renderer;
            std::string error;
        };
        static Shared* shared = [] {
            auto* s = new Shared;
            s->context = engine::EglContext::CreateHeadless(s->error);
            if (s->context) s->renderer = engine::GlesRenderer::Create(s->error);
            return s;
        }();
        error = shared->error;
        renderer_ = shared->renderer.get();
        return renderer_ != nullptr;
    }

    // Draws the scene with a camera at the origin looking along +z into a width x height
    // image with the given vertical field of view.
    bool Draw(engine::Scene& scene, int width, int height, float fovDegrees, engine::Vec4 clear,
              engine::Image& out, std::string& error) {
        engine::Node& node = scene.Create("Camera");
        auto& camera = node.Add<engine::Camera>();
        camera.SetFieldOfView(fovDegrees);
        camera.SetClearColor(clear);
        camera.SetAllowMsaa(false);
        camera.SetTarget(std::make_shared<engine::RenderTarget>(width, height, true, 1));
        renderer_->RenderCamera(scene, camera);
        bool ok = renderer_->ReadPixels(*camera.Target(), out, 4, error);
        camera.SetEnabled(false);
        return ok;
    }

private:
    engine::GlesRenderer* renderer_ = nullptr;
};

// Mean absolute channel difference (0..255) and the share of pixels that differ by more than
// 48 in any channel.
inline void Difference(const engine::Image& a, const engine::Image& b, double& mean, double& badShare) {
    double sum = 0;
    std::size_t bad = 0;
    for (std::size_t p = 0; p < a.pixels.size(); p += a.channels) {
        int worst = 0;
        for (int c = 0; c < a.channels; ++c) {
            int d = std::abs(int(a.pixels[p + c]) - int(b.pixels[p + c]));
            sum += d;
            worst = std::max(worst, d);
        }
        if (worst > 48) ++bad;
    }
    mean = sum / double(a.pixels.size());
    badShare = double(bad) / double(a.pixels.size() / a.channels);
}

inline void ExpectMatchesReference(const engine::Image& actual, const std::filesystem::path& reference) {
    std::string error;
    const char* update = std::getenv("QM_UPDATE_REFERENCES");
    if (!std::filesystem::exists(reference) || (update && std::string(update) == "1")) {
        ASSERT_TRUE(engine::ImageCodec::WritePng(actual, reference, error)) << error;
        std::cout << "wrote reference " << reference << "\n";
        return;
    }
    engine::Image expected;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(reference, expected, error)) << error;
    bool sameShape = expected.width == actual.width && expected.height == actual.height &&
                     expected.channels == actual.channels;
    double mean = 1e9, badShare = 1;
    if (sameShape) Difference(actual, expected, mean, badShare);
    // Rasterisers differ slightly in edge coverage; glyph shapes must not.
    bool close = sameShape && mean < 1.5 && badShare < 0.002;
    if (!close) {
        auto out = BinaryDir() / "test-output" / (reference.stem().string() + ".actual.png");
        std::filesystem::create_directories(out.parent_path());
        engine::ImageCodec::WritePng(actual, out, error);
        ADD_FAILURE() << "differs from " << reference << " (mean " << mean << ", share " << badShare
                      << "); actual written to " << out;
    }
}

} // namespace qmtest
