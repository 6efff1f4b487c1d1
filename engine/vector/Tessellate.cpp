// Scene to coloured triangles: curves flattened, strokes outlined (joins, caps, dashes),
// fills and clip regions tessellated by the GLU tessellator.
//
// Sections: the GLU wrapper · flattening · strokes · clip regions · Tessellate.
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <unordered_map>

#include "engine/vector/Svg.h"

namespace engine::vector {

namespace {

// Coordinates further out than this are refused before they reach GLU (it accepts up to
// 1e150, but precision is gone long before).
constexpr double MaxWorldCoordinate = 1e12;
// More dashes than this in one shape draw the stroke solid.
constexpr double MaxDashesPerShape = 20000;

// Cells of the grid that counts meeting edges (a pass over long edges crossing many cells).
constexpr std::size_t MaxGridCells = 40000000;

// The running totals against the limits (TessellationLimits in Svg.h says what each bounds).
struct Budget {
    const TessellationLimits& limits;
    std::size_t vertices = 0; // in the triangles given out
    std::size_t work = 0;
    std::size_t clipWork = 0;
    bool exceeded = false;
    // Points made on the way.
    bool Take(std::size_t n) {
        work += n;
        if (work > limits.workPoints) exceeded = true;
        return !exceeded;
    }
    // Vertices of the result.
    bool Output(std::size_t n) {
        vertices += n;
        if (vertices > limits.vertices) exceeded = true;
        return !exceeded;
    }
    bool Clip(std::size_t n) {
        clipWork += n;
        if (clipWork > limits.clipWork) exceeded = true;
        return !exceeded;
    }
};

using Contours = std::vector<std::vector<DVec2>>;

// A contour whose points all lie on one line covers nothing under any rule (and GLU's sweep
// is quadratic on many collinear edges).
bool Flat(const std::vector<DVec2>& c) {
    if (c.size() < 3) return true;
    const DVec2 p0 = c[0];
    std::size_t far = 0;
    double best = 0;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (double d = glm::length(c[i] - p0); d > best) best = d, far = i;
    if (!(best > 0)) return true;
    const DVec2 d = (c[far] - p0) / best;
    for (const DVec2& p : c) {
        const DVec2 q = p - p0;
        if (std::abs(d.x * q.y - d.y * q.x) > 1e-9 * best) return false;
    }
    return true;
}

bool SegmentsMeet(DVec2 a, DVec2 b, DVec2 c, DVec2 d) {
    auto orient = [](DVec2 p, DVec2 q, DVec2 r) {
        const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    auto within = [](DVec2 p, DVec2 q, DVec2 r) { // r on the line pq: inside its box
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a)) ||
           (o4 == 0 && within(c, d, b));
}

// Whether GLU's sweep over the contours stays affordable: the pairs of edges that meet
// (cross, touch or overlap, neighbours along a contour aside) are counted on a grid of about
// one cell per edge, and counting stops as soon as a limit is passed.
bool SweepAffordable(const Contours& contours, const TessellationLimits& limits) {
    struct Edge {
        DVec2 a, b;
        std::uint32_t contour, index, count;
    };
    std::vector<Edge> edges;
    std::size_t total = 0;
    for (const auto& c : contours) total += c.size() >= 3 ? c.size() : 0;
    if (total < 200) return true; // at most 20000 pairs: nothing to fear
    edges.reserve(total);
    DVec2 lo(std::numeric_limits<double>::max()), hi(std::numeric_limits<double>::lowest());
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const auto& c = contours[k];
        if (c.size() < 3) continue;
        for (std::size_t i = 0; i < c.size(); ++i) {
            edges.push_back({c[i], c[(i + 1) % c.size()], std::uint32_t(k), std::uint32_t(i), std::uint32_t(c.size())});
            lo = glm::min(lo, c[i]);
            hi = glm::max(hi, c[i]);
        }
    }
    {
        // GLU sweeps along x and finds each event's place among the edges the sweep line
        // crosses by walking them: the sum over vertices of the edges spanning their x (about
        // 0.1 us each on this machine).
        std::vector<double> starts, ends;
        starts.reserve(edges.size());
        ends.reserve(edges.size());
        for (const Edge& e : edges) {
            starts.push_back(std::min(e.a.x, e.b.x));
            ends.push_back(std::max(e.a.x, e.b.x));
        }
        std::sort(starts.begin(), starts.end());
        std::sort(ends.begin(), ends.end());
        // Every vertex starts one edge or another at its x, or ends one: through the ends and
        // starts in order, the edges open at each (started at or before it, not ended before).
        double walked = 0;
        std::size_t s = 0, e = 0, opened = 0, closed = 0;
        const std::size_t n = edges.size();
        while (s < n || e < n) {
            const double x = e == n || (s < n && starts[s] <= ends[e]) ? starts[s++] : ends[e++];
            while (opened < n && starts[opened] <= x) ++opened;
            while (closed < n && ends[closed] < x) ++closed;
            walked += double(opened - closed) / 2;
            if (walked > limits.sweepWalk) return false;
        }
    }
    const int side = std::clamp(int(std::sqrt(double(edges.size()))), 1, 4096);
    const double cell = std::max(hi.x - lo.x, hi.y - lo.y) / side;
    if (!(cell > 0)) return true;
    auto cellOf = [&](DVec2 p) {
        const int x = std::clamp(int((p.x - lo.x) / cell), 0, side - 1), y = std::clamp(int((p.y - lo.y) / cell), 0, side - 1);
        return std::uint32_t(y) * std::uint32_t(side) + std::uint32_t(x);
    };
    // (cell, edge) for every cell an edge passes through, sampled at half a cell.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    entries.reserve(edges.size() * 2);
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
        const DVec2 a = edges[e].a, b = edges[e].b;
        const double steps = std::ceil(glm::length(b - a) / (cell / 2));
        const std::size_t n = std::size_t(std::min(steps, double(MaxGridCells))) + 1;
        std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t i = 0; i <= n; ++i) {
            const std::uint32_t c = cellOf(a + (b - a) * (double(i) / double(n)));
            if (c != last) entries.push_back({c, e});
            last = c;
        }
        if (entries.size() > MaxGridCells) return false;
    }
    // The edges of each cell together (a counting sort: about one cell per edge).
    std::vector<std::uint32_t> first(std::size_t(side) * std::size_t(side) + 1, 0), byCell(entries.size());
    for (const auto& entry : entries) ++first[entry.first + 1];
    for (std::size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (const auto& entry : entries) byCell[next[entry.first]++] = entry.second;
    }
    std::size_t crossings = 0, tests = 0;
    for (std::size_t c = 0; c + 1 < first.size(); ++c) {
        const std::size_t i = first[c], j = first[c + 1];
        for (std::size_t p = i; p < j; ++p)
            for (std::size_t q = p + 1; q < j; ++q) {
                const Edge& e = edges[byCell[p]];
                const Edge& f = edges[byCell[q]];
                if (e.contour == f.contour) {
                    const std::uint32_t gap = e.index > f.index ? e.index - f.index : f.index - e.index;
                    if (gap == 1 || gap == e.count - 1) continue; // neighbours share a point
                }
                if (++tests > limits.pairTests) return false;
                if (SegmentsMeet(e.a, e.b, f.a, f.b) && ++crossings > limits.crossings) return false;
            }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The GLU wrapper

class Tessellator {
public:
    explicit Tessellator(const TessellationLimits& limits) : limits_(limits), tess_(gluNewTess()) {
        gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&Begin));
        gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Vertex));
        gluTessCallback(tess_, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&End));
        gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Combine));
        gluTessCallback(tess_, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&Error));
        gluTessNormal(tess_, 0, 0, 1);
    }
    ~Tessellator() { gluDeleteTess(tess_); }
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;

    // Triangles covering the contours under the winding rule, appended to out.
    bool Triangles(const Contours& contours, GLenum rule, std::vector<Vec2>& vertices,
                   std::vector<std::uint32_t>& indices) {
        // boundary_ tells the static callbacks where to put vertices, so it must be set before
        // Run.
        boundary_ = false;
        // With an edge flag callback registered GLU emits independent triangles, not fans or
        // strips. That is why the corners can be read three at a time below.
        gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&EdgeFlag));
        gluTessProperty(tess_, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
        if (!Run(contours, rule)) return false;
        // Only the points that triangles use, in first-use order.
        std::vector<std::int64_t> remap(points_.size(), -1);
        for (std::size_t i = 0; i + 2 < corners_.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                std::size_t v = corners_[i + k];
                if (remap[v] < 0) {
                    // Indices count from the vertices already in the caller's array, so a second
                    // call can append to the same arrays.
                    remap[v] = std::int64_t(vertices.size());
                    vertices.emplace_back(float(points_[v].x), float(points_[v].y));
                }
                indices.push_back(std::uint32_t(remap[v]));
            }
        }
        return true;
    }

    // The outline of the region the contours cover under the rule: outer contours turn
    // counter-clockwise and holes clockwise, so that every covered point winds exactly once.
    bool Boundary(const Contours& contours, GLenum rule, Contours& out) {
        boundary_ = true;
        // The edge flag callback may be left over from Triangles; it is removed because boundary
        // output consists of line loops.
        gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, nullptr);
        gluTessProperty(tess_, GLU_TESS_BOUNDARY_ONLY, GL_TRUE);
        if (!Run(contours, rule)) return false;
        // loops_ is moved out and left unspecified, which is fine because Run clears it before the
        // next use.
        out = std::move(loops_);
        return true;
    }

