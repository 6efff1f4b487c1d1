#include "content/SvgRaster.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>


#include "content/CacheFiles.h"
#include "engine/assets/Assets.h"
#include "engine/assets/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/scene/CommandList.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Shader.h"

namespace qm {

namespace fs = std::filesystem;
using engine::Vec3;
using engine::Vec4;

namespace {

// The first svg start tag, as group 1.
const RE2& RootElement() {
    // The negated class also matches line breaks, so a start tag spread over several lines is
    // found whole.
    static const RE2 re("(?i)(<svg\\b[^>]*>)");
    return re;
}

const RE2& ImageElement() {
    // The s flag lets .*? cross line breaks. The lazy [^>]*? stops at the first /> it can reach,
    // so a self-closing element ends with its own tag, while one with content runs on to its end
    // tag.
    static const RE2 re("(?is)<image\\b[^>]*?(/>|>.*?</image\\s*>)");
    return re;
}

const RE2& WidthAttribute() {
    // The \s before width keeps stroke-width from matching. Group 1 takes digits and dots only, so
    // a signed or exponent number gives no match.
    static const RE2 re("(?i)\\swidth\\s*=\\s*[\"']\\s*([0-9.]+)\\s*([a-z%]*)\\s*[\"']");
    return re;
}

// The area the triangles cover inside the canvas, in SVG units squared, overlaps counted
// each time: what filling them costs. A triangle that reaches out of the canvas counts at most
// its box's share inside it.
double FillArea(const Vec3* v, const std::vector<std::uint32_t>& indices, const engine::vector::Rect& canvas) {
    const double left = canvas.x, right = canvas.x + canvas.width, top = canvas.y, bottom = canvas.y + canvas.height;
    double sum = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vec3 &a = v[indices[t]], &b = v[indices[t + 1]], &c = v[indices[t + 2]];
        double area = 0.5 * std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
        const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
        const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
        if (x0 < left || x1 > right || y0 < top || y1 > bottom) {
            const double inside = std::max(0.0, std::min(x1, right) - std::max(x0, left)) *
                                  std::max(0.0, std::min(y1, bottom) - std::max(y0, top));
            area = std::min(area, inside);
        }
        sum += area;
    }
    return sum;
}

} // namespace

bool SvgRaster::TryReadWidthMM(std::string_view svg, float& millimetres) {
    millimetres = 0;
    re2::StringPiece root;
    if (!RE2::PartialMatch(re2::StringPiece(svg.data(), svg.size()), RootElement(), &root))
        return false;
    std::string number, unit;
    if (!RE2::PartialMatch(root, WidthAttribute(), &number, &unit)) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The pattern lets "1.2.3" through, but from_chars stops after 1.2, so the end check is what
    // refuses it.
    if (ec != std::errc() || end != number.data() + number.size()) return false;
    for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Stays 0 for px, % and a missing unit, which makes the product 0 and fails the test below.
    // For example "2in" gives 2 * 25.4 = 50.8, while "200px" gives 0.
    double factor = 0;
    if (unit == "mm") factor = 1;
    else if (unit == "cm") factor = 10;
    else if (unit == "in") factor = 25.4;
    else if (unit == "pt") factor = 0.35277778;
    else if (unit == "pc") factor = 4.233333;
    millimetres = float(value * factor);
    if (millimetres > 0) return true;
    millimetres = 0;
    return false;
}

std::string SvgRaster::WithoutImages(std::string_view svg) {
    std::string text(svg);
    RE2::GlobalReplace(&text, ImageElement(), "");
    return text;
}

// Stops count equally whatever their position: opaque black and opaque white give (0.5, 0.5, 0.5,
// 1). Prepare multiplies the result into the piece's colour, so the white returned for no stops
// leaves that colour unchanged.
Vec4 SvgRaster::Average(const engine::vector::Gradient& gradient) {
    if (gradient.stops.empty()) return Vec4(1);
    Vec4 sum(0);
    for (const auto& s : gradient.stops) sum += Vec4(s.color.r, s.color.g, s.color.b, s.color.a);
    return sum / float(gradient.stops.size());
}

