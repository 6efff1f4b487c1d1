// Corner alignment: the pose from two or three touched corners (a table of sheets on a table,
// on a wall, tilted, and corners that say too little), and the tool on real controller
// devices, the real layer stack, lasers, card and autosave.
#include "tests/tools/ToolsRig.h"

#include <array>

#include "engine/scene/Node.h"
#include "engine/scene/Texture.h"
#include "project/Project.h"

namespace qmtest {
namespace {

using qm::LayerView;
using qm::Orientation;
using qm::PointAlignment;
namespace Math = engine::Math;

void ExpectNear(Vec3 actual, Vec3 expected, float tolerance, const char* what) {
    EXPECT_LT(glm::distance(actual, expected), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") wanted (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

TEST(AlignmentSolve, PosesFromTouchedCorners) {
    const Vec3 viewer{0, 1.2f, 0};
    const float a4 = 297.0f / 210.0f;
    struct Case {
        const char* what;
        std::vector<Vec3> corners;
        Orientation orientation;
        float aspect;
        bool solved;
        float width = 0;
        Vec3 centre{0}, face{0}, top{0};
    };
    const float tilt = 0.3f; // the sheet's far edge 0.3 m higher per metre
    const std::vector<Case> cases = {
        // A landscape sheet on the table, its top edge away from the user.
        {"flat", {{-0.1485f, 0.74f, 0.5f}, {0.1485f, 0.74f, 0.5f}}, Orientation::Flat, a4, true, 0.297f,
         {0, 0.74f, 0.395f}, {0, 1, 0}, {0, 0, 1}},
        // The tip a little higher at one corner: the flat plane stays level, at the first corner.
        {"flat, uneven touch", {{-0.1485f, 0.74f, 0.5f}, {0.1485f, 0.75f, 0.5f}}, Orientation::Flat, a4, true, 0.297f,
         {0, 0.74f, 0.395f}, {0, 1, 0}, {0, 0, 1}},
        {"upright on the wall", {{-0.105f, 1.5f, 1}, {0.105f, 1.5f, 1}}, Orientation::Upright, 1 / a4, true, 0.21f,
         {0, 1.5f - 0.1485f, 1}, {0, 0, -1}, {0, 1, 0}},
        {"free, facing the viewer", {{-0.105f, 1.2f, 0.5f}, {0.105f, 1.2f, 0.5f}}, Orientation::Free, 1, true, 0.21f,
         {0, 1.2f - 0.105f, 0.5f}, {0, 0, -1}, {0, 1, 0}},
        // Three corners set the plane's tilt: a sheet on a sloping board.
        {"three, tilted",
         {{-0.105f, 0.74f + tilt * 0.297f, 0.6f}, {0.105f, 0.74f + tilt * 0.297f, 0.6f}, {-0.105f, 0.74f, 0.303f}},
         Orientation::Flat, 1 / a4, true, 0.21f,
         Vec3(0, 0.74f + tilt * 0.297f, 0.6f) - glm::normalize(Vec3(0, tilt, 1)) * 0.1485f,
         glm::normalize(Vec3(0, 1, -tilt)), glm::normalize(Vec3(0, tilt, 1))},
        {"too close", {{0, 0.74f, 0.5f}, {0.015f, 0.74f, 0.5f}}, Orientation::Flat, a4, false},
        // Level corners straight above each other say nothing of the width on a table.
        {"flat, one above the other", {{0, 0.74f, 0.5f}, {0, 0.9f, 0.5f}}, Orientation::Flat, a4, false},
        {"three in a line", {{0, 0.74f, 0.5f}, {0.2f, 0.74f, 0.5f}, {0.4f, 0.74f, 0.5f}}, Orientation::Flat, a4,
         false},
        // A third corner 1.5 cm off the top edge's line gives no trustworthy tilt.
        {"three, nearly in a line", {{0, 0.74f, 0.5f}, {0.2f, 0.74f, 0.5f}, {0, 0.74f, 0.485f}}, Orientation::Flat, a4,
         false},
        {"three, 2.5 cm off the line", {{0, 0.74f, 0.5f}, {0.2f, 0.74f, 0.5f}, {0, 0.74f, 0.475f}},
         Orientation::Flat, 2, true, 0.2f, {0.1f, 0.74f, 0.45f}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 centre;
        Quat rotation;
        float width = 0;
        ASSERT_EQ(PointAlignment::TrySolve(c.corners, c.orientation, c.aspect, viewer, centre, rotation, width),
                  c.solved);
        if (!c.solved) continue;
        EXPECT_NEAR(width, c.width, 1e-5f);
        ExpectNear(centre, c.centre, 1e-4f, "centre");
        ExpectNear(rotation * Vec3(0, 0, -1), c.face, 1e-4f, "face");
        ExpectNear(rotation * Vec3(0, 1, 0), c.top, 1e-4f, "picture's up");
        // The layer's x axis runs from the top left corner to the top right one.
        const Vec3 e = c.corners[1] - c.corners[0];
        const Vec3 along = c.orientation == Orientation::Upright || (c.corners.size() == 2 && c.orientation == Orientation::Flat)
                               ? glm::normalize(Vec3(e.x, 0, e.z))
                               : glm::normalize(e);
        ExpectNear(rotation * Vec3(1, 0, 0), along, 1e-4f, "x axis");
    }
}

class AlignmentTest : public ToolsRig {
protected:
    // Touches the corner with the right controller's tip and presses A.
    void Touch(Vec3 corner) {
        right.position = corner;
        right.pointerOffset = Vec3(0);
        Tap(&Pad::bottom);
    }
    std::string LastAlign() const {
        const auto lines = log_.Messages("align");
        return lines.empty() ? "" : lines.back();
    }
};

TEST_F(AlignmentTest, RefusesLockedLayersAndModels) {
    struct Case {
        bool locked, model, menuOpen;
        std::string text;
    };
    const std::string models = "Corner alignment fits flat pictures to a sheet; models stand on their base";
    for (const Case& c : {Case{true, false, false, "Unlock the layer (A) first"}, Case{false, true, false, models},
                          Case{false, true, true, models}, Case{true, false, true, "Unlock the layer (A) first"}}) {
        SCOPED_TRACE(c.text + (c.menuOpen ? " on the open menu" : ""));
        Make(1);
        LayerView& view = Place(0, {0, 0.74f, 0.4f}, FlatFacingUp());
        view.Locked = c.locked;
        if (c.model) view.Data->imageFile = "sample3d:cube";
        EXPECT_EQ(PointAlignment::Refusal(view).empty(), false);
        menu_ = FakeMenu{};
        menu_.visible = c.menuOpen;
        EXPECT_FALSE(alignment_->TryStart(2));
        EXPECT_FALSE(alignment_->Active());
        if (c.menuOpen) {
            EXPECT_EQ(menu_.notices, std::vector<std::string>{c.text}) << "shown on the menu, not behind it";
            EXPECT_EQ(ToastText(), "");
        } else {
            EXPECT_EQ(ToastText(), c.text);
        }
        EXPECT_EQ(LastAlign(), "");
    }
}

// Two corners of a sheet 210 mm wide on the table fit an unplaced picture to it: the board
// takes the sheet's width, lies flat, its top edge along the touched edge, its centre half its
// height below that edge; it is placed, unlocked, shown, and saved.
TEST_F(AlignmentTest, TwoCornersFitThePictureToTheSheet) {
    Make(2, 1);
    LayerView& view = View(1);
    view.Data->visible = false;
    view.RestPoint = Vec3(0);
    menu_.visible = true;
    ASSERT_TRUE(alignment_->TryStart(2));
    EXPECT_EQ(menu_.closed, 1);
    EXPECT_EQ(LastAlign(), "started points=2 layer=2");
    EXPECT_EQ(alignment_->Prompt(), "Touch the paper's top left corner with the R tip");
    const Vec3 tl{-0.105f, 0.74f, 0.6f}, tr{0.105f, 0.74f, 0.6f};
    Touch(tl);
    EXPECT_EQ(alignment_->PointsTouched(), 1);
    EXPECT_EQ(alignment_->Prompt(), "Touch the paper's top right corner with the R tip");
    EXPECT_FLOAT_EQ(haptics_.Amplitudes(right_).back(), PointAlignment::TouchPulse);
    Touch(tr);
    EXPECT_FALSE(alignment_->Active());
    EXPECT_EQ(alignment_->Prompt(), "");

    const float height = 0.21f / qm::LayerBoard::PlaceholderAspect;
    ExpectNear(view.Transform->LocalPosition(), {0, 0.74f, 0.6f - height / 2}, 1e-4f, "centre");
    ExpectNear(view.Normal(), {0, 1, 0}, 1e-4f, "face up");
    EXPECT_NEAR(view.Data->widthMM, 210, 0.01f);
    EXPECT_EQ(view.Data->paper, qm::Paper::Free);
    EXPECT_EQ(view.Data->orientation, Orientation::Flat);
    EXPECT_TRUE(view.Aligned);
    EXPECT_FALSE(view.Locked);
    EXPECT_TRUE(view.Data->visible);
    EXPECT_FALSE(view.RestPoint.has_value());
    EXPECT_EQ(LastAlign().rfind("aligned points=2 width=210mm space=", 0), 0u) << LastAlign();
    EXPECT_EQ(ToastText(), "Aligned. Floating? Position > Height check");
    EXPECT_TRUE(autosave_->Pending());
}

// A landscape picture of aspect 297/210 on an A4 sheet lying across the table: two corners
// 0.297 m apart give a width of 297 mm and a centre 0.105 m below the top edge's middle.
TEST_F(AlignmentTest, ALandscapePictureOnASheetAcross) {
    Make(1);
    LayerView& view = View(0);
    view.Texture = std::make_shared<engine::Texture>(297, 210);
    ASSERT_TRUE(alignment_->TryStart(2));
    Touch({-0.1485f, 0.74f, 0.5f});
    Touch({0.1485f, 0.74f, 0.5f});
    EXPECT_NEAR(view.Data->widthMM, 297, 0.01f);
    ExpectNear(view.Transform->LocalPosition(), {0, 0.74f, 0.5f - 0.105f}, 1e-4f, "centre");
    EXPECT_EQ(LastAlign().rfind("aligned points=2 width=297mm space=", 0), 0u) << LastAlign();
}

TEST_F(AlignmentTest, ThreeCornersMakeTheLayerFree) {
    Make(1);
    ASSERT_TRUE(alignment_->TryStart(5));
    EXPECT_EQ(alignment_->PointCount(), 3);
    Touch({-0.105f, 0.9f, 0.6f});
    Touch({0.105f, 0.9f, 0.6f});
    EXPECT_EQ(alignment_->Prompt(), "Touch the paper's bottom left corner with the R tip");
    Touch({-0.105f, 0.74f, 0.4f});
    EXPECT_FALSE(alignment_->Active());
    EXPECT_EQ(View(0).Data->orientation, Orientation::Free);
    EXPECT_EQ(LastAlign().rfind("aligned points=3 width=210mm ", 0), 0u) << LastAlign();
}

// A failed fit says so and leaves the layer where it was; the tool has ended.
TEST_F(AlignmentTest, CornersTooCloseTogetherFail) {
    Make(1);
    LayerView& view = Place(0, {0, 0.74f, 0.4f}, FlatFacingUp());
    const float width = view.Data->widthMM;
    ASSERT_TRUE(alignment_->TryStart(2));
    Touch({0, 0.74f, 0.6f});
    Touch({0.015f, 0.74f, 0.6f});
    EXPECT_FALSE(alignment_->Active());
    EXPECT_EQ(ToastText(), "Those corners are too close together; try again");
    EXPECT_EQ(LastAlign(), "failed: corners too close or in a line");
    ExpectNear(view.Transform->LocalPosition(), {0, 0.74f, 0.4f}, 1e-6f, "unmoved");
    EXPECT_FLOAT_EQ(view.Data->widthMM, width);
}

TEST_F(AlignmentTest, TheStartingPressAndPressesWhileEditingWaitsDoNotCount) {
    Make(1);
    right.bottom = true;
    Frame(1.0 / 100, [this] { ASSERT_TRUE(alignment_->TryStart(2)); });
    right.bottom = false;
    Frame();
    EXPECT_EQ(alignment_->PointsTouched(), 0);
    canEdit_ = false;
    Tap(&Pad::bottom);
    EXPECT_EQ(alignment_->PointsTouched(), 0);
    EXPECT_TRUE(alignment_->Active());
}

// Cancelling, and everything that ends the alignment with its corners dropped: the menu
// opening, the layer locked or no longer the active one, the room moved or lost.
TEST_F(AlignmentTest, CancelsAndInterruptions) {
    struct Case {
        std::string what, line;
        std::function<void()> end;
    };
    for (const Case& c : {Case{"hide", "cancelled", [this] { Tap(&Pad::outside); }},
                          Case{"menu", "interrupted", [this] { menu_.visible = true; Frame(); }},
                          Case{"locked", "interrupted", [this] { View(0).Locked = true; Frame(); }},
                          Case{"another layer", "interrupted", [this] { layers_->Select(1); Frame(); }},
                          Case{"room changed", "interrupted", [this] { alignment_->OnRoomChanged(); }}}) {
        SCOPED_TRACE(c.what);
        Make(2);
        ASSERT_TRUE(alignment_->TryStart(2));
        Touch({-0.105f, 0.74f, 0.6f});
        c.end();
        EXPECT_FALSE(alignment_->Active());
        EXPECT_EQ(alignment_->PointsTouched(), 0);
        EXPECT_EQ(LastAlign(), c.line);
        if (c.what == "hide") EXPECT_EQ(ToastText(), "Alignment cancelled");
        // A new start begins with no corners.
        View(0).Locked = false;
        ASSERT_TRUE(alignment_->TryStart(2));
        EXPECT_EQ(alignment_->PointsTouched(), 0);
    }
}

} // namespace
} // namespace qmtest
