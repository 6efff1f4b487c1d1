// SVG text through the importer and the tessellator, with the tolerance a 2048-pixel picture uses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VectorInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace vec = engine::vector;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vec::Scene scene;
    std::string error;
    // A refused import must give a reason and leave no shapes behind.
    if (!vec::Import(text, {}, scene, error)) {
        if (error.empty() || !scene.shapes.empty()) std::abort();
        return 0;
    }
    vec::Rect area = scene.viewport;
    if (area.width <= 0 || area.height <= 0) area = vec::Bounds(scene);
    // Written as a negated "greater than" so that a NaN size also stops here.
    if (!(area.width > 0 && area.height > 0)) return 0;
    vec::TessellationOptions options;
    // Half a pixel: a longer side of 1024 units gives 0.5 * 1024 / 2048 = 0.25 units.
    options.maxCordDeviation = 0.5 * std::max(area.width, area.height) / 2048.0;
    std::vector<vec::Geometry> pieces;
    if (!vec::Tessellate(scene, options, pieces, error) && (error.empty() || !pieces.empty())) std::abort();
    CheckGeometry(pieces);
    return 0;
}