SvgRaster::Drawing SvgRaster::Prepare(std::string_view svg, int longSidePixels, const engine::CancelToken* cancel) {
    namespace vec = engine::vector;
    // 1-2. Raster images are dropped before parsing, so nothing can make the parser fetch one.
    std::string text = WithoutImages(engine::vector::TextAsUtf8(svg));
    vec::Scene scene;
    std::string error;
    if (!vec::Import(text, vec::ImportOptions{CssDotsPerInch, cancel}, scene, error)) throw std::runtime_error(error);
    text = {}; // each stage lets go of what it read before the next one grows

    // 3. The viewport, else what the shapes cover.
    vec::Rect area = scene.viewport;
    if (area.width <= 0 || area.height <= 0) area = vec::Bounds(scene);
    if (!(area.width > 0 && area.height > 0)) throw std::runtime_error("the drawing is empty");
    // 4-5. Pixels per SVG unit; curves flattened to half an output pixel.
    const double scale = std::max(1, longSidePixels) / double(std::max(area.width, area.height));
    vec::TessellationOptions options;
    options.stepDistance = 3.4028235e38;
    options.maxCordDeviation = CurveTolerancePixels / scale;
    options.maxTanAngleDeviation = 0.1;
    options.samplingStepSize = 0.01;
    options.cancel = cancel;
    std::vector<vec::Geometry> pieces;
    if (!vec::Tessellate(scene, options, pieces, error)) throw std::runtime_error(error);
    scene = {};
    // 6. Halves round to the even neighbour (the default rounding mode).
    Drawing d;
    d.Canvas = area;
    d.Width = std::max(1, int(std::nearbyint(area.width * scale)));
    d.Height = std::max(1, int(std::nearbyint(area.height * scale)));
    // 7. One list of triangles; gradients drawn in their average colour. Each piece is let go
    // as soon as it is copied, so the pieces and the list are not both held whole.
    std::size_t vertexCount = 0, indexCount = 0;
    for (const auto& piece : pieces) {
        if (piece.indices.empty()) continue;
        vertexCount += piece.vertices.size();
        indexCount += piece.indices.size();
    }
    d.Vertices.reserve(vertexCount);
    d.Colors.reserve(vertexCount);
    d.Indices.reserve(indexCount);
    // Each piece has a depth of its own, each one nearer than the one before (the pieces of one
    // translucent stroke share one). A piece whose triangles overlap is drawn with the depth
    // test "less", so every sample takes its colour once (a stroke's crossings, joins and
    // dashes never darken), and a later piece still blends over it. Depths step by 2^-21 down
    // from 1, exact in float and apart in a 24-bit depth buffer.
    constexpr double DepthStep = 1.0 / double(1 << 21);
    constexpr std::uint32_t Depths = (1u << 22) - 2;
    std::uint32_t layer = 0, lastStroke = 0;
    // What filling the triangles costs is bounded as they are copied: a drawing can pass every
    // budget of the tessellator and still cover its canvas hundreds of times over.
    const double longSide = std::max(area.width, area.height);
    const double fillBudget = FillBudgetCanvases * longSide * longSide;
    double fill = 0; // SVG units squared
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto& piece = pieces[i];
        if (!piece.indices.empty()) {
            if (!piece.coverOnce || piece.coverOnce != lastStroke) layer = std::min(layer + 1, Depths);
            d.Overlaps = d.Overlaps || piece.coverOnce != 0;
            lastStroke = piece.coverOnce;
            const float depth = float(1 - DepthStep * layer);
            const auto base = std::uint32_t(d.Vertices.size());
            Drawing::Span span;
            span.firstIndex = std::uint32_t(d.Indices.size());
            span.indexCount = std::uint32_t(piece.indices.size());
            span.firstVertex = base;
            span.vertexCount = std::uint32_t(piece.vertices.size());
            for (std::uint32_t i : piece.indices) d.Indices.push_back(base + i);
            float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
            for (const auto& v : piece.vertices) {
                engine::vector::DVec2 p = piece.transform.Apply({v.x, v.y});
                d.Vertices.emplace_back(float(p.x), float(p.y), depth);
                top = std::min(top, float(p.y));
                bottom = std::max(bottom, float(p.y));
            }
            span.top = top;
            span.bottom = bottom;
            span.overlaps = piece.coverOnce != 0;
            d.Spans.push_back(span);
            fill += FillArea(d.Vertices.data() + base, piece.indices, area);
            if (fill > fillBudget) throw std::runtime_error("the drawing is too complex");
            Vec4 colour(piece.color.r, piece.color.g, piece.color.b, piece.color.a);
            if (piece.gradient) colour *= Average(*piece.gradient);
            d.Colors.insert(d.Colors.end(), piece.vertices.size(), colour);
        }
        piece = vec::Geometry{};
    }
    if (d.Indices.empty()) throw std::runtime_error("the drawing has no shapes");
    return d;
}

