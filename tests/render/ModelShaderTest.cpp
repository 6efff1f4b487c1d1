// The model shader on generated meshes: the clay and textured looks as reference images, the
// textured look as the material's colours under the very light clay gets, and the soft light
// that keeps every visible side readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/color_space.hpp>

#include "engine/scene/PropertyBlock.h"
#include "engine/scene/Texture.h"
#include "models/ObjReader.h"
#include "tests/render/RenderFixture.h"

using namespace engine;

namespace {

int Id(const char* name) {
    return Shader::PropertyToId(name);
}

const Vec4 Clay{0.82f, 0.78f, 0.72f, 1};

std::shared_ptr<Shader> ModelShader() {
    std::string error;
    auto s = Shader::Find("Shaders/Model", &error);
    EXPECT_TRUE(s) << error;
    return s;
}

// Turns every triangle so that its front (clockwise seen from outside in the left-handed
// scene, as the renderer culls) faces along the outward direction of its first corner.
void FaceOutwards(Mesh& mesh, const std::vector<Vec3>& outward) {
    auto& idx = mesh.MutableIndices();
    const auto& p = mesh.Positions();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        Vec3 a = p[idx[t]], b = p[idx[t + 1]], c = p[idx[t + 2]];
        Vec3 out = outward[idx[t]] + outward[idx[t + 1]] + outward[idx[t + 2]];
        if (glm::dot(glm::cross(b - a, c - a), out) < 0) std::swap(idx[t + 1], idx[t + 2]);
    }
    mesh.MarkChanged();
}

// A UV sphere of radius 0.5 with smooth normals, texture coordinates round and up, and
// vertex colours running from warm at the bottom to cool at the top.
std::shared_ptr<Mesh> Sphere() {
    constexpr int Segments = 32, Rings = 16;
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<Vec4> colours;
    for (int r = 0; r <= Rings; ++r) {
        float v = float(r) / Rings, polar = glm::pi<float>() * v;
        for (int s = 0; s <= Segments; ++s) {
            float u = float(s) / Segments, azimuth = glm::two_pi<float>() * u;
            Vec3 n(std::sin(polar) * std::cos(azimuth), -std::cos(polar),
                   std::sin(polar) * std::sin(azimuth));
            positions.push_back(n * 0.5f);
            normals.push_back(n);
            uvs.emplace_back(u, v);
            // Stored linear, as the readers keep vertex colours.
            Vec3 srgb = glm::mix(Vec3(0.9f, 0.45f, 0.2f), Vec3(0.25f, 0.5f, 0.9f), v);
            colours.emplace_back(glm::convertSRGBToLinear(srgb), 1);
        }
    }
    std::vector<std::uint32_t> indices;
    for (int r = 0; r < Rings; ++r)
        for (int s = 0; s < Segments; ++s) {
            std::uint32_t a = std::uint32_t(r * (Segments + 1) + s), b = a + 1, c = a + Segments + 1,
                          d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<Mesh>("Sphere");
    mesh->SetPositions(positions);
    mesh->SetNormals(normals);
    mesh->SetUvs(uvs);
    mesh->SetColors(colours);
    mesh->SetIndices(indices);
    FaceOutwards(*mesh, normals);
    return mesh;
}

// A unit box with flat faces, each face mapping the whole texture.
std::shared_ptr<Mesh> Box() {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (float sign : {-1.f, 1.f}) {
            Vec3 n = axes[a] * sign, u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            auto first = std::uint32_t(positions.size());
            for (int k = 0; k < 4; ++k) {
                float x = (k & 1) ? 0.5f : -0.5f, y = (k & 2) ? 0.5f : -0.5f;
                positions.push_back(n * 0.5f + u * x + v * y);
                normals.push_back(n);
                uvs.emplace_back(x + 0.5f, y + 0.5f);
            }
            indices.insert(indices.end(), {first, first + 1, first + 2, first + 2, first + 1, first + 3});
        }
    auto mesh = std::make_shared<Mesh>("Box");
    mesh->SetPositions(positions);
    mesh->SetNormals(normals);
    mesh->SetUvs(uvs);
    mesh->SetIndices(indices);
    FaceOutwards(*mesh, normals);
    return mesh;
}

std::shared_ptr<Texture> Checker() {
    constexpr int Size = 64, Cell = 8;
    auto t = std::make_shared<Texture>(Size, Size, TextureFormat::RGBA8, true);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            bool light = ((x / Cell) + (y / Cell)) % 2 == 0;
            // A red corner marks the texture's origin, so a flipped mapping shows.
            bool origin = x < Cell * 2 && y < Cell * 2;
            std::uint8_t c = light ? 230 : 60;
            pixels.insert(pixels.end(), {origin ? std::uint8_t(220) : c, origin ? std::uint8_t(40) : c,
                                         origin ? std::uint8_t(40) : std::uint8_t(light ? 200 : 90), 255});
        }
    t->SetPixels(std::move(pixels));
    return t;
}

