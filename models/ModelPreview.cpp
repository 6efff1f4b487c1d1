/*
 * Frames a loaded model by its world-space box, draws it into a multisampled target with a command
 * list of its own, and copies that into a single-sampled picture for the caller. The same renderer
 * list and box drive the camera, the drawing and the size text. Render changes the model it is
 * given: its renderers stay switched off, and its materials keep the values set for the picture,
 * except the view origin.
 */
#include "models/ModelPreview.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/core/Format.h"
#include "engine/render/Renderer.h"
#include "engine/scene/CommandList.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Shader.h"
#include "models/ModelSurface.h"

namespace qm {

using engine::Mat4;
using engine::Vec3;
using engine::Vec4;

namespace {

const int LookId = engine::Shader::PropertyToId("_Look");
const int OpacityId = engine::Shader::PropertyToId("_Opacity");
const int BrightnessId = engine::Shader::PropertyToId("_Brightness");
const int DepthWriteId = engine::Shader::PropertyToId("_DepthWrite");
const int ViewOriginId = engine::Shader::PropertyToId("_ViewOrigin");

// Perspective for GL clip space, left-handed view space (z forward), as cameras draw.
Mat4 Perspective(float fovDegrees, float near, float far) {
    // The picture is square, so x and y share one scale. Depth near maps to -1 and far to 1 after
    // the divide by w, which m[2][3] fills with the view-space z.
    const float t = std::tan(glm::radians(fovDegrees) / 2);
    Mat4 m(0.f);
    m[0][0] = 1 / t;
    m[1][1] = 1 / t;
    m[2][2] = (far + near) / (far - near);
    m[3][2] = -2.f * far * near / (far - near);
    m[2][3] = 1.f;
    return m;
}

} // namespace

std::shared_ptr<engine::RenderTarget> ModelPreview::Render(ModelLoader::Result& model, int size, Vec4 background,
                                                           std::string& error,
                                                           std::shared_ptr<engine::RenderTarget>* scratch) {
    engine::Renderer* renderer = engine::Renderer::Active();
    if (!renderer) {
        error = "no renderer";
        return nullptr;
    }
    // Both checks come before any change, so a refused call leaves the model as it was.
    if (!model.Root) {
        error = "no model";
        return nullptr;
    }
    // 1. Drawn only here.
    std::vector<engine::MeshRenderer*> renderers = ModelSurface::Renderers(*model.Root);
    for (auto* r : renderers) r->SetEnabled(false);
    // 2-3. A view from up-right-front that holds the whole box.
    const engine::Bounds b = ModelSurface::BoundsIn(nullptr, renderers);
    // The floor keeps a box without size from giving a distance of 0, where near and far would be
    // equal and Perspective would divide by zero.
    const float r = std::max(glm::length(b.extents), 0.0001f);
    // 0.25881904 is the sine of 15 degrees, half of FieldOfView, so the two must change together.
    // At r / sine the sphere around the box just touches the view's edges, and Margin steps back a
    // little more. A cube of side 1.25 has r = 1.083 and h = 4.52.
    const float h = r / 0.25881904f * Margin;
    const Vec3 eye = b.center + h * ViewDirection;
    const Mat4 view = glm::inverse(engine::Math::TRS(eye, engine::Math::LookRotation(b.center - eye, engine::Math::Up), Vec3(1)));
    // The sphere lies between about 0.76 h and 1.24 h from the eye, well inside these planes at
    // any model size.
    const Mat4 projection = Perspective(FieldOfView, h * 0.05f, h * 3);
    // 4. Fully shown, textured.
    for (const auto& m : model.Materials) {
        m->SetFloat(LookId, 1);
        m->SetFloat(OpacityId, 1);
        m->SetFloat(BrightnessId, 1);
        m->SetFloat(DepthWriteId, 1);
        m->SetVector(ViewOriginId, Vec4(eye, 1));
    }
    // 5. Drawn multisampled, then copied into the picture that is kept.
    std::shared_ptr<engine::RenderTarget> drawn = scratch ? *scratch : nullptr;
    // Comparing the width is enough for targets made here, which are square. One of another size
    // is replaced, and the caller's scratch then holds the new one.
    if (!drawn || drawn->Width() != size) drawn = std::make_shared<engine::RenderTarget>(size, size, true, Antialiasing);
    if (scratch) *scratch = drawn;
    auto picture = std::make_shared<engine::RenderTarget>(size, size, false, 1);
    picture->ColorTexture()->SetName("Model preview");
    picture->ColorTexture()->SetFilter(engine::FilterMode::Bilinear);
    picture->ColorTexture()->SetWrap(engine::WrapMode::Clamp);
    engine::CommandList list;
    list.SetTarget(drawn);
    list.Clear(true, true, background);
    list.SetViewProjection(view, projection);
    for (auto* mr : renderers) {
        const auto& mesh = mr->GetMesh();
        if (!mesh) continue;
        const Mat4 matrix = mr->GetNode().LocalToWorld();
        for (std::size_t i = 0; i < mesh->SubMeshCount(); ++i) {
            const auto& materials = mr->Materials();
            if (materials.empty()) continue;
            // A mesh with more sub-meshes than materials repeats the last material: with two
            // materials, sub-mesh 3 takes index 1.
            auto material = materials[std::min(i, materials.size() - 1)];
            // The renderer's own block goes along because per-renderer values such as
            // "_VertexColors" are kept there and not in the material.
            list.DrawMesh(mesh, matrix, material, i, mr->HasPropertyBlock() ? &mr->Block() : nullptr);
        }
    }
    list.Blit(drawn->ColorTexture(), picture);
    renderer->Execute(list);
    // 6.
    for (const auto& m : model.Materials) m->SetVector(ViewOriginId, Vec4(0));
    return picture;
}

std::string ModelPreview::Describe(const ModelLoader::Result& model) {
    std::vector<engine::MeshRenderer*> renderers;
    if (model.Root) renderers = ModelSurface::Renderers(*model.Root);
    const engine::Bounds b = ModelSurface::BoundsIn(nullptr, renderers);
    const std::uint64_t triangles = ModelSurface::CountTriangles(renderers);
    // Thousands are cut, not rounded: 999 stays "999" and 1999 becomes "1k".
    const std::string count = triangles < 1000 ? std::to_string(triangles) : std::to_string(triangles / 1000) + "k";
    // Extents are half sizes, hence the doubling: 0.625 units at 1 metre per unit is 125 cm.
    const Vec3 cm = b.extents * 2.0f * model.MetresPerUnit * 100.0f;
    return fmt::format("3D model  {} x {} x {} cm  {} triangles", engine::Format::Decimals(cm.x, 0, 1),
                       engine::Format::Decimals(cm.y, 0, 1), engine::Format::Decimals(cm.z, 0, 1), count);
}

} // namespace qm
