/*
 * Fills the function table in two passes, one before an instance exists and one with it, each
 * stopping at the first name the lookup cannot give.
 */
#include "engine/xr/XrFunctions.h"

namespace engine::xr {

bool XrFunctions::LoadGlobal(PFN_xrGetInstanceProcAddr getProcAddr, std::string& error) {
// The macro expands once per listed name and returns from the enclosing function, so pointers
// loaded before the missing one stay set and the later ones keep their old value.
#define QM_XR_LOAD(name)                                                                                \
    name = Lookup<PFN_##name>(getProcAddr, XR_NULL_HANDLE, #name);                                     \
    if (!name) {                                                                                       \
        error = "no " #name;                                                                           \
        return false;                                                                                  \
    }
    QM_XR_GLOBAL_FUNCTIONS(QM_XR_LOAD)
#undef QM_XR_LOAD
    return true;
}

bool XrFunctions::LoadInstance(PFN_xrGetInstanceProcAddr getProcAddr, XrInstance instance, std::string& error) {
// As in LoadGlobal, but looked up with the instance, which OpenXR requires for these names.
#define QM_XR_LOAD(name)                                                                                \
    name = Lookup<PFN_##name>(getProcAddr, instance, #name);                                           \
    if (!name) {                                                                                       \
        error = "no " #name;                                                                           \
        return false;                                                                                  \
    }
    QM_XR_INSTANCE_FUNCTIONS(QM_XR_LOAD)
#undef QM_XR_LOAD
    return true;
}

} // namespace engine::xr
