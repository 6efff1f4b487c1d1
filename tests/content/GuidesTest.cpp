#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "content/Guides.h"

namespace {

using engine::Vec2;
using qm::Guides;

Guides::Picture DrawOrFail(const std::string& id) {
    auto picture = Guides::Draw(id);
    EXPECT_TRUE(picture.has_value()) << id;
    return picture ? std::move(*picture) : Guides::Picture{};
}

std::uint8_t AlphaAt(const Guides::Picture& p, int column, int row) {
    return p.Pixels[(std::size_t(row) * p.Width + column) * 4 + 3];
}

// Strokes crossed along one row (or one column), each as its first index, its length
// and its strongest coverage.
struct Stroke {
    int first;
    int length;
    int peak;
};
std::vector<Stroke> RunsAlong(const Guides::Picture& p, bool alongRow, int fixed) {
    std::vector<Stroke> runs;
    const int n = alongRow ? p.Width : p.Height;
    for (int i = 0; i < n; ++i) {
        const int a = alongRow ? AlphaAt(p, i, fixed) : AlphaAt(p, fixed, i);
        if (a == 0) continue;
        if (runs.empty() || runs.back().first + runs.back().length != i) runs.push_back({i, 0, 0});
        ++runs.back().length;
        runs.back().peak = std::max(runs.back().peak, a);
    }
    return runs;
}

TEST(Guides, CatalogueIdsLabelsSizesAndColour) {
    struct Expected {
        const char* id;
        const char* label;
        int width, height;
        float widthMM;
    };
    const Expected table[] = {
        {"guide:grid-1cm", "Grid 1 cm (30 cm sheet)", 1536, 1536, 300},
        {"guide:grid-5cm", "Grid 5 cm (1 m)", 1536, 1536, 1000},
        {"guide:grid-10cm", "Grid 10 cm (2 m wall)", 1536, 1536, 2000},
        {"guide:perspective-1", "Perspective, 1 point", 1536, 1024, 600},
        {"guide:perspective-2", "Perspective, 2 point", 1536, 1024, 600},
        {"guide:perspective-3", "Perspective, 3 point", 1536, 1024, 600},
        {"guide:level-plumb", "Level and plumb cross", 1536, 1536, 400},
        {"guide:composition", "Thirds, golden ratio, diagonals", 1536, 1024, 420},
        {"guide:ellipses", "Ellipse guides", 1536, 1024, 600},
    };
    ASSERT_EQ(Guides::Count, std::size(table));
    for (std::size_t i = 0; i < Guides::Count; ++i) {
        const Expected& e = table[i];
        EXPECT_EQ(Guides::IdAt(i), e.id);
        EXPECT_EQ(Guides::LabelAt(i), e.label);
        const Guides::Picture p = DrawOrFail(e.id);
        ASSERT_EQ(p.Width, e.width) << e.id;
        ASSERT_EQ(p.Height, e.height) << e.id;
        EXPECT_EQ(p.WidthMM, e.widthMM) << e.id;
        ASSERT_EQ(p.Pixels.size(), std::size_t(e.width) * e.height * 4) << e.id;
        std::size_t covered = 0;
        bool dark = true;
        for (std::size_t k = 0; k < p.Pixels.size(); k += 4) {
            dark = dark && p.Pixels[k] == 20 && p.Pixels[k + 1] == 20 && p.Pixels[k + 2] == 20;
            covered += p.Pixels[k + 3] != 0;
        }
        EXPECT_TRUE(dark) << e.id << ": lines are colour 20, 20, 20 everywhere";
        // Lines on transparency: something is drawn, most of the picture stays clear.
        EXPECT_GT(covered, p.Pixels.size() / 4 / 100) << e.id;
        EXPECT_LT(covered, p.Pixels.size() / 4 / 2) << e.id;
    }
}

TEST(Guides, OnlyExactGuideIdsAreDrawn) {
    for (const char* id : {"", "guide:", "guide:nope", "guide:grid-1cmx", "grid-1cm", "Guide:grid-1cm",
                           "guide:Grid-1cm", "sample:01-mandala"})
        EXPECT_FALSE(Guides::Draw(id).has_value()) << id;
    EXPECT_FALSE(Guides::IsGuide(""));
    EXPECT_FALSE(Guides::IsGuide("Guide:grid-1cm"));
    EXPECT_FALSE(Guides::IsGuide("sample:guide:x"));
    EXPECT_TRUE(Guides::IsGuide("guide:"));
    EXPECT_TRUE(Guides::IsGuide("guide:unknown"));
}

// 300 mm over 1536 px: 31 lines each way, 51.2 px apart, the ones at 0, 50 … 300 mm thick, the
// first and last on the picture's edges.
TEST(Guides, OneCentimetreGridHas31LinesEachWayEveryFifthThick) {
    const Guides::Picture p = DrawOrFail("guide:grid-1cm");
    const double step = 1536.0 / 30;
    for (bool alongRow : {true, false}) {
        // Halfway between two lines of the other direction.
        const auto runs = RunsAlong(p, alongRow, int(2.5 * step));
        ASSERT_EQ(runs.size(), 31u) << (alongRow ? "vertical lines" : "horizontal lines");
        for (int i = 0; i <= 30; ++i) {
            const Stroke& r = runs[i];
            const double centre = r.first + r.length / 2.0;
            const bool major = i % 5 == 0;
            EXPECT_EQ(r.peak, major ? 255 : 178) << i; // strength 1, or 0.7 of 255
            if (i == 0 || i == 30) continue;
            EXPECT_NEAR(centre, i * step, 1.0) << i;
            if (major) {
                EXPECT_GE(r.length, 4) << i; // 4 px wide
            } else {
                EXPECT_LE(r.length, 3) << i; // 1.6 px wide
            }
        }
        // The edge lines are thick ones, drawn half inside.
        EXPECT_EQ(runs.front().first, 0);
        EXPECT_EQ(runs.front().length, 2);
        EXPECT_EQ(runs.back().first + runs.back().length, 1536);
        EXPECT_EQ(runs.back().length, 2);
    }
}

TEST(Guides, OverlappingStrokesKeepTheStrongestCoverage) {
    Guides::Canvas c(64, 64);
    c.Line({0, 32.5f}, {64, 32.5f}, 3, 0.5f);
    c.Line({0, 32.5f}, {64, 32.5f}, 3, 0.5f); // the same stroke again
    EXPECT_EQ(c.At(10, 32), 127);
    c.Line({20.5f, 0}, {20.5f, 64}, 3, 0.8f); // crossing, stronger
    EXPECT_EQ(c.At(20, 32), 204);
    c.Line({40.5f, 0}, {40.5f, 64}, 3, 0.3f); // crossing, weaker
    EXPECT_EQ(c.At(40, 32), 127);
    EXPECT_EQ(c.At(40, 10), 76);
    // In a real guide: where two thin grid lines cross, no darker than either.
    const Guides::Picture p = DrawOrFail("guide:grid-1cm");
    int darkestThin = 0;
    for (int row = 40; row < 62; ++row)
        for (int column = 40; column < 62; ++column)
            darkestThin = std::max<int>(darkestThin, AlphaAt(p, column, row));
    EXPECT_EQ(darkestThin, 178); // the crossing at (51.2, 51.2) px
}

TEST(Guides, LineAlongAnEdgeIsHalfInside) {
    Guides::Canvas c(32, 16);
    c.Line({0, 0}, {32, 0}, 4, 1);
    for (int column : {0, 15, 31}) {
        EXPECT_EQ(c.At(column, 0), 255) << column;
        EXPECT_EQ(c.At(column, 1), 255) << column;
        EXPECT_EQ(c.At(column, 2), 0) << column;
    }
}

// A nearly horizontal line puts the row's crossing point and its band of columns far beyond
// any int; converting those before clamping lost the line (or was undefined).
TEST(Guides, NearlyHorizontalAndFarReachingLinesAreDrawnWhereTheyCross) {
    struct Case {
        const char* what;
        Vec2 a, b;
        int row;      // the row the line runs along
        int from, to; // columns it must cover on that row
    };
    const Case cases[] = {
        {"nearly horizontal, long", {10, 20.5f}, {5.0e6f, 20.5002f}, 20, 10, 199},
        {"nearly horizontal, falling", {190, 40.5f}, {-4.0e7f, 40.4998f}, 40, 0, 190},
        {"endpoints far outside", {-1.0e12f, 60.5f}, {1.0e12f, 60.5f}, 60, 0, 199},
        {"a ray from far outside", {-3.0e9f, 80.5f}, {3.0e9f, 80.5f + 0.00015f}, 80, 0, 199},
    };
    for (const Case& k : cases) {
        Guides::Canvas c(200, 100);
        c.Line(k.a, k.b, 2, 1);
        for (int column = k.from; column <= k.to; ++column)
            ASSERT_EQ(c.At(column, k.row), 255) << k.what << " at column " << column;
        EXPECT_EQ(c.At((k.from + k.to) / 2, k.row + 3), 0) << k.what;
    }
    // Not-a-number or infinite input draws nothing rather than anything undefined.
    Guides::Canvas c(20, 20);
    c.Line({NAN, 1}, {5, 5}, 2, 1);
    c.Line({1, 1}, {INFINITY, 5}, 2, 1);
    c.Line({1, 1}, {5, 5}, NAN, 1);
    for (std::uint8_t a : c.Alpha())
        ASSERT_EQ(a, 0);
}

// Every ray that crosses the picture leaves it through the far edge, also from the vanishing
// points outside the picture.
TEST(Guides, PerspectiveRaysReachBeyondThePicture) {
    struct Fan {
        const char* id;
        std::vector<std::pair<Vec2, int>> points; // in fractions of the picture, with ray counts
    };
    const Fan fans[] = {
        {"guide:perspective-1", {{{0.5f, 0.55f}, 28}}},
        {"guide:perspective-2", {{{-0.15f, 0.55f}, 22}, {{1.15f, 0.55f}, 22}}},
        {"guide:perspective-3", {{{-0.1f, 0.8f}, 18}, {{1.1f, 0.8f}, 18}, {{0.5f, -0.9f}, 18}}},
    };
    for (const Fan& fan : fans) {
        const Guides::Picture p = DrawOrFail(fan.id);
        const double w = p.Width, h = p.Height;
        int checked = 0;
        for (const auto& [fraction, count] : fan.points) {
            const double ox = fraction.x * w, oy = fraction.y * h;
            for (int k = 0; k < count; ++k) {
                const double phi = k * 2 * std::numbers::pi / count;
                const double cx = std::cos(phi), cy = std::sin(phi);
                // The ray's span inside the picture (slab clipping); the far end is where it leaves.
                double t0 = 0, t1 = 1e9;
                for (auto [o, d, size] : {std::tuple{ox, cx, w}, std::tuple{oy, cy, h}}) {
                    if (std::fabs(d) < 1e-9) {
                        if (o < 0 || o > size) t1 = -1;
                        continue;
                    }
                    double ta = (0 - o) / d, tb = (size - o) / d;
                    if (ta > tb) std::swap(ta, tb);
                    t0 = std::max(t0, ta);
                    t1 = std::min(t1, tb);
                }
                if (t1 - t0 < 50) continue; // misses the picture or only grazes a corner
                const double ex = ox + cx * (t1 - 1), ey = oy + cy * (t1 - 1);
                const int column = std::clamp(int(ex), 0, p.Width - 1), row = std::clamp(int(ey), 0, p.Height - 1);
                EXPECT_GT(AlphaAt(p, column, row), 0) << fan.id << " ray " << k << " leaving at " << column
                                                      << ", " << row;
                ++checked;
            }
        }
        EXPECT_GT(checked, 5) << fan.id;
    }
}

TEST(Guides, DrawnOnAWorkerLikeOnTheCaller) {
    engine::TaskPool pool(3);
    std::vector<std::shared_ptr<engine::Task<std::optional<Guides::Picture>>>> tasks;
    for (std::size_t i = 0; i < Guides::Count; ++i)
        tasks.push_back(Guides::DrawAsync(Guides::IdAt(i), pool));
    auto unknown = Guides::DrawAsync("guide:none", pool);
    for (std::size_t i = 0; i < Guides::Count; ++i) {
        tasks[i]->Wait();
        ASSERT_FALSE(tasks[i]->IsFaulted());
        ASSERT_TRUE(tasks[i]->Result().has_value());
        EXPECT_EQ(tasks[i]->Result()->Pixels, Guides::Draw(Guides::IdAt(i))->Pixels) << Guides::IdAt(i);
    }
    unknown->Wait();
    EXPECT_FALSE(unknown->Result().has_value());
}

} // namespace
