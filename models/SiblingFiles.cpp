/*
 * Turns a library name into text by resolving it against the model's folder first and reading only
 * the resolved path, with every failure collapsed into an empty optional.
 */
#include "models/SiblingFiles.h"

#include <algorithm>
#include <memory>

#include "engine/core/Files.h"

namespace qm {

namespace fs = std::filesystem;

std::optional<fs::path> SiblingFiles::Resolve(const fs::path& folder, const std::string& name) {
    return engine::Files::ResolveInside(folder, name);
}

std::optional<std::string> SiblingFiles::Read(const fs::path& folder, const std::string& name) {
    std::optional<fs::path> path = Resolve(folder, name);
    if (!path) return std::nullopt;
    std::string text, error;
    if (!engine::Files::ReadAll(*path, text, error, MaxBytes)) return std::nullopt;
    return text;
}

ObjReader::SiblingReader SiblingFiles::ReaderFor(fs::path folder, std::uintmax_t budget) {
    // On the heap because std::function may be copied: all copies then draw on one counter.
    auto left = std::make_shared<std::uintmax_t>(std::min(budget, MaxBytes));
    return [folder = std::move(folder), left](const std::string& name) -> std::optional<std::string> {
        std::optional<fs::path> path = Resolve(folder, name);
        if (!path) return std::nullopt;
        std::string text, error;
        // A 10 MiB library cuts a 64 MiB budget to 54 for the next; a failed read costs nothing, a
        // repeated name is charged again.
        if (!engine::Files::ReadAll(*path, text, error, *left)) return std::nullopt;
        *left -= text.size();
        return text;
    };
}

} // namespace qm
