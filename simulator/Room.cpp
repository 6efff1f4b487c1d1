/*
 * Builds a fixed room as a list of coloured triangles and draws it with one shader program. Init
 * loads the GL functions, builds the program and uploads the vertices from BuildRoom once; Draw
 * then needs just a matrix, and Release frees the GL objects. Init must have succeeded before Draw
 * is called. BuildProgram can be called from elsewhere too, once the GL functions are loaded.
 */
#include "simulator/Room.h"

#include "simulator/GlFunctions.h"

#include <vector>

#include <glm/vec3.hpp>

#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

// RoomFragment tests these numbers literally, so the two must change together; Leg is whatever its
// last else catches.
enum Material { Floor = 0, Wall = 1, Wood = 2, Paper = 3, Leg = 4 };

// Init describes this layout to GL by offset and size. The material travels as a float like the
// rest, and RoomVertex rounds it back to an int.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    float material;
};

// Two triangles, counter-clockwise seen from the side the normal points to.
void AddQuad(std::vector<Vertex>& out, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n, Material m) {
    for (glm::vec3 p : {a, b, c, a, c, d}) out.push_back({p, n, float(m)});
}

void AddBox(std::vector<Vertex>& out, glm::vec3 lo, glm::vec3 hi, Material m) {
    glm::vec3 p[8];
    // Bit 0 of the index picks x, bit 1 y and bit 2 z, so p[5] is (hi.x, lo.y, hi.z). For the
    // normals to point outwards, lo must lie below hi on each axis.
    for (int i = 0; i < 8; ++i) p[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    AddQuad(out, p[2], p[6], p[7], p[3], {0, 1, 0}, m);  // top
    AddQuad(out, p[0], p[1], p[5], p[4], {0, -1, 0}, m); // bottom
    AddQuad(out, p[4], p[5], p[7], p[6], {0, 0, 1}, m);  // front (+z, towards the user)
    AddQuad(out, p[1], p[0], p[2], p[3], {0, 0, -1}, m); // back
    AddQuad(out, p[1], p[3], p[7], p[5], {1, 0, 0}, m);  // right
    AddQuad(out, p[0], p[4], p[6], p[2], {-1, 0, 0}, m); // left
}

// The result holds 198 vertices: six each for floor, wall and sheet, and 36 for each of the five
// boxes.
std::vector<Vertex> BuildRoom() {
    using namespace room;
    std::vector<Vertex> v;
    AddQuad(v, {-4, 0, 4}, {4, 0, 4}, {4, 0, WallZ}, {-4, 0, WallZ}, {0, 1, 0}, Floor);
    AddQuad(v, {-4, 0, WallZ}, {4, 0, WallZ}, {4, 3, WallZ}, {-4, 3, WallZ}, {0, 0, 1}, Wall);
    float x = TableWidth / 2;
    AddBox(v, {-x, TableHeight - TableThickness, TableBackZ}, {x, TableHeight, TableFrontZ}, Wood);
    for (int i = 0; i < 4; ++i) {
        // Bit 0 puts the leg on the right, bit 1 at the front. Subtracting the leg's size there
        // keeps its outer faces flush with the edges of the tabletop.
        float lx = i & 1 ? x - TableLegSize : -x;
        float lz = i & 2 ? TableFrontZ - TableLegSize : TableBackZ;
        AddBox(v, {lx, 0, lz}, {lx + TableLegSize, TableHeight - TableThickness, lz + TableLegSize}, Leg);
    }
    // The sheet is a flat quad at PaperCentre.y; at exactly TableHeight it would flicker against
    // the tabletop, as both would have the same depth.
    float px = PaperWidth / 2, pz = PaperLength / 2, py = PaperCentre.y;
    AddQuad(v, {PaperCentre.x - px, py, PaperCentre.z + pz}, {PaperCentre.x + px, py, PaperCentre.z + pz},
            {PaperCentre.x + px, py, PaperCentre.z - pz}, {PaperCentre.x - px, py, PaperCentre.z - pz}, {0, 1, 0},
            Paper);
    return v;
}

// The version directive has to be on the first line, so no line break may follow the opening
// bracket. Positions are already in room coordinates, hence no model matrix.
const char* RoomVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aMaterial;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
flat out int vMaterial;
void main() {
    vWorld = aPosition;
    vNormal = aNormal;
    vMaterial = int(aMaterial + 0.5);
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// Plain colours with a little texture, so that a misplaced layer shows against the room.
const char* RoomFragment = R"(#version 300 es
precision highp float;
in vec3 vWorld;
in vec3 vNormal;
flat in int vMaterial;
out vec4 oColour;
void main() {
    vec3 c;
    if (vMaterial == 0) {
        vec2 tile = floor(vWorld.xz * 2.0);
        c = mix(vec3(0.40, 0.38, 0.36), vec3(0.45, 0.43, 0.40), mod(tile.x + tile.y, 2.0));
    } else if (vMaterial == 1) {
        c = vec3(0.80, 0.78, 0.73) - 0.05 * vWorld.y;
    } else if (vMaterial == 2) {
        float grain = sin(vWorld.z * 90.0 + sin(vWorld.x * 9.0) * 4.0);
        c = vec3(0.56, 0.39, 0.24) + 0.035 * grain;
    } else if (vMaterial == 3) {
        c = vec3(0.97, 0.96, 0.93);
    } else {
        c = vec3(0.30, 0.22, 0.15);
    }
    float light = 0.7 + 0.3 * max(dot(normalize(vNormal), normalize(vec3(0.3, 1.0, 0.6))), 0.0);
    oColour = vec4(c * light, 1.0);
}
)";

unsigned Compile(GLenum kind, const char* source, std::string& error) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("shader: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

unsigned BuildProgram(const char* vertex, const char* fragment, std::string& error) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader still attached to a program is only marked here and goes when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("program: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool RoomRenderer::Init(std::string& error) {
    if (!LoadGles(error)) return false;
    program_ = BuildProgram(RoomVertex, RoomFragment, error);
    if (!program_) return false;
    viewProjection_ = glGetUniformLocation(program_, "uViewProjection");
    std::vector<Vertex> vertices = BuildRoom();
    vertexCount_ = int(vertices.size());
    glGenVertexArrays(1, &vertexArray_);
    // The vertex array records the attribute settings and the buffer each one reads, which is why
    // it is bound first and why Draw need not bind the buffer.
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, material)));
    glBindVertexArray(0);
    return true;
}

// Depth test, culling, viewport and framebuffer are the caller's to set, and the room's program
// stays in use afterwards. GLM stores matrices by column as GL expects, so nothing is transposed.
void RoomRenderer::Draw(const glm::mat4& viewProjection) {
    glUseProgram(program_);
    glUniformMatrix4fv(viewProjection_, 1, GL_FALSE, &viewProjection[0][0]);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount_);
    glBindVertexArray(0);
}

// Names of 0 are skipped and all are reset, so a second call, or one after a failed Init, deletes
// nothing twice.
void RoomRenderer::Release() {
    if (buffer_) glDeleteBuffers(1, &buffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (program_) glDeleteProgram(program_);
    buffer_ = vertexArray_ = program_ = 0;
}

} // namespace simulator
