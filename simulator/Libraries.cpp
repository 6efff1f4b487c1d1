#include "simulator/Libraries.h"

#include <dlfcn.h>

#include "simulator/GlFunctions.h"

namespace simulator {

void* OpenLibrary(std::initializer_list<const char*> files) {
    for (const char* file : files)
        if (void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL)) return library;
    return nullptr;
}

void* LibraryFunction(void* library, const char* name) {
    // A handle from dlopen searches that library and its own dependencies, never the
    // application, so no global of the application can stand in.
    return library ? dlsym(library, name) : nullptr;
}

QM_SIM_GLES_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)
QM_SIM_EGL_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)

namespace {

PFNEGLGETPROCADDRESSPROC EglGetProcAddress() {
    static void* egl = OpenLibrary({"libEGL.so.1", "libEGL.so"});
    static auto get = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(LibraryFunction(egl, "eglGetProcAddress"));
    return get;
}

} // namespace

bool LoadEgl(std::string& error) {
    static TableLoad load;
    return load.Run({"libEGL.so.1", "libEGL.so"}, "libEGL", QM_SIM_FILL_TABLE(QM_SIM_EGL_FUNCTIONS), error);
}

bool LoadGles(std::string& error) {
    static TableLoad load;
    // What libGLESv2 lacks, eglGetProcAddress may still give.
    return load.Run({"libGLESv2.so.2", "libGLESv2.so"}, "libGLESv2",
                    [](void* library) -> const char* {
                        PFNEGLGETPROCADDRESSPROC fallback = EglGetProcAddress();
                        const char* missing = nullptr;
                        QM_SIM_GLES_FUNCTIONS(QM_SIM_LOAD_FUNCTION)
                        return missing;
                    },
                    error);
}

} // namespace simulator
