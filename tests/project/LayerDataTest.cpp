/*
 * Checks the rules a layer record keeps for itself: how Clamp repairs out-of-range, non-finite and
 * undefined values, and how paper width, frame width, tint and shared grids are worked out. The
 * table-driven tests build a fresh default record for each row, apply the row's input and compare
 * the result, so one row cannot affect the next. The grid and clone tests instead walk one set of
 * records through several steps, where each step relies on the state left by the one before.
 * Nothing here touches files; the records live in memory only.
 */
#include "project/LayerData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qm {
namespace {

// NaN compares unequal to itself, so a Clamp that left it in a field would fail the == checks in
// the tables below.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// If a default lay outside its own limits, a new record would change the first time it was
// clamped. A NaN default would fail here too, as the clamped copy could not equal the original.
TEST(LayerData, DefaultsAreAlreadyClamped) {
    LayerData d;
    LayerData c = d;
    c.Clamp();
    EXPECT_EQ(c, d);
    EXPECT_EQ(d.paper, Paper::A4);
    EXPECT_FLOAT_EQ(d.opacity, 0.45f);
    EXPECT_EQ(d.placedRotation, engine::Math::Identity());
}

// One row of the clamp table: stored puts a bad value into a default record, expected judges the
// record after Clamp. The predicate looks only at the fields it names, so a change to some other
// field goes unnoticed.
struct ClampCase {
    const char* what;
    std::function<void(LayerData&)> stored;
    std::function<bool(const LayerData&)> expected;
};

TEST(LayerData, ClampCases) {
    // rotation and modelUp wrap modulo 4: -1 gives 3, 9 gives 1, -6 + 8 gives 2, and INT_MIN, a
    // multiple of 4, gives 0. The other numbers stop at a limit; linkGroup 7 -> 3 would fit a wrap
    // as well, and -1 -> 0 is the row that rules it out. Infinity goes to the upper limit for
    // opacity and widthMM, but to 0 for scale, where 0 means that the layer has no scale of its
    // own.
    const ClampCase cases[] = {
        {"rotation -1 -> 3", [](auto& d) { d.rotation = -1; }, [](auto& d) { return d.rotation == 3; }},
        {"rotation 9 -> 1", [](auto& d) { d.rotation = 9; }, [](auto& d) { return d.rotation == 1; }},
        {"rotation INT_MIN", [](auto& d) { d.rotation = std::numeric_limits<int>::min(); },
         [](auto& d) { return d.rotation == 0; }},
        {"modelUp -6 -> 2", [](auto& d) { d.modelUp = -6; }, [](auto& d) { return d.modelUp == 2; }},
        {"gridSquares 1 -> 2", [](auto& d) { d.gridSquares = 1; },
         [](auto& d) { return d.gridSquares == 2; }},
        {"gridSquares 99 -> 24", [](auto& d) { d.gridSquares = 99; },
         [](auto& d) { return d.gridSquares == 24; }},
        {"linkGroup 7 -> 3", [](auto& d) { d.linkGroup = 7; }, [](auto& d) { return d.linkGroup == 3; }},
        {"linkGroup -1 -> 0", [](auto& d) { d.linkGroup = -1; }, [](auto& d) { return d.linkGroup == 0; }},
        {"opacity NaN -> 0.45", [](auto& d) { d.opacity = NaN; }, [](auto& d) { return d.opacity == 0.45f; }},
        {"opacity 0 -> 0.05", [](auto& d) { d.opacity = 0; }, [](auto& d) { return d.opacity == 0.05f; }},
        {"opacity +inf -> 1", [](auto& d) { d.opacity = Inf; }, [](auto& d) { return d.opacity == 1; }},
        {"widthMM NaN -> 210", [](auto& d) { d.widthMM = NaN; }, [](auto& d) { return d.widthMM == 210; }},
        {"widthMM 5 -> 20", [](auto& d) { d.widthMM = 5; }, [](auto& d) { return d.widthMM == 20; }},
        {"widthMM inf -> 10 km", [](auto& d) { d.widthMM = Inf; }, [](auto& d) { return d.widthMM == 1e7f; }},
        {"sectionHeight 2 -> 1", [](auto& d) { d.sectionHeight = 2; },
         [](auto& d) { return d.sectionHeight == 1; }},
        {"sectionHeight NaN -> 1", [](auto& d) { d.sectionHeight = NaN; },
         [](auto& d) { return d.sectionHeight == 1; }},
        {"sectionHeight -1 -> 0", [](auto& d) { d.sectionHeight = -1; },
         [](auto& d) { return d.sectionHeight == 0; }},
        {"lineWidth 0 -> 1", [](auto& d) { d.lineWidth = 0; }, [](auto& d) { return d.lineWidth == 1; }},
        {"lineWidth 9 -> 4", [](auto& d) { d.lineWidth = 9; }, [](auto& d) { return d.lineWidth == 4; }},
        {"detail 6 -> 5", [](auto& d) { d.detail = 6; }, [](auto& d) { return d.detail == 5; }},
        {"pdfPage 10000 -> 9999", [](auto& d) { d.pdfPage = 10000; },
         [](auto& d) { return d.pdfPage == 9999; }},
        {"pdfPage -4 -> 0", [](auto& d) { d.pdfPage = -4; }, [](auto& d) { return d.pdfPage == 0; }},
        {"scale -2 -> 0", [](auto& d) { d.scale = -2; }, [](auto& d) { return d.scale == 0; }},
        {"scale NaN -> 0", [](auto& d) { d.scale = NaN; }, [](auto& d) { return d.scale == 0; }},
        {"scale inf -> 0", [](auto& d) { d.scale = Inf; }, [](auto& d) { return d.scale == 0; }},
        {"scale 5000 -> 1000", [](auto& d) { d.scale = 5000; }, [](auto& d) { return d.scale == 1000; }},
        {"scale 1e-6 -> 0.001", [](auto& d) { d.scale = 1e-6f; }, [](auto& d) { return d.scale == 0.001f; }},
        {"undefined paper -> Free (not the A4 default)", [](auto& d) { d.paper = static_cast<Paper>(7); },
         [](auto& d) { return d.paper == Paper::Free; }},
        {"undefined tint", [](auto& d) { d.tint = static_cast<Tint>(-1); },
         [](auto& d) { return d.tint == Tint::Auto; }},
        {"undefined mode", [](auto& d) { d.mode = static_cast<LayerMode>(6); },
         [](auto& d) { return d.mode == LayerMode::Image; }},
        {"undefined grid", [](auto& d) { d.grid = static_cast<GridStyle>(5); },
         [](auto& d) { return d.grid == GridStyle::Off; }},
        {"undefined line style", [](auto& d) { d.lineStyle = static_cast<LineStyle>(3); },
         [](auto& d) { return d.lineStyle == LineStyle::Solid; }},
        {"undefined orientation", [](auto& d) { d.orientation = static_cast<Orientation>(3); },
         [](auto& d) { return d.orientation == Orientation::Flat; }},
        {"undefined frame", [](auto& d) { d.frame = static_cast<FrameStyle>(4); },
         [](auto& d) { return d.frame == FrameStyle::None; }},
        {"undefined model look", [](auto& d) { d.modelLook = static_cast<ModelLook>(4); },
         [](auto& d) { return d.modelLook == ModelLook::Clay; }},
        {"defined members are kept",
         [](auto& d) {
             // Guards against a range check that ends too early and replaces valid members along
             // with the undefined ones.
             d.paper = Paper::Tabloid;
             d.tint = Tint::Black;
             d.mode = LayerMode::Squint;
         },
         [](auto& d) {
             return d.paper == Paper::Tabloid && d.tint == Tint::Black && d.mode == LayerMode::Squint;
         }},
    };
    for (const auto& c : cases) {
        LayerData d;
        c.stored(d);
        d.Clamp();
        EXPECT_TRUE(c.expected(d)) << c.what;
    }
}

// A placement is kept or dropped as a whole: one bad number in the position or the rotation clears
// placed and resets both. The table pairs good positions with bad rotations and the reverse, so
// each part is shown to be enough on its own.
TEST(LayerData, SavedPlacementCheck) {
    struct Case {
        const char* what;
        engine::Vec3 position;
        engine::Quat rotation;
        bool kept;
    };
    // The rotation must have about unit length. 1.004 is within the tolerance, as rounding in a
    // saved file may cause, while 0.5 and 0 are not, though a length of 0.5 could have been
    // normalized.
    const Case cases[] = {
        {"identity", {1, 2, 3}, engine::Math::Q(0, 0, 0, 1), true},
        {"slightly off unit length", {0, 0, 0}, engine::Math::Q(0, 0, 0, 1.004f), true},
        {"half length", {1, 2, 3}, engine::Math::Q(0, 0, 0, 0.5f), false},
        {"zero rotation", {1, 2, 3}, engine::Math::Q(0, 0, 0, 0), false},
        {"position not finite", {Inf, 0, 0}, engine::Math::Q(0, 0, 0, 1), false},
        {"rotation NaN", {0, 0, 0}, engine::Math::Q(NaN, 0, 0, 1), false},
    };
    for (const auto& c : cases) {
        LayerData d;
        d.placed = true;
        d.placedLocked = true;
        d.placedPosition = c.position;
        d.placedRotation = c.rotation;
        d.Clamp();
        EXPECT_EQ(d.placed, c.kept) << c.what;
        EXPECT_TRUE(d.placedLocked) << c.what << ": the lock flag is left as it is";
        if (!c.kept) {
            // The reset matters as much as the flag: a NaN or infinity left in the fields would
            // still be in the record when it is compared or written.
            EXPECT_EQ(d.placedPosition, engine::Vec3(0, 0, 0)) << c.what;
            EXPECT_EQ(d.placedRotation, engine::Math::Identity()) << c.what;
        }
    }
}

// The aspect is width divided by height, and the sheet is turned to suit it. A4 at 4/3 lies on its
// side, 297 wide and 210 high, so the width is min(297, 210 * 4/3) = 280; at 3 the sheet's 297 is
// the limit. At 0.5 it stands upright and the height decides: 297 * 0.5 = 148.5.
TEST(LayerData, PaperWidthAndFit) {
    struct Case {
        Paper paper;
        float aspect;
        float width;
    };
    const Case cases[] = {
        {Paper::A4, 4.0f / 3.0f, 280}, {Paper::A4, 1, 210},       {Paper::A4, 0.5f, 148.5f},
        {Paper::A4, 3, 297},           {Paper::A5, 0.1f, 21},     {Paper::Letter, 1, 215.9f},
        {Paper::Tabloid, 2, 431.8f},   {Paper::A2, 0.7f, 415.8f}, {Paper::Free, 1.5f, 0},
    };
    for (const auto& c : cases) {
        LayerData d;
        d.paper = c.paper;
        EXPECT_NEAR(d.PaperWidth(c.aspect), c.width, 1e-3f) << static_cast<int>(c.paper) << " " << c.aspect;
        // 333 is none of the widths in the table, so the Free row proves that FitToPaper leaves
        // the width alone. PaperWidth gives 0 there, which means "no sheet" and must not end up as
        // a width.
        d.widthMM = 333;
        d.FitToPaper(c.aspect);
        EXPECT_NEAR(d.widthMM, c.paper == Paper::Free ? 333 : c.width, 1e-3f);
    }
}

// The frame is 6% of the picture's width, held between 12 and 60 mm: 500 gives 30, 100 would give
// 6 and is raised to 12, 2000 would give 120 and is cut to 60. The widths 200 and 1000 sit exactly
// where the two limits begin.
TEST(LayerData, FrameMM) {
    struct Case {
        FrameStyle frame;
        float width;
        float frameMM;
    };
    const Case cases[] = {
        {FrameStyle::Wood, 100, 12}, {FrameStyle::Black, 2000, 60}, {FrameStyle::WhiteMat, 500, 30},
        {FrameStyle::None, 500, 0},  {FrameStyle::Black, 200, 12},  {FrameStyle::Black, 1000, 60},
    };
    for (const auto& c : cases) {
        LayerData d;
        d.frame = c.frame;
        d.widthMM = c.width;
        EXPECT_NEAR(d.FrameMM(), c.frameMM, 1e-4f) << c.width;
    }
}

// Auto depends on the look, white for an image and the line colour for Lines and Edges, while a
// chosen tint ignores it. The soft red fits a 35% mix towards its grey value of about 0.4686, then
// a factor of 0.85: (0.65 * 1 + 0.35 * 0.4686) * 0.85 = 0.6919. White for an image stays white
// even when soft, so the picture's own colours are not dimmed.
TEST(LayerData, TintColor) {
    struct Case {
        Tint tint;
        LayerMode mode;
        bool soft;
        engine::Vec4 colour;
    };
    const Case cases[] = {
        {Tint::Auto, LayerMode::Image, false, {1, 1, 1, 1}},
        {Tint::Auto, LayerMode::Image, true, {1, 1, 1, 1}},
        {Tint::Auto, LayerMode::Lines, false, {0.1f, 0.95f, 1, 1}},
        {Tint::Auto, LayerMode::Edges, false, {0.1f, 0.95f, 1, 1}},
        {Tint::Red, LayerMode::Image, false, {1, 0.25f, 0.2f, 1}},
        {Tint::Red, LayerMode::Image, true, {0.6919f, 0.2775f, 0.2499f, 1}},
        {Tint::Black, LayerMode::Lines, true, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        LayerData d;
        d.tint = c.tint;
        d.mode = c.mode;
        engine::Vec4 got = d.TintColor(c.soft);
        // The fourth component is compared too: softening must leave alpha at 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.colour[i], 1e-4f)
                << static_cast<int>(c.tint) << " soft=" << c.soft << " i=" << i;
    }
    // Auto in a line look is softened from the line colour.
    LayerData lines;
    lines.mode = LayerMode::Lines;
    // Unsoftened, the blue of the line colour is exactly 1, so a smaller value proves that
    // softening took place.
    EXPECT_LT(lines.TintColor(true).b, 1.0f);
}

// ShareGrid pushes a record's grid out to the others in its group; JoinGroup sets the group and
// pulls the grid from a record already in it. The steps share one list and build on each other, so
// their order matters.
TEST(LayerData, ShareGridAndJoinGroup) {
    // The list holds shared pointers, so what ShareGrid and JoinGroup write into a record is seen
    // through layers[i] afterwards.
    auto make = [](int group, GridStyle grid, int squares) {
        auto d = std::make_shared<LayerData>();
        d->linkGroup = group;
        d->grid = grid;
        d->gridSquares = squares;
        return d;
    };
    // A and C share group 1, B is in group 2, D is alone.
    LayerData::List layers{make(1, GridStyle::Squares, 5), make(2, GridStyle::Thirds, 8),
                           make(1, GridStyle::Off, 8), make(0, GridStyle::Off, 8)};
    layers[0]->ShareGrid(layers);
    EXPECT_EQ(layers[2]->grid, GridStyle::Squares);
    EXPECT_EQ(layers[2]->gridSquares, 5);
    EXPECT_EQ(layers[1]->grid, GridStyle::Thirds);
    EXPECT_EQ(layers[3]->grid, GridStyle::Off);

    // Alone: shares with nobody, even other loners.
    layers[3]->grid = GridStyle::Sixths;
    layers[3]->ShareGrid(layers);
    EXPECT_EQ(layers[0]->grid, GridStyle::Squares);

    // Joining group 2 takes B's grid.
    layers[3]->JoinGroup(2, layers);
    EXPECT_EQ(layers[3]->linkGroup, 2);
    EXPECT_EQ(layers[3]->grid, GridStyle::Thirds);
    EXPECT_EQ(layers[3]->gridSquares, 8);

    // Joining 0 only sets the group.
    layers[0]->JoinGroup(0, layers);
    EXPECT_EQ(layers[0]->linkGroup, 0);
    EXPECT_EQ(layers[0]->grid, GridStyle::Squares);

    // An empty group copies nothing; the record itself does not count as "already in it".
    layers[0]->JoinGroup(3, layers);
    EXPECT_EQ(layers[0]->grid, GridStyle::Squares);
    EXPECT_EQ(layers[0]->gridSquares, 5);
}

// Clone must give a record of its own: equal at first, and a later change to the copy leaves the
// source alone.
TEST(LayerData, CloneIsIndependentAndScaleWith) {
    LayerData d;
    d.imageFile = "sample:01-mandala";
    d.scale = 2;
    auto copy = d.Clone();
    EXPECT_EQ(*copy, d);
    copy->imageFile = "x";
    EXPECT_EQ(d.imageFile, "sample:01-mandala");
    EXPECT_EQ(d.ScaleWith(5), 2);
    // A scale of 0 means "none of its own", so ScaleWith hands back the scale passed in; any set
    // scale, such as 2 above, wins over it.
    d.scale = 0;
    EXPECT_EQ(d.ScaleWith(5), 5);
    d.mode = LayerMode::Edges;
    EXPECT_TRUE(d.IsLineMode());
    d.mode = LayerMode::Values;
    EXPECT_FALSE(d.IsLineMode());
}

} // namespace
} // namespace qm
