#pragma once
// The GLFW and FreeType functions the simulator window calls, in the runtime's own tables (see
// Libraries.h). Their headers declare prototypes unconditionally, so a call to a function
// missing here would be imported by name: the runtime's symbol test names it.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "simulator/Libraries.h"

#define QM_SIM_GLFW_FUNCTIONS(X) \
    X(decltype(&::glfwCreateWindow), glfwCreateWindow) \
    X(decltype(&::glfwDestroyWindow), glfwDestroyWindow) \
    X(decltype(&::glfwGetCursorPos), glfwGetCursorPos) \
    X(decltype(&::glfwGetFramebufferSize), glfwGetFramebufferSize) \
    X(decltype(&::glfwGetGamepadState), glfwGetGamepadState) \
    X(decltype(&::glfwGetKey), glfwGetKey) \
    X(decltype(&::glfwGetMonitorWorkarea), glfwGetMonitorWorkarea) \
    X(decltype(&::glfwGetMouseButton), glfwGetMouseButton) \
    X(decltype(&::glfwGetPrimaryMonitor), glfwGetPrimaryMonitor) \
    X(decltype(&::glfwGetWindowSize), glfwGetWindowSize) \
    X(decltype(&::glfwGetWindowUserPointer), glfwGetWindowUserPointer) \
    X(decltype(&::glfwInit), glfwInit) \
    X(decltype(&::glfwJoystickIsGamepad), glfwJoystickIsGamepad) \
    X(decltype(&::glfwMakeContextCurrent), glfwMakeContextCurrent) \
    X(decltype(&::glfwPollEvents), glfwPollEvents) \
    X(decltype(&::glfwSetKeyCallback), glfwSetKeyCallback) \
    X(decltype(&::glfwSetMouseButtonCallback), glfwSetMouseButtonCallback) \
    X(decltype(&::glfwSetWindowUserPointer), glfwSetWindowUserPointer) \
    X(decltype(&::glfwSwapBuffers), glfwSwapBuffers) \
    X(decltype(&::glfwSwapInterval), glfwSwapInterval) \
    X(decltype(&::glfwTerminate), glfwTerminate) \
    X(decltype(&::glfwWindowHint), glfwWindowHint) \
    X(decltype(&::glfwWindowShouldClose), glfwWindowShouldClose)

#define QM_SIM_FREETYPE_FUNCTIONS(X) \
    X(decltype(&::FT_Init_FreeType), FT_Init_FreeType) \
    X(decltype(&::FT_New_Face), FT_New_Face) \
    X(decltype(&::FT_Set_Pixel_Sizes), FT_Set_Pixel_Sizes) \
    X(decltype(&::FT_Load_Char), FT_Load_Char) \
    X(decltype(&::FT_Done_Face), FT_Done_Face) \
    X(decltype(&::FT_Done_FreeType), FT_Done_FreeType)

namespace simulator {

QM_SIM_GLFW_FUNCTIONS(QM_SIM_DECLARE_FUNCTION)
QM_SIM_FREETYPE_FUNCTIONS(QM_SIM_DECLARE_FUNCTION)

// Load each table once; false (error names the library or function) when one is missing.
bool LoadGlfw(std::string& error);
bool LoadFreeType(std::string& error);

} // namespace simulator
