#include "models/SiblingFiles.h"

#include <system_error>

#include "engine/core/Files.h"

namespace qm {

namespace fs = std::filesystem;

std::optional<fs::path> SiblingFiles::Resolve(const fs::path& folder, const std::string& name) {
    // An embedded NUL would cut the name short at the system call, past our checks.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::path root = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return std::nullopt;
    // Resolves "..", "." and links, so what is checked is what will be opened.
    fs::path target = fs::canonical(root / fs::path(name), ec);
    if (ec) return std::nullopt;
    auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (rootEnd != root.end() || targetAt == target.end()) return std::nullopt;
    if (!fs::is_regular_file(target, ec) || ec) return std::nullopt;
    return target;
}

std::optional<std::string> SiblingFiles::Read(const fs::path& folder, const std::string& name) {
    std::optional<fs::path> path = Resolve(folder, name);
    if (!path) return std::nullopt;
    std::string text, error;
    if (!engine::Files::ReadAll(*path, text, error, MaxBytes)) return std::nullopt;
    return text;
}

ObjReader::SiblingReader SiblingFiles::ReaderFor(fs::path folder) {
    return [folder = std::move(folder)](const std::string& name) { return Read(folder, name); };
}

} // namespace qm
