/*
 * Add turns engine meshes and textures into GL objects ahead of time and appends to a flat draw
 * list; Submit replays that list in insertion order, so the timed part does no uploads, map
 * lookups or sorting. Callers construct it, check Ok, add their draws and then call Run, which
 * times Submit. Rendering goes to a private framebuffer of fixed size. Submit sets the GL state it
 * relies on but does not restore what was there before, so other code sharing the context must set
 * its own state again.
 */
#pragma once
// The floor the renderer is measured against: a scene's draws replayed as bare GL. One program
// (texture times tint), static vertex buffers built once per mesh, per draw only the matrix and
// tint uniforms, the vertex array and texture when they change, and the draw. Needs a current
// GLES 3 context; everything it makes goes with it.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/GlesResources.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Texture.h"

namespace qmbench {

class RawGlFloor {
public:
    RawGlFloor(int width, int height, std::string& error) : width_(width), height_(height) {
        // The shader text uses qm_Position, qm_UV, qm_MatrixMVP and qm_FragColor without declaring
        // them, so CompileProgram has to supply them. StaticMesh feeds the position at attribute
        // location 0 and the UV at location 2, and these must agree.
        program_ = engine::CompileProgram(R"(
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
        // After a failed compile the remaining names stay 0 and Ok returns false; Add and Submit
        // are not meant to be called then.
        if (!program_) return;
        mvpAt_ = glGetUniformLocation(program_, "qm_MatrixMVP");
        tintAt_ = glGetUniformLocation(program_, "tint");
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbo_[1]);
    }
    // Needs the context current. GL ignores the name 0 in these deletes, so a half-built object
    // can be destroyed as well.
    ~RawGlFloor() {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rbo_);
        glDeleteBuffers(GLsizei(buffers_.size()), buffers_.data());
        glDeleteVertexArrays(GLsizei(arrays_.size()), arrays_.data());
        for (const auto& [texture, name] : textures_)
            glDeleteTextures(1, &name);
        glDeleteProgram(program_);
        glBindVertexArray(0);
    }
    // A copy would delete the same GL names a second time.
    RawGlFloor(const RawGlFloor&) = delete;
    RawGlFloor& operator=(const RawGlFloor&) = delete;

    bool Ok() const { return program_ != 0; }
    std::size_t DrawCount() const { return draws_.size(); }

    // One draw of the mesh's first sub-mesh; buffers and textures are made once per object.
    void Add(const engine::Mesh& mesh, const engine::Texture& texture, const engine::Mat4& model, engine::Vec4 tint) {
        // Keyed by address, so a mesh is uploaded as it stands at its first Add and later edits to
        // it are not picked up.
        auto [vao, added] = meshes_.try_emplace(&mesh, 0);
        if (added) vao->second = StaticMesh(mesh);
        draws_.push_back({vao->second, GLsizei(mesh.Indices(0).size()), TextureOf(texture), model, tint});
    }

    // Clears the target and draws everything once per view-projection matrix, then flushes.
    void Submit(const std::vector<engine::Mat4>& viewProjections) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glUseProgram(program_);
        glEnable(GL_BLEND);
        // Colour uses straight alpha, while alpha itself accumulates with factor ONE. A fragment
        // of alpha 0.5 over the cleared target leaves alpha 0.5; with SRC_ALPHA for both it would
        // leave 0.25.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        // glClear honours the depth mask, so it must be on for the depth clear below to work.
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glActiveTexture(GL_TEXTURE0);
        for (const engine::Mat4& vp : viewProjections) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // No generated object is named 0, so the first draw of each pass binds both; after
            // that, consecutive draws sharing an array or texture skip the bind.
            GLuint vao = 0, texture = 0;
            for (const Draw& d : draws_) {
                engine::Mat4 mvp = vp * d.model;
                glUniformMatrix4fv(mvpAt_, 1, GL_FALSE, &mvp[0][0]);
                glUniform4fv(tintAt_, 1, &d.tint[0]);
                if (d.vao != vao) glBindVertexArray(vao = d.vao);
                if (d.texture != texture) glBindTexture(GL_TEXTURE_2D, texture = d.texture);
                // The null pointer is offset 0 into the element buffer recorded in the vertex
                // array.
                glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, nullptr);
            }
        }
        // Hands the commands over without waiting for them; a caller that needs them completed
        // calls glFinish, as Run does.
        glFlush();
    }

    // The benchmark loop: one warm-up frame, then Submit per iteration with the GPU's work
    // finished outside the timing unless `finish`; reports "draws" per frame.
    void Run(benchmark::State& state, const std::vector<engine::Mat4>& viewProjections, bool finish) {
        // Keeps first-use costs, such as driver work put off until the first draw, out of the
        // timing.
        Submit(viewProjections);
        glFinish();
        for (auto _ : state) {
            Submit(viewProjections);
            if (finish) {
                glFinish();
            } else {
                state.PauseTiming();
                glFinish();
                state.ResumeTiming();
            }
        }
        // Counts every pass: 100 added draws with two matrices report 200.
        state.counters["draws"] = double(DrawCount() * viewProjections.size());
    }