std::shared_ptr<Texture> Solid(Vec4 colour) {
    auto t = std::make_shared<Texture>(1, 1, TextureFormat::RGBA8, false);
    t->SetPixels({std::uint8_t(std::lround(colour.r * 255)), std::uint8_t(std::lround(colour.g * 255)),
                  std::uint8_t(std::lround(colour.b * 255)), 255});
    return t;
}

// The camera sits a little above the shapes and looks down at them, as at a model on a table.
struct ModelScene {
    explicit ModelScene(int width = 192, int height = 128) {
        eye = &scene.Create("Eye");
        eye->SetLocalPosition({0, 0.6f, -0.2f});
        eye->SetLocalRotation(Math::AngleAxis(24, Math::Right));
        camera = &eye->Add<Camera>();
        camera->SetFieldOfView(40);
        camera->SetClearColor({0, 0, 0, 0});
        camera->SetPostPass(std::make_shared<Material>(Shader::Find("Shaders/Unpremultiply")));
        target = std::make_shared<RenderTarget>(width, height, true, 1);
        camera->SetTarget(target);
    }
    MeshRenderer& Add(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material, Vec3 position,
                      float scale, Quat rotation = Math::Identity()) {
        Node& node = scene.Create(mesh->Name());
        node.SetLocalPosition(position);
        node.SetLocalRotation(rotation);
        node.SetLocalScale(Vec3(scale));
        auto& r = node.Add<MeshRenderer>();
        r.SetMesh(std::move(mesh));
        r.SetMaterial(std::move(material));
        return r;
    }
    Image Render() {
        qmtest::SharedRenderer()->RenderCamera(scene, *camera);
        Image out;
        std::string error;
        EXPECT_TRUE(qmtest::SharedRenderer()->ReadPixels(*target, out, 4, error)) << error;
        return out;
    }
    Scene scene;
    Node* eye = nullptr;
    Camera* camera = nullptr;
    std::shared_ptr<RenderTarget> target;
};

std::shared_ptr<Material> ModelMaterial(float look) {
    auto m = std::make_shared<Material>(ModelShader());
    m->SetFloat(Id("_Look"), look);
    return m;
}

Quat BoxTurn() {
    return Math::AngleAxis(35, Math::Up) * Math::AngleAxis(-20, Math::Right);
}

} // namespace

