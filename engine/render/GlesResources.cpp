/*
 * Collects GL names for later deletion and turns a shader's text and declared properties into a
 * linked GL program. Destructors never call GL: they push their names onto the queue they share,
 * and the names are deleted when Flush runs. For programs, BuildProgram writes each stage's
 * property declarations in front of the shader's own text, CompileProgram puts the common prologue
 * before that and links, and BuildProgram then looks up the uniform locations and fixes the
 * texture units. A failure anywhere on that path comes back as name 0 with the log in error.
 */
#include "engine/render/GlesResources.h"

#include "engine/render/GlStorageMaker.h"

#include <fmt/format.h>

#include <algorithm>

namespace engine {

void GlDeletionQueue::Push(std::vector<GLuint>& names, GLuint name) {
    std::lock_guard g(lock_);
    names.push_back(name);
}

// Adding a texture already listed changes nothing. The list holds bare pointers and keeps no
// texture alive, so a texture must be removed before it is destroyed.
void GlDeletionQueue::AddStream(GlTexture* texture) {
    std::lock_guard g(lock_);
    if (std::find(streams_.begin(), streams_.end(), texture) == streams_.end()) streams_.push_back(texture);
}

void GlDeletionQueue::RemoveStream(GlTexture* texture) {
    std::lock_guard g(lock_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), texture), streams_.end());
}

// Returns a copy, so the caller can walk it without the lock while streams are added or removed. A
// texture destroyed meanwhile still has its pointer in that copy.
std::vector<GlTexture*> GlDeletionQueue::Streams() {
    std::lock_guard g(lock_);
    return streams_;
}

void GlDeletionQueue::Buffer(GLuint n) {
    Push(buffers_, n);
}
void GlDeletionQueue::VertexArray(GLuint n) {
    Push(arrays_, n);
}
void GlDeletionQueue::TextureName(GLuint n) {
    Push(textures_, n);
}
void GlDeletionQueue::Program(GLuint n) {
    Push(programs_, n);
}
void GlDeletionQueue::Framebuffer(GLuint n) {
    Push(framebuffers_, n);
}
void GlDeletionQueue::Renderbuffer(GLuint n) {
    Push(renderbuffers_, n);
}

// Needs the context that made the names to be current. The lock is held throughout, so a name
// pushed from another thread meanwhile waits for the next flush.
void GlDeletionQueue::Flush() {
    std::lock_guard g(lock_);
    auto deleteAll = [](std::vector<GLuint>& names, void (*glDelete)(GLsizei, const GLuint*)) {
        if (!names.empty()) glDelete(GLsizei(names.size()), names.data());
        names.clear();
    };
    deleteAll(buffers_, glDeleteBuffers);
    deleteAll(arrays_, glDeleteVertexArrays);
    deleteAll(textures_, glDeleteTextures);
    // glDeleteProgram takes a single name, not a count and an array, so it does not fit the
    // helper.
    for (GLuint p : programs_)
        glDeleteProgram(p);
    programs_.clear();
    deleteAll(framebuffers_, glDeleteFramebuffers);
    deleteAll(renderbuffers_, glDeleteRenderbuffers);
}

// A name of 0 was never made, so it is not queued.
GlMesh::~GlMesh() {
    if (vao) queue->VertexArray(vao);
    if (instanceVao) queue->VertexArray(instanceVao);
    if (vbo) queue->Buffer(vbo);
    if (ibo) queue->Buffer(ibo);
}

GlStream::~GlStream() {
    if (storage) storage->Abandon();
}

GlTexture::~GlTexture() {
    if (stream) {
        // Must come before the object goes, or the queue's list would keep a dangling pointer to
        // it.
        queue->RemoveStream(this);
        // A picture dropped while it streams (stepping through pictures) still holds its pixels.
        DestroyOffThread(std::move(stream));
    }
    if (name) queue->TextureName(name);
}

GlProgram::~GlProgram() {
    if (name) queue->Program(name);
}

