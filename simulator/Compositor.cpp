/*
 * Builds each eye's final picture on the GPU and reads it back as an image. Init makes the shader
 * variants and, for each eye, two targets: one keeps the room alone, the other receives the
 * composed picture. Compose copies the kept room (or clears to black), then blends the layers over
 * it in list order, choosing a shader by the layer's kind and image format. ReadEye works only on
 * an eye that Compose has finished, and Release gives the GL objects back. The draw calls set the
 * GL state they rely on, since room drawing and layer blending need opposite depth and blend
 * settings.
 */
#include "simulator/Compositor.h"

#include "simulator/GlFunctions.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "simulator/Room.h"

namespace simulator {

namespace {

// Each display pixel looks along a ray of the eye; the ray, turned into the frame of the view
// the layer was rendered from, finds its pixel in the layer's image (reprojection at infinity,
// exact when the layer was rendered from the located pose). The turned ray is linear across
// the screen, so the vertices compute it and the fragments only divide.
const char* LayerVertex = R"(#version 300 es
uniform vec4 uEyeTan;     // left, right, down, up
uniform mat3 uEyeToLayer;
out vec3 vRay;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vec2 ndc = p * 2.0 - 1.0;
    vec2 uv = p;
    vRay = uEyeToLayer * vec3(mix(uEyeTan.x, uEyeTan.y, uv.x), mix(uEyeTan.z, uEyeTan.w, uv.y), -1.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// A quad layer is a rectangle in the room: its corners go through the eye's projection and
// the fragments sample at the interpolated image coordinates.
const char* QuadVertex = R"(#version 300 es
uniform mat4 uMvp;
out vec2 vUv;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vUv = c;
    gl_Position = uMvp * vec4(c - 0.5, 0.0, 1.0);
}
)";

// Incomplete by itself: Init puts the version line, the QUAD and SRGB defines, the image sampler
// and the SAMPLE macro in front. The version line has to come first in a shader, so it cannot
// stand here.
const char* LayerFragmentTemplate = R"(
precision highp float;
#ifdef QUAD
in vec2 vUv;
#else
in vec3 vRay;
uniform vec4 uLayerTan;
#endif
uniform vec4 uRect;       // offset and size in texture coordinates
uniform int uOpaque;
uniform int uPremultiplied;
uniform float uArrayIndex;
out vec4 oColour;
vec3 Encode(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
#ifdef QUAD
    vec2 s = vUv;
    float inside = 1.0;
#else
    float ahead = step(1e-6, -vRay.z);
    vec2 t = vRay.xy / max(-vRay.z, 1e-6);
    vec2 s = (t - uLayerTan.xz) / (uLayerTan.yw - uLayerTan.xz);
    vec2 inside2 = step(vec2(0.0), s) * step(s, vec2(1.0));
    float inside = ahead * inside2.x * inside2.y;
#endif
    vec4 c = SAMPLE(uRect.xy + clamp(s, 0.0, 1.0) * uRect.zw);
#ifdef SRGB
    c.rgb = Encode(c.rgb); // composed in gamma space, as the room is
#endif
    if (uOpaque == 1) c.a = 1.0;
    // Outside the layer's view nothing is drawn: zero alpha blends to what is there.
    oColour = uPremultiplied == 1 ? c * inside : vec4(c.rgb, c.a * inside);
}
)";

struct LayerUniforms {
    int eyeTan, eyeToLayer, layerTan, rect, opaque, premultiplied, arrayIndex, mvp;
};

// A variant lacks some of these uniforms (a quad has no uEyeTan, a projection no uMvp). Their
// location is then -1, which glUniform calls silently ignore, so Compose can set nearly all of
// them without asking which variant is in use.
LayerUniforms Uniforms(unsigned program) {
    return {glGetUniformLocation(program, "uEyeTan"),    glGetUniformLocation(program, "uEyeToLayer"),
            glGetUniformLocation(program, "uLayerTan"),  glGetUniformLocation(program, "uRect"),
            glGetUniformLocation(program, "uOpaque"),
            glGetUniformLocation(program, "uPremultiplied"), glGetUniformLocation(program, "uArrayIndex"),
            glGetUniformLocation(program, "uMvp")};
}

// The order left, right, down, up is shared with the shaders: xz is the lower left corner of the
// view and yw the upper right. A view of 45 degrees to each side gives (-1, 1, -1, 1).
glm::vec4 Tangents(const XrFovf& fov) {
    return {std::tan(fov.angleLeft), std::tan(fov.angleRight), std::tan(fov.angleDown), std::tan(fov.angleUp)};
}

} // namespace

