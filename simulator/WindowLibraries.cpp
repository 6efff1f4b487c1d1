/*
 * Expands the header's two function lists twice, to define the entries and to fill them at load,
 * so a function added there needs no change here.
 */
#include "simulator/WindowLibraries.h"

namespace simulator {

QM_SIM_GLFW_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)
QM_SIM_FREETYPE_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)

bool LoadGlfw(std::string& error) {
    // Static, so repeated calls share one load state.
    static TableLoad load;
    return load.Run({"libglfw.so.3", "libglfw.so"}, "GLFW", QM_SIM_FILL_TABLE(QM_SIM_GLFW_FUNCTIONS), error);
}

bool LoadFreeType(std::string& error) {
    static TableLoad load;
    return load.Run({"libfreetype.so.6", "libfreetype.so"}, "FreeType", QM_SIM_FILL_TABLE(QM_SIM_FREETYPE_FUNCTIONS),
                    error);
}

} // namespace simulator