private:
    bool Run(const Contours& input, GLenum rule) {
        points_.clear();
        corners_.clear();
        loops_.clear();
        failed_ = false;
        Contours kept;
        const bool anyFlat = std::any_of(input.begin(), input.end(), [](const auto& c) { return Flat(c); });
        if (anyFlat)
            for (const auto& c : input)
                if (!Flat(c)) kept.push_back(c);
        const Contours& contours = anyFlat ? kept : input;
        for (const auto& c : contours) swept_ += c.size();
        if (swept_ > limits_.sweptPoints || !SweepAffordable(contours, limits_)) {
            tooComplex_ = true;
            return false;
        }
        std::size_t total = 0;
        for (const auto& c : contours) total += c.size();
        input_.resize(total);
        points_.reserve(total);
        gluTessProperty(tess_, GLU_TESS_WINDING_RULE, rule);
        gluTessBeginPolygon(tess_, this);
        std::size_t k = 0;
        for (const auto& c : contours) {
            if (c.size() < 3) continue;
            gluTessBeginContour(tess_);
            for (const DVec2& p : c) {
                input_[k] = {p.x, p.y, 0};
                points_.push_back(p);
                gluTessVertex(tess_, input_[k].data(), reinterpret_cast<void*>(std::uintptr_t(points_.size() - 1)));
                ++k;
            }
            gluTessEndContour(tess_);
        }
        gluTessEndPolygon(tess_);
        return !failed_;
    }

    // In boundary mode each begin starts a new loop. In triangle mode there is nothing to do,
    // since the corners simply accumulate.
    static void Begin(GLenum, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        if (t->boundary_) t->loops_.emplace_back();
    }
    static void Vertex(void* data, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        std::size_t i = std::uintptr_t(data);
        if (t->boundary_) {
            if (!t->loops_.empty()) t->loops_.back().push_back(t->points_[i]);
        } else {
            t->corners_.push_back(i);
        }
    }
    static void End(void*) {}
    // Empty on purpose: its registration is what changes GLU's output, and the flag itself is not
    // needed.
    static void EdgeFlag(GLboolean, void*) {}
    // GLU calls this where edges cross or points merge. The new point goes to the end of points_
    // and its index is handed back as the vertex data, so Vertex treats it like an input point.
    // The blend weights are unused because points carry nothing but a position.
    static void Combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        t->points_.emplace_back(coords[0], coords[1]);
        *out = reinterpret_cast<void*>(std::uintptr_t(t->points_.size() - 1));
    }
    // Only records the failure; Run reports it once GLU has returned.
    static void Error(GLenum, void* self) { static_cast<Tessellator*>(self)->failed_ = true; }