// The third column shifts the centre for views that are not symmetric. With tangents -1.5 on the
// left and 0.5 on the right, w is 2, m[0][0] is 1 and m[2][0] is -0.5; a point at x = 0.5, z = -1
// gets clip x 0.5 + 0.5 = 1 and clip w 1, which is exactly the right edge.
glm::mat4 ProjectionFromFov(const XrFovf& fov, float nearZ, float farZ) {
    glm::vec4 t = Tangents(fov);
    float w = t.y - t.x, h = t.w - t.z;
    glm::mat4 m(0.0f);
    m[0][0] = 2 / w;
    m[1][1] = 2 / h;
    m[2][0] = (t.y + t.x) / w;
    m[2][1] = (t.w + t.z) / h;
    m[2][2] = -(farZ + nearZ) / (farZ - nearZ);
    m[2][3] = -1;
    m[3][2] = -2 * farZ * nearZ / (farZ - nearZ);
    return m;
}

// The inverse pose takes room coordinates into the pose's frame; its rotation fills the upper 3x3
// part and its position the last column.
glm::mat4 ViewFromPose(const Pose& pose) {
    Pose inv = pose.Inverse();
    glm::mat4 m = glm::mat4_cast(inv.orientation);
    m[3] = glm::vec4(inv.position, 1);
    return m;
}

// Constructor and destructor are defined here because the header only declares RoomRenderer, and
// unique_ptr needs the whole type to destroy it. The destructor does not call Release, so the GL
// names held here must be released first, while the context is current.
Compositor::Compositor() = default;
Compositor::~Compositor() = default;

