#pragma once
// The shared libraries the runtime calls into (GL ES, EGL, GLX, GLFW, FreeType, zlib) are opened
// with dlopen and their functions looked up in the library itself, into tables of the runtime's
// own; the runtime imports none of them by name. An application may define globals with the
// same names (GL loaders such as glad make a function-pointer variable per GL function), and
// the dynamic linker would bind the runtime's imports to those: the runtime would call data.
//
// A table is an X-macro list of (type, name); the runtime's variable of that name lives in
// namespace simulator, so the runtime's code calls it as it would call the library, and lookup
// finds the table before any global declaration. Tables load once, under a process-wide once
// flag, and stay loaded (the libraries are never closed).
#include <initializer_list>
#include <mutex>
#include <string>

namespace simulator {

// The first of `files` that opens (RTLD_NOW | RTLD_LOCAL), or null.
void* OpenLibrary(std::initializer_list<const char*> files);
// The function `name` of that library itself (never of the application), or null.
void* LibraryFunction(void* library, const char* name);

// One table's load, done once: `fill(library)` fills the table from the first of `files` that
// opens and returns the name of a function it lacks (null when it has all). The outcome stays:
// false and `error` (naming the library or the function) on every later call too.
struct TableLoad {
    std::once_flag once;
    std::string error;

    template <class Fill> bool Run(std::initializer_list<const char*> files, const char* what, Fill fill, std::string& out) {
        std::call_once(once, [&] {
            void* library = OpenLibrary(files);
            if (!library)
                error = std::string("cannot open ") + *files.begin();
            else if (const char* missing = fill(library))
                error = std::string(what) + " has no " + missing;
        });
        if (!error.empty()) out = error;
        return error.empty();
    }
};

// Load the GL ES and EGL tables (GlFunctions.h) once; false (error names the library or
// function) when one is missing. Safe to call from any thread and as often as wanted.
bool LoadGles(std::string& error);
bool LoadEgl(std::string& error);

} // namespace simulator

#define QM_SIM_DECLARE_FUNCTION(type, name) extern type name;
#define QM_SIM_DEFINE_FUNCTION(type, name) type name = nullptr;
// In a TableLoad's fill: each function of the list from `library` (or from `fallback(name)`
// when the library lacks it); a missing one names itself in `missing`.
#define QM_SIM_LOAD_FUNCTION(type, name)                                                                   \
    name = reinterpret_cast<type>(LibraryFunction(library, #name));                                       \
    if (!name && fallback) name = reinterpret_cast<type>(fallback(#name));                                 \
    if (!name) missing = #name;
// A TableLoad fill for a list whose library alone must have every function.
#define QM_SIM_FILL_TABLE(LIST)                                                                            \
    [](void* library) -> const char* {                                                                     \
        void* (*fallback)(const char*) = nullptr;                                                          \
        const char* missing = nullptr;                                                                     \
        LIST(QM_SIM_LOAD_FUNCTION)                                                                         \
        return missing;                                                                                    \
    }
