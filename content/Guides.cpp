/*
 * Draws guide pictures on demand: Draw finds the key in a constant table, makes a canvas of that
 * row's size, lets the row's function stroke it and turns the coverage mask into RGBA. Ellipses
 * and frames are broken down into calls of Canvas::Line, so clipping and anti-aliasing happen in
 * that one place. No picture is cached and no mutable state is shared between calls, which lets
 * DrawAsync run the same path on a worker.
 */
#include "content/Guides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qm {

using engine::Vec2;

namespace {

// Truncates v to a pixel index within [low, high]. The clamp comes first, while v is still
// floating point: a nearly horizontal line or a far endpoint gives values no int can hold.
int IndexWithin(double v, int low, int high) {
    // std::clamp would pass NaN through, and converting NaN to int is undefined.
    if (std::isnan(v)) return low;
    return int(std::clamp(v, double(low), double(high)));
}

bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

void Horizon(Guides::Canvas& c, float y) {
    c.Line({0, y}, {float(c.Width()), y}, 3, 1);
}

// Rays long enough to leave the picture from any point in or near it.
void Rays(Guides::Canvas& c, Vec2 from, int count) {
    // For a 1536 by 1024 canvas this is 5120 pixels, beyond the farthest corner even from the
    // lowest vanishing point used below.
    const float length = 2.0f * float(c.Width() + c.Height());
    for (int k = 0; k < count; ++k) {
        // Even steps from angle 0, so with an even count two rays lie along the horizon; merging
        // by maximum keeps the horizon's full strength there.
        const double phi = k * 2 * std::numbers::pi / count;
        c.Line(from, from + length * Vec2(float(std::cos(phi)), float(std::sin(phi))), 1.6f, 0.75f);
    }
}

// Draws count + 1 lines each way, both borders included. A 300 mm sheet with 10 mm steps has 30
// steps, so 31 lines, 51.2 pixels apart.
void Grid(Guides::Canvas& c, float widthMM, float stepMM, float majorMM) {
    const int count = int(std::nearbyint(widthMM / stepMM)); // halves to even
    // Both axes use Side, so a grid's table row must be Side pixels square.
    const float scale = float(Guides::Side) / widthMM;
    const float side = float(Guides::Side);
    for (int i = 0; i <= count; ++i) {
        const float position = float(i) * stepMM * scale;
        // Measured in millimetres, not pixels: with steps of 10 and a major of 50, every fifth
        // line is heavy, starting at the border.
        const bool major = std::fabs(std::fmod(float(i) * stepMM, majorMM)) < 0.01f;
        const float width = major ? 4.0f : 1.6f;
        const float strength = major ? 1.0f : 0.7f;
        c.Line({position, 0}, {position, side}, width, strength);
        c.Line({0, position}, {side, position}, width, strength);
    }
}

void OnePoint(Guides::Canvas& c, float) {
    const float w = float(c.Width()), h = float(c.Height());
    Horizon(c, 0.55f * h);
    Rays(c, {0.5f * w, 0.55f * h}, 28);
}

// The vanishing points lie 15% of the width outside each edge, at x = -230.4 and 1766.4 for 1536
// pixels. The third direction has none, so its lines stay vertical and parallel.
void TwoPoint(Guides::Canvas& c, float) {
    const float w = float(c.Width()), h = float(c.Height());
    Horizon(c, 0.55f * h);
    Rays(c, {-0.15f * w, 0.55f * h}, 22);
    Rays(c, {1.15f * w, 0.55f * h}, 22);
    for (int k = 1; k <= 9; ++k) {
        const float x = float(k) * w / 10;
        c.Line({x, 0}, {x, h}, 1.4f, 0.5f);
    }
}

// The horizon sits high to leave room for the third point, to which the verticals converge at y =
// -921.6 on a 1024-pixel canvas.
void ThreePoint(Guides::Canvas& c, float) {
    const float w = float(c.Width()), h = float(c.Height());
    Horizon(c, 0.8f * h);
    Rays(c, {-0.1f * w, 0.8f * h}, 18);
    Rays(c, {1.1f * w, 0.8f * h}, 18);
    Rays(c, {0.5f * w, -0.9f * h}, 18); // far below the picture
}

// The centre and scale are fixed numbers, so the table row must stay 1536 pixels square and 400 mm
// wide for the ticks to be true to scale.
void LevelCross(Guides::Canvas& c, float) {
    constexpr float centre = 768;
    constexpr float pixelsPerMM = 3.84f; // 1536 px over 400 mm
    c.Line({0, centre}, {1536, centre}, 4, 1);
    c.Line({centre, 0}, {centre, 1536}, 4, 1);
    // Stops at 190 because 200 mm is the picture's edge. The tick at 50 mm is 192 pixels from the
    // centre, at 576 and 960, and is one of the longer ones.
    for (int mm = 10; mm <= 190; mm += 10) {
        const float half = mm % 50 == 0 ? 30.0f : 14.0f;
        for (float sign : {-1.0f, 1.0f}) {
            const float at = centre + sign * float(mm) * pixelsPerMM;
            c.Line({at, centre - half}, {at, centre + half}, 2, 1); // across the horizontal
            c.Line({centre - half, at}, {centre + half, at}, 2, 1); // across the vertical
        }
    }
    c.Ellipse({centre, centre}, 691.2f, 691.2f, 2, 0.6f); // 180 mm
}

void Composition(Guides::Canvas& c, float) {
    const float w = float(c.Width()), h = float(c.Height());
    c.Frame(3);
    for (float f : {1.0f / 3, 2.0f / 3}) {
        c.Line({f * w, 0}, {f * w, h}, 3, 1);
        c.Line({0, f * h}, {w, f * h}, 3, 1);
    }
    // The golden section from either side: the two fractions add up to 1. At 1536 pixels wide the
    // lines fall near 586.7 and 949.3.
    for (float f : {0.381966f, 0.618034f}) {
        c.Line({f * w, 0}, {f * w, h}, 1.5f, 0.55f);
        c.Line({0, f * h}, {w, f * h}, 1.5f, 0.55f);
    }
    c.Line({0, 0}, {w, h}, 1.5f, 0.55f);
    c.Line({0, h}, {w, 0}, 1.5f, 0.55f);
}

void Ellipses(Guides::Canvas& c, float) {
    const float w = float(c.Width()), h = float(c.Height());
    const float r = 0.2f * h;
    for (int i = 0; i < 6; ++i) {
        // Tilts run from 0 to 75 degrees. The first is a full circle; the fifth, at 60 degrees, is
        // half as high as it is wide.
        const double tilt = i * 15 * std::numbers::pi / 180; // a circle seen at this angle
        // Three columns by two rows. As y points up, the first three ellipses form the upper row.
        const Vec2 centre{(float(i % 3) + 0.5f) * w / 3, i < 3 ? 0.73f * h : 0.27f * h};
        c.Ellipse(centre, r, r * float(std::cos(tilt)), 3, 1);
        const float reach = 1.1f * r;
        c.Line(centre - Vec2(reach, 0), centre + Vec2(reach, 0), 1.2f, 0.5f);
        c.Line(centre - Vec2(0, reach), centre + Vec2(0, reach), 1.2f, 0.5f);
    }
}

// draw gets the row's widthMM, which only the grids use; the other functions work from the canvas
// size or fixed numbers.
struct Row {
    std::string_view key;
    std::string_view label;
    int width;
    int height;
    float widthMM;
    void (*draw)(Guides::Canvas&, float widthMM);
};

// The order here is the index order of IdAt and LabelAt, and a key is the part of an id that Draw
// matches. Count must equal the number of rows: a shortfall would leave a blank row with a null
// draw.
constexpr std::array<Row, Guides::Count> Catalog{{
    {"grid-1cm", "Grid 1 cm (30 cm sheet)", 1536, 1536, 300, [](Guides::Canvas& c, float mm) { Grid(c, mm, 10, 50); }},
    {"grid-5cm", "Grid 5 cm (1 m)", 1536, 1536, 1000, [](Guides::Canvas& c, float mm) { Grid(c, mm, 50, 250); }},
    {"grid-10cm", "Grid 10 cm (2 m wall)", 1536, 1536, 2000, [](Guides::Canvas& c, float mm) { Grid(c, mm, 100, 500); }},
    {"perspective-1", "Perspective, 1 point", 1536, 1024, 600, OnePoint},
    {"perspective-2", "Perspective, 2 point", 1536, 1024, 600, TwoPoint},
    {"perspective-3", "Perspective, 3 point", 1536, 1024, 600, ThreePoint},
    {"level-plumb", "Level and plumb cross", 1536, 1536, 400, LevelCross},
    {"composition", "Thirds, golden ratio, diagonals", 1536, 1024, 420, Composition},
    {"ellipses", "Ellipse guides", 1536, 1024, 600, Ellipses},
}};

} // namespace

