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
#include <string>

namespace simulator {

// The first of `files` that opens (RTLD_NOW | RTLD_LOCAL), or null.
void* OpenLibrary(std::initializer_list<const char*> files);
// The function `name` of that library itself (never of the application), or null.
void* LibraryFunction(void* library, const char* name);

// Load the GL ES and EGL tables (GlFunctions.h) once; false (error names the library or
// function) when one is missing. Safe to call from any thread and as often as wanted.
bool LoadGles(std::string& error);
bool LoadEgl(std::string& error);

} // namespace simulator

#define QM_SIM_DECLARE_FUNCTION(type, name) extern type name;
#define QM_SIM_DEFINE_FUNCTION(type, name) type name = nullptr;
// Fills each function of the list from `library` (or from `fallback(name)` when the library
// lacks it); a missing one names itself in `missing`.
#define QM_SIM_LOAD_FUNCTION(type, name)                                                                   \
    name = reinterpret_cast<type>(LibraryFunction(library, #name));                                       \
    if (!name && fallback) name = reinterpret_cast<type>(fallback(#name));                                 \
    if (!name) missing = #name;