public:
    // A call was refused because GLU's sweep would cost too much.
    bool TooComplex() const { return tooComplex_; }

private:
    const TessellationLimits& limits_;
    GLUtesselator* tess_;
    bool tooComplex_ = false;
    std::size_t swept_ = 0; // points given to GLU, over every call
    bool boundary_ = false;
    bool failed_ = false;
    // Coordinates in the three-component form GLU wants, alive until the polygon ends.
    std::vector<std::array<GLdouble, 3>> input_;
    std::vector<DVec2> points_; // input then combined points; GLU refers to them by index
    std::vector<std::size_t> corners_;
    Contours loops_;
};

// ---------------------------------------------------------------------------------------------
// Flattening

struct Polyline {
    // When closed is set, the segment from the last point back to the first is implied and need
    // not be stored.
    std::vector<DVec2> points;
    bool closed = false;
    bool drawn = false; // has a segment, even one of zero length (a dot for round caps)
};

// Number of equal parameter steps for one cubic: the largest demand of chord deviation, turning
// angle and step length, then capped. The tolerance is in the path's own units, so the caller
// divides the wanted deviation by the transform's scale first.
int CurvePieces(const DVec2 p[4], double tolerance, const TessellationOptions& o) {
    // Chord deviation of n equal steps is at most |B''| / (8 n^2), with |B''| <= 6 max(dd).
    const double dd = std::max(glm::length(p[0] - 2.0 * p[1] + p[2]), glm::length(p[1] - 2.0 * p[2] + p[3]));
    // Solving 6 dd / (8 n^2) <= tolerance for n gives this root. With dd = 100 and tolerance 0.5
    // it is sqrt(150), about 12.2, which rounds up to 13 pieces.
    double n = tolerance > 0 ? std::sqrt(0.75 * dd / tolerance) : 1;
    // Tangent turn along the control polygon.
    double turn = 0;
    DVec2 prev{0, 0};
    for (int i = 0; i < 3; ++i) {
        DVec2 d = p[i + 1] - p[i];
        // A control point lying on its neighbour gives an edge without direction. It is skipped,
        // and prev keeps the last real edge for the next angle.
        if (glm::length(d) <= 0) continue;
        if (glm::length(prev) > 0) {
            double c = glm::dot(prev, d) / (glm::length(prev) * glm::length(d));
            turn += std::acos(std::clamp(c, -1.0, 1.0));
        }
        prev = d;
    }
    // A curve whose control polygon turns by a quarter circle, 1.571 radians, needs 16 pieces at
    // 0.1 radians each.
    if (o.maxTanAngleDeviation > 0) n = std::max(n, turn / o.maxTanAngleDeviation);
    const double length = glm::length(p[1] - p[0]) + glm::length(p[2] - p[1]) + glm::length(p[3] - p[2]);
    // The default stepDistance lies above 3e38 and so means no limit on piece length.
    if (o.stepDistance > 0 && o.stepDistance < 3e38) n = std::max(n, length / o.stepDistance);
    // Pieces shorter than the tolerance show nothing more (a tiny curve needs no sixteen pieces).
    if (tolerance > 0) n = std::min(n, std::ceil(length / tolerance));
    // The smallest step is a share of the curve, so its inverse is the largest count: 0.01 allows
    // 100 pieces.
    const double most = o.samplingStepSize > 0 ? std::ceil(1 / o.samplingStepSize) : 100;
    // Converting an infinite or NaN count to int would be undefined, so such a curve gets the
    // largest count instead.
    if (!std::isfinite(n)) n = most;
    return int(std::clamp(std::ceil(n), 1.0, std::min(most, 1000.0)));
}

// Turns each subpath into a polyline appended to out, in the path's own coordinates. Returns false
// only when the budget runs out, and out then holds just the part reached so far.
bool Flatten(const Path& path, double tolerance, const TessellationOptions& o, std::vector<Polyline>& out,
             Budget& budget) {
    DVec2 current{0, 0}, start{0, 0};
    auto open = [&](DVec2 at) {
        out.push_back({{at}, false, false});
    };
    for (const PathCommand& c : path) {
        switch (c.kind) {
        case PathCommand::Kind::Move:
            open(c.p[0]);
            current = start = c.p[0];
            break;
        case PathCommand::Kind::Line:
            // A path that draws before any move starts at the origin, the initial value of
            // current.
            if (out.empty()) open(current);
            out.back().points.push_back(c.p[0]);
            out.back().drawn = true;
            current = c.p[0];
            break;
        case PathCommand::Kind::Cubic: {
            if (out.empty()) open(current);
            const DVec2 p[4] = {current, c.p[0], c.p[1], c.p[2]};
            const int n = CurvePieces(p, tolerance, o);
            // The pieces are charged before they are stored, so an oversized drawing stops before
            // the memory is used.
            if (!budget.Take(std::size_t(n))) return false;
            auto& pts = out.back().points;
            // Starts at 1 because the curve's first point is already the last point of the
            // polyline. At i = n, u is 0 and the result is the end point itself.
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                pts.push_back(u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3]);
            }
            out.back().drawn = true;
            current = c.p[2];
            break;
        }
        case PathCommand::Kind::Close:
            if (out.empty()) open(current);
            out.back().closed = true;
            // A move followed directly by a close counts as drawn, which lets Stroke put a dot
            // there for round or square caps.
            out.back().drawn = true;
            current = start;
            open(start); // drawing after a close starts again from the subpath's start
            out.back().drawn = false;
            break;
        }
        if (!budget.Take(1)) return false;
    }
    // A trailing subpath that was only opened draws nothing.
    if (!out.empty() && !out.back().drawn && out.back().points.size() <= 1) out.pop_back();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Strokes

// Convex pieces of a stroke's outline.
using PolygonSink = std::function<void(const DVec2*, int)>;