// alpha_ is sized from width_ and height_, so those two must stay declared before it. A negative
// size becomes 0, which gives an empty mask.
Guides::Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), alpha_(std::size_t(width_) * height_, 0) {}

// Takes each pixel's coverage from the distance between its centre and the segment. To save work
// it visits only the bounding box and, within each row, only the columns near the stroke.
void Guides::Canvas::Line(Vec2 a, Vec2 b, float width, float strength) {
    if (width_ == 0 || height_ == 0) return;
    if (!Finite(a) || !Finite(b) || !std::isfinite(width) || !std::isfinite(strength)) return;
    const double half = width / 2.0;
    // Coverage ends at reach. The extra half pixel in pad allows for pixel centres lying half a
    // pixel past their index, so the box never cuts a stroke's edge.
    const double pad = half + 1;
    const double reach = half + 0.5;

    // A line wholly outside still clamps to a border row or column; the distance test then leaves
    // those pixels unchanged.
    const int column0 = IndexWithin(std::min(a.x, b.x) - pad, 0, width_ - 1);
    const int column1 = IndexWithin(std::max(a.x, b.x) + pad, 0, width_ - 1);
    const int row0 = IndexWithin(std::min(a.y, b.y) - pad, 0, height_ - 1);
    const int row1 = IndexWithin(std::max(a.y, b.y) + pad, 0, height_ - 1);
    if (column0 > column1 || row0 > row1) return;

    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    // The floor avoids 0 / 0 when both ends coincide; the stroke then becomes a round dot.
    const double length2 = std::max(dx * dx + dy * dy, 1e-6);
    // Nearly horizontal strokes scan the full column range, since the slope below divides by dy.
    // With dy = 0 band is infinite or NaN, so it may be used only when banded is true. For a
    // 45-degree stroke of width 2, pad is 2 and band about 2.83 columns.
    const bool banded = std::fabs(dy) > 0.0001;
    // Half the run of columns a row can touch, measured along the row.
    const double band = pad * std::sqrt(dx * dx / (dy * dy) + 1);

    for (int row = row0; row <= row1; ++row) {
        const double y = row + 0.5;
        int first = column0, last = column1;
        if (banded) {
            // Where the endless line through a and b crosses this row's centre. The segment is
            // never nearer than that line, so the band also holds the round ends.
            const double x = a.x + dx * (y - a.y) / dy;
            first = IndexWithin(x - band, column0, column1);
            last = IndexWithin(x + band, column0, column1);
        }
        std::uint8_t* line = alpha_.data() + std::size_t(row) * width_;
        for (int column = first; column <= last; ++column) {
            const double px = column + 0.5 - a.x;
            const double py = y - a.y;
            // The nearest point of the segment as a fraction from a to b; clamping it to the ends
            // is what rounds them.
            const double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
            const double distance = std::hypot(px - t * dx, py - t * dy);
            // Full up to reach - 1, then falling to 0 over one pixel. Width 3 gives reach 2, so at
            // distance 1.5 and strength 1 coverage is 0.5, stored as 127.
            const double coverage = std::clamp(reach - distance, 0.0, 1.0) * strength;
            if (coverage <= 0) continue;
            // Strength may exceed 1, so the cap keeps the product within a byte.
            const auto value = std::uint8_t(std::min(coverage, 1.0) * 255);
            line[column] = std::max(line[column], value);
        }
    }
}

