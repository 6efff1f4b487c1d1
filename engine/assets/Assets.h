#pragma once
// Loading by asset path: "Shaders/Image", "Fonts/Inter", "BuildInfo". An asset path names a
// file under one of the asset roots, without its extension; the first root that has it wins.
// The desktop build searches the generated assets of the build tree, then the source assets/.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace fs = std::filesystem;

class Assets {
public:
    static void SetRoots(std::vector<fs::path> roots);
    static const std::vector<fs::path>& Roots();

    // The file of an asset: root/path exactly, or root/path + one of the extensions (in the
    // order given), or, with no extensions given, the first file in that folder (by name)
    // whose name without extension is the asset's name. None when no root has it.
    static std::optional<fs::path> Resolve(std::string_view assetPath,
                                           std::vector<std::string> extensions = {});
    static bool LoadText(std::string_view assetPath, std::string& out);
    static bool LoadBytes(std::string_view assetPath, std::string& out,
                          std::vector<std::string> extensions = {});

private:
    static std::vector<fs::path>& MutableRoots();
};

} // namespace engine