// Cuts the polyline into dashes; pattern lengths in the polyline's units, summing above 0.
void Dash(const Polyline& line, std::vector<double> pattern, double offset, std::vector<Polyline>& out,
          Budget& budget) {
    // An odd list is repeated so that even entries are dashes and odd ones gaps: 5 becomes 5 5,
    // and 5 3 2 becomes 5 3 2 5 3 2.
    if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
    double sum = 0;
    for (double d : pattern) sum += d;
    std::vector<DVec2> pts = line.points;
    // The implied closing segment is made explicit so that dashes run along it as well.
    if (line.closed && !pts.empty()) pts.push_back(pts.front());
    if (pts.size() < 2) return;
    // Where the offset puts the start inside the pattern.
    double phase = std::fmod(offset, sum);
    // fmod keeps the sign of the offset. For pattern 5 3, an offset of -1 becomes 7, which is 2
    // into the gap.
    if (phase < 0) phase += sum;
    std::size_t index = 0;
    // For pattern 5 3 and offset 6, phase drops to 1 at index 1, so the line begins in a gap with
    // 2 left. The phase > 0 test stops at a zero-length entry when nothing remains to skip, so a
    // leading zero dash still makes its dot.
    while (phase >= pattern[index] && phase > 0) {
        phase -= pattern[index];
        index = (index + 1) % pattern.size();
    }
    double left = pattern[index] - phase;
    bool on = index % 2 == 0;
    Polyline dash;
    if (on) dash.points.push_back(pts[0]);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const DVec2 a = pts[i], b = pts[i + 1];
        const double length = glm::length(b - a);
        double at = 0;
        // Each pass handles one change between dash and gap within the segment. With pattern 5 3
        // and a segment of 12, the changes fall at 5 and 8. The remaining 4 leave 1 of the second
        // dash for the next segment. A zero-length segment never enters, which also avoids
        // dividing by zero.
        while (length - at > left) {
            at += left;
            const DVec2 q = a + (b - a) * (at / length);
            // The same point ends a dash when on is set and starts the next one otherwise; dash is
            // empty throughout a gap.
            dash.points.push_back(q);
            if (on) {
                dash.drawn = true;
                if (!budget.Take(dash.points.size())) return;
                out.push_back(std::move(dash));
                dash = {};
            }
            on = !on;
            index = (index + 1) % pattern.size();
            left = pattern[index];
        }
        left -= length - at;
        if (on) {
            // A corner inside a dash stays a point of that dash, so Stroke gives it a join.
            dash.points.push_back(b);
            dash.drawn = true;
        }
    }
    if (on && dash.points.size() >= 2) out.push_back(std::move(dash));
}

// The angle of one straight piece of an arc of that radius that strays at most the tolerance.
double ArcStep(double radius, double tolerance) {
    return radius > tolerance ? 2 * std::acos(std::clamp(1 - tolerance / radius, -1.0, 1.0)) : 2 * std::numbers::pi;
}

// The arc's points, from the start angle through the sweep in pieces of at most the step: each
// point the one before turned by the piece's angle (two sines and cosines an arc, not one a
// point).
void Arc(DVec2 centre, double radius, double from, double sweep, double step, std::vector<DVec2>& out) {
    const int n = std::clamp(int(std::ceil(std::abs(sweep) / std::max(step, 1e-3))), 1, 64);
    const DVec2 turn(std::cos(sweep / n), std::sin(sweep / n));
    DVec2 v = radius * DVec2(std::cos(from), std::sin(from));
    out.reserve(out.size() + std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        out.push_back(centre + v);
        v = DVec2(v.x * turn.x - v.y * turn.y, v.x * turn.y + v.y * turn.x);
    }
}

