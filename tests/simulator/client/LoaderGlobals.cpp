// Globals named like the GL, EGL, GLX, GLFW and FreeType functions the runtime calls, as GL
// loaders (glad and the like) define them in an application: function-pointer variables in the
// program itself, which it exports (sim_client_glad links with -rdynamic). A runtime that
// imported these names would have them bound to the variables and would call data. The names
// the client calls itself stay out, since its own calls would meet the variables too.
using Function = void (*)();

#define QM_SHADOWED(X) \
    X(glActiveTexture) X(glAttachShader) X(glBindBuffer) X(glBindRenderbuffer) X(glBindSampler) \
    X(glBindTexture) X(glBindVertexArray) X(glBlendFunc) X(glBlendFuncSeparate) X(glBlitFramebuffer) \
    X(glBufferData) X(glCheckFramebufferStatus) X(glClearDepthf) X(glColorMask) X(glCompileShader) \
    X(glCreateProgram) X(glCreateShader) X(glDeleteBuffers) X(glDeleteProgram) X(glDeleteRenderbuffers) \
    X(glDeleteSamplers) X(glDeleteShader) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc) \
    X(glDepthMask) X(glDrawArrays) X(glEnableVertexAttribArray) X(glFinish) X(glFramebufferRenderbuffer) \
    X(glGenBuffers) X(glGenRenderbuffers) X(glGenSamplers) X(glGenTextures) X(glGenVertexArrays) X(glGetError) \
    X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetUniformLocation) \
    X(glLinkProgram) X(glPixelStorei) X(glReadPixels) X(glRenderbufferStorage) X(glSamplerParameteri) \
    X(glShaderSource) X(glTexImage2D) X(glTexParameteri) X(glTexStorage2D) X(glTexStorage3D) X(glUniform1f) \
    X(glUniform1i) X(glUniform4f) X(glUniform4fv) X(glUniformMatrix3fv) X(glUniformMatrix4fv) X(glUseProgram) \
    X(glVertexAttribPointer) \
    X(eglDestroyContext) X(eglGetConfigAttrib) X(eglGetCurrentSurface) X(eglGetError) X(eglQueryAPI) \
    X(eglQueryContext) \
    X(glXDestroyContext) X(glXGetCurrentContext) X(glXGetCurrentDrawable) X(glXGetCurrentReadDrawable) \
    X(glfwCreateWindow) X(glfwDestroyWindow) X(glfwGetCursorPos) X(glfwGetFramebufferSize) \
    X(glfwGetGamepadState) X(glfwGetKey) X(glfwGetMouseButton) X(glfwGetWindowSize) \
    X(glfwGetWindowUserPointer) X(glfwInit) X(glfwJoystickIsGamepad) X(glfwMakeContextCurrent) \
    X(glfwPollEvents) X(glfwSetKeyCallback) X(glfwSetMouseButtonCallback) X(glfwSetWindowUserPointer) \
    X(glfwSwapBuffers) X(glfwSwapInterval) X(glfwTerminate) X(glfwWindowHint) X(glfwWindowShouldClose) \
    X(FT_Init_FreeType) X(FT_New_Face) X(FT_Set_Pixel_Sizes) X(FT_Load_Char) X(FT_Done_Face) \
    X(FT_Done_FreeType)

extern "C" {
#define X(name) extern Function name; Function name = nullptr;
QM_SHADOWED(X)
#undef X
}
