#pragma once
// Draws the simulated room (floor, wall, table, the sheet of A4) in 3D with GLES 3; the
// dimensions are those of SimulatedRoom.h. The runtime's context must be current.
#include <string>

#include <glm/mat4x4.hpp>

namespace simulator {

class RoomRenderer {
public:
    bool Init(std::string& error);
    void Draw(const glm::mat4& viewProjection);
    void Release();

private:
    unsigned program_ = 0, vertexArray_ = 0, buffer_ = 0;
    int viewProjection_ = -1;
    int vertexCount_ = 0;
};

// Compiles and links a GLSL ES 3.00 program; 0 with the log in error.
unsigned BuildProgram(const char* vertex, const char* fragment, std::string& error);

} // namespace simulator