// Clears only the known flags; the stored values stay but no longer count. A null lastMaterial
// matches no real material, so the next draw cannot take its properties as already sent.
void GlProgram::ForgetSent() {
    for (Uniform& u : uniforms)
        u.sent.known = u.sentTexelSize.known = false;
    sentObjectToWorld.known = sentWorldToObject.known = sentV.known = sentP.known = sentVP.known =
        sentMVP.known = sentCameraPosition.known = sentSmoothEdges.known = false;
    lastMaterial = nullptr;
}

GlTarget::~GlTarget() {
    if (drawFbo) queue->Framebuffer(drawFbo);
    if (resolveFbo) queue->Framebuffer(resolveFbo);
    if (colorRbo) queue->Renderbuffer(colorRbo);
    if (samplesTexture) queue->TextureName(samplesTexture);
    if (depthRbo) queue->Renderbuffer(depthRbo);
}

namespace {

// What every stage sees before the shader's own text: the per-draw matrices, and in the
// vertex stage the mesh attributes; the fragment stage writes qm_FragColor.
constexpr const char* Version300 = "#version 300 es\n";
// For sampler2DMS (a pass that reads an image's samples itself).
constexpr const char* Version310 = "#version 310 es\n";

// GLSL ES gives fragment shaders no default float precision, so one has to be stated. Both stages
// get the same text because a uniform declared in both must agree in type and precision.
constexpr const char* Common = R"(precision highp float;
precision highp int;
uniform mat4 qm_ObjectToWorld;
uniform mat4 qm_WorldToObject;
uniform mat4 qm_MatrixV;
uniform mat4 qm_MatrixP;
uniform mat4 qm_MatrixVP;
uniform mat4 qm_MatrixMVP;
uniform vec3 qm_WorldSpaceCameraPos;
uniform float qm_SmoothEdges;
)";

// These take locations 0 to 3; the per-instance inputs start right after, at
// InstanceMatrixLocation.
constexpr const char* VertexInputs = R"(layout(location = 0) in vec3 qm_Position;
layout(location = 1) in vec3 qm_Normal;
layout(location = 2) in vec2 qm_UV;
layout(location = 3) in vec4 qm_Color;
)";

constexpr const char* FragmentOutputs = "layout(location = 0) out vec4 qm_FragColor;\n";

