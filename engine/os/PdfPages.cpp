#include "engine/os/PdfPages.h"

#include <algorithm>
#include <cmath>

namespace engine {

std::pair<int, int> PdfPages::PixelSize(double widthPoints, double heightPoints, int longSide) {
    double factor = double(longSide) / std::max(1.0, std::max(widthPoints, heightPoints));
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    auto side = [&](double points) { return std::max(1, int(std::nearbyint(factor * points))); };
    return {side(widthPoints), side(heightPoints)};
}

} // namespace engine
