#include "simulator/Libraries.h"

#include <dlfcn.h>

#include <mutex>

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

// One load per table: the outcome and its message are kept for every later call.
struct Loaded {
    std::once_flag once;
    bool ok = false;
    std::string error;
};

PFNEGLGETPROCADDRESSPROC EglGetProcAddress() {
    static void* egl = OpenLibrary({"libEGL.so.1", "libEGL.so"});
    static auto get = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(LibraryFunction(egl, "eglGetProcAddress"));
    return get;
}

} // namespace

bool LoadEgl(std::string& error) {
    static Loaded loaded;
    std::call_once(loaded.once, [] {
        void* library = OpenLibrary({"libEGL.so.1", "libEGL.so"});
        if (!library) {
            loaded.error = "cannot open libEGL.so.1";
            return;
        }
        PFNEGLGETPROCADDRESSPROC fallback = nullptr;
        const char* missing = nullptr;
        QM_SIM_EGL_FUNCTIONS(QM_SIM_LOAD_FUNCTION)
        if (missing) loaded.error = std::string("libEGL has no ") + missing;
        loaded.ok = !missing;
    });
    if (!loaded.ok) error = loaded.error;
    return loaded.ok;
}

bool LoadGles(std::string& error) {
    static Loaded loaded;
    std::call_once(loaded.once, [] {
        void* library = OpenLibrary({"libGLESv2.so.2", "libGLESv2.so"});
        PFNEGLGETPROCADDRESSPROC fallback = EglGetProcAddress();
        if (!library && !fallback) {
            loaded.error = "cannot open libGLESv2.so.2";
            return;
        }
        const char* missing = nullptr;
        QM_SIM_GLES_FUNCTIONS(QM_SIM_LOAD_FUNCTION)
        if (missing) loaded.error = std::string("no GL ES function ") + missing;
        loaded.ok = !missing;
    });
    if (!loaded.ok) error = loaded.error;
    return loaded.ok;
}

} // namespace simulator