// Returns a shader the caller must delete, or 0 with error set and nothing left behind.
GLuint CompileStage(GLenum kind, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the closing null. At least one byte is kept, so c_str() below
        // is a valid, possibly empty, string that ends at that null.
        std::string log(std::size_t(length > 1 ? length : 1), '\0');
        glGetShaderInfoLog(s, length, nullptr, log.data());
        error = fmt::format("{} stage: {}", kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log.c_str());
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The declarations of the shader's properties for one stage: switches as constants, the rest as
// uniforms; in an instanced program the instanced properties are per-instance inputs the vertex
// stage passes on unchanged (flat) to the fragment stage, under the property's own name.
std::string PropertyDeclarations(const Shader& shader, const std::vector<int>& switches, int samples, bool instanced,
                                 bool vertexStage) {
    std::string out;
    // Defined only above one sample, so shader text can test for it with #ifdef.
    if (samples > 1) out += fmt::format("#define QM_SAMPLES {}\n", samples);
    for (std::size_t i = 0; i < shader.Switches().size(); ++i) {
        // A switch with no value given takes the first of its declared values.
        const int value = i < switches.size() ? switches[i] : shader.Switches()[i].values.front();
        // A switch named _Mode at 2 gives the constant _Mode = 2.0 and the macro QM_Mode_2; at -1
        // the macro is QM_Mode_m1, as a minus sign cannot stand in a macro name.
        const std::string& name = Shader::PropertyName(shader.Switches()[i].id);
        // A constant, so that the compiler drops every branch the variant does not take.
        out += fmt::format("const float {} = {}.0;\n#define QM{}_{} 1\n", name, value, name, value < 0 ? "m" + std::to_string(-value) : std::to_string(value));
    }
    // The prologue has already declared these names as uniforms. The macros come after it, so the
    // shader's text reads the instance's matrix under the usual names without being changed.
    if (instanced && vertexStage)
        out += fmt::format("layout(location = {}) in mat4 qm_InstanceMatrix;\n"
                           "#define qm_ObjectToWorld qm_InstanceMatrix\n"
                           "#define qm_WorldToObject inverse(qm_InstanceMatrix)\n"
                           "#define qm_MatrixMVP (qm_MatrixVP * qm_InstanceMatrix)\n"
                           "#define QM_INSTANCED 1\n",
                           InstanceMatrixLocation);
    else if (instanced)
        out += "#define QM_INSTANCED 1\n";
    // Counts up in declaration order, one location per instanced property: the first is at 8, the
    // next at 9. The instance data has to be laid out in the same order.
    GLuint location = InstancePropertyLocation;
    for (const auto& p : shader.Properties()) {
        // Already declared above as a constant; a uniform of the same name would not compile.
        if (shader.IsSwitch(p.id)) continue;
        if (instanced && shader.IsInstanced(p.id)) {
            // Every instanced property travels as a vec4, so a float is read back from its x.
            const char* component = p.type == PropertyType::Float ? ".x" : "";
            if (vertexStage)
                out += fmt::format("layout(location = {}) in vec4 qm_Instance{};\nflat out vec4 qm_Pass{};\n"
                                   "#define {} (qm_Instance{}{})\n",
                                   location, p.name, p.name, p.name, p.name, component);
            else
                out += fmt::format("flat in vec4 qm_Pass{};\n#define {} (qm_Pass{}{})\n", p.name, p.name, p.name,
                                   component);
            ++location;
            continue;
        }
        switch (p.type) {
        case PropertyType::Float:
            out += fmt::format("uniform float {};\n", p.name);
            break;
        case PropertyType::Color:
        case PropertyType::Vector:
            out += fmt::format("uniform vec4 {};\n", p.name);
            break;
        case PropertyType::Texture:
            // Only the one property the shader names as multisampled changes its sampler type;
            // other textures stay sampler2D in the same program.
            out += fmt::format("uniform {} {};\nuniform vec4 {}_TexelSize;\n",
                               samples > 1 && p.id == shader.MultisampledTexture() ? "highp sampler2DMS" : "sampler2D",
                               p.name, p.name);
            break;
        }
    }
    // Renames the main of the shader text that follows, so that InstancedMain can add the real one
    // after it.
    if (instanced && vertexStage) out += "#define main qm_ShaderMain\n";
    return out;
}

// The instanced vertex stage's own main: the shader's, then the instance values passed on.
std::string InstancedMain(const Shader& shader) {
    // The leading newline matters when the shader's text does not end in one, since a directive
    // must start its own line. Without the #undef the new main would be renamed too.
    std::string out = "\n#undef main\nvoid main() {\n    qm_ShaderMain();\n";
    for (const auto& p : shader.Properties())
        if (shader.IsInstanced(p.id)) out += fmt::format("    qm_Pass{} = qm_Instance{};\n", p.name, p.name);
    return out + "}\n";
}

} // namespace

GLuint CompileProgram(const std::string& vertex, const std::string& fragment, std::string& error) {
    return CompileProgram(vertex, fragment, false, error);
}

GLuint CompileProgram(const std::string& vertex, const std::string& fragment, bool es31, std::string& error) {
    // The #version line has to come first in the source, and both stages must use the same version
    // to link.
    const std::string prologue = std::string(es31 ? Version310 : Version300) + Common;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, prologue + VertexInputs + vertex, error);
    if (!vs) return 0;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, prologue + FragmentOutputs + fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and goes with the program, so the
    // failure path below has just the program to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(std::size_t(length > 1 ? length : 1), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        error = fmt::format("link: {}", log.c_str());
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Bits 0 to 31 hold one byte per switch, 32 to 39 the sample count, bit 40 the instanced flag.
// Switches {2, -1} with 4 samples, instanced, give bytes 0x82 and 0x7F and the key 0x10400007F82.
// The switch bytes must stay below bit 32, so this layout has room for four.
std::uint64_t VariantKey(const std::vector<int>& switches, int samples, bool instanced) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < switches.size() && i < Shader::MaxSwitches; ++i)
        key |= std::uint64_t(std::clamp(switches[i], -128, 127) + 128) << (8 * i);
    // 0 and 1 samples share a key because they build the same program.
    key |= std::uint64_t(samples > 1 ? std::min(samples, 255) : 0) << 32;
    return key | (instanced ? std::uint64_t(1) << 40 : 0);
}