void Guides::Canvas::Ellipse(Vec2 centre, float radiusX, float radiusY, float width, float strength) {
    constexpr int segments = 160;
    Vec2 from{centre.x + radiusX, centre.y};
    for (int k = 1; k <= segments; ++k) {
        // The last step is a full turn, which closes the outline at the starting point. Round ends
        // fill the joints, and merging by maximum keeps them from showing darker.
        const double theta = k * 2 * std::numbers::pi / segments;
        const Vec2 to{centre.x + radiusX * float(std::cos(theta)), centre.y + radiusY * float(std::sin(theta))};
        Line(from, to, width, strength);
        from = to;
    }
}

void Guides::Canvas::Frame(float width) {
    const float w = float(width_), h = float(height_);
    Line({0, 0}, {w, 0}, width, 1);
    Line({0, h}, {w, h}, width, 1);
    Line({0, 0}, {0, h}, width, 1);
    Line({w, 0}, {w, h}, width, 1);
}

Guides::Picture Guides::Canvas::Done(float widthMM) const {
    Picture picture;
    picture.Width = width_;
    picture.Height = height_;
    picture.WidthMM = widthMM;
    picture.Pixels.resize(alpha_.size() * 4);
    std::uint8_t* out = picture.Pixels.data();
    for (std::uint8_t coverage : alpha_) {
        // The colour is written even where alpha is 0, so filtering at a line's edge mixes in no
        // other colour.
        out[0] = out[1] = out[2] = 20;
        out[3] = coverage;
        out += 4;
    }
    return picture;
}

// Both lookups by index throw std::out_of_range when index is Count or more.
std::string Guides::IdAt(std::size_t index) {
    return std::string(Prefix) + std::string(Catalog.at(index).key);
}

std::string Guides::LabelAt(std::size_t index) { return std::string(Catalog.at(index).label); }

bool Guides::IsGuide(std::string_view id) { return id.starts_with(Prefix); }

// The key must match exactly, case included; the bare prefix or an unknown key gives nullopt.
std::optional<Guides::Picture> Guides::Draw(std::string_view id) {
    if (!IsGuide(id)) return std::nullopt;
    const std::string_view key = id.substr(Prefix.size());
    for (const Row& row : Catalog) {
        if (row.key != key) continue;
        Canvas canvas(row.width, row.height);
        row.draw(canvas, row.widthMM);
        return canvas.Done(row.widthMM);
    }
    return std::nullopt;
}

std::shared_ptr<engine::Task<std::optional<Guides::Picture>>> Guides::DrawAsync(std::string id,
                                                                               engine::TaskPool& pool) {
    // The task owns its copy of the id, so the caller's string need not outlive the call.
    return pool.Run([id = std::move(id)] { return Draw(id); });
}

} // namespace qm
