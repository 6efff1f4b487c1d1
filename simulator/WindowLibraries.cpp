#include "simulator/WindowLibraries.h"

#include <mutex>

namespace simulator {

QM_SIM_GLFW_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)
QM_SIM_FREETYPE_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)

namespace {

struct Loaded {
    std::once_flag once;
    std::string error;
};

} // namespace

bool LoadGlfw(std::string& error) {
    static Loaded loaded;
    std::call_once(loaded.once, [] {
        void* library = OpenLibrary({"libglfw.so.3", "libglfw.so"});
        if (!library) {
            loaded.error = "cannot open libglfw.so.3";
            return;
        }
        void* (*fallback)(const char*) = nullptr;
        const char* missing = nullptr;
        QM_SIM_GLFW_FUNCTIONS(QM_SIM_LOAD_FUNCTION)
        if (missing) loaded.error = std::string("GLFW has no ") + missing;
    });
    error = loaded.error;
    return loaded.error.empty();
}

bool LoadFreeType(std::string& error) {
    static Loaded loaded;
    std::call_once(loaded.once, [] {
        void* library = OpenLibrary({"libfreetype.so.6", "libfreetype.so"});
        if (!library) {
            loaded.error = "cannot open libfreetype.so.6";
            return;
        }
        void* (*fallback)(const char*) = nullptr;
        const char* missing = nullptr;
        QM_SIM_FREETYPE_FUNCTIONS(QM_SIM_LOAD_FUNCTION)
        if (missing) loaded.error = std::string("FreeType has no ") + missing;
    });
    error = loaded.error;
    return loaded.error.empty();
}

} // namespace simulator
