// The camera's projection follows the shape of the image it draws into: a square stays square
// in a wide or tall render target whatever the camera's eye resolution says.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/Camera.h"
#include "tests/render/RenderFixture.h"

using namespace engine;

namespace {

// Widest run of covered pixels in the centre row and tallest in the centre column.
void CoveredExtent(const Image& image, int& width, int& height) {
    width = height = 0;
    for (int x = 0; x < image.width; ++x)
        width += image.At(x, image.height / 2)[3] > 127;
    for (int y = 0; y < image.height; ++y)
        height += image.At(image.width / 2, y)[3] > 127;
}

} // namespace

TEST(Camera, TargetGivesTheAspect) {
    QM_REQUIRE_RENDERER();
    std::string error;
    auto shader = Shader::FromSource("Test/White", R"(
#pragma property float _Cull 0
#pragma vertex
void main() { gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
#pragma fragment
void main() { qm_FragColor = vec4(1.0); }
)",
                                     error);
    ASSERT_TRUE(shader) << error;
    // Eye resolutions that disagree with the target's shape, including the default square one.
    struct Case {
        int targetWidth, targetHeight, eyeWidth, eyeHeight;
    } cases[] = {{160, 80, 1024, 1024}, {80, 160, 1024, 1024}, {120, 120, 200, 100}, {160, 80, 80, 160}};
    for (const auto& c : cases) {
        Scene scene;
        Node& eye = scene.Create("Eye");
        auto& camera = eye.Add<Camera>();
        camera.SetFieldOfView(60);
        camera.SetEyeResolution(c.eyeWidth, c.eyeHeight);
        auto target = std::make_shared<RenderTarget>(c.targetWidth, c.targetHeight, true, 1);
        camera.SetTarget(target);
        auto views = camera.Eyes();
        ASSERT_EQ(views.size(), 1u);
        EXPECT_NEAR(views[0].tanRight / views[0].tanUp, float(c.targetWidth) / float(c.targetHeight), 1e-5f);

        Node& quad = scene.Create("Square");
        quad.SetLocalPosition({0, 0, 2});
        quad.SetLocalScale({0.5f, 0.5f, 1});
        auto& r = quad.Add<MeshRenderer>();
        r.SetMesh(qmtest::UnitQuad());
        r.SetMaterial(std::make_shared<Material>(shader));
        qmtest::SharedRenderer()->RenderCamera(scene, camera);
        Image image;
        ASSERT_TRUE(qmtest::SharedRenderer()->ReadPixels(*target, image, 4, error)) << error;
        int w = 0, h = 0;
        CoveredExtent(image, w, h);
        // 0.5 m at 2 m with a 60 degree vertical view: a quarter of the image height / tan 30.
        float expected = 0.25f / std::tan(glm::radians(30.f)) * float(c.targetHeight) * 0.5f;
        EXPECT_NEAR(h, expected, 1.5f) << c.targetWidth << "x" << c.targetHeight;
        EXPECT_NEAR(w, h, 1) << c.targetWidth << "x" << c.targetHeight << " with eyes " << c.eyeWidth << "x"
                             << c.eyeHeight;
    }
}
