/*
 * Maps relative asset paths to files by trying a shared list of root folders in order, then reads
 * the file found. The list starts with the generated assets, and SetRoots replaces it for later
 * lookups. Both load methods go through Resolve, so they share its refusals and its search order.
 */
#include "engine/assets/Assets.h"

#include <algorithm>

#include "engine/core/Files.h"

namespace engine {

std::vector<fs::path>& Assets::MutableRoots() {
    static std::vector<fs::path> roots{fs::path(QM_GENERATED_ASSET_DIR), fs::path(QM_ASSET_DIR)};
    return roots;
}

void Assets::SetRoots(std::vector<fs::path> roots) {
    MutableRoots() = std::move(roots);
}
const std::vector<fs::path>& Assets::Roots() {
    return MutableRoots();
}

std::optional<fs::path> Assets::Resolve(std::string_view assetPath, std::vector<std::string> extensions) {
    if (assetPath.empty()) return std::nullopt;
    fs::path relative(assetPath);
    // Asset paths are relative and never climb out of their root.
    if (relative.is_absolute()) return std::nullopt;
    // Compares whole path parts, so a name such as "a..b" is still allowed.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;

    std::error_code ec;
    for (const fs::path& root : Roots()) {
        fs::path exact = root / relative;
        if (fs::is_regular_file(exact, ec)) return exact;
        if (!extensions.empty()) {
            for (const auto& ext : extensions) {
                fs::path withExt = exact;
                // Appends to the full name without adding a dot, so each extension must bring its
                // own, as in ".png".
                withExt += ext;
                if (fs::is_regular_file(withExt, ec)) return withExt;
            }
            continue;
        }
        fs::path folder = exact.parent_path();
        std::string stem = exact.filename().string();
        std::vector<fs::path> matches;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().stem().string() == stem) matches.push_back(it->path());
        }
        // Directory order is unspecified; taking the smallest path keeps the choice stable, so
        // a.jpg wins over a.png.
        if (!matches.empty()) return *std::min_element(matches.begin(), matches.end());
    }
    return std::nullopt;
}

bool Assets::LoadText(std::string_view assetPath, std::string& out) {
    return LoadBytes(assetPath, out);
}

bool Assets::LoadBytes(std::string_view assetPath, std::string& out, std::vector<std::string> extensions) {
    auto file = Resolve(assetPath, std::move(extensions));
    if (!file) return false;
    std::string error;
    return Files::ReadAll(*file, out, error);
}

} // namespace engine