void Stroke(const Polyline& line, const StrokeStyle& style, double tolerance, const PolygonSink& emit) {
    const double h = style.width / 2;
    const double arcStep = ArcStep(h, tolerance);
    std::vector<DVec2> pts;
    const double eps = tolerance * 1e-3;
    for (const DVec2& p : line.points)
        if (pts.empty() || glm::length(p - pts.back()) > eps) pts.push_back(p);
    if (line.closed && pts.size() > 1 && glm::length(pts.front() - pts.back()) <= eps) pts.pop_back();
    std::vector<DVec2> poly;
    if (pts.size() == 1) {
        if (!line.drawn) return;
        const DVec2 c = pts[0];
        if (style.cap == LineCap::Round) {
            Arc(c, h, 0, 2 * std::numbers::pi, arcStep, poly);
            emit(poly.data(), int(poly.size()));
        } else if (style.cap == LineCap::Square) {
            DVec2 sq[4] = {c + DVec2(-h, -h), c + DVec2(h, -h), c + DVec2(h, h), c + DVec2(-h, h)};
            emit(sq, 4);
        }
        return;
    }
    if (pts.size() < 2) return;
    if (pts.size() == 2 && !line.closed) {
        // One straight piece (most dashes): its outline with both caps is one convex polygon.
        DVec2 a = pts[0], b = pts[1], d = glm::normalize(b - a), n = DVec2(-d.y, d.x) * h;
        if (style.cap == LineCap::Round) {
            const double along = std::atan2(d.y, d.x);
            Arc(b, h, along + std::numbers::pi / 2, -std::numbers::pi, arcStep, poly);
            Arc(a, h, along - std::numbers::pi / 2, -std::numbers::pi, arcStep, poly);
        } else {
            if (style.cap == LineCap::Square) {
                a -= d * h;
                b += d * h;
            }
            poly = {a + n, b + n, b - n, a - n};
        }
        emit(poly.data(), int(poly.size()));
        return;
    }
    const bool closed = line.closed && pts.size() > 2;
    const std::size_t segments = closed ? pts.size() : pts.size() - 1;
    auto dir = [&](std::size_t i) { return glm::normalize(pts[(i + 1) % pts.size()] - pts[i]); };
    auto normal = [](DVec2 d) { return DVec2(-d.y, d.x); };
    for (std::size_t i = 0; i < segments; ++i) {
        DVec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        DVec2 d = dir(i), n = normal(d) * h;
        if (!closed && style.cap == LineCap::Square) {
            if (i == 0) a -= d * h;
            if (i + 1 == segments) b += d * h;
        }
        DVec2 quad[4] = {a + n, b + n, b - n, a - n};
        emit(quad, 4);
    }
    // Joins at every corner.
    for (std::size_t j = closed ? 0 : 1; j < (closed ? pts.size() : pts.size() - 1); ++j) {
        std::size_t in = (j + pts.size() - 1) % pts.size();
        DVec2 d0 = dir(in), d1 = dir(j), p = pts[j];
        double cross = d0.x * d1.y - d0.y * d1.x, dot = glm::dot(d0, d1);
        if (std::abs(cross) < 1e-12 && dot > 0) continue;
        // A join whose wedge is thinner than a quarter of the tolerance shows nothing (most
        // corners of a flattened curve): the quads alone cover the stroke.
        if (dot > 0 && h * std::atan2(std::abs(cross), dot) / 2 <= tolerance / 4) continue;
        double s = cross > 0 ? -1 : 1;
        DVec2 n0 = normal(d0) * s, n1 = normal(d1) * s;
        if (style.join == LineJoin::Round) {
            poly.assign(1, p);
            double a0 = std::atan2(n0.y, n0.x), a1 = std::atan2(n1.y, n1.x);
            double sweep = a1 - a0;
            while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
            while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
            Arc(p, h, a0, sweep, arcStep, poly);
            emit(poly.data(), int(poly.size()));
            continue;
        }
        const double halfTurnCos = std::sqrt(std::max(0.0, (1 + dot) / 2)); // cos of half the turn
        if (style.join == LineJoin::Miter && halfTurnCos > 0 && 1 / halfTurnCos <= style.miterLimit) {
            DVec2 m = glm::normalize(n0 + n1) * (h / halfTurnCos);
            DVec2 q[4] = {p, p + n0 * h, p + m, p + n1 * h};
            emit(q, 4);
        } else {
            DVec2 q[3] = {p, p + n0 * h, p + n1 * h};
            emit(q, 3);
        }
    }
    if (!closed && style.cap == LineCap::Round) {
        DVec2 d = dir(0);
        double a = std::atan2(d.y, d.x);
        poly.clear();
        Arc(pts.front(), h, a + std::numbers::pi / 2, std::numbers::pi, arcStep, poly);
        emit(poly.data(), int(poly.size()));
        d = dir(segments - 1);
        a = std::atan2(d.y, d.x);
        poly.clear();
        Arc(pts.back(), h, a - std::numbers::pi / 2, std::numbers::pi, arcStep, poly);
        emit(poly.data(), int(poly.size()));
    }
}

// ---------------------------------------------------------------------------------------------
// Tessellate

GLenum Rule(FillRule r) {
    return r == FillRule::EvenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO;
}

// NaN fails both comparisons, so it is refused together with coordinates too far out.
bool Usable(DVec2 p) {
    return std::abs(p.x) <= MaxWorldCoordinate && std::abs(p.y) <= MaxWorldCoordinate;
}

