#pragma once
// Reads the files an OBJ names (its material libraries) for the model loader. A name from a
// file must never steer a read elsewhere or without bound: only a regular file inside the
// model's own folder tree (after following links), of at most MaxBytes, counts; anything else
// is treated as absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "models/ObjReader.h"

namespace qm {

class SiblingFiles {
public:
    static constexpr std::uintmax_t MaxBytes = 64ull * 1024 * 1024;

    // The real path of folder/name when it is a regular file inside the folder's tree.
    static std::optional<std::filesystem::path> Resolve(const std::filesystem::path& folder,
                                                        const std::string& name);
    // The text of folder/name under the rules above, or none.
    static std::optional<std::string> Read(const std::filesystem::path& folder, const std::string& name);
    // The readSibling callback handed to ObjReader for an OBJ file in `folder`. Its reads share
    // one budget of bytes (the model's: what is left of MaxBytes after the OBJ itself), so
    // however many libraries a file names, they cannot add more than that.
    static ObjReader::SiblingReader ReaderFor(std::filesystem::path folder, std::uintmax_t budget = MaxBytes);
};

} // namespace qm
