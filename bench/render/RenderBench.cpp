// The renderer's CPU cost to submit one frame of the interface: 12 layer boards on the image
// shader, a 200-quad panel (three shared materials, a property block per quad, as the panel
// toolkit draws) and 100 short text labels from the theme. Submit is timed up to glFlush, with
// the GPU's earlier work finished outside the timing; Frame adds glFinish. Beside them, the
// floor: the same draws as raw GL calls with one prebuilt program and static buffers.
// headless on llvmpipe, so "GPU" time here is Mesa's rasteriser threads.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/render/GlesResources.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/PropertyBlock.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "engine/text/TextLabel.h"
#include "layers/LayerBoard.h"
#include "layers/Quad.h"
#include "layers/RenderQueues.h"
#include "layers/ShaderIds.h"
#include "project/LayerData.h"
#include "ui/Theme.h"

using namespace engine;

namespace {

constexpr int Pixels = 256; // small: the CPU side is what is measured
constexpr int Boards = 12, PanelQuads = 200, Labels = 100;

std::shared_ptr<Texture> Picture(int seed) {
    auto t = std::make_shared<Texture>(256, 192, TextureFormat::RGBA8, true);
    std::vector<std::uint8_t> p(std::size_t(256) * 192 * 4);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t((i * 7 + std::size_t(seed) * 31) & 0xff);
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 255;
    t->SetPixels(std::move(p));
    return t;
}

const char* const Words[] = {"Opacity", "Layer 3",  "Add as layer", "45 %",  "Lines", "Edges",  "Grid",
                             "3 x 3",   "Mirror",   "Lock",         "Undo",  "Width", "210 mm", "Frame",
                             "Squint",  "Settings", "Library",      "Close", "Tint",  "On"};

struct Frame {
    Scene scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderTarget> target;
    std::vector<std::unique_ptr<qm::LayerBoard>> boards;
    std::vector<TextLabel*> labels;
    std::vector<std::shared_ptr<Texture>> pictures;
    std::vector<MeshRenderer*> panel;
    std::vector<std::shared_ptr<Texture>> thumbnails;
    std::shared_ptr<Material> panelMaterial, shapeMaterial, imageMaterial;