TEST(ModelShader, LooksMatchTheReferences) {
    QM_REQUIRE_RENDERER();
    auto checker = Checker();
    struct Look {
        const char* name;
        std::function<void(Material&)> set;
        bool vertexColours;
    } looks[] = {
        {"model-clay", [](Material& m) { m.SetColor(Id("_Tint"), Clay); }, false},
        {"model-textured",
         [&](Material& m) {
             m.SetFloat(Id("_Look"), 1);
             m.SetFloat(Id("_HasTex"), 1);
             m.SetTexture(Id("_MainTex"), checker);
             // What the layer writes in this look; textured shows the model's own colours.
             m.SetColor(Id("_Tint"), Clay);
         },
         false},
        {"model-vertex-colours",
         [](Material& m) {
             m.SetFloat(Id("_Look"), 1);
             m.SetColor(Id("_BaseColor"), {1, 1, 1, 1});
         },
         true},
        {"model-ghost",
         [](Material& m) {
             m.SetFloat(Id("_Look"), 2);
             m.SetColor(Id("_Tint"), Clay);
         },
         false},
        // X-ray is drawn without depth writes and with back faces (as the layer draws it), so
        // hidden sides show through.
        {"model-xray",
         [](Material& m) {
             m.SetFloat(Id("_Look"), 3);
             m.SetColor(Id("_Tint"), {0.1f, 0.45f, 0.95f, 1});
             m.SetFloat(Id("_DepthWrite"), 0);
             m.SetFloat(Id("_Cull"), 0);
         },
         false},
        // Cut at the shapes' middle height: the top half goes, the inside shows in the cut colour
        // (the layer stops culling back faces while a model is cut).
        {"model-cut",
         [](Material& m) {
             m.SetColor(Id("_Tint"), Clay);
             m.SetVector(Id("_Section"), {0, 1, 0, 0});
             m.SetFloat(Id("_Cull"), 0);
         },
         false},
    };
    for (const auto& look : looks) {
        ModelScene s;
        auto material = ModelMaterial(0);
        look.set(*material);
        auto& sphere = s.Add(Sphere(), material, {-0.28f, 0, 1}, 0.4f);
        s.Add(Box(), material, {0.26f, 0, 1}, 0.3f, BoxTurn());
        if (look.vertexColours) {
            PropertyBlock block;
            block.SetFloat(Id("_VertexColors"), 1);
            sphere.SetPropertyBlock(block);
        }
        EXPECT_TRUE(qmtest::MatchesReference(s.Render(), "render", look.name, 3));
    }
}

// The vertex colour an OBJ file's "v x y z r g b" line gives the mesh (stored linear).
Vec4 ObjVertexColour(Vec4 written) {
    const std::string text = fmt::format("v 0 0 0 {} {} {}\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", written.r,
                                         written.g, written.b);
    qm::MeshData data = qm::ObjReader::Read(text, {}, "", 10);
    EXPECT_TRUE(data.HasColors());
    return data.HasColors() ? data.Colors[0] : Vec4(0);
}

