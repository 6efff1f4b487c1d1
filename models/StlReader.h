#pragma once
// Reads binary and ASCII STL into a flat-shaded MeshData with one white part, turning the
// file's z-up axes into the scene's y-up axes. Keeps no state between calls; safe on any thread.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Tasks.h"
#include "models/MeshData.h"

namespace qm {

class StlReader {
public:
    static constexpr std::size_t HeaderBytes = 80;
    static constexpr std::size_t TriangleBytes = 50;

    // Throws MeshFormatError with the text the user sees; nothing is returned partially.
    static MeshData Read(std::string_view bytes, std::size_t maxTriangles);
    // The same from a file, read a piece at a time, so that the whole file is never held.
    // cancel, when given, stops the reading between pieces ("superseded").
    static MeshData ReadFile(const std::filesystem::path& path, std::size_t maxTriangles,
                             const engine::CancelToken* cancel = nullptr);
    // Read on the shared background pool; a failure faults the task with the same text.
    static std::shared_ptr<engine::Task<MeshData>> ReadAsync(std::string bytes, std::size_t maxTriangles);
    // The detection rule on its own: true for binary, false for ASCII.
    static bool IsBinary(std::string_view bytes);
};

} // namespace qm