// Shoelace sum, positive for counter-clockwise: the unit square (0,0) (1,0) (1,1) (0,1) gives 1.
// Shape uses the sign to make stroke pieces turn alike.
double SignedArea(const std::vector<DVec2>& c) {
    double a = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const DVec2& p = c[i];
        const DVec2& q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// A simple convex contour: every corner turns the same way, once around in all.
bool Convex(const std::vector<DVec2>& c) {
    if (c.size() < 3) return false;
    int sign = 0;
    double turned = 0;
    DVec2 previous = c[0] - c[c.size() - 1];
    for (std::size_t i = 0; i < c.size(); ++i) {
        const DVec2 edge = c[(i + 1) % c.size()] - c[i];
        if (edge == DVec2(0)) continue;
        const double cross = previous.x * edge.y - previous.y * edge.x;
        const double dot = glm::dot(previous, edge);
        if (cross != 0) {
            const int s = cross > 0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        } else if (dot < 0) {
            return false; // doubles back
        }
        turned += std::atan2(cross, dot);
        previous = edge;
    }
    // Turning one way is not enough: a five-pointed star drawn in one stroke does so too, but
    // turns 4 pi in all and crosses itself.
    return sign != 0 && std::abs(std::abs(turned) - 2 * std::numbers::pi) < 1e-6;
}

class Run {
public:
    Run(const TessellationOptions& o, std::vector<Geometry>& out)
        : options_(o), out_(out), tess_(o.limits), budget_{o.limits} {}

    bool Shape(const vector::Shape& s);
    bool StrokeOf(const vector::Shape& s, double scale);
    bool Exceeded() const { return budget_.exceeded || tess_.TooComplex(); }

private:
    // Polylines of a path in drawing coordinates; false when they leave the usable range.
    bool WorldContours(const Path& path, const Affine& t, Contours& out);
    const Contours* ClipContours(const ClipRegion& region);
    struct ClipTriangles;
    const ClipTriangles* ClipTrianglesOf(const ClipRegion& region);
    // Appends the parts of the convex polygon inside the clip region, as triangle fans.
    void ClipConvex(const std::vector<DVec2>& polygon, const ClipTriangles& clip, std::vector<Vec2>& vertices,
                    std::vector<std::uint32_t>& indices);
    void Emit(const Paint& paint, std::vector<Vec2>&& vertices, std::vector<std::uint32_t>&& indices);
    bool Cover(const Contours& contours, GLenum rule, const ClipRegion* clip, const Paint& paint);

    const TessellationOptions& options_;
    std::vector<Geometry>& out_;
    Tessellator tess_;
    Budget budget_;
    std::unordered_map<const ClipRegion*, Contours> clips_;
    std::unordered_map<const ClipRegion*, std::pair<DVec2, DVec2>> clipBoxes_;
    std::unordered_map<const ClipRegion*, std::unique_ptr<ClipTriangles>> clipTriangles_;
    std::vector<std::uint32_t> seen_; // per clip triangle: the piece that last looked at it
    std::uint32_t piece_ = 0;
    std::vector<DVec2> scratchA_, scratchB_;
    std::uint32_t coverOnce_ = 0; // given to the pieces emitted now
    std::uint32_t strokes_ = 0;   // translucent strokes numbered so far
};

bool Run::WorldContours(const Path& path, const Affine& t, Contours& out) {
    const double scale = t.MaxScale();
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    std::vector<Polyline> lines;
    // The deviation is wanted in drawing units: at scale 4, a deviation of 0.5 becomes 0.125 in
    // path units.
    if (!Flatten(path, options_.maxCordDeviation / scale, options_, lines, budget_)) return false;
    for (auto& line : lines) {
        // Fills treat a subpath as closed whether or not it has a close command, and fewer than
        // three points cover nothing.
        if (line.points.size() < 3) continue;
        auto& c = out.emplace_back();
        c.reserve(line.points.size());
        for (const DVec2& p : line.points) {
            DVec2 q = t.Apply(p);
            // May leave some contours in out; the callers drop them when the result is false.
            if (!Usable(q)) return false;
            c.push_back(q);
        }
    }
    return true;
}

const Contours* Run::ClipContours(const ClipRegion& region) {
    if (auto it = clips_.find(&region); it != clips_.end()) return &it->second;
    Contours all;
    for (const auto& item : region.items) {
        Contours c, normalised;
        if (!WorldContours(item.path, item.transform, c)) continue;
        if (!tess_.Boundary(c, Rule(item.rule), normalised)) continue;
        all.insert(all.end(), std::make_move_iterator(normalised.begin()), std::make_move_iterator(normalised.end()));
    }
    Contours result;
    if (region.items.size() == 1) result = std::move(all); // one outline already winds once
    else tess_.Boundary(all, GLU_TESS_WINDING_POSITIVE, result);
    if (region.parent) {
        if (const Contours* outer = ClipContours(*region.parent)) {
            Contours both = std::move(result);
            both.insert(both.end(), outer->begin(), outer->end());
            result.clear();
            tess_.Boundary(both, GLU_TESS_WINDING_ABS_GEQ_TWO, result);
        }
    }
    return &(clips_[&region] = std::move(result));
}

// A clip region as triangles (its outlines, which wind once, tessellated once), found by a
// grid of about one cell per triangle: a stroke's convex pieces are cut against the triangles
// near them, without a GLU call per stroke.
struct Run::ClipTriangles {
    std::vector<std::array<DVec2, 3>> triangles; // counter-clockwise
    DVec2 lo{0}, hi{0};
    int side = 1;
    double cell = 1;
    std::vector<std::uint32_t> first, items; // per cell: items[first[c] .. first[c + 1])
    bool Cell(DVec2 p, int& x, int& y) const {
        x = std::clamp(int((p.x - lo.x) / cell), 0, side - 1);
        y = std::clamp(int((p.y - lo.y) / cell), 0, side - 1);
        return true;
    }
};

const Run::ClipTriangles* Run::ClipTrianglesOf(const ClipRegion& region) {
    if (auto it = clipTriangles_.find(&region); it != clipTriangles_.end()) return it->second.get();
    auto made = std::make_unique<ClipTriangles>();
    ClipTriangles& t = *made;
    if (const Contours* outline = ClipContours(region); outline && !outline->empty()) {
        std::vector<Vec2> vertices;
        std::vector<std::uint32_t> indices;
        if (tess_.Triangles(*outline, GLU_TESS_WINDING_POSITIVE, vertices, indices)) {
            t.lo = DVec2(std::numeric_limits<double>::max());
            t.hi = DVec2(std::numeric_limits<double>::lowest());
            for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
                std::array<DVec2, 3> tri;
                for (int k = 0; k < 3; ++k) {
                    const Vec2 v = vertices[indices[i + std::size_t(k)]];
                    tri[std::size_t(k)] = DVec2(v.x, v.y);
                    t.lo = glm::min(t.lo, tri[std::size_t(k)]);
                    t.hi = glm::max(t.hi, tri[std::size_t(k)]);
                }
                const DVec2 a = tri[0], b = tri[1], c = tri[2];
                const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
                if (area == 0) continue;
                if (area < 0) std::swap(tri[1], tri[2]);
                t.triangles.push_back(tri);
            }
        }
    }
    if (!t.triangles.empty()) {
        t.side = std::clamp(int(std::sqrt(double(t.triangles.size()))), 1, 1024);
        t.cell = std::max(t.hi.x - t.lo.x, t.hi.y - t.lo.y) / t.side;
        if (!(t.cell > 0)) t.cell = 1;
        // A counting sort of (cell, triangle) over the cells each triangle's box covers.
        const std::size_t cells = std::size_t(t.side) * std::size_t(t.side);
        t.first.assign(cells + 1, 0);
        auto span = [&](const std::array<DVec2, 3>& tri, auto&& each) {
            DVec2 lo = glm::min(glm::min(tri[0], tri[1]), tri[2]), hi = glm::max(glm::max(tri[0], tri[1]), tri[2]);
            int x0, y0, x1, y1;
            t.Cell(lo, x0, y0);
            t.Cell(hi, x1, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) each(std::size_t(y) * std::size_t(t.side) + std::size_t(x));
        };
        std::size_t entries = 0;
        for (const auto& tri : t.triangles) span(tri, [&](std::size_t c) { ++t.first[c + 1], ++entries; });
        if (!budget_.Clip(entries)) return nullptr;
        for (std::size_t c = 1; c <= cells; ++c) t.first[c] += t.first[c - 1];
        t.items.resize(entries);
        std::vector<std::uint32_t> next(t.first.begin(), t.first.end() - 1);
        for (std::uint32_t i = 0; i < t.triangles.size(); ++i)
            span(t.triangles[i], [&](std::size_t c) { t.items[next[c]++] = i; });
    }
    return (clipTriangles_[&region] = std::move(made)).get();
}