std::vector<std::uint8_t> SvgRaster::Draw(Drawing drawing) {
    engine::Renderer* renderer = engine::Renderer::Active();
    if (!renderer) throw std::runtime_error("no graphics device to draw on");
    return Draw(std::move(drawing), *renderer);
}

namespace {

// One band's geometry: the triangles that reach into rows [top, bottom] of the canvas (SVG
// units) and the vertices they use, in drawing order. A pixel's samples lie inside it, so a
// triangle that only touches the band's edge is kept; a piece that lies wholly inside the band
// is taken whole.
struct Band {
    std::vector<Vec3> vertices;
    std::vector<Vec4> colours;
    // Runs of pieces in drawing order, each drawn in one call: plain pieces as they are, and
    // pieces whose triangles overlap with the depth test (true).
    std::vector<std::pair<std::vector<std::uint32_t>, bool>> runs;
    std::vector<std::uint32_t> local; // a piece's vertex -> the band's, while it is added
};

void FillBand(const SvgRaster::Drawing& drawing, float top, float bottom, Band& band) {
    constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
    band.vertices.clear();
    band.colours.clear();
    band.runs.clear();
    auto run = [&](bool overlaps) -> std::vector<std::uint32_t>& {
        if (band.runs.empty() || band.runs.back().second != overlaps) band.runs.emplace_back().second = overlaps;
        return band.runs.back().first;
    };
    auto add = [&](const SvgRaster::Drawing::Span& span) {
        const Vec3* v = drawing.Vertices.data() + span.firstVertex;
        const Vec4* colour = drawing.Colors.data() + span.firstVertex;
        const std::uint32_t* index = drawing.Indices.data() + span.firstIndex;
        const bool whole = span.top >= top && span.bottom <= bottom;
        std::vector<std::uint32_t>* indices = nullptr;
        if (whole) {
            indices = &run(span.overlaps);
            const std::uint32_t base = std::uint32_t(band.vertices.size());
            band.vertices.insert(band.vertices.end(), v, v + span.vertexCount);
            band.colours.insert(band.colours.end(), colour, colour + span.vertexCount);
            for (std::uint32_t i = 0; i < span.indexCount; ++i) indices->push_back(index[i] - span.firstVertex + base);
            return;
        }
        band.local.assign(span.vertexCount, None);
        for (std::uint32_t t = 0; t + 2 < span.indexCount; t += 3) {
            const std::uint32_t a = index[t] - span.firstVertex, b = index[t + 1] - span.firstVertex,
                                c = index[t + 2] - span.firstVertex;
            const float lo = std::min({v[a].y, v[b].y, v[c].y}), hi = std::max({v[a].y, v[b].y, v[c].y});
            if (hi < top || lo > bottom) continue;
            if (!indices) indices = &run(span.overlaps);
            for (std::uint32_t k : {a, b, c}) {
                if (band.local[k] == None) {
                    band.local[k] = std::uint32_t(band.vertices.size());
                    band.vertices.push_back(v[k]);
                    band.colours.push_back(colour[k]);
                }
                indices->push_back(band.local[k]);
            }
        }
    };
    if (drawing.Spans.empty()) {
        // A drawing made without spans: all of it, everywhere.
        SvgRaster::Drawing::Span all;
        all.indexCount = std::uint32_t(drawing.Indices.size());
        all.vertexCount = std::uint32_t(drawing.Vertices.size());
        all.top = std::numeric_limits<float>::lowest();
        all.bottom = std::numeric_limits<float>::max();
        add(all);
        return;
    }
    for (const auto& span : drawing.Spans)
        if (!(span.bottom < top || span.top > bottom)) add(span);
}

} // namespace