    explicit Frame(int eyes) {
        Node& eye = scene.Create("Eye");
        camera = &eye.Add<Camera>();
        camera->SetStereo(eyes == 2);
        camera->SetClearColor({0, 0, 0, 0});
        target = std::make_shared<RenderTarget>(Pixels, Pixels, true, 1);
        camera->SetEyeResolution(Pixels, Pixels);
        if (eyes == 1) camera->SetTarget(target);
        camera->SetPostPass(qm::Theme::UnpremultiplyMaterial());

        // Layers stacked on a table in front of the viewer.
        for (int i = 0; i < Boards; ++i) {
            Node& anchor = scene.Create(fmt::format("Layer {}", i));
            anchor.SetLocalPosition({(i % 4 - 1.5f) * 0.12f, -0.2f + (i / 4) * 0.1f, 0.8f + i * 0.01f});
            auto board = std::make_unique<qm::LayerBoard>(anchor, i);
            pictures.push_back(Picture(i));
            qm::LayerData layer;
            layer.widthMM = 100;
            board->Apply(layer, pictures.back(), false, i == 0, 1, false, 1);
            board->SetVisible(true);
            boards.push_back(std::move(board));
        }

        // The menu panel: background, shapes (faces, tracks, fills) and a few pictures.
        Node& root = scene.Create("Panel");
        root.SetLocalPosition({0, 0.1f, 0.6f});
        auto solid = [](float queue) {
            auto m = std::make_shared<Material>(qm::Theme::ImageShader());
            m->SetRenderQueue(int(queue));
            m->SetFloat(qm::ShaderIds::Corners, 0);
            m->SetFloat(qm::ShaderIds::Grid, 0);
            return m;
        };
        panelMaterial = solid(qm::RenderQueues::PanelBackground);
        shapeMaterial = solid(qm::RenderQueues::PanelShapes);
        imageMaterial = solid(qm::RenderQueues::PanelImages);
        for (int i = 0; i < 8; ++i)
            thumbnails.push_back(Picture(100 + i));
        PropertyBlock block;
        for (int i = 0; i < PanelQuads; ++i) {
            auto& r = qm::Quad::Create(fmt::format("Quad {}", i), root);
            float w = 30 + float(i % 5) * 6, h = 10 + float(i % 3) * 2;
            r.GetNode().SetLocalPosition(
                {(float(i % 10) - 4.5f) * 0.04f, (float(i / 10) - 10) * 0.012f, -0.001f});
            r.GetNode().SetLocalScale({w / 1000, h / 1000, 1});
            block.Clear();
            bool picture = i % 10 == 9 && i > 0;
            if (i == 0) {
                r.GetNode().SetLocalScale({0.44f, 0.26f, 1});
                r.GetNode().SetLocalPosition({0, 0, 0});
                r.SetMaterial(panelMaterial);
            } else if (picture) {
                r.SetMaterial(imageMaterial);
                block.SetFloat(qm::ShaderIds::Opacity, 1);
                block.SetFloat(qm::ShaderIds::HasTex, 1);
                block.SetTexture(qm::ShaderIds::MainTex, thumbnails[std::size_t(i / 10) % thumbnails.size()]);
                block.SetVector(qm::ShaderIds::SizeMM, {w, h, 0, 0});
                r.SetPropertyBlock(block);
                panel.push_back(&r);
                continue;
            } else {
                r.SetMaterial(shapeMaterial);
            }
            block.SetFloat(qm::ShaderIds::Mode, qm::ShaderIds::SolidMode);
            block.SetColor(qm::ShaderIds::Tint, {0.2f, 0.22f + float(i % 4) * 0.05f, 0.26f, 1});
            block.SetFloat(qm::ShaderIds::Opacity, 0.95f);
            block.SetVector(qm::ShaderIds::SizeMM, {w, h, 0, 0});
            block.SetFloat(qm::ShaderIds::Radius, 3);
            block.SetFloat(qm::ShaderIds::Border, i % 7 == 0 ? 0.6f : 0);
            block.SetColor(qm::ShaderIds::BorderColor, {0.25f, 0.72f, 0.79f, 1});
            r.SetPropertyBlock(block);
            panel.push_back(&r);
        }
        for (int i = 0; i < Labels; ++i) {
            auto& label = qm::Theme::CreateText(fmt::format("Label {}", i), root, 0.0065f,
                                                TextAnchor::MiddleCenter, TextAlignment::Center);
            label.GetNode().SetLocalPosition(
                {(float(i % 10) - 4.5f) * 0.04f, (float(i / 10) - 5) * 0.02f, -0.002f});
            label.SetText(Words[i % std::size(Words)]);
            labels.push_back(&label);
        }
    }
};

struct Context {
    std::unique_ptr<EglContext> egl;
    std::unique_ptr<GlesRenderer> renderer;
    std::string error;
    Context() {
        egl = EglContext::CreateHeadless(error);
        if (egl) renderer = GlesRenderer::Create(error);
        if (renderer && !qm::Theme::Load(error)) renderer.reset();
    }
};

Context& Gl() {
    static Context context;
    return context;
}

// One warm-up frame uploads meshes, textures and programs; the timed frames are steady state.
void RendererFrame(benchmark::State& state, bool finish) {
    auto& gl = Gl();
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    Frame frame(int(state.range(0)));
    gl.renderer->RenderCamera(frame.scene, *frame.camera);
    gl.renderer->Finish();
    gl.renderer->ResetStats();
    for (auto _ : state) {
        gl.renderer->RenderCamera(frame.scene, *frame.camera);
        if (finish) {
            gl.renderer->Finish();
        } else {
            glFlush();
            state.PauseTiming();
            gl.renderer->Finish();
            state.ResumeTiming();
        }
    }
    const RenderStats& s = gl.renderer->Stats();
    double frames = double(state.iterations());
    state.counters["draws"] = double(s.drawCalls) / frames;
    state.counters["programs"] = double(s.programChanges) / frames;
    state.counters["binds"] = double(s.textureBinds) / frames;
    state.counters["uploads"] = double(s.uploads) / frames;
}

void BM_RendererSubmit(benchmark::State& state) {
    RendererFrame(state, false);
}
void BM_RendererFrame(benchmark::State& state) {
    RendererFrame(state, true);
}

// The floor: the renderer's draws replayed as bare GL. One program (texture times tint), static
// vertex buffers built once (the shared quad, one per label's glyph mesh), per draw only the
// matrix and tint uniforms, the vertex array and texture when they change, and the draw.
struct RawDraw {
    GLuint vao;
    GLsizei count;
    GLuint texture;
    Mat4 model;
    Vec4 tint;
};

GLuint StaticMesh(const Mesh& mesh, std::vector<GLuint>& buffers) {
    std::vector<float> v;
    for (std::size_t i = 0; i < mesh.Positions().size(); ++i) {
        Vec3 p = mesh.Positions()[i];
        Vec2 uv = mesh.Uvs().empty() ? Vec2(0) : mesh.Uvs()[i];
        v.insert(v.end(), {p.x, p.y, p.z, uv.x, uv.y});
    }
    GLuint vao = 0, b[2];
    glGenVertexArrays(1, &vao);
    glGenBuffers(2, b);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, b[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b[1]);
    const auto& idx = mesh.Indices(0);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(std::uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    buffers.insert(buffers.end(), {b[0], b[1]});
    return vao;
}

GLuint StaticTexture(const Texture& t) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    bool r8 = t.Format() == TextureFormat::R8;
    glTexImage2D(GL_TEXTURE_2D, 0, r8 ? GL_R8 : GL_RGBA8, t.Width(), t.Height(), 0, r8 ? GL_RED : GL_RGBA,
                 GL_UNSIGNED_BYTE, t.Pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

void RawFrame(benchmark::State& state, bool finish) {
    auto& gl = Gl();
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    int eyes = int(state.range(0));
    Frame frame(eyes);
    std::string error;
    GLuint program = CompileProgram(R"(
out vec2 uv;
void main() { uv = qm_UV; gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0); }
)",
                                    R"(
uniform sampler2D tex;
uniform vec4 tint;
in vec2 uv;
void main() { qm_FragColor = texture(tex, uv) * tint; }
)",
                                    error);
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }
    GLint mvpAt = glGetUniformLocation(program, "qm_MatrixMVP"),
          tintAt = glGetUniformLocation(program, "tint");
    std::vector<GLuint> buffers, textures, arrays;
    GLuint quad = StaticMesh(*qm::Quad::Mesh(), buffers);
    arrays.push_back(quad);
    std::map<const Texture*, GLuint> made;
    auto textureOf = [&](const std::shared_ptr<Texture>& t) {
        auto [it, added] = made.try_emplace(t.get(), 0);
        if (added) textures.push_back(it->second = StaticTexture(*t));
        return it->second;
    };
    std::vector<RawDraw> draws;
    for (std::size_t i = 0; i < frame.boards.size(); ++i)
        draws.push_back(
            {quad, 6, textureOf(frame.pictures[i]), frame.boards[i]->Transform().LocalToWorld(), Vec4(1)});
    GLuint white = textureOf(frame.thumbnails[0]);
    for (MeshRenderer* r : frame.panel) {
        auto t = r->Block().Find(qm::ShaderIds::MainTex);
        draws.push_back({quad, 6, t && t->texture ? textureOf(t->texture) : white,
                         r->GetNode().LocalToWorld(), Vec4(0.2f, 0.25f, 0.3f, 0.95f)});
    }
    auto atlas = qm::Theme::Font()->AtlasTexture();
    for (TextLabel* label : frame.labels) {
        GLuint vao = StaticMesh(*label->GetMesh(), buffers);
        arrays.push_back(vao);
        draws.push_back({vao, GLsizei(label->GetMesh()->Indices(0).size()), textureOf(atlas),
                         label->GetNode().LocalToWorld(), Vec4(1)});
    }
    GLuint fbo = 0, rbo[2];
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(2, rbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Pixels, Pixels);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Pixels, Pixels);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbo[1]);
    auto views = frame.camera->Eyes();
    std::vector<Mat4> vps;
    for (const auto& v : views)
        vps.push_back(frame.camera->Projection(v) * frame.camera->View(v));

    auto submit = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, Pixels, Pixels);
        glUseProgram(program);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glActiveTexture(GL_TEXTURE0);
        for (const Mat4& vp : vps) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            GLuint vao = 0, texture = 0;
            for (const RawDraw& d : draws) {
                Mat4 mvp = vp * d.model;
                glUniformMatrix4fv(mvpAt, 1, GL_FALSE, &mvp[0][0]);
                glUniform4fv(tintAt, 1, &d.tint[0]);
                if (d.vao != vao) glBindVertexArray(vao = d.vao);
                if (d.texture != texture) glBindTexture(GL_TEXTURE_2D, texture = d.texture);
                glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, nullptr);
            }
        }
        glFlush();
    };
    submit();
    glFinish();
    for (auto _ : state) {
        submit();
        if (finish) {
            glFinish();
        } else {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    state.counters["draws"] = double(draws.size() * vps.size());
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(2, rbo);
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    glDeleteVertexArrays(GLsizei(arrays.size()), arrays.data());
    glDeleteTextures(GLsizei(textures.size()), textures.data());
    glDeleteProgram(program);
    glBindVertexArray(0);
    gl.renderer->ResetStateCache();
}

void BM_RawGlSubmit(benchmark::State& state) {
    RawFrame(state, false);
}
void BM_RawGlFrame(benchmark::State& state) {
    RawFrame(state, true);
}

BENCHMARK(BM_RendererSubmit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGlSubmit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RendererFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGlFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Prints the renderer's cost over the floor's for each pair once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = {r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()};
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* kind : {"Submit", "Frame"})
            for (const char* eyes : {"1", "2"}) {
                auto a = times_.find(fmt::format("BM_Renderer{}/{}", kind, eyes));
                auto b = times_.find(fmt::format("BM_RawGl{}/{}", kind, eyes));
                if (a == times_.end() || b == times_.end()) continue;
                fmt::print("{} ({} eye{}): renderer / raw GL = {:.2f} (CPU), {:.2f} (wall)\n", kind, eyes,
                           eyes[0] == '1' ? "" : "s", a->second.first / b->second.first,
                           a->second.second / b->second.second);
            }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