void Run::ClipConvex(const std::vector<DVec2>& polygon, const ClipTriangles& clip, std::vector<Vec2>& vertices,
                     std::vector<std::uint32_t>& indices) {
    if (clip.triangles.empty() || polygon.size() < 3) return;
    DVec2 lo(std::numeric_limits<double>::max()), hi(std::numeric_limits<double>::lowest());
    for (const DVec2& p : polygon) lo = glm::min(lo, p), hi = glm::max(hi, p);
    if (hi.x < clip.lo.x || lo.x > clip.hi.x || hi.y < clip.lo.y || lo.y > clip.hi.y) return;
    if (seen_.size() < clip.triangles.size()) seen_.assign(clip.triangles.size(), 0);
    if (++piece_ == 0) std::fill(seen_.begin(), seen_.end(), 0), piece_ = 1;
    int x0, y0, x1, y1;
    clip.Cell(lo, x0, y0);
    clip.Cell(hi, x1, y1);
    // The piece turns counter-clockwise (the stroke turned it so).
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::size_t c = std::size_t(y) * std::size_t(clip.side) + std::size_t(x);
            if (!budget_.Clip(clip.first[c + 1] - clip.first[c])) return;
            for (std::uint32_t k = clip.first[c]; k < clip.first[c + 1]; ++k) {
                const std::uint32_t index = clip.items[k];
                if (seen_[index] == piece_) continue;
                seen_[index] = piece_;
                const auto& tri = clip.triangles[index];
                const DVec2 tlo = glm::min(glm::min(tri[0], tri[1]), tri[2]);
                const DVec2 thi = glm::max(glm::max(tri[0], tri[1]), tri[2]);
                if (thi.x < lo.x || tlo.x > hi.x || thi.y < lo.y || tlo.y > hi.y) continue;
                // The piece cut by the triangle's three sides (Sutherland-Hodgman).
                std::vector<DVec2>& a = scratchA_;
                std::vector<DVec2>& b = scratchB_;
                a = polygon;
                for (int e = 0; e < 3 && a.size() >= 3; ++e) {
                    const DVec2 p0 = tri[std::size_t(e)], p1 = tri[std::size_t((e + 1) % 3)];
                    const DVec2 d = p1 - p0;
                    auto side = [&](DVec2 q) { return d.x * (q.y - p0.y) - d.y * (q.x - p0.x); };
                    b.clear();
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        const DVec2 p = a[i], q = a[(i + 1) % a.size()];
                        const double sp = side(p), sq = side(q);
                        if (sp >= 0) b.push_back(p);
                        if ((sp >= 0) != (sq >= 0)) b.push_back(p + (q - p) * (sp / (sp - sq)));
                    }
                    std::swap(a, b);
                }
                if (a.size() < 3) continue;
                const auto base = std::uint32_t(vertices.size());
                for (const DVec2& p : a) vertices.emplace_back(float(p.x), float(p.y));
                for (std::uint32_t i = 1; i + 1 < a.size(); ++i) indices.insert(indices.end(), {base, base + i, base + i + 1});
            }
        }
}

// Appends each contour cut to the box (Sutherland-Hodgman against its four sides). Inside the
// box every point winds as often as before, which is all that the intersection with a shape
// lying inside the box needs.
void CropInto(const Contours& in, DVec2 lo, DVec2 hi, Contours& out) {
    std::vector<DVec2> a, b;
    for (const auto& c : in) {
        DVec2 clo(std::numeric_limits<double>::max()), chi(std::numeric_limits<double>::lowest());
        for (const DVec2& p : c) {
            clo = glm::min(clo, p);
            chi = glm::max(chi, p);
        }
        if (chi.x < lo.x || clo.x > hi.x || chi.y < lo.y || clo.y > hi.y) continue;
        if (clo.x >= lo.x && chi.x <= hi.x && clo.y >= lo.y && chi.y <= hi.y) {
            out.push_back(c);
            continue;
        }
        a = c;
        for (int side = 0; side < 4 && !a.empty(); ++side) {
            const int axis = side % 2;
            const double limit = side < 2 ? lo[axis] : hi[axis];
            auto inside = [&](DVec2 p) { return side < 2 ? p[axis] >= limit : p[axis] <= limit; };
            b.clear();
            for (std::size_t i = 0; i < a.size(); ++i) {
                const DVec2 p = a[i], q = a[(i + 1) % a.size()];
                const bool pin = inside(p), qin = inside(q);
                if (pin) b.push_back(p);
                if (pin != qin) {
                    const double t = (limit - p[axis]) / (q[axis] - p[axis]);
                    DVec2 x = p + (q - p) * t;
                    x[axis] = limit;
                    b.push_back(x);
                }
            }
            std::swap(a, b);
        }
        if (a.size() >= 3) out.push_back(a);
    }
}

void Run::Emit(const Paint& paint, std::vector<Vec2>&& vertices, std::vector<std::uint32_t>&& indices) {
    if (indices.empty() || !budget_.Output(vertices.size())) return;
    Geometry g;
    g.vertices = std::move(vertices);
    g.indices = std::move(indices);
    g.color = paint.color;
    g.gradient = paint.gradient;
    g.coverOnce = coverOnce_;
    out_.push_back(std::move(g));
}