namespace {

// The shader for drawing on the renderer. A renderer other than the active one (the worker's,
// on its own thread) gets a copy of its own: a shader's GPU side belongs to one renderer at a
// time, and Shader::Find's cache is the main thread's.
std::shared_ptr<engine::Shader> ShaderFor(const engine::Renderer& renderer, const char* path) {
    if (&renderer == engine::Renderer::Active()) return engine::Shader::Find(path);
    std::string text, why;
    if (!engine::Assets::LoadBytes(path, text, {".shader"})) return nullptr;
    return engine::Shader::FromSource(path, text, why);
}

} // namespace

struct SvgRaster::BandDrawer::State {
    Drawing drawing;
    engine::Renderer* renderer = nullptr;
    int rows = 0, bands = 0, next = 0;
    double unitsPerRow = 0;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> material;
    std::shared_ptr<engine::RenderTarget> target;
    engine::PropertyBlock depthTested;
    std::vector<std::uint8_t> rgb;
    engine::Image pixels;
    Band band;
};

SvgRaster::BandDrawer::BandDrawer(Drawing drawing, engine::Renderer& renderer) : s_(std::make_unique<State>()) {
    auto shader = ShaderFor(renderer, "Shaders/VectorFill");
    if (!shader) throw std::runtime_error("the vector shader is missing from the build");
    State& s = *s_;
    s.drawing = std::move(drawing);
    s.renderer = &renderer;
    const int width = s.drawing.Width, height = s.drawing.Height;
    if (width <= 0 || height <= 0) throw std::runtime_error("the drawing has no size");
    s.rows = std::min(height, BandRows);
    s.bands = (height + s.rows - 1) / s.rows;
    s.unitsPerRow = double(s.drawing.Canvas.height) / height;
    // Each band uploads only its own triangles, so the device never holds the whole drawing
    // beside the drawing itself.
    s.mesh = std::make_shared<engine::Mesh>("SVG drawing");
    s.material = std::make_shared<engine::Material>(shader);
    // Runs of pieces whose triangles overlap are tested "less" against their depths and write
    // them; plain runs are drawn as they are, without the cost of a depth test on every sample
    // (they leave the depths alone, and every later piece is nearer anyway).
    static const int zTestId = engine::Shader::PropertyToId("_ZTest");
    static const int depthWriteId = engine::Shader::PropertyToId("_DepthWrite");
    s.depthTested.SetFloat(zTestId, 2);
    s.depthTested.SetFloat(depthWriteId, 1);
    // The multisampled target (and its depth, with as many samples, for drawings with such
    // runs) resolves into its own colour image when drawing into it ends.
    s.target = std::make_shared<engine::RenderTarget>(width, s.rows, s.drawing.Overlaps, Antialiasing);
    s.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
}

SvgRaster::BandDrawer::~BandDrawer() = default;