bool Compositor::Init(int eyeWidth, int eyeHeight, std::string& error) {
    width_ = eyeWidth;
    height_ = eyeHeight;
    room_ = std::make_unique<RoomRenderer>();
    if (!room_->Init(error)) return false;
    // Eight variants: projection or quad, 2D or array images, plain or sRGB images (a branch on
    // a uniform would cost llvmpipe the encoding on every pixel).
    for (int variant = 0; variant < 8; ++variant) {
        // The bits must agree with the index Compose computes: variant 5 is 4 + 1, a quad with a
        // plain 2D sRGB image.
        bool quad = variant & 4, array = variant & 2, srgb = variant & 1;
        std::string fragment = std::string("#version 300 es\n") + (quad ? "#define QUAD\n" : "") +
                               (srgb ? "#define SRGB\n" : "") +
                               (array ? "precision highp sampler2DArray;\nuniform sampler2DArray uImage;\n"
                                        "#define SAMPLE(p) texture(uImage, vec3(p, uArrayIndex))\n"
                                      : "uniform sampler2D uImage;\n#define SAMPLE(p) texture(uImage, p)\n") +
                               LayerFragmentTemplate;
        programs_[variant] = BuildProgram(quad ? QuadVertex : LayerVertex, fragment.c_str(), error);
        if (!programs_[variant]) return false;
    }
    // A sampler object overrides the filter and wrap settings stored in a texture, so layers are
    // sampled alike whatever their images were set to, and without altering those images.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenVertexArrays(1, &vertexArray_);
    glGenFramebuffers(2, framebuffers_);
    glGenTextures(2, colours_);
    glGenFramebuffers(2, roomFramebuffers_);
    glGenTextures(2, roomColours_);
    glGenRenderbuffers(2, roomDepths_);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, colours_[i]);
        // glTexStorage2D fixes the size for good, so the eye size given to Init holds for the life
        // of these targets.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width_, height_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colours_[i], 0);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindTexture(GL_TEXTURE_2D, roomColours_[i]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width_, height_);
        glBindRenderbuffer(GL_RENDERBUFFER, roomDepths_[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
        glBindFramebuffer(GL_FRAMEBUFFER, roomFramebuffers_[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, roomColours_[i], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, roomDepths_[i]);
        if (!complete || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "the compositor's eye target is incomplete";
            return false;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Draws the room into the eye's own room target, or returns at once when the key matches. The
// comparison is exact: the smallest change of pose or field of view draws it again.
void Compositor::DrawRoom(int eye, const Eye& frame) {
    RoomKey& key = roomKeys_[eye];
    if (key.valid && key.pose.orientation == frame.pose.orientation && key.pose.position == frame.pose.position &&
        std::memcmp(&key.fov, &frame.fov, sizeof key.fov) == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, roomFramebuffers_[eye]);
    glViewport(0, 0, width_, height_);
    // Compose leaves depth writes off, and glClear respects that mask, so without this line the
    // depth buffer would keep the previous room's values.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    room_->Draw(ProjectionFromFov(frame.fov, 0.05f, 50.f) * ViewFromPose(frame.pose));
    // Stored only after the drawing, so that a valid key stands for a finished picture.
    key = {frame.pose, frame.fov, true};
}

void Compositor::Compose(int eye, const Eye& frame, bool showRoom) {
    // Scissor and colour mask would also limit the clears and the blit, so whatever the context
    // was left with is reset before the first of them.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (showRoom) {
        DrawRoom(eye, frame);
        // The room is copied rather than drawn straight into the eye target, because the layers
        // blended there would otherwise spoil the kept picture. The copy covers the whole target,
        // so no clear is needed on this path.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, roomFramebuffers_[eye]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[eye]);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
    glViewport(0, 0, width_, height_);
    if (!showRoom) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Layers cover each other by list order alone. A quad is therefore drawn over the room even
    // where it lies behind a wall or the table.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glBindVertexArray(vertexArray_);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, sampler_);
    glm::vec4 eyeTan = Tangents(frame.fov);
    for (const LayerView& layer : frame.layers) {
        if (!layer.texture || layer.width <= 0 || layer.height <= 0) continue;
        unsigned program = programs_[(layer.quad ? 4 : 0) + (layer.array ? 2 : 0) + (layer.srgb ? 1 : 0)];
        glUseProgram(program);
        LayerUniforms u = Uniforms(program);
        // From the eye's frame to the room, then into the frame the layer was rendered from. Only
        // rotation enters, so a difference in position is not corrected. With equal orientations
        // the matrix is the identity and each ray keeps its tangents.
        glm::mat3 eyeToLayer = glm::mat3_cast(glm::conjugate(layer.orientation) * frame.pose.orientation);
        glm::vec4 layerTan = Tangents(layer.fov);
        if (layer.quad) {
            glm::mat4 mvp = ProjectionFromFov(frame.fov, 0.05f, 50.f) * ViewFromPose(frame.pose) * layer.model;
            glUniformMatrix4fv(u.mvp, 1, GL_FALSE, &mvp[0][0]);
        }
        // Pixels become fractions of the whole image: the right half of a 2048 wide image holding
        // both eyes, offset 1024 and extent 1024, gives x = 0.5 and width 0.5.
        glm::vec4 rect(float(layer.rect.offset.x) / layer.width, float(layer.rect.offset.y) / layer.height,
                       float(layer.rect.extent.width) / layer.width, float(layer.rect.extent.height) / layer.height);
        glUniform4fv(u.eyeTan, 1, &eyeTan[0]);
        glUniformMatrix3fv(u.eyeToLayer, 1, GL_FALSE, &eyeToLayer[0][0]);
        glUniform4fv(u.layerTan, 1, &layerTan[0]);
        glUniform4fv(u.rect, 1, &rect[0]);
        glUniform1i(u.opaque, layer.alpha == Alpha::Opaque ? 1 : 0);
        glUniform1i(u.premultiplied, layer.alpha == Alpha::Premultiplied ? 1 : 0);
        glUniform1f(u.arrayIndex, float(layer.arrayIndex));
        glBindTexture(layer.array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, layer.texture);
        // Opaque layers have alpha 1 inside and 0 outside, so they blend as straight alpha.
        glEnable(GL_BLEND);
        // Premultiplied colours already contain their alpha; multiplying again would darken
        // translucent parts.
        GLenum source = layer.alpha == Alpha::Premultiplied ? GL_ONE : GL_SRC_ALPHA;
        // Alpha has its own source factor GL_ONE so that coverage adds up properly: alpha 0.5 over
        // 1 gives 0.5 + 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(source, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (layer.quad)
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        else
            glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindTexture(layer.array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, 0);
    }
    // A sampler left bound to unit 0 would go on overriding the settings of textures used there by
    // later code on this context.
    glBindSampler(0, 0);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    composed_[eye] = true;
}

// Fails with a message, leaving out untouched, until Compose has run for this eye. The alpha
// channel is dropped on the way to RGB.
bool Compositor::ReadEye(int eye, engine::Image& out, std::string& error) {
    if (!composed_[eye]) {
        error = "no frame has been composed";
        return false;
    }
    engine::Image rgba(width_, height_, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    out = engine::Image(width_, height_, 3);
    for (int y = 0; y < height_; ++y) {
        // GL returns the bottom row first, so rows are taken from the end: with height 4, output
        // row 0 comes from row 3.
        const std::uint8_t* row = rgba.At(0, height_ - 1 - y);
        std::uint8_t* dst = out.At(0, y);
        for (int x = 0; x < width_; ++x)
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = row[x * 4 + c];
    }
    return true;
}

// Deleting the name 0 is a no-op in GL, so this also works after an Init that stopped halfway.
void Compositor::Release() {
    if (room_) room_->Release();
    room_.reset();
    for (unsigned& p : programs_) {
        if (p) glDeleteProgram(p);
        p = 0;
    }
    if (sampler_) glDeleteSamplers(1, &sampler_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(2, framebuffers_);
    glDeleteTextures(2, colours_);
    glDeleteFramebuffers(2, roomFramebuffers_);
    glDeleteTextures(2, roomColours_);
    glDeleteRenderbuffers(2, roomDepths_);
    // The kept rooms are gone with their textures, so a matching pose must no longer skip the
    // drawing.
    roomKeys_[0].valid = roomKeys_[1].valid = false;
    sampler_ = vertexArray_ = 0;
}

} // namespace simulator
