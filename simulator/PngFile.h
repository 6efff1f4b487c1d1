#pragma once
// The simulator's screenshots as PNG files, written with zlib opened privately (Libraries.h)
// rather than with libpng: the runtime must not import a library the application may also
// define names of.
#include <filesystem>
#include <string>

#include "engine/assets/Image.h"

namespace simulator {

// Grey, grey-alpha, RGB or RGBA at 8 bits; false (error says why) when it cannot be written.
bool WritePng(const engine::Image& image, const std::filesystem::path& file, std::string& error);

} // namespace simulator
