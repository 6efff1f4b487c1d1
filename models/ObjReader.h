#pragma once
// Reads Wavefront OBJ text with its MTL material libraries into a MeshData: one part per
// material, vertices shared per distinct corner, x mirrored into the scene's left-handed space
// and the winding reversed to match. Keeps no state between calls; safe on any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/Tasks.h"
#include "models/MeshData.h"

namespace qm {

class ObjReader {
public:
    // The text of a file named by the OBJ (a material library), or none when there is no such
    // file. SiblingFiles::ReaderFor builds the one the model loader uses.
    using SiblingReader = std::function<std::optional<std::string>(const std::string& name)>;

    struct Material {
        engine::Vec4 Color{1, 1, 1, 1};
        std::string TexturePath;
    };
    using Materials = std::unordered_map<std::string, Material>;

    // readSibling may be empty (material libraries are then ignored); folder is the OBJ's own
    // folder, used to make texture names full paths. Throws MeshFormatError; nothing partial.
    static MeshData Read(std::string_view text, const SiblingReader& readSibling, std::string_view folder,
                         std::size_t maxTriangles);
    // The same from a file, read a piece at a time, so that the whole file is never held.
    // cancel, when given, stops the reading between pieces ("superseded").
    static MeshData ReadFile(const std::filesystem::path& path, const SiblingReader& readSibling,
                             std::string_view folder, std::size_t maxTriangles,
                             const engine::CancelToken* cancel = nullptr);
    // Read on the shared background pool; a failure faults the task with the same text.
    static std::shared_ptr<engine::Task<MeshData>> ReadAsync(std::string text, SiblingReader readSibling,
                                                             std::string folder, std::size_t maxTriangles);
    // Adds one MTL text's materials to `into`; a later definition of a name replaces an earlier one.
    static void ReadMaterials(std::string_view text, std::string_view folder, Materials& into);
};

} // namespace qm
