#pragma once
// SVG drawings: the importer turns SVG text into a scene of filled and stroked paths; the
// tessellator turns a scene into coloured triangle pieces. Both run on any thread and touch
// only their arguments.
//
// What the importer reads: <svg> (also nested), <g>, <path>, <rect>, <circle>, <ellipse>,
// <line>, <polyline>, <polygon>, <defs>, <symbol>, <use> of an element of the same file,
// <linearGradient> and <radialGradient> (their stops; drawn flat by the caller), <clipPath>,
// <style> (element, class and id selectors), the style attribute and the presentation
// attributes, inherited as CSS inherits them. Text, images, markers, masks, patterns and
// filters are skipped. Nothing outside the text is ever loaded: no external entity, no DTD,
// no image, no <use> of another file.
//
// Limits for hostile input (each failure is an ImportError or TessellateError message):
// text up to MaxTextBytes; at most MaxRules style sheet rules; elements nested deeper than MaxDepth are skipped; at most
// MaxElements elements are drawn, counting every <use> expansion; <use> chains are cut at
// MaxUseDepth and at a cycle; at most MaxPathCommands path commands in all; numbers beyond
// MaxCoordinate end the path or shape that holds them; a curve is never cut into more than
// 100 pieces; a shape with more than 20000 dashes is stroked solid; all geometry together
// stays under MaxVertices.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Tasks.h"

namespace engine::vector {

using DVec2 = glm::dvec2;

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
};

// x' = a x + c y + e, y' = b x + d y + f (the SVG matrix(a b c d e f)).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Affine operator*(const Affine& o) const; // this after o
    DVec2 Apply(DVec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // The largest factor by which the transform stretches a length.
    double MaxScale() const;
    static Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine Scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

struct GradientStop {
    float offset = 0;
    Color color;
};
struct Gradient {
    std::vector<GradientStop> stops;
};

// A fill or stroke: nothing, a flat colour, or a gradient (colour then carries the opacity).
struct Paint {
    enum class Kind { None, Solid, Gradient };
    Kind kind = Kind::None;
    Color color;
    std::shared_ptr<const Gradient> gradient;
};

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// A path in absolute coordinates: moves, lines and cubic curves (everything else is
// converted on import), closes.
struct PathCommand {
    enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
    Kind kind;
    DVec2 p[3]; // Move/Line: p[0]; Cubic: two controls then the end point
};
using Path = std::vector<PathCommand>;

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 4;
    std::vector<double> dashes; // empty: solid
    double dashOffset = 0;
};

// A region that clips a shape: the union of its paths, each in the coordinates that its
// transform maps to the drawing's; the intersection with the parent clip, when there is one.
struct ClipRegion {
    struct Item {
        Path path;
        Affine transform;
        FillRule rule = FillRule::NonZero;
    };
    std::vector<Item> items;
    std::shared_ptr<const ClipRegion> parent;
};

struct Shape {
    Path path;
    Affine transform; // to the drawing's coordinates
    Paint fill;
    FillRule fillRule = FillRule::NonZero;
    Paint stroke;
    StrokeStyle strokeStyle;
    bool strokeFirst = false; // paint-order: the stroke is drawn under the fill
    std::shared_ptr<const ClipRegion> clip;
};

struct Scene {
    // The root's viewport: its width and height at 96 dpi (the shapes carry the viewBox's
    // mapping into it), else its viewBox; empty when it has neither.
    Rect viewport;
    std::vector<Shape> shapes; // in drawing order
};

struct ImportOptions {
    double dpi = 96;
    // Looked at as the work goes: once cancelled, Import fails with "cancelled".
    const CancelToken* cancel = nullptr;
};

constexpr std::size_t MaxTextBytes = 8u << 20;
constexpr int MaxDepth = 64;
constexpr int MaxElements = 200000;
constexpr int MaxUseDepth = 16;
constexpr double MaxCoordinate = 1e9;
constexpr std::size_t MaxVertices = 2000000;
constexpr std::size_t MaxPathCommands = 2000000;
constexpr std::size_t MaxRules = 10000; // style sheet rules; later ones are ignored
constexpr std::size_t MaxDeclarations = 1000000; // style sheet declarations; later ones are ignored
constexpr std::size_t MaxStyleWork = 5000000;    // declarations applied over all elements

// The bytes of an SVG file as UTF-8 text: a UTF-8 byte order mark is dropped; UTF-16 (by its
// mark, or by the zero byte beside the first "<") and a declared ISO-8859-1 are converted; any
// other text is taken as UTF-8.
std::string TextAsUtf8(std::string_view bytes);

// Parses SVG text into a scene. False with the reason in error when the text is not SVG.
bool Import(std::string_view svg, const ImportOptions& options, Scene& out, std::string& error);

// The bounding box of every shape's control points (strokes widened by half their width).
Rect Bounds(const Scene& scene);

// Work budgets of one Tessellate call, each checked as the work goes; a drawing over one is
// "the drawing is too complex". The defaults bound a drawing to about a second and a few
// hundred MB on a desktop machine.
struct TessellationLimits {
    std::size_t vertices = MaxVertices;   // in the triangles given out
    std::size_t workPoints = 16000000;    // points made on the way: flattening, dashes, stroke pieces
    std::size_t clipWork = 200000000;     // clip region points looked at, over every clipped shape
    std::size_t sweptPoints = 12000000;   // points given to GLU over all its calls
    // One GLU call: the edges its sweep walks (about 0.1 us each), the pairs of edges that
    // meet, and the pair tests made to count them.
    double sweepWalk = 6000000;
    std::size_t crossings = 60000;
    std::size_t pairTests = 30000000;
};

struct TessellationOptions {
    double stepDistance = 3.4e38;    // longest straight piece of a curve
    double maxCordDeviation = 0.5;   // furthest a flattened curve may stray from the curve
    double maxTanAngleDeviation = 0.1; // radians a flattened curve may turn per piece
    double samplingStepSize = 0.01;  // smallest step along a curve, as a share of the curve
    // Looked at between shapes and inside long steps: once cancelled, Tessellate fails with
    // "cancelled".
    const CancelToken* cancel = nullptr;
    TessellationLimits limits;
};

// One coloured piece: triangles in vertex coordinates, to be moved by transform.
struct Geometry {
    std::vector<Vec2> vertices;
    std::vector<std::uint32_t> indices;
    Color color;                                // the flat colour, or the opacity over a gradient
    std::shared_ptr<const Gradient> gradient;   // set for gradient paint
    Affine transform;
    // Non-zero: the pieces in a row with this number are one translucent stroke whose
    // triangles overlap (its segments, joins, dashes, the batches of a clipped one); they are
    // to be drawn so that each point is blended once, as the union of their triangles.
    std::uint32_t coverOnce = 0;
};

// The fill, then the stroke, of every shape in order (the stroke first where the shape asks).
// False with the reason in error when the work goes beyond a limit.
bool Tessellate(const Scene& scene, const TessellationOptions& options, std::vector<Geometry>& out,
                std::string& error);

// Lower-level pieces, public for tests and fuzzing.
bool ParsePath(std::string_view d, Path& out);             // false: stopped at an error (out keeps the part before)
bool ParseTransform(std::string_view text, Affine& out);   // false: not a transform list
bool ParseColor(std::string_view text, Color& out);        // false: not a colour (none/currentColor excluded)

} // namespace engine::vector