bool SvgRaster::BandDrawer::Done() const { return s_->next >= s_->bands; }

bool SvgRaster::BandDrawer::Step() {
    if (Done()) return true;
    State& s = *s_;
    const int b = s.next++;
    const int width = s.drawing.Width, height = s.drawing.Height;
    const auto& c = s.drawing.Canvas;
    // SVG's y runs down: the band's top maps to the top of the picture.
    const float l = c.x, r = c.x + c.width;
    const float top = float(c.y + b * s.rows * s.unitsPerRow), bottom = float(c.y + (b + 1) * s.rows * s.unitsPerRow);
    const int first = b * s.rows, count = std::min(s.rows, height - first);
    std::uint8_t* out = &s.rgb[std::size_t(first) * std::size_t(width) * 3];
    Band& band = s.band;
    FillBand(s.drawing, top, bottom, band);
    if (band.runs.empty()) {
        std::memset(out, 255, std::size_t(count) * std::size_t(width) * 3); // nothing reaches into it
        return Done();
    }
    engine::Mesh& mesh = *s.mesh;
    mesh.SetSubMeshCount(band.runs.size());
    for (std::size_t i = 0; i < band.runs.size(); ++i) mesh.SetIndices(std::move(band.runs[i].first), i);
    mesh.SetPositions(std::move(band.vertices));
    mesh.SetColors(std::move(band.colours));

    engine::Mat4 projection(1);
    projection[0][0] = 2 / (r - l);
    projection[1][1] = 2 / (top - bottom);
    projection[2][2] = 1; // depth: z as it is (-1 near, 1 far)
    projection[3][0] = -(r + l) / (r - l);
    projection[3][1] = -(top + bottom) / (top - bottom);

    engine::CommandList list; // "Draw SVG"
    list.SetTarget(s.target);
    list.Clear(true, true, Vec4(1, 1, 1, 1));
    list.SetViewProjection(engine::Mat4(1), projection);
    for (std::size_t i = 0; i < band.runs.size(); ++i)
        list.DrawMesh(s.mesh, engine::Mat4(1), s.material, i, band.runs[i].second ? &s.depthTested : nullptr);
    s.renderer->Execute(list);
    std::string error;
    if (!s.renderer->ReadPixels(*s.target, s.pixels, 3, error)) throw std::runtime_error(error);
    std::memcpy(out, s.pixels.pixels.data(), std::size_t(count) * std::size_t(width) * 3);
    // The arrays the mesh was given come back for the next band (the device has its copy).
    band.vertices = std::move(mesh.MutablePositions());
    band.colours = std::move(mesh.MutableColors());
    return Done();
}

std::vector<std::uint8_t> SvgRaster::BandDrawer::Take() {
    if (!Done()) throw std::runtime_error("the drawing is not drawn yet");
    return std::move(s_->rgb);
}

std::vector<std::uint8_t> SvgRaster::Draw(Drawing drawing, engine::Renderer& renderer) {
    BandDrawer drawer(std::move(drawing), renderer);
    while (!drawer.Step()) {
    }
    return drawer.Take();
}

void SvgRaster::Save(std::vector<std::uint8_t> rgb, int width, int height, const fs::path& pngPath) {
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        throw std::runtime_error("the picture does not match its size");
    engine::Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels = std::move(rgb);
    std::string error;
    const fs::path temp = CacheFiles::TempFor(pngPath);
    if (!engine::ImageCodec::WritePng(image, temp, error, engine::ImageCodec::PngEncoding::Fast)) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw std::runtime_error(error);
    }
    CacheFiles::Commit(temp, pngPath);
}

void SvgRaster::Render(std::string_view svg, const fs::path& pngPath) {
    Drawing drawing = Prepare(svg);
    const int width = drawing.Width, height = drawing.Height;
    Save(Draw(std::move(drawing)), width, height, pngPath);
}

} // namespace qm