private:
    // Holds copies and GL names only, so replaying never touches the engine's objects.
    struct Draw {
        GLuint vao;
        GLsizei count;
        GLuint texture;
        engine::Mat4 model;
        engine::Vec4 tint;
    };

    // Interleaves position and UV as five floats per vertex: a stride of 20 bytes, with the UV at
    // byte 12.
    GLuint StaticMesh(const engine::Mesh& mesh) {
        std::vector<float> v;
        for (std::size_t i = 0; i < mesh.Positions().size(); ++i) {
            engine::Vec3 p = mesh.Positions()[i];
            // A mesh without UVs samples the texture at (0, 0) throughout; otherwise there must be
            // a UV for each position.
            engine::Vec2 uv = mesh.Uvs().empty() ? engine::Vec2(0) : mesh.Uvs()[i];
            v.insert(v.end(), {p.x, p.y, p.z, uv.x, uv.y});
        }
        GLuint vao = 0, b[2];
        glGenVertexArrays(1, &vao);
        glGenBuffers(2, b);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, b[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        // The element buffer binding is part of the vertex array's state, so it has to be made
        // while vao is bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b[1]);
        const auto& idx = mesh.Indices(0);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(std::uint32_t)), idx.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        // Unbinding keeps later element buffer binds from altering this array.
        glBindVertexArray(0);
        buffers_.insert(buffers_.end(), {b[0], b[1]});
        arrays_.push_back(vao);
        return vao;
    }

    // Uploads on first sight of the address and returns the stored name afterwards. It leaves the
    // new texture bound, which Submit tolerates because it binds its own.
    GLuint TextureOf(const engine::Texture& t) {
        auto [it, added] = textures_.try_emplace(&t, 0);
        if (!added) return it->second;
        glGenTextures(1, &it->second);
        glBindTexture(GL_TEXTURE_2D, it->second);
        // Single-channel textures sample as (r, 0, 0, 1), so the shader gives them a red tone and
        // takes alpha from the tint alone.
        bool r8 = t.Format() == engine::TextureFormat::R8;
        glTexImage2D(GL_TEXTURE_2D, 0, r8 ? GL_R8 : GL_RGBA8, t.Width(), t.Height(), 0, r8 ? GL_RED : GL_RGBA,
                     GL_UNSIGNED_BYTE, t.Pixels().empty() ? nullptr : t.Pixels().data());
        // The default minifying filter expects mipmaps; with only level 0 uploaded the texture
        // would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return it->second;
    }

    int width_, height_;
    GLuint program_ = 0;
    GLint mvpAt_ = -1, tintAt_ = -1;
    GLuint fbo_ = 0, rbo_[2] = {0, 0};
    std::vector<GLuint> buffers_, arrays_;
    // The addresses serve only as lookup keys and are not dereferenced later.
    std::map<const engine::Mesh*, GLuint> meshes_;
    std::map<const engine::Texture*, GLuint> textures_;
    std::vector<Draw> draws_;
};

} // namespace qmbench
