#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/vector/Svg.h"

namespace {

using namespace engine::vector;
using engine::Vec2;

Scene ImportOk(const std::string& svg) {
    Scene scene;
    std::string error;
    EXPECT_TRUE(Import(svg, {}, scene, error)) << error;
    return scene;
}

std::string Svg(const std::string& body, const std::string& attributes = "viewBox=\"0 0 100 100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
           attributes + ">" + body + "</svg>";
}

double TriangleArea(Vec2 a, Vec2 b, Vec2 c) {
    return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

// The area a row of pieces that cover once cover together: the width their triangles cover on
// each of many horizontal lines (overlaps counted once), summed.
double UnionArea(const Geometry* begin, const Geometry* end) {
    std::vector<std::array<Vec2, 3>> triangles;
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (const Geometry* g = begin; g != end; ++g)
        for (std::size_t i = 0; i + 2 < g->indices.size(); i += 3) {
            triangles.push_back({g->vertices[g->indices[i]], g->vertices[g->indices[i + 1]], g->vertices[g->indices[i + 2]]});
            for (const Vec2& v : triangles.back()) lo = std::min(lo, v.y), hi = std::max(hi, v.y);
        }
    if (triangles.empty()) return 0;
    const int lines = 20000;
    const double step = (double(hi) - lo) / lines;
    double area = 0;
    std::vector<std::pair<double, double>> spans;
    for (int k = 0; k < lines; ++k) {
        const double y = lo + (k + 0.5) * step;
        spans.clear();
        for (const auto& t : triangles) {
            double from = std::numeric_limits<double>::max(), to = std::numeric_limits<double>::lowest();
            for (int e = 0; e < 3; ++e) {
                const Vec2 a = t[e], b = t[(e + 1) % 3];
                if ((a.y <= y) == (b.y <= y)) continue;
                const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                from = std::min(from, x), to = std::max(to, x);
            }
            if (from < to) spans.emplace_back(from, to);
        }
        std::sort(spans.begin(), spans.end());
        double covered = 0, start = 0, reach = std::numeric_limits<double>::lowest();
        for (const auto& [a, b] : spans) {
            if (a > reach) {
                if (reach > start) covered += reach - start;
                start = a;
            }
            reach = std::max(reach, b);
        }
        if (reach > start) covered += reach - start;
        area += covered * step;
    }
    return area;
}

// The area the pieces cover as drawn: each triangle's own, except that the triangles of a
// row of pieces that cover once count where they overlap only once.
double Area(const std::vector<Geometry>& pieces) {
    double area = 0;
    for (std::size_t i = 0; i < pieces.size();) {
        const Geometry& g = pieces[i];
        if (g.coverOnce) {
            std::size_t j = i;
            while (j < pieces.size() && pieces[j].coverOnce == g.coverOnce) ++j;
            area += UnionArea(&pieces[i], pieces.data() + j);
            i = j;
            continue;
        }
        for (std::size_t k = 0; k + 2 < g.indices.size(); k += 3)
            area += TriangleArea(g.vertices[g.indices[k]], g.vertices[g.indices[k + 1]], g.vertices[g.indices[k + 2]]);
        ++i;
    }
    return area;
}

double AreaOf(const std::string& svg, TessellationOptions options = {}) {
    options.maxCordDeviation = 0.001;
    std::vector<Geometry> pieces;
    std::string error;
    EXPECT_TRUE(Tessellate(ImportOk(svg), options, pieces, error)) << error;
    return Area(pieces);
}

TEST(SvgPath, GrammarAndEndPoints) {
    struct Case {
        const char* d;
        std::size_t commands;
        double x, y; // where the last command ends
    };
    const Case cases[] = {
        {"M0,0L10-5.5.5.5z", 4, 0, 0},        // packed numbers, close returns to the start
        {"M 1 2 3 4 5 6", 3, 5, 6},              // pairs after a move are lines
        {"m1 1 2 2 h3 v-1", 4, 6, 2},            // relative, implicit lineto, H and V
        {"M0 0 C1 1 2 2 3 3 S5 5 6 6", 3, 6, 6}, // smooth cubic
        {"M0 0 Q5 5 10 0 T20 0", 3, 20, 0},      // smooth quadratic
        {"M0 0 a5 5 0 00 10 0", 3, 10, 0},       // packed arc flags; half a turn in two pieces
        {"M0 0 A0 5 0 0 1 10 0", 2, 10, 0},      // zero radius: a line
        {"M0 0 L10 10 L", 2, 10, 10},            // an error keeps what came before it
        {"M1e2 -1E-1", 1, 100, -0.1},
    };
    for (const auto& c : cases) {
        Path path;
        ParsePath(c.d, path);
        ASSERT_EQ(path.size(), c.commands) << c.d;
        const auto& last = path.back();
        const auto end = last.kind == PathCommand::Kind::Cubic ? last.p[2] : last.p[0];
        EXPECT_NEAR(end.x, c.x, 1e-9) << c.d;
        EXPECT_NEAR(end.y, c.y, 1e-9) << c.d;
    }
    Path bad;
    EXPECT_FALSE(ParsePath("L 1 1", bad)); // must begin with a move
    EXPECT_FALSE(ParsePath("M 0 0 L inf 1", bad));
    EXPECT_FALSE(ParsePath("M 0 0 L 1e300 1", bad)); // beyond the coordinate limit
}

TEST(SvgPath, ArcsKeepTheirRadius) {
    Path path;
    ASSERT_TRUE(ParsePath("M10 0 A10 10 0 1 1 -10 0 A10 10 0 1 1 10 0", path));
    for (const auto& c : path) {
        if (c.kind != PathCommand::Kind::Cubic) continue;
        EXPECT_NEAR(glm::length(c.p[2]), 10, 1e-9);
    }
}

TEST(SvgTransform, ListsCompose) {
    struct Case {
        const char* text;
        DVec2 in, out;
    };
    const Case cases[] = {
        {"translate(10)", {1, 1}, {11, 1}},
        {"translate(10 20) scale(2)", {1, 1}, {12, 22}},
        {"scale(2,3)", {1, 1}, {2, 3}},
        {"rotate(90)", {1, 0}, {0, 1}},
        {"rotate(90 5 5)", {5, 0}, {10, 5}},
        {"matrix(1 0 0 1 3 4)", {0, 0}, {3, 4}},
        {"skewX(45)", {0, 1}, {1, 1}},
        {" translate( 1 , 2 ) , scale( 2 ) ", {1, 1}, {3, 4}},
    };
    for (const auto& c : cases) {
        Affine m;
        ASSERT_TRUE(ParseTransform(c.text, m)) << c.text;
        DVec2 p = m.Apply(c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-9) << c.text;
        EXPECT_NEAR(p.y, c.out.y, 1e-9) << c.text;
    }
    Affine m;
    EXPECT_FALSE(ParseTransform("translate(1", m));
    EXPECT_FALSE(ParseTransform("spin(4)", m));
    EXPECT_FALSE(ParseTransform("scale(nan)", m));
}

TEST(SvgColor, Forms) {
    struct Case {
        const char* text;
        Color colour;
    };
    const Case cases[] = {
        {"#f00", {1, 0, 0, 1}},
        {"#FF000080", {1, 0, 0, 128 / 255.f}},
        {"rgb(0, 255, 0)", {0, 1, 0, 1}},
        {"rgb(100%,0%,0%)", {1, 0, 0, 1}},
        {"rgba(0,0,255,0.5)", {0, 0, 1, 0.5f}},
        {"hsl(120, 100%, 50%)", {0, 1, 0, 1}},
        {" RebeccaPurple ", {0x66 / 255.f, 0x33 / 255.f, 0x99 / 255.f, 1}},
        {"transparent", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Color out;
        ASSERT_TRUE(ParseColor(c.text, out)) << c.text;
        EXPECT_NEAR(out.r, c.colour.r, 1e-3) << c.text;
        EXPECT_NEAR(out.g, c.colour.g, 1e-3) << c.text;
        EXPECT_NEAR(out.b, c.colour.b, 1e-3) << c.text;
        EXPECT_NEAR(out.a, c.colour.a, 1e-3) << c.text;
    }
    Color out;
    for (const char* bad : {"#ff", "#ggg", "reddish", "rgb(1,2)", ""}) EXPECT_FALSE(ParseColor(bad, out)) << bad;
}

TEST(SvgImport, StylesCascadeAndInherit) {
    const Scene scene = ImportOk(Svg(R"s(
        <style>/* sheet */ rect { fill: blue } .warm { fill: orange } #one { fill: green } g rect { fill: red }
               @media print { rect { fill: black } }</style>
        <g fill="purple" stroke="black" stroke-width="3" opacity="0.5">
          <rect id="one" class="warm" width="10" height="10" fill="yellow"/>
          <rect class="other warm" width="10" height="10"/>
          <rect width="10" height="10" style="fill: #00f8; stroke: none"/>
          <circle r="5" fill-opacity="0.5"/>
          <circle r="5" fill="currentColor" color="red" stroke="inherit"/>
        </g>)s"));
    ASSERT_EQ(scene.shapes.size(), 5u);
    auto fill = [&](int i) { return scene.shapes[std::size_t(i)].fill.color; };
    EXPECT_EQ(fill(0), (Color{0, 128 / 255.f, 0, 0.5f}));     // id beats class beats attribute
    EXPECT_EQ(fill(1), (Color{1, 165 / 255.f, 0, 0.5f}));     // class among several
    EXPECT_NEAR(fill(2).a, 0x88 / 255.f * 0.5f, 1e-6);        // style attribute beats the sheet
    EXPECT_EQ(scene.shapes[2].stroke.kind, Paint::Kind::None);
    EXPECT_EQ(fill(3), (Color{128 / 255.f, 0, 128 / 255.f, 0.25f})); // inherited fill, opacities multiply
    EXPECT_EQ(fill(4), (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(scene.shapes[4].stroke.kind, Paint::Kind::Solid);
    EXPECT_DOUBLE_EQ(scene.shapes[4].strokeStyle.width, 3);
}

TEST(SvgImport, UseSymbolsDefsAndHiddenThings) {
    const Scene scene = ImportOk(Svg(R"s(
        <defs><rect id="box" width="10" height="10"/></defs>
        <symbol id="sym" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5"/></symbol>
        <use xlink:href="#box" x="20" y="30"/>
        <use href="#sym" x="50" width="20" height="20"/>
        <use href="other.svg#box"/>
        <g id="loop"><use href="#loop"/></g>
        <rect width="1" height="1" display="none"/>
        <rect width="1" height="1" visibility="hidden"/>
        <rect width="0" height="1"/>
        <text>words</text>
        <switch><foreignObject requiredExtensions="http://example.invalid/x"><rect width="1" height="1"/></foreignObject>
          <g systemLanguage="fr"><rect width="1" height="1"/></g><g><rect width="3" height="3"/></g><rect width="1" height="1"/>
        </switch>)s"));
    ASSERT_EQ(scene.shapes.size(), 3u); // the box, the symbol's circle and one choice of the switch
    EXPECT_EQ(scene.shapes[2].path[1].p[0], DVec2(3, 0));
    EXPECT_EQ(scene.shapes[0].transform.Apply({0, 0}), DVec2(20, 30));
    EXPECT_EQ(scene.shapes[1].transform.Apply({10, 10}), DVec2(70, 20)); // viewBox 10 -> 20 units
}

TEST(SvgImport, GradientsKeepTheirStops) {
    const Scene scene = ImportOk(Svg(R"s(
        <linearGradient id="a"><stop offset="0" stop-color="red"/><stop offset="1" style="stop-color:blue"/></linearGradient>
        <linearGradient id="b" xlink:href="#a"/>
        <linearGradient id="none"/>
        <rect width="10" height="10" fill="url(#b)" fill-opacity="0.5"/>
        <rect width="10" height="10" fill="url(#none) green"/>
        <rect width="10" height="10" fill="url(#missing) #00f"/>
        <rect width="10" height="10" fill="url(#none)"/>)s"));
    // A gradient without stops paints nothing (its fallback is only for a missing reference).
    ASSERT_EQ(scene.shapes.size(), 2u);
    ASSERT_EQ(scene.shapes[0].fill.kind, Paint::Kind::Gradient);
    EXPECT_EQ(scene.shapes[0].fill.gradient->stops.size(), 2u);
    EXPECT_EQ(scene.shapes[0].fill.color.a, 0.5f);
    EXPECT_EQ(scene.shapes[1].fill.color, (Color{0, 0, 1, 1}));
}

TEST(SvgImport, ViewportFromViewBoxOrSize) {
    EXPECT_EQ(ImportOk(Svg("", "viewBox=\"-5 10 100 50\"")).viewport.width, 100);
    const Scene mm = ImportOk(Svg("", "width=\"25.4mm\" height=\"1in\""));
    EXPECT_NEAR(mm.viewport.width, 96, 1e-4);
    EXPECT_NEAR(mm.viewport.height, 96, 1e-4);
    EXPECT_EQ(ImportOk(Svg("", "width=\"100%\" height=\"100%\"")).viewport.width, 0);
}

TEST(SvgImport, ViewBoxMapsIntoTheViewport) {
    // A square viewBox in a 2:1 viewport of 400 x 200 px (the canvas); a rect covering the
    // viewBox shows where preserveAspectRatio puts it.
    const std::string square = "<rect width=\"100\" height=\"100\"/>";
    struct Case {
        const char* root;
        std::string body;
        Rect viewport, rect;
    };
    const Case cases[] = {
        {R"(width="400" height="200" viewBox="0 0 100 100")", square, {0, 0, 400, 200}, {100, 0, 200, 200}},
        {R"(width="400" height="200" viewBox="0 0 100 100" preserveAspectRatio="xMinYMin")", square, {0, 0, 400, 200}, {0, 0, 200, 200}},
        {R"(width="400" height="200" viewBox="0 0 100 100" preserveAspectRatio="xMaxYMax meet")", square, {0, 0, 400, 200}, {200, 0, 200, 200}},
        {R"(width="400" height="200" viewBox="0 0 100 100" preserveAspectRatio="none")", square, {0, 0, 400, 200}, {0, 0, 400, 200}},
        {R"(width="400" height="200" viewBox="0 0 100 100" preserveAspectRatio="xMidYMid slice")", square, {0, 0, 400, 200}, {0, -100, 400, 400}},
        {R"(width="400" height="200" viewBox="0 0 100 100" preserveAspectRatio="xMinYMin slice")", square, {0, 0, 400, 200}, {0, 0, 400, 400}},
        // One side given: the viewBox's proportions give the other.
        {R"(width="400" viewBox="50 0 100 100")", R"(<rect x="50" width="100" height="100"/>)", {0, 0, 400, 400}, {0, 0, 400, 400}},
        {R"(width="100%" height="200" viewBox="0 0 100 50")", R"(<rect width="100" height="50"/>)", {0, 0, 400, 200}, {0, 0, 400, 200}},
        // No size: the viewBox is the canvas, as before.
        {R"(viewBox="10 20 100 100")", R"(<rect x="10" y="20" width="100" height="100"/>)", {10, 20, 100, 100}, {10, 20, 100, 100}},
        {R"(width="100mm" height="50mm" viewBox="0 0 100 100")", square, {0, 0, 377.95276f, 188.97638f}, {94.48819f, 0, 188.97638f, 188.97638f}},
    };
    for (const auto& c : cases) {
        const Scene scene = ImportOk(Svg(c.body, c.root));
        const Rect v = scene.viewport, r = Bounds(scene);
        EXPECT_NEAR(v.x, c.viewport.x, 1e-3) << c.root;
        EXPECT_NEAR(v.y, c.viewport.y, 1e-3) << c.root;
        EXPECT_NEAR(v.width, c.viewport.width, 1e-3) << c.root;
        EXPECT_NEAR(v.height, c.viewport.height, 1e-3) << c.root;
        EXPECT_NEAR(r.x, c.rect.x, 1e-3) << c.root;
        EXPECT_NEAR(r.y, c.rect.y, 1e-3) << c.root;
        EXPECT_NEAR(r.width, c.rect.width, 1e-3) << c.root;
        EXPECT_NEAR(r.height, c.rect.height, 1e-3) << c.root;
    }
}

TEST(SvgTessellate, InnerSvgHasItsOwnViewportAndClip) {
    struct Case {
        const char* inner;
        double area;
    };
    const Case cases[] = {
        // Percentages of the inner viewport (50 x 20), and nothing drawn outside it.
        {R"s(<svg x="10" y="10" width="50%" height="20"><rect width="100%" height="1000"/></svg>)s", 50 * 20},
        // Its viewBox scales by 2: 50% of 10 units is 10 px wide.
        {R"s(<svg width="20" height="20" viewBox="0 0 10 10"><rect width="50%" height="100"/></svg>)s", 10 * 20},
        // overflow="visible" leaves it unclipped.
        {R"s(<svg width="20" height="20" overflow="visible"><rect width="10" height="40"/></svg>)s", 10 * 40},
        // Clipped inside a clipped group: both hold.
        {R"s(<clipPath id="c"><rect width="5" height="100"/></clipPath><g clip-path="url(#c)">
            <svg width="20" height="20"><rect width="100" height="100"/></svg></g>)s", 5 * 20},
    };
    for (const auto& c : cases) EXPECT_NEAR(AreaOf(Svg(c.inner)), c.area, 1e-2) << c.inner;
}

TEST(SvgImport, RefusesWhatIsNotSvg) {
    Scene scene;
    std::string error;
    EXPECT_FALSE(Import("<svg><g></svg>", {}, scene, error));
    EXPECT_NE(error.find("does not parse"), std::string::npos) << error;
    EXPECT_FALSE(Import("<html/>", {}, scene, error));
    EXPECT_EQ(error, "the file is not an SVG drawing");
}

TEST(SvgImport, NothingOutsideTheTextIsRead) {
    // An external entity and an external DTD: pugixml reads neither, so the entity stays text.
    const std::string svg = R"s(<?xml version="1.0"?>
        <!DOCTYPE svg SYSTEM "http://example.invalid/svg.dtd" [ <!ENTITY secret SYSTEM "file:///etc/passwd">
          <!ENTITY lol "lollollollollollollollollollol"> <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;"> ]>
        <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><title>&secret;&lol2;</title>
        <rect width="10" height="10" class="&lol2;"/></svg>)s";
    const Scene scene = ImportOk(svg);
    EXPECT_EQ(scene.shapes.size(), 1u);
}

TEST(SvgTessellate, FillRulesCoverTheRightArea) {
    const char* rings = "M0 0H10V10H0Z M2 2H8V8H2Z"; // both turn the same way
    EXPECT_NEAR(AreaOf(Svg(std::string("<path d=\"") + rings + "\"/>")), 100, 1e-3);
    EXPECT_NEAR(AreaOf(Svg(std::string("<path fill-rule=\"evenodd\" d=\"") + rings + "\"/>")), 64, 1e-3);
    EXPECT_NEAR(AreaOf(Svg("<path d=\"M0 0L10 10L10 0L0 10Z\"/>")), 50, 1e-3); // self-crossing bow tie
    EXPECT_NEAR(AreaOf(Svg("<circle r=\"10\"/>")), std::numbers::pi * 100, 0.2); // cubic circles are 0.03% wide
}

TEST(SvgTessellate, StrokesCapsJoinsAndDashes) {
    const std::string line = "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" stroke=\"black\" stroke-width=\"2\" ";
    struct Case {
        std::string attributes;
        double area;
    };
    const Case cases[] = {
        {"", 20},
        {"stroke-linecap=\"square\"", 24},
        {"stroke-linecap=\"round\"", 20 + std::numbers::pi},
        {"stroke-dasharray=\"2 2\"", 12},                 // dashes at 0-2, 4-6, 8-10
        {"stroke-dasharray=\"2\" stroke-dashoffset=\"1\"", 10}, // odd lists repeat: 0-1, 3-5, 7-9
        {"stroke-dasharray=\"0 0\"", 20},                 // a pattern of nothing is solid
        {"stroke-opacity=\"0.5\" stroke-linecap=\"round\"", 20 + std::numbers::pi}, // union: no overlap counted
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AreaOf(Svg(line + c.attributes + "/>")), c.area, 0.01) << c.attributes;

    // A right-angle corner of width 2: the miter fills the whole outer square, a bevel half of it.
    const std::string corner = "<polyline points=\"0 0 10 0 10 10\" fill=\"none\" stroke=\"black\" stroke-width=\"2\" "
                               "stroke-opacity=\"0.5\" stroke-linejoin=\"";
    EXPECT_NEAR(AreaOf(Svg(corner + "miter\"/>")), 40, 0.01);
    EXPECT_NEAR(AreaOf(Svg(corner + "bevel\"/>")), 39.5, 0.01);
    EXPECT_NEAR(AreaOf(Svg(corner + "round\"/>")), 39 + std::numbers::pi / 4, 0.01);
    // A translucent hatch covers each point once, crossings included: 20 lines of 100 x 2
    // crossing at 100 squares of 2 x 2.
    std::string hatch = "<path stroke=\"black\" stroke-width=\"2\" stroke-opacity=\"0.5\" d=\"";
    for (int i = 0; i < 10; ++i)
        hatch += "M0 " + std::to_string(5 + 10 * i) + "H100 M" + std::to_string(5 + 10 * i) + " 0V100 ";
    EXPECT_NEAR(AreaOf(Svg(hatch + "\"/>")), 20 * 200 - 100 * 4, 0.01);
    // A zero-length subpath draws a dot with round caps.
    EXPECT_NEAR(AreaOf(Svg("<path d=\"M5 5 Z\" stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\"/>")),
                std::numbers::pi, 0.01);
}

TEST(SvgTessellate, ClipPathsIntersect) {
    const double area = AreaOf(Svg(R"s(
        <clipPath id="c"><circle cx="5" cy="5" r="3"/></clipPath>
        <clipPath id="half"><rect width="5" height="10"/></clipPath>
        <g clip-path="url(#half)"><rect width="10" height="10" clip-path="url(#c)"/></g>)s"));
    EXPECT_NEAR(area, std::numbers::pi * 9 / 2, 0.01);
    // A clip path in the bounding box's units.
    EXPECT_NEAR(AreaOf(Svg(R"s(<clipPath id="b" clipPathUnits="objectBoundingBox"><rect width="0.5" height="1"/></clipPath>
        <rect x="10" width="20" height="10" clip-path="url(#b)"/>)s")), 100, 0.01);
    // A translucent hatch clipped to its left half: 10 lines of 50 x 2, 5 of 100 x 2, crossing
    // at 50 squares of 2 x 2; and a round-joined corner cut by a circle centred on it.
    std::string hatch = "<clipPath id=\"h\"><rect width=\"50\" height=\"100\"/></clipPath>"
                        "<path clip-path=\"url(#h)\" stroke=\"black\" stroke-width=\"2\" stroke-opacity=\"0.5\" d=\"";
    for (int i = 0; i < 10; ++i)
        hatch += "M0 " + std::to_string(5 + 10 * i) + "H100 M" + std::to_string(5 + 10 * i) + " 0V100 ";
    EXPECT_NEAR(AreaOf(Svg(hatch + "\"/>")), 1000 + 1000 - 200, 0.02);
    EXPECT_NEAR(AreaOf(Svg(R"s(<clipPath id="r"><circle cx="50" cy="50" r="30"/></clipPath>
        <path clip-path="url(#r)" d="M0 50H50V0" fill="none" stroke="black" stroke-width="4" stroke-opacity="0.5"
              stroke-linejoin="round"/>)s")),
                // two bands 30 x 4 sharing a 2 x 2 square, the quarter disc of the join, less
                // the circle's curve across each band's end (the integral of t^2 / 60 over -2..2)
                30 * 4 * 2 - 4 + std::numbers::pi - 2 * 16.0 / 180, 0.02);
}

TEST(SvgLimits, HostileInputStaysBounded) {
    std::string error;
    // Deep nesting: everything past the depth limit is skipped, without recursion in the parser.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    deep += "<rect width=\"1\" height=\"1\"/>";
    for (int i = 0; i < 100000; ++i) deep += "</g>";
    EXPECT_TRUE(ImportOk(Svg(deep)).shapes.empty());

    // Exponential <use>: the element limit cuts it.
    std::string laughs = "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int i = 1; i <= 12; ++i) {
        laughs += "<g id=\"l" + std::to_string(i) + "\">";
        for (int k = 0; k < 10; ++k) laughs += "<use href=\"#l" + std::to_string(i - 1) + "\"/>";
        laughs += "</g>";
    }
    laughs += "</defs><use href=\"#l12\"/>";
    EXPECT_LE(ImportOk(Svg(laughs)).shapes.size(), std::size_t(MaxElements));

    // Style sheets: rules past the limit are ignored, and many rules over many elements stay
    // cheap (each element looks only at the rules keyed by its id, classes and name).
    std::string sheet = "<style>";
    for (std::size_t i = 0; i < MaxRules; ++i) sheet += ".k" + std::to_string(i) + "{fill:red}";
    sheet += "#r0{fill:blue}</style>"; // would win, but comes too late
    for (int i = 0; i < 20000; ++i)
        sheet += "<rect id=\"r" + std::to_string(i) + "\" class=\"k" + std::to_string(i % 500) + " x\" width=\"1\" height=\"1\"/>";
    const Scene styled = ImportOk(Svg(sheet));
    ASSERT_EQ(styled.shapes.size(), 20000u);
    EXPECT_EQ(styled.shapes[0].fill.color, (Color{1, 0, 0, 1}));

    // Huge numbers end the path or shape that holds them.
    const Scene huge = ImportOk(Svg("<rect width=\"1e308\" height=\"1\"/><path d=\"M0 0 L1e300 0 L1 1 Z\"/>"
                                    "<circle r=\"1e999\"/><g transform=\"scale(1e300)\"><rect width=\"9\" height=\"9\"/></g>"));
    std::vector<Geometry> pieces;
    EXPECT_TRUE(Tessellate(huge, {}, pieces, error)) << error;
    for (const auto& g : pieces)
        for (const auto& v : g.vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));

    // A path of millions of commands is refused before it costs more.
    std::string d = "M0 0";
    d.reserve(2 * 2100000 + 4);
    for (int i = 0; i < 2100000; ++i) d += "h1";
    Scene scene;
    EXPECT_FALSE(Import(Svg("<path d=\"" + d + "\"/>"), {}, scene, error));
    EXPECT_EQ(error, "the drawing is too complex");

    // Dashes finer than the tolerance, on a long line, draw solid instead of millions of dashes.
    TessellationOptions o;
    o.maxCordDeviation = 0.5;
    const Scene dashes = ImportOk(Svg("<line x2=\"1e8\" stroke=\"black\" stroke-dasharray=\"0.001\"/>"));
    EXPECT_TRUE(Tessellate(dashes, o, pieces, error)) << error;
    // So do more than 20000 dashes in one shape.
    EXPECT_NEAR(AreaOf(Svg("<line x2=\"1e6\" stroke=\"black\" stroke-dasharray=\"10\"/>")), 1e6, 1);
    EXPECT_NEAR(AreaOf(Svg("<line x2=\"1e5\" stroke=\"black\" stroke-dasharray=\"10\"/>")), 5e4, 1);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr double Slowdown = 10; // the sanitizer build's pace
#else
constexpr double Slowdown = 1;
#endif

// Drawings made to cost minutes or gigabytes: each ends within two seconds, drawn or refused
// as too complex.
TEST(SvgLimits, CostlyDrawingsEndQuickly) {
    auto ring = [](int n, double zigzag) {
        std::string points;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n, r = 400 * (1 + zigzag * (i % 2));
            points += std::to_string(500 + r * std::cos(a)) + "," + std::to_string(500 + r * std::sin(a)) + " ";
        }
        return points;
    };
    std::string rects;
    for (int i = 0; i < 1111; ++i)
        rects += "<rect x=\"" + std::to_string(30 * (i % 33)) + "\" y=\"" + std::to_string(30 * (i / 33)) +
                 "\" width=\"20\" height=\"20\"/>";
    auto clipped = [&](double zigzag) {
        return "<clipPath id=\"c\"><polygon points=\"" + ring(50000, zigzag) + "\"/></clipPath><g clip-path=\"url(#c)\">" +
               rects + "</g>";
    };
    std::string star = "<polygon points=\"";
    for (int i = 0; i < 2001; ++i) {
        const double a = 2 * std::numbers::pi * (i * 1000 % 2001) / 2001;
        star += std::to_string(500 + 450 * std::cos(a)) + "," + std::to_string(500 + 450 * std::sin(a)) + " ";
    }
    star += "\"/>";
    std::string line = "<path d=\"M0 500";
    for (int i = 1; i < 150000; ++i) line += " L" + std::to_string(i % 1000) + " 500";
    line += "Z\"/>";
    std::string groups = "<clipPath id=\"c\">";
    for (int i = 0; i < 2000; ++i)
        groups += "<rect x=\"" + std::to_string(i % 100 * 10) + "\" y=\"" + std::to_string(i / 100 * 10) + "\" width=\"5\" height=\"5\"/>";
    groups += "</clipPath>";
    for (int i = 0; i < 10000; ++i) groups += "<g clip-path=\"url(#c)\"/>";
    groups += "<g clip-path=\"url(#c)\"><rect width=\"1000\" height=\"1000\"/></g>";
    std::string universal = "<style>* {";
    for (int i = 0; i < 200000; ++i) universal += "stroke-width:1;";
    universal += "}</style>";
    for (int i = 0; i < 2000; ++i) universal += "<rect width=\"5\" height=\"5\"/>";
    std::string selectors = "<style>";
    for (int i = 0; i < 40; ++i) selectors += (i ? ",.c" : ".c") + std::to_string(i);
    selectors += "{";
    for (int i = 0; i < 700000; ++i) selectors += "fill:red;";
    selectors += "}</style><rect class=\"c39\" width=\"10\" height=\"10\"/>";

    struct Case {
        const char* what;
        std::string body;
        std::string error; // empty: drawn
        double area;       // what is drawn, -1: not looked at
    };
    const Case cases[] = {
        {"a clip of 50,000 points over 1,111 shapes", clipped(0), "", -1},
        {"the same clip as a zig-zag the sweep meets thousands at a time", clipped(0.05), "the drawing is too complex", 0},
        {"a star of 2,001 points, each edge crossing nearly every other", star, "the drawing is too complex", 0},
        {"a filled path of 150,000 points on one line", line, "", 0},
        {"10,000 empty groups naming a clip of 2,000 shapes", groups, "", 2000 * 25},
        {"one universal rule of 200,000 declarations over 2,000 shapes", universal, "the drawing is too complex", 0},
        {"one block of 700,000 declarations for 40 selectors", selectors, "", 100},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        Scene scene;
        std::string error;
        std::vector<Geometry> pieces;
        TessellationOptions options;
        options.maxCordDeviation = 0.5 / 2.048; // half a pixel of a 2048 px picture
        const bool ok = Import(Svg(c.body, "viewBox=\"0 0 1000 1000\""), {}, scene, error) &&
                        Tessellate(scene, options, pieces, error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Each takes well under a second on a quiet machine (minutes or gigabytes before); the
        // margin is for a loaded one.
        EXPECT_LT(seconds, 8 * Slowdown) << c.what;
        EXPECT_EQ(ok ? "" : error, c.error) << c.what;
        if (ok && c.area >= 0) {
            EXPECT_NEAR(Area(pieces), c.area, 1e-6 + c.area * 1e-3) << c.what;
        }
        if (ok && c.area < 0) {
            EXPECT_GT(Area(pieces), 0) << c.what;
        }
    }
}

TEST(SvgImport, GrammarOfRealFiles) {
    // The cascade: "!important" in the sheet beats the style attribute; units in any case.
    const Scene scene = ImportOk(Svg(R"s(<style>.a { fill: red !important } .b { stroke-width: 20PX }</style>
        <rect class="a" width="1" height="1" style="fill: blue"/>
        <rect class="a" width="1" height="1" style="fill: green !important"/>
        <rect class="b" width="1" height="1" stroke="black" style="stroke-width: 3Mm"/>
        <rect class="b" width="1" height="1" stroke="black"/>
        <switch><g requiredFeatures="http://www.w3.org/TR/SVG11/feature#Shape"><rect width="7" height="1"/></g>
          <rect width="9" height="1"/></switch>)s"));
    ASSERT_EQ(scene.shapes.size(), 5u);
    EXPECT_EQ(scene.shapes[0].fill.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(scene.shapes[1].fill.color, (Color{0, 128 / 255.f, 0, 1}));
    EXPECT_NEAR(scene.shapes[2].strokeStyle.width, 3 * 96 / 25.4, 1e-9);
    EXPECT_DOUBLE_EQ(scene.shapes[3].strokeStyle.width, 20);
    EXPECT_EQ(scene.shapes[4].path[1].p[0], DVec2(7, 0)); // the switch takes the first child

    // Dash lists with spaces around their commas.
    const std::string line = "<line x2=\"40\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"";
    for (const char* list : {"10 , 10", "10,10", " 10 ,10 ", "10 10"})
        EXPECT_NEAR(AreaOf(Svg(line + list + "\"/>")), 40, 0.01) << list;
    EXPECT_NEAR(AreaOf(Svg(line + "10 , , 10\"/>")), 80, 0.01); // not a list: solid

    // Text in the encoding its file says.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                             Svg("<title>caf\xC3\xA9 \xF0\x9F\x98\x80</title><rect width=\"1\" height=\"1\"/>");
    auto utf16 = [&](bool bigEndian, bool mark) {
        std::u32string code;
        for (std::size_t i = 0; i < utf8.size();) { // decode the UTF-8 above
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t v = n == 1 ? c : c & (0x7F >> n);
            for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
            code += v;
            i += std::size_t(n);
        }
        std::string out;
        auto unit = [&](char16_t u) {
            out += bigEndian ? char(u >> 8) : char(u & 0xFF);
            out += bigEndian ? char(u & 0xFF) : char(u >> 8);
        };
        if (mark) unit(0xFEFF);
        for (char32_t v : code) {
            if (v >= 0x10000) {
                unit(char16_t(0xD800 + ((v - 0x10000) >> 10)));
                unit(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
            } else {
                unit(char16_t(v));
            }
        }
        return out;
    };
    for (auto [bigEndian, mark] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
        EXPECT_EQ(TextAsUtf8(utf16(bigEndian, mark)), utf8) << bigEndian << mark;
        EXPECT_EQ(ImportOk(TextAsUtf8(utf16(bigEndian, mark))).shapes.size(), 1u);
    }
    EXPECT_EQ(TextAsUtf8("\xEF\xBB\xBF<svg/>"), "<svg/>");
    EXPECT_EQ(TextAsUtf8("<?xml version='1.0' encoding='ISO-8859-1'?><svg><title>caf\xE9</title></svg>"),
              "<?xml version='1.0' encoding='ISO-8859-1'?><svg><title>caf\xC3\xA9</title></svg>");
    EXPECT_EQ(TextAsUtf8(utf8), utf8);
}

TEST(SvgTessellate, PaintOrderPutsTheStrokeUnderTheFill) {
    struct Case {
        const char* order;
        bool strokeFirst;
    };
    const Case cases[] = {{"normal", false},       {"stroke", true}, {"markers stroke", true}, {"fill markers", false},
                          {"stroke fill markers", true}, {"markers", false}, {"bogus stroke", false}};
    for (const auto& c : cases) {
        const Scene scene = ImportOk(Svg(std::string("<g paint-order=\"") + c.order +
                                         "\"><rect width=\"10\" height=\"10\" fill=\"red\" stroke=\"blue\" stroke-width=\"4\"/></g>"));
        std::vector<Geometry> pieces;
        std::string error;
        ASSERT_TRUE(Tessellate(scene, {}, pieces, error)) << error;
        ASSERT_GE(pieces.size(), 2u);
        EXPECT_EQ(pieces.front().color, (c.strokeFirst ? Color{0, 0, 1, 1} : Color{1, 0, 0, 1})) << c.order;
    }
}

} // namespace