// The textured look is the material's colour (base colour, texture when "_HasTex", vertex
// colour when "_VertexColors") under the same light as clay in that colour; clay ignores the
// material's own colours. A vertex colour written in a file as sRGB draws as that colour:
// it reaches the shader linear and is encoded back to the renderer's gamma space.
TEST(ModelShader, TexturedIsItsColourUnderTheClayLight) {
    QM_REQUIRE_RENDERER();
    const Vec4 c{0.3f, 0.7f, 0.45f, 1}, red{1, 0, 0, 1}, white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        const char* name;
        float look;
        Vec4 base;
        std::shared_ptr<Texture> texture;
        float hasTex;
        bool vertexColoursOn;
        Vec4 meshColour;
        Vec4 tint;
        Vec4 expected; // the clay colour it must equal
    } cases[] = {
        {"base colour", 1, c, nullptr, 0, false, white, Clay, c},
        {"texture", 1, white, Solid(c), 1, false, white, Clay, c},
        {"texture switched off", 1, white, Solid(red), 0, false, white, Clay, white},
        {"vertex colours", 1, white, nullptr, 0, true, ObjVertexColour(c), Clay, c},
        {"vertex colour sRGB 0.5", 1, white, nullptr, 0, true, ObjVertexColour(grey), Clay, grey},
        {"vertex colours times base colour", 1, c, nullptr, 0, true, ObjVertexColour(grey), Clay,
         c * grey},
        {"vertex colours not asked for", 1, white, nullptr, 0, false, red, Clay, white},
        {"clay ignores the material's colours", 0, red, Solid(red), 1, true, red, c, c},
    };
    auto render = [](const Case& k, bool asClay) {
        ModelScene s(96, 64);
        auto mesh = Sphere();
        mesh->SetColors(std::vector<Vec4>(mesh->Positions().size(), asClay ? Vec4(1) : k.meshColour));
        auto m = ModelMaterial(asClay ? 0 : k.look);
        if (asClay) {
            m->SetColor(Id("_Tint"), k.expected);
        } else {
            m->SetColor(Id("_BaseColor"), k.base);
            m->SetColor(Id("_Tint"), k.tint);
            m->SetFloat(Id("_HasTex"), k.hasTex);
            if (k.texture) m->SetTexture(Id("_MainTex"), k.texture);
        }
        auto& r = s.Add(mesh, m, {0, 0, 1}, 0.5f);
        if (!asClay && k.vertexColoursOn) {
            PropertyBlock block;
            block.SetFloat(Id("_VertexColors"), 1);
            r.SetPropertyBlock(block);
        }
        return s.Render();
    };
    for (const auto& k : cases) {
        Image actual = render(k, false), expected = render(k, true);
        int worst = 0, covered = 0;
        for (std::size_t i = 0; i < actual.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(actual.pixels[i]) - int(expected.pixels[i])));
        for (std::size_t i = 3; i < actual.pixels.size(); i += 4)
            covered += actual.pixels[i] == 255;
        EXPECT_LE(worst, 2) << k.name;
        EXPECT_GT(covered, 500) << k.name;
    }
}

// Soft light: lit from above, yet the least lit visible part of a white sphere keeps a fair
// share of the brightest one's light (a key light alone leaves it black) and the brightest
// does not burn out; a material that sets nothing draws fully shown.
TEST(ModelShader, DefaultsDrawAWholeSoftlyLitModel) {
    QM_REQUIRE_RENDERER();
    ModelScene s(128, 128);
    s.eye->SetLocalPosition({0, 0, -0.5f});
    s.eye->SetLocalRotation(Math::Identity());
    s.Add(Sphere(), std::make_shared<Material>(ModelShader()), {0, 0, 1}, 0.5f);
    Image image = s.Render();
    int darkest = 255, brightest = 0, covered = 0, partial = 0;
    float topSum = 0, bottomSum = 0;
    int top = 0, bottom = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.At(x, y);
            if (p[3] == 0) continue;
            if (p[3] < 255) {
                ++partial;
                continue;
            }
            ++covered;
            darkest = std::min(darkest, int(p[0]));
            brightest = std::max(brightest, int(p[0]));
            (y < image.height / 2 ? topSum : bottomSum) += p[0];
            ++(y < image.height / 2 ? top : bottom);
        }
    ASSERT_GT(covered, 1000);
    // Partly covered pixels come only from the sphere's edge, never from a fade or opacity.
    EXPECT_LT(partial, covered / 10);
    EXPECT_GT(topSum / float(top), bottomSum / float(bottom) + 20) << "the light comes from above";
    EXPECT_GT(darkest, brightest * 0.2) << "darkest " << darkest << ", brightest " << brightest;
    EXPECT_LT(darkest, brightest * 0.6) << "the shape must still read";
    EXPECT_LT(brightest, 255);
}

TEST(ModelShader, OpacityAndFadeSetCoverage) {
    QM_REQUIRE_RENDERER();
    ModelScene s(64, 64);
    s.eye->SetLocalPosition({0, 0, 0});
    s.eye->SetLocalRotation(Math::Identity());
    auto m = ModelMaterial(1);
    m->SetFloat(Id("_Opacity"), 0.5f);
    m->SetFloat(Id("_Fade"), 0.5f);
    s.Add(Box(), m, {0, 0, 1}, 0.5f);
    Image image = s.Render();
    EXPECT_NEAR(image.At(32, 32)[3], 64, 2);
}
