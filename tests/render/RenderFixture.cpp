/*
 * Gives tests one lazily created renderer, a small scene to draw with it, and a judgement of the
 * pixels that come back. The usual path is SharedRenderer to learn whether drawing is possible,
 * QuadScene to set up and render, then MatchesReference on the result, with Composite when a
 * picture over a background is wanted. The renderer and the unit quad live for the whole process,
 * so state left on either carries over into later tests. A test that switches to another context
 * has to call MakeSharedContextCurrent before using the shared renderer again.
 */
#include "tests/render/RenderFixture.h"

#include <cstdlib>
#include <filesystem>

#include "engine/assets/ImageCodec.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

namespace {

// The renderer is null whenever the context is, and error then holds the reason.
struct Holder {
    std::unique_ptr<engine::EglContext> context;
    std::unique_ptr<engine::GlesRenderer> renderer;
    std::string error;
};

Holder& Shared() {
    // Never destroyed: ending the context at exit unloads the GL driver, whose own
    // allocations then show up as leaks from an unknown module.
    static Holder* holder = [] {
        // Runs once per process; a failed attempt is kept too, so later calls report the same
        // error without trying again.
        auto* h = new Holder;
        h->context = engine::EglContext::CreateHeadless(h->error);
        // Needs the context made above. When that failed, this is skipped and the first error
        // stays.
        if (h->context) h->renderer = engine::GlesRenderer::Create(h->error);
        return h;
    }();
    return *holder;
}

} // namespace

// The holder keeps ownership, so callers must not delete the result.
engine::Renderer* SharedRenderer(std::string* why) {
    Holder& holder = Shared();
    if (why) *why = holder.error;
    return holder.renderer.get();
}

bool MakeSharedContextCurrent() {
    Holder& holder = Shared();
    return holder.context && holder.context->MakeCurrent();
}

// Callers share one mesh; a test that edits vertices must work on its own copy, or later quads
// change too.
std::shared_ptr<engine::Mesh> UnitQuad() {
    static auto quad = [] {
        auto m = std::make_shared<engine::Mesh>("Unit quad");
        m->SetPositions({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
        m->SetUvs({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        // The corners run bottom left, bottom right, top left, top right, so both triangles wind
        // clockwise seen from -z.
        m->SetIndices({0, 2, 1, 2, 3, 1});
        return m;
    }();
    return quad;
}

::testing::AssertionResult MatchesReference(const engine::Image& actual, const std::string& folder,
                                            const std::string& name, int tolerance, double outlierShare) {
    fs::path dir = SourceDir() / "tests" / folder / "references";
    fs::path expectedPath = dir / (name + ".png");
    fs::path actualPath = dir / (name + ".actual.png");
    std::string error;
    const char* update = std::getenv("QM_UPDATE_REFERENCES");
    // Only the exact value 1 switches to rewriting. Nothing is compared then, so success just
    // means the file was written.
    if (update && std::string(update) == "1") {
        fs::create_directories(dir);
        if (!engine::ImageCodec::WritePng(actual, expectedPath, error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }
    engine::Image expected;
    if (!engine::ImageCodec::DecodeFile(expectedPath, expected, error)) {
        engine::ImageCodec::WritePng(actual, actualPath, error);
        return ::testing::AssertionFailure()
               << "no reference " << expectedPath << "; actual written to " << actualPath;
    }
    // Must come before the pixel loop, which uses the actual image's size to index both buffers.
    if (expected.width != actual.width || expected.height != actual.height) {
        engine::ImageCodec::WritePng(actual, actualPath, error);
        return ::testing::AssertionFailure()
               << name << ": size " << actual.width << "x" << actual.height << " but the reference is "
               << expected.width << "x" << expected.height;
    }
    std::size_t outliers = 0, pixels = std::size_t(actual.width) * actual.height;
    int worst = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        int diff = 0;
        for (int c = 0; c < 4; ++c) {
            // An image without alpha counts as opaque. The reference is indexed as four channels
            // either way.
            int a =
                actual.channels == 4 ? actual.pixels[i * 4 + c] : (c < 3 ? actual.pixels[i * 3 + c] : 255);
            diff = std::max(diff, std::abs(a - int(expected.pixels[i * 4 + c])));
        }
        worst = std::max(worst, diff);
        // A pixel counts once, by its worst channel: with a tolerance of 6, a difference of 6
        // passes and 7 is an outlier.
        if (diff > tolerance) ++outliers;
    }
    // At 256 × 256 the default share allows 196 outliers, and 197 fail. How far an outlier is off
    // doesn't matter.
    if (double(outliers) > outlierShare * double(pixels)) {
        engine::ImageCodec::WritePng(actual, actualPath, error);
        return ::testing::AssertionFailure()
               << name << ": " << outliers << " pixels differ by more than " << tolerance << " (worst "
               << worst << "); actual written to " << actualPath;
    }
    // Clears the picture left by an earlier failure. The error_code overload keeps a failed
    // removal from throwing.
    std::error_code ignored;
    fs::remove(actualPath, ignored);
    return ::testing::AssertionSuccess();
}

QuadScene::QuadScene(int pixels, float fovDegrees) {
    eye = &scene.Create("Eye");
    camera = &eye->Add<engine::Camera>();
    camera->SetFieldOfView(fovDegrees);
    // Clearing to transparent black lets alpha show what the quads covered.
    camera->SetClearColor({0, 0, 0, 0});
    target = std::make_shared<engine::RenderTarget>(pixels, pixels, true, 1);
    camera->SetEyeResolution(pixels, pixels);
    camera->SetTarget(target);
}

engine::MeshRenderer& QuadScene::AddQuad(std::shared_ptr<engine::Material> material, engine::Vec2 sizeMetres,
                                         float distance, const std::string& name) {
    engine::Node& node = scene.Create(name);
    node.SetLocalPosition({0, 0, distance});
    // The unit quad is one metre a side, so the scale is its size; it is flat, and z stays 1.
    node.SetLocalScale(engine::Vec3(sizeMetres.x, sizeMetres.y, 1));
    auto& r = node.Add<engine::MeshRenderer>();
    r.SetMesh(UnitQuad());
    r.SetMaterial(std::move(material));
    return r;
}

// Dereferences the shared renderer, so the test must have passed QM_REQUIRE_RENDERER.
engine::Image QuadScene::Render() { return Render(*SharedRenderer()); }

engine::Image QuadScene::Render(engine::Renderer& renderer) {
    renderer.RenderCamera(scene, *camera);
    engine::Image out;
    std::string error;
    // A failed read fails the test but doesn't end it; the caller still gets an image.
    EXPECT_TRUE(renderer.ReadPixels(*target, out, 4, error)) << error;
    return out;
}

// Expects four channels with straight alpha; premultiplied colour would be multiplied by alpha
// twice.
engine::Image Composite(const engine::Image& straight, engine::Vec3 background) {
    engine::Image out(straight.width, straight.height, 3);
    for (std::size_t i = 0, n = std::size_t(straight.width) * straight.height; i < n; ++i) {
        float a = straight.pixels[i * 4 + 3] / 255.f;
        for (int c = 0; c < 3; ++c) {
            // For example 255 at alpha 128 over 0.2 gives 0.502 + 0.2 × 0.498 = 0.602, stored as
            // 153.
            float v = straight.pixels[i * 4 + c] / 255.f * a + background[c] * (1 - a);
            out.pixels[i * 3 + c] = std::uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255));
        }
    }
    return out;
}

} // namespace qmtest