void BuildProgram(const Shader& shader, const std::vector<int>& switches, int samples, GlProgram& program,
                  std::string& error, bool instanced) {
    // A shader with no multisampled texture ignores the count and is built as GLSL ES 3.00.
    if (shader.MultisampledTexture() < 0) samples = 1;
    // Without instanced properties an ordinary program is built even when an instanced one was
    // asked for; program.instanced records which it became.
    instanced = instanced && !shader.InstancedProperties().empty();
    std::string vertex = PropertyDeclarations(shader, switches, samples, instanced, true) + shader.VertexSource();
    if (instanced) vertex += InstancedMain(shader);
    program.instanced = instanced;
    program.name = CompileProgram(vertex,
                                  PropertyDeclarations(shader, switches, samples, instanced, false) +
                                      shader.FragmentSource(),
                                  samples > 1, error);
    if (!program.name) {
        program.failed = true;
        return;
    }
    GLuint p = program.name;
    // A uniform the linked program does not use gets -1, which glUniform calls ignore. In an
    // instanced program the object matrices end up so, hidden by the macros.
    program.objectToWorld = glGetUniformLocation(p, "qm_ObjectToWorld");
    program.worldToObject = glGetUniformLocation(p, "qm_WorldToObject");
    program.matrixV = glGetUniformLocation(p, "qm_MatrixV");
    program.matrixP = glGetUniformLocation(p, "qm_MatrixP");
    program.matrixVP = glGetUniformLocation(p, "qm_MatrixVP");
    program.matrixMVP = glGetUniformLocation(p, "qm_MatrixMVP");
    program.cameraPosition = glGetUniformLocation(p, "qm_WorldSpaceCameraPos");
    program.smoothEdges = glGetUniformLocation(p, "qm_SmoothEdges");
    // glUniform1i below acts on the program in use. This one stays bound on return, so a cached
    // current program no longer holds.
    glUseProgram(p);
    int unit = 0;
    static const int zTest = Shader::PropertyToId("_ZTest");
    static const int depthWrite = Shader::PropertyToId("_DepthWrite");
    static const int cull = Shader::PropertyToId("_Cull");
    for (const auto& prop : shader.Properties()) {
        // Any other name, an empty one included, falls back to white.
        auto fallback = prop.texture == "black"  ? GlProgram::Fallback::Black
                        : prop.texture == "gray" ? GlProgram::Fallback::Gray
                                                 : GlProgram::Fallback::White;
        // Switches and instanced properties get an entry too, with location -1, which keeps the
        // entries in step with the shader's property order.
        GlProgram::Uniform u{prop.id,    prop.type, glGetUniformLocation(p, prop.name.c_str()),
                             -1,         -1,        fallback,
                             prop.value, {},        {}};
        if (prop.type == PropertyType::Texture) {
            u.texelSize = glGetUniformLocation(p, (prop.name + "_TexelSize").c_str());
            // Units are handed out in property order, even to a texture the linked program does
            // not use. The sampler's unit is stored in the program object, so setting it once here
            // is enough.
            u.unit = unit++;
            if (u.location >= 0) glUniform1i(u.location, u.unit);
        }
        int index = int(program.uniforms.size());
        if (prop.id == zTest) program.zTestIndex = index;
        if (prop.id == depthWrite) program.depthWriteIndex = index;
        if (prop.id == cull) program.cullIndex = index;
        program.uniforms.push_back(std::move(u));
    }
}

} // namespace engine