bool Run::Cover(const Contours& contours, GLenum rule, const ClipRegion* clip, const Paint& paint) {
    std::vector<Vec2> vertices;
    std::vector<std::uint32_t> indices;
    if (!clip && contours.size() == 1 && Convex(contours[0])) {
        // Rectangles, circles and ellipses: a fan, without the sweep.
        const auto& c = contours[0];
        for (const DVec2& p : c) vertices.emplace_back(float(p.x), float(p.y));
        for (std::uint32_t i = 1; i + 1 < c.size(); ++i) indices.insert(indices.end(), {0, i, i + 1});
    } else if (!clip) {
        if (!tess_.Triangles(contours, rule, vertices, indices)) return false;
    } else {
        const Contours* region = ClipContours(*clip);
        if (!region || region->empty()) return true;
        // Nothing of the pieces can be inside a region they do not even come near.
        auto box = [](const Contours& cs) {
            DVec2 lo(std::numeric_limits<double>::max()), hi(std::numeric_limits<double>::lowest());
            for (const auto& c : cs)
                for (const DVec2& p : c) {
                    lo = glm::min(lo, p);
                    hi = glm::max(hi, p);
                }
            return std::pair{lo, hi};
        };
        auto& regionBox = clipBoxes_.try_emplace(clip, box(*region)).first->second;
        const auto [lo, hi] = box(contours);
        if (hi.x < regionBox.first.x || lo.x > regionBox.second.x || hi.y < regionBox.first.y ||
            lo.y > regionBox.second.y)
            return true;
        Contours both;
        if (!tess_.Boundary(contours, rule, both)) return false;
        // Only the part of the region around the shape goes to GLU with it: the region is
        // tessellated once, and each shape costs a pass over its points, not a sweep.
        const DVec2 pad = (hi - lo) * 0.01 + DVec2(options_.maxCordDeviation + 1e-9);
        std::size_t regionPoints = 0;
        for (const auto& c : *region) regionPoints += c.size();
        if (!budget_.Clip(regionPoints)) return false;
        CropInto(*region, lo - pad, hi + pad, both);
        if (!tess_.Triangles(both, GLU_TESS_WINDING_ABS_GEQ_TWO, vertices, indices)) return false;
    }
    Emit(paint, std::move(vertices), std::move(indices));
    return true;
}

// Tells whether pieces may overlap freely: painting the same opaque colour twice changes nothing,
// whereas a translucent one would show darker or denser patches.
bool Opaque(const Paint& p) {
    if (p.color.a < 1) return false;
    if (p.gradient)
        for (const auto& s : p.gradient->stops)
            if (s.color.a < 1) return false;
    return true;
}

bool Run::Shape(const vector::Shape& s) {
    const double scale = s.transform.MaxScale();
    if (!(scale > 0) || !std::isfinite(scale)) return true;
    auto fill = [&] {
        if (s.fill.kind != Paint::Kind::None) {
            Contours contours;
            if (WorldContours(s.path, s.transform, contours)) Cover(contours, Rule(s.fillRule), s.clip.get(), s.fill);
        }
        return !budget_.exceeded;
    };
    if (s.strokeFirst) return StrokeOf(s, scale) && fill();
    return fill() && StrokeOf(s, scale);
}

bool Run::StrokeOf(const vector::Shape& s, double scale) {
    const double tolerance = options_.maxCordDeviation / scale;
    if (s.stroke.kind == Paint::Kind::None || !(s.strokeStyle.width > 0)) return true;

    std::vector<Polyline> lines;
    if (!Flatten(s.path, tolerance, options_, lines, budget_)) return false;
    const StrokeStyle& style = s.strokeStyle;
    double patternSum = 0;
    bool dashed = !style.dashes.empty();
    for (double d : style.dashes) patternSum += d;
    // A pattern finer than a pixel would only cost vertices: draw it solid.
    if (patternSum * scale < 2 * options_.maxCordDeviation) dashed = false;
    if (dashed) {
        // So many dashes in one shape would only be seen as a line (and cost GLU seconds).
        double length = 0;
        for (const auto& line : lines)
            for (std::size_t i = 1; i < line.points.size(); ++i) length += glm::length(line.points[i] - line.points[i - 1]);
        dashed = length / patternSum * double(style.dashes.size()) / 2 <= double(MaxDashesPerShape);
    }
    if (dashed) {
        std::vector<Polyline> dashes;
        for (const auto& line : lines) Dash(line, style.dashes, style.dashOffset, dashes, budget_);
        if (budget_.exceeded) return false;
        lines = std::move(dashes);
    }
    // A stroke is its convex pieces' triangles (a clipped one's cut against the triangles of
    // its clip region); where a translucent one's pieces overlap (segments and joins, crossing
    // lines, dashes meeting at a corner, pieces cut by neighbouring clip triangles) the
    // drawing covers each point once.
    const ClipTriangles* clip = s.clip ? ClipTrianglesOf(*s.clip) : nullptr;
    if (s.clip && !clip) return false;
    std::vector<Vec2> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DVec2> world;
    std::size_t pieces = 0;
    bool usable = true;
    PolygonSink emit = [&](const DVec2* p, int n) {
        if (!budget_.Take(std::size_t(n))) return;
        world.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            world[std::size_t(i)] = s.transform.Apply(p[i]);
            usable = usable && Usable(world[std::size_t(i)]);
        }
        const std::size_t before = indices.size();
        if (!clip) {
            const auto first = std::uint32_t(vertices.size());
            for (const DVec2& q : world) vertices.emplace_back(float(q.x), float(q.y));
            for (int i = 1; i + 1 < n; ++i) indices.insert(indices.end(), {first, first + i, first + i + 1});
        } else {
            if (SignedArea(world) < 0) std::reverse(world.begin(), world.end());
            ClipConvex(world, *clip, vertices, indices);
        }
        if (indices.size() > before) ++pieces;
    };
    for (const auto& line : lines) {
        Stroke(line, style, tolerance, emit);
        if (budget_.exceeded) return false;
    }
    if (!usable) return true;
    // Overlaps show only through a translucent paint, and only between triangles of more than
    // one piece.
    coverOnce_ = !Opaque(s.stroke) && pieces > 1 ? ++strokes_ : 0;
    Emit(s.stroke, std::move(vertices), std::move(indices));
    coverOnce_ = 0;
    return !budget_.exceeded;
}

} // namespace

bool Tessellate(const Scene& scene, const TessellationOptions& options, std::vector<Geometry>& out,
                std::string& error) {
    out.clear();
    Run run(options, out);
    for (const Shape& s : scene.shapes) {
        if (options.cancel && options.cancel->Cancelled()) {
            out.clear();
            error = "cancelled";
            return false;
        }
        if (!run.Shape(s) || run.Exceeded()) {
            out.clear();
            error = "the drawing is too complex";
            return false;
        }
    }
    return true;
}

} // namespace engine::vector
