#pragma once
// Replaces a file so that a crash or power loss at any instant leaves either the old file or
// the new one, never a torn or empty one.
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

class AtomicFile {
public:
    // Writes path + ".tmp" in the same folder, flushes it to the device, renames it over path
    // and flushes the folder. On failure the old file is untouched and the temporary is removed.
    static bool WriteAllText(const std::filesystem::path& path, std::string_view contents,
                             std::string& error);
    static std::filesystem::path TempPathOf(const std::filesystem::path& path);
};

} // namespace qm
