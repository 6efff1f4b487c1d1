#pragma once
// Shared headless renderer for the rendering tests, reference-image comparison, and a small
// scene of one quad in front of a camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/Image.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"

namespace qmtest {

// The process's renderer on a headless EGL context; null (with the reason) when there is none.
engine::Renderer* SharedRenderer(std::string* why = nullptr);
// Makes that renderer's context current again (after a test drew on a context of its own).
bool MakeSharedContextCurrent();

#define QM_REQUIRE_RENDERER()                                                                                \
    do {                                                                                                     \
        std::string why_;                                                                                    \
        if (!::qmtest::SharedRenderer(&why_)) GTEST_SKIP() << "no headless GLES 3: " << why_;                \
    } while (0)

// The unit quad of the scene: front faces -z, vertex order 0, 2, 1 clockwise.
std::shared_ptr<engine::Mesh> UnitQuad();

// Compares with tests/<folder>/references/<name>.png. Channels may differ by `tolerance` on
// any pixel, and by more on at most `outlierShare` of pixels. On a mismatch (or a missing
// reference) the actual image is written beside the expected one as <name>.actual.png.
// QM_UPDATE_REFERENCES=1 rewrites the references instead.
::testing::AssertionResult MatchesReference(const engine::Image& actual, const std::string& folder,
                                            const std::string& name, int tolerance = 6,
                                            double outlierShare = 0.003);

// One camera looking along +z from the origin into a square target.
struct QuadScene {
    explicit QuadScene(int pixels = 256, float fovDegrees = 60);
    // A quad node at (0, 0, distance) scaled to the size in metres, drawn with the material.
    engine::MeshRenderer& AddQuad(std::shared_ptr<engine::Material> material, engine::Vec2 sizeMetres,
                                  float distance, const std::string& name = "Quad");
    // Renders and reads the target back (RGBA, top row first), with the shared renderer or
    // another one (on the context current).
    engine::Image Render();
    engine::Image Render(engine::Renderer& renderer);

    engine::Scene scene;
    engine::Node* eye = nullptr;
    engine::Camera* camera = nullptr;
    std::shared_ptr<engine::RenderTarget> target;
};

// Straight-alpha image over an opaque background colour.
engine::Image Composite(const engine::Image& straight, engine::Vec3 background);

} // namespace qmtest
