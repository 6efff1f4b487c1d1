#include "hosts/desktop/Screenshot.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/ImageCodec.h"
#include "engine/scene/Camera.h"
#include "engine/scene/RenderTarget.h"

namespace host {

namespace {

// Headless eyes are small: software rendering, and a screenshot only needs to show the layout.
constexpr int HeadlessEyePixels = 512;

// A wall above a table top with a sheet of paper on it, from the eye's height.
engine::Vec3 RoomColour(int x, int y, int width, int height) {
    float u = (x + 0.5f) / float(width), v = (y + 0.5f) / float(height);
    if (v < 0.45f) return {0.78f - 0.1f * v, 0.76f - 0.1f * v, 0.72f - 0.08f * v}; // wall
    float t = (v - 0.45f) / 0.55f;
    float half = 0.18f + 0.22f * t; // the sheet widens towards the viewer
    if (t > 0.15f && std::abs(u - 0.5f) < half) return {0.95f, 0.94f, 0.91f};
    float grain = 0.03f * std::sin(u * 90.f + t * 12.f);
    return {0.55f + grain, 0.38f + grain, 0.24f + grain}; // wooden table
}

// The context outlives the screenshot: ending the display unloads the driver before the
// process's leak check, which then reports the driver's own allocations as ours.
engine::EglContext* keptContext = nullptr;

} // namespace

Screenshot::~Screenshot() {
    renderer_.reset();
    if (context_) keptContext = context_.release();
}

bool Screenshot::Start(std::string& error) {
    context_ = engine::EglContext::CreateHeadless(error);
    if (!context_) return false;
    renderer_ = engine::GlesRenderer::Create(error);
    return renderer_ != nullptr;
}

void Screenshot::Render(const engine::Scene& scene) {
    if (auto* camera = engine::Camera::Main()) camera->SetEyeResolution(HeadlessEyePixels, HeadlessEyePixels);
    renderer_->Render(scene);
}

bool Screenshot::Write(const std::string& file, std::string& error) {
    engine::Camera* camera = engine::Camera::Main();
    auto image = camera ? camera->EyeImage(0) : nullptr;
    engine::Image straight;
    int width = HeadlessEyePixels, height = HeadlessEyePixels;
    if (image) {
        if (!renderer_->ReadPixels(*image, straight, 4, error)) return false;
        width = straight.width;
        height = straight.height;
    }
    engine::Image out(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            engine::Vec3 room = RoomColour(x, y, width, height);
            float a = straight.Empty() ? 0 : straight.At(x, y)[3] / 255.f;
            for (int c = 0; c < 3; ++c) {
                float s = straight.Empty() ? 0 : straight.At(x, y)[c] / 255.f;
                float v =
                    s * a + room[c] * (1 - a); // straight colour over passthrough, as the compositor does
                out.At(x, y)[c] = std::uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255));
            }
        }
    return engine::ImageCodec::WritePng(out, file, error);
}

} // namespace host
