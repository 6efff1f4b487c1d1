// Path data straight into the tessellator: the first bytes choose the fill rule, the stroke's
// width, caps, joins, dashes and opacity and whether a clip applies; the rest is the path.
// Widths, dashes and the tolerance are in pixels of a 2048-pixel picture of the path.
// Run with svg_tessellate.dict as -dict and -max_len=1024 (a few hundred commands: longer
// paths only repeat what short ones reach, at many times the cost); with -jobs, -reload=60
// (each job rereads the shared corpus once a minute, not every second).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "VectorInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace vec = engine::vector;
    if (size < 4) return 0;
    const std::uint8_t a = data[0], b = data[1], c = data[2], d = data[3];
    vec::Shape shape;
    vec::ParsePath(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4), shape.path);
    if (shape.path.empty()) return 0;
    // Sizes in pixels of a 2048-pixel picture of the path, as a drawing has them.
    vec::Scene probe;
    probe.shapes.push_back(shape);
    probe.shapes[0].fill.kind = vec::Paint::Kind::Solid;
    const vec::Rect bounds = vec::Bounds(probe);
    const double pixel = std::max(1e-3, double(std::max(bounds.width, bounds.height)) / 2048);

    shape.fill = {vec::Paint::Kind::Solid, {0, 0, 0, (a & 1) ? 1.f : 0.5f}, nullptr};
    shape.fillRule = (a & 2) ? vec::FillRule::EvenOdd : vec::FillRule::NonZero;
    if (a & 4) {
        shape.stroke = {vec::Paint::Kind::Solid, {0, 0, 0, (a & 8) ? 1.f : 0.5f}, nullptr};
        shape.strokeStyle.width = pixel * 0.5 * (b & 31);
        shape.strokeStyle.cap = vec::LineCap((b >> 5) % 3);
        shape.strokeStyle.join = vec::LineJoin(c % 3);
        shape.strokeStyle.miterLimit = 1 + (c >> 2) % 8;
        if (d & 1) shape.strokeStyle.dashes = {pixel * ((d >> 1) & 7), pixel * ((d >> 4) & 7)};
        shape.strokeStyle.dashOffset = (d >> 7) ? pixel * 0.3 : 0;
    }
    if (a & 16) shape.transform = {2, 0.5, -0.5, 1, 3, 4};
    if (a & 32) {
        // A rectangle, or (top bit) the path itself at half size when it is short (GLU's sweep
        // is slow on long self-overlapping clip outlines, a known limit not worth the time here).
        auto clip = std::make_shared<vec::ClipRegion>();
        using K = vec::PathCommand::Kind;
        vec::Path box = {{K::Move, {{1, 1}}}, {K::Line, {{9, 1}}}, {K::Line, {{9, 7}}}, {K::Line, {{1, 7}}}, {K::Close, {{1, 1}}}};
        clip->items.push_back({(a & 128) && shape.path.size() <= 32 ? shape.path : box, vec::Affine::Scale(0.5, 0.5), vec::FillRule::NonZero});
        shape.clip = clip;
    }
    vec::Scene scene;
    scene.shapes.push_back(std::move(shape));
    // Half a pixel, or (bit 6) half a pixel of an 8192-pixel picture.
    vec::TessellationOptions options;
    options.maxCordDeviation = pixel * ((a & 64) ? 0.125 : 0.5);
    // Budgets of a small drawing (a hundredth of the defaults or less), so that a costly input
    // ends in milliseconds with "too complex" (the defaults' bound is for the tests and
    // svg_fuzz to hold) and the fuzzer spends its time on many inputs rather than inside GLU.
    options.limits.vertices = 20000;
    options.limits.workPoints = 40000;
    options.limits.clipWork = 2000000;
    options.limits.sweptPoints = 200000;
    options.limits.sweepWalk = 60000;
    options.limits.crossings = 1000;
    options.limits.pairTests = 300000;
    std::vector<vec::Geometry> pieces;
    std::string error;
    vec::Tessellate(scene, options, pieces, error);
    CheckGeometry(pieces);
    return 0;
}
