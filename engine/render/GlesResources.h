#pragma once
// GPU sides of meshes, textures, shaders and render targets for the GLES 3 back end. Each
// lives in its CPU object's GpuSlot; destroying one queues its GL names, which the renderer
// deletes at its next use of the context.
#include <GLES3/gl3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Tasks.h"
#include "engine/render/MipChain.h"
#include "engine/scene/GpuResource.h"
#include "engine/scene/Shader.h"

namespace engine {

class Mesh;
class RenderTarget;
class Texture;

struct GlTexture;
class GlStorageJob;

class GlDeletionQueue {
public:
    // The textures whose upload is under way (the renderer goes through them each frame; a
    // texture that goes leaves the list).
    void AddStream(GlTexture* texture);
    void RemoveStream(GlTexture* texture);
    std::vector<GlTexture*> Streams();

    void Buffer(GLuint name);
    void VertexArray(GLuint name);
    void TextureName(GLuint name);
    void Program(GLuint name);
    void Framebuffer(GLuint name);
    void Renderbuffer(GLuint name);
    void Flush();

private:
    void Push(std::vector<GLuint>& names, GLuint name);
    std::mutex lock_;
    std::vector<GLuint> buffers_, arrays_, textures_, programs_, framebuffers_, renderbuffers_;
    std::vector<GlTexture*> streams_;
};

using GlQueuePtr = std::shared_ptr<GlDeletionQueue>;

struct GlMesh : GpuResource {
    explicit GlMesh(GlQueuePtr q) : queue(std::move(q)) {}
    ~GlMesh() override;
    GlQueuePtr queue;
    GLuint vao = 0, vbo = 0, ibo = 0;
    // The mesh's attributes with the renderer's per-instance inputs, for instanced draws, and
    // how many instanced properties it has enabled.
    GLuint instanceVao = 0;
    int instanceProperties = -1;
    std::size_t vertexBytes = 0, indexBytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> subMeshes; // first index, count
    std::uint64_t version = 0;
    // How the vertex buffer is laid out: interleaved (position, normal, uv, colour), or lean
    // (positions, then colours from colourOffset; none when it is 0). instanceVao points at
    // the layout of layoutVersion when instanceLayout equals it.
    bool lean = false;
    std::size_t colourOffset = 0;
    std::uint64_t layoutVersion = 0, instanceLayout = 0;
};

// A streamed texture's upload in progress: the next band of rows of the next level.
struct GlStream {
    GlStream() = default;
    ~GlStream(); // a storage job not taken is abandoned
    GlStream(const GlStream&) = delete;
    GlStream& operator=(const GlStream&) = delete;
    const Texture* texture = nullptr; // the owner of the GlTexture this belongs to
    std::shared_ptr<const std::vector<std::uint8_t>> base; // level 0, taken from the texture
    std::shared_ptr<Task<std::vector<MipLevel>>> mips;     // levels 1.., made on a worker
    int width = 0, height = 0, channels = 4;
    int levels = 1;   // GL levels
    int skip = 0;     // levels of the picture above the GL texture's first (too big to draw from)
    bool allocated = false;
    std::shared_ptr<GlStorageJob> storage; // storage being made ahead, until it is taken
    int level = 0, row = 0; // the next band: GL level and row
    GLenum format = GL_RGBA;
    float priority = 0; // lower goes first: the angle from where the viewer looks
};

struct GlTexture : GpuResource {
    explicit GlTexture(GlQueuePtr q) : queue(std::move(q)) {}
    ~GlTexture() override;
    GlQueuePtr queue;
    GLuint name = 0;
    std::uint64_t version = 0, samplerVersion = 0;
    bool immutable = false; // storage made with glTexStorage2D (a streamed upload)
    int width = 0, height = 0; // of the GL texture when it is smaller than the picture, else 0
    std::unique_ptr<GlStream> stream;
};

// The last value sent to one uniform location; values live in the program object, so this
// stays true across program switches until the renderer forgets it.
template <typename T> struct SentUniform {
    T value{};
    bool known = false;
};

struct GlProgram : GpuResource {
    explicit GlProgram(GlQueuePtr q) : queue(std::move(q)) {}
    ~GlProgram() override;
    GlQueuePtr queue;
    GLuint name = 0;
    bool failed = false;
    enum class Fallback { White, Black, Gray };
    // Per declared property, in the shader's order.
    struct Uniform {
        int id;
        PropertyType type;
        GLint location;
        GLint texelSize; // "<name>_TexelSize" of a texture
        int unit;        // texture unit of a texture
        Fallback fallback;
        Vec4 value; // the shader's default
        SentUniform<Vec4> sent, sentTexelSize;
    };
    std::vector<Uniform> uniforms;
    // Built for instanced draws: the object matrix and the shader's instanced properties are
    // per-instance inputs (InstanceMatrixLocation, then InstancePropertyLocation on).
    bool instanced = false;
    GLint objectToWorld = -1, worldToObject = -1, matrixV = -1, matrixP = -1, matrixVP = -1, matrixMVP = -1,
          cameraPosition = -1, smoothEdges = -1;
    int zTestIndex = -1, depthWriteIndex = -1, cullIndex = -1; // into uniforms, or -1
    // What was last uploaded, to skip re-sending the same values.
    SentUniform<Mat4> sentObjectToWorld, sentWorldToObject, sentV, sentP, sentVP, sentMVP;
    SentUniform<Vec3> sentCameraPosition;
    SentUniform<float> sentSmoothEdges;
    const void* lastMaterial = nullptr;
    std::uint64_t lastMaterialVersion = 0;
    bool lastHadBlock = true;
    std::uint64_t epoch = 0; // the renderer's state epoch the above belongs to
    // Forgets what was sent, after the uniforms may have been changed behind our back.
    void ForgetSent();
};

// The programs of one shader, one per variant (the values of its switches, packed by
// VariantKey); a shader without switches has one.
struct GlProgramSet : GpuResource {
    explicit GlProgramSet(GlQueuePtr q) : queue(std::move(q)) {}
    GlQueuePtr queue;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<GlProgram>>> programs;
    // The last one asked for, which the next draw most often wants again.
    std::uint64_t lastKey = 0;
    GlProgram* last = nullptr;
};

struct GlTarget : GpuResource {
    explicit GlTarget(GlQueuePtr q) : queue(std::move(q)) {}
    ~GlTarget() override;
    GlQueuePtr queue;
    GLuint drawFbo = 0, resolveFbo = 0, colorRbo = 0, depthRbo = 0;
    // A target that keeps its samples (RenderTarget::KeepsSamples) draws into this
    // multisampled texture instead of colorRbo, and a pass reads it.
    GLuint samplesTexture = 0;
    int samples = 1;
    std::uint64_t version = 0;
};

// Where an instanced program takes its per-instance inputs: the object matrix (four locations),
// then one vec4 per instanced property in declaration order (a float in its x).
constexpr GLuint InstanceMatrixLocation = 4;
constexpr GLuint InstancePropertyLocation = 8;

// Compiles the shader with the engine's prologue and its switches fixed at `switches` (one value
// per switch, in the shader's order); with samples > 1 and a shader that reads a multisampled
// texture (Shader::MultisampledTexture), that texture is a sampler2DMS of that many samples
// (GLSL ES 3.10); for instanced draws when `instanced` and the shader has instanced properties.
// On failure program->failed is set and error holds the compiler's log.
void BuildProgram(const Shader& shader, const std::vector<int>& switches, int samples, GlProgram& program,
                  std::string& error, bool instanced = false);
// The switches' values (each clamped to -128..127), the multisampled source's sample count and
// whether the program is instanced, packed into one key.
std::uint64_t VariantKey(const std::vector<int>& switches, int samples = 1, bool instanced = false);
// Compiles a program from raw stage sources with the same prologue (engine-internal passes);
// es31 asks for GLSL ES 3.10.
GLuint CompileProgram(const std::string& vertex, const std::string& fragment, std::string& error);
GLuint CompileProgram(const std::string& vertex, const std::string& fragment, bool es31, std::string& error);

} // namespace engine
