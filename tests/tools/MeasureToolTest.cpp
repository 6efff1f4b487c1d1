// The measure tool on real controller devices, the real layer stack, lasers and card: lengths,
// the laser's reach, marks and their chain, the reading, the drawn dots, lines and labels,
// stopping, clearing and the room's moves.
#include "tests/tools/ToolsRig.h"

#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/text/TextLabel.h"
#include "layers/tables/ShaderIds.h"
#include "ui/theme/Theme.h"

namespace qmtest {
namespace {

using qm::MeasureTool;

TEST(MeasureLength, MetricTexts) {
    struct Case {
        float metres;
        const char* text;
    };
    for (const Case& c : {Case{0.123f, "12.3 cm"}, Case{0.1f, "10.0 cm"}, Case{0.0004f, "0.0 cm"},
                          Case{0.9994f, "99.9 cm"}, Case{1, "1.00 m"}, Case{2.5f, "2.50 m"}, Case{1234, "1.23 km"}})
        EXPECT_EQ(MeasureTool::Length(c.metres), c.text) << c.metres;
}

class MeasureTest : public ToolsRig {
protected:
    void SetUp() override {
        Make(1);
        right.position = {0, 1, 0.3f};
    }
    // The right controller's tip at the point (the aim pose on the grip), A pressed.
    void MarkAt(Vec3 point) {
        right.position = point;
        right.pointerOffset = Vec3(0);
        Tap(&Pad::bottom);
    }
    std::vector<std::string> ShownLabels() const {
        std::vector<std::string> texts;
        for (auto* label : measure_->Labels())
            if (label->GetNode().ActiveSelf()) texts.push_back(label->Text());
        if (measure_->LiveLabel()->GetNode().ActiveSelf()) texts.push_back(measure_->LiveLabel()->Text());
        return texts;
    }
    static bool Shown(const engine::MeshRenderer* r) { return r && r->GetNode().ActiveSelf(); }
    static engine::Vec4 CursorTint(const engine::MeshRenderer* r) {
        const auto* e = r->Block().Find(qm::ShaderIds::Tint);
        return e ? e->value : engine::Vec4(-1);
    }
    std::string LastMeasure() const {
        const auto lines = log_.Messages("measure");
        return lines.empty() ? "" : lines.back();
    }
};

// At full stick the reach grows as 0.4 (e^t - 1) m, to 10 m at most; pulling back brings the
// point to the tip; below 0.2 the stick does nothing.
TEST_F(MeasureTest, TheLaserReach) {
    measure_->Start();
    right.stick = {0, 0.15f};
    Frames(50);
    EXPECT_FLOAT_EQ(measure_->Reach(), 0);
    right.stick = {0, 1};
    for (int i = 0; i < 1000; ++i)
        Frame(0.001);
    EXPECT_NEAR(measure_->Reach(), 0.4f * (std::exp(1.0f) - 1), 0.003f);
    EXPECT_EQ(measure_->Reading(), "Laser point 68.7 cm out (R stick back: to the tip)");
    Frames(1000);
    EXPECT_FLOAT_EQ(measure_->Reach(), MeasureTool::MaxReachMetres);
    right.stick = {0, -1};
    Frames(2000);
    EXPECT_FLOAT_EQ(measure_->Reach(), 0);
    EXPECT_EQ(measure_->Reading(),
              "Touch a point with the R tip (R stick up: laser)");
}

// Marks 0.1 m apart show "10.0 cm"; a third mark 0.2 m further logs mark 3 with a 200 mm
// segment and a 300 mm total; the menu opening stops the tool and keeps the marks.
TEST_F(MeasureTest, MarksMakeAChainWithLengths) {
    measure_->Start();
    EXPECT_EQ(LastMeasure(), "started");
    const Vec3 a{0, 1, 0.3f};
    MarkAt(a);
    EXPECT_FLOAT_EQ(haptics_.Amplitudes(right_).back(), MeasureTool::MarkPulse);
    right.position = a + Vec3(0.05f, 0, 0);
    Frame();
    EXPECT_EQ(measure_->Reading(), "5.0 cm from mark 1");
    MarkAt(a + Vec3(0.1f, 0, 0));
    EXPECT_EQ(LastMeasure(), "mark=2 segment=100mm total=100mm");
    MarkAt(a + Vec3(0.3f, 0, 0));
    EXPECT_EQ(LastMeasure(), "mark=3 segment=200mm total=300mm");
    right.position = a + Vec3(0.3f, 0.05f, 0);
    Frame();
    EXPECT_EQ(measure_->Reading(), "5.0 cm from mark 3   total 35.0 cm");
    EXPECT_EQ(ShownLabels(), (std::vector<std::string>{"1", "2", "10.0 cm", "3", "20.0 cm", "5.0 cm"}));
    EXPECT_EQ(measure_->Dots().size(), 3u);
    EXPECT_TRUE(Shown(measure_->Cursor()));

    menu_.visible = true;
    Frame();
    EXPECT_FALSE(measure_->Active());
    EXPECT_EQ(LastMeasure(), "menu opened marks=3");
    EXPECT_EQ(measure_->MarkCount(), 3);
    EXPECT_EQ(measure_->Reading(), "");
    // The marks stay drawn; the cursor and the live segment go.
    EXPECT_EQ(ShownLabels(), (std::vector<std::string>{"1", "2", "10.0 cm", "3", "20.0 cm"}));
    EXPECT_FALSE(Shown(measure_->Cursor()));
    EXPECT_FALSE(Shown(measure_->LiveLine()));
}

// The segment's quad lies on it: centred between the marks, its long side along the segment,
// as long as the segment and 2.5 mm wide, facing the viewer.
TEST_F(MeasureTest, LinesLieOnTheirSegmentFacingTheViewer) {
    measure_->Start();
    const Vec3 a{-0.1f, 0.8f, 0.5f}, b{0.2f, 0.9f, 0.6f};
    MarkAt(a);
    MarkAt(b);
    const engine::Node& line = measure_->Lines()[0]->GetNode();
    EXPECT_LT(glm::distance(line.LocalPosition(), (a + b) * 0.5f), 1e-5f);
    const Vec3 along = glm::normalize(b - a);
    EXPECT_LT(glm::distance(line.LocalRotation() * Vec3(1, 0, 0), along), 1e-4f);
    EXPECT_NEAR(line.LocalScale().x, glm::distance(a, b), 1e-5f);
    EXPECT_NEAR(line.LocalScale().y, 0.0025f, 1e-7f);
    const Vec3 toViewer = head_.LocalPosition() - line.LocalPosition();
    EXPECT_GT(glm::dot(line.LocalRotation() * Vec3(0, 0, -1), toViewer), 0) << "the front faces the head";
    // Dots and labels face the viewer too; labels float 25 mm above their point.
    const engine::Node& dot = measure_->Dots()[0]->GetNode();
    EXPECT_LT(glm::distance(dot.LocalRotation() * Vec3(0, 0, 1), glm::normalize(a - head_.LocalPosition())), 1e-4f);
    EXPECT_FLOAT_EQ(dot.LocalScale().x, 0.012f);
    const engine::Node& label = measure_->Labels()[0]->GetNode();
    EXPECT_NEAR(glm::distance(label.LocalPosition(), a), MeasureTool::LabelLiftMetres, 1e-5f);
}

TEST_F(MeasureTest, TheStartingPressIsNoMarkAndNothingIsMarkedWhileEditingWaits) {
    right.bottom = true;
    Frame(1.0 / 100, [this] { measure_->Start(); });
    right.bottom = false;
    Frame();
    EXPECT_EQ(measure_->MarkCount(), 0);
    canEdit_ = false;
    Tap(&Pad::bottom);
    EXPECT_EQ(measure_->MarkCount(), 0);
    EXPECT_FALSE(Shown(measure_->Cursor()));
    EXPECT_EQ(measure_->Reading(),
              "Touch a point with the R tip (R stick up: laser)");
}

// The laser stops on the nearest layer in front of it: with reach 0.5 m and a layer 0.3 m
// along the laser the point sits on the layer, the cursor turns to the accent colour with one
// short pulse and the reach drops to 0.3 m. With the stick released the point stays on the
// layer frame after frame (no flicker of colour or pulses).
TEST_F(MeasureTest, TheLaserStopsOnALayerAndStaysOnIt) {
    // Upright, facing the user, shown.
    Place(0, {0, 1, 0.6f}, engine::Math::LookRotation({0, 0, 1}, {0, 1, 0})).SetVisible(true);
    measure_->Start();
    right.position = {0, 1, 0.3f};
    right.stick = {0, 1};
    while (measure_->Reach() < 0.2f)
        Frame(0.001);
    EXPECT_NE(CursorTint(measure_->Cursor()), qm::Theme::Accent());
    EXPECT_TRUE(Shown(measure_->Beam()));
    haptics_.sent.clear();
    while (measure_->Reach() < 0.299f && haptics_.sent.empty())
        Frame(0.001);
    Frame(0.001);
    right.stick = {0, 0};
    EXPECT_NEAR(measure_->Reach(), 0.3f, 0.002f);
    EXPECT_EQ(CursorTint(measure_->Cursor()), qm::Theme::Accent());
    ASSERT_EQ(haptics_.Amplitudes(right_).size(), 1u);
    EXPECT_FLOAT_EQ(haptics_.Amplitudes(right_)[0], MeasureTool::SurfacePulse);
    for (int i = 0; i < 30; ++i) {
        Frame();
        ASSERT_EQ(CursorTint(measure_->Cursor()), qm::Theme::Accent()) << "frame " << i;
    }
    EXPECT_EQ(haptics_.Amplitudes(right_).size(), 1u);
    EXPECT_NEAR(glm::distance(measure_->Cursor()->GetNode().LocalPosition(), Vec3(0, 1, 0.6f)), 0, 0.001f);
}

// The beam shows only with the cursor, and a stopped tool keeps no reach: the next start draws
// no line from the controller to an old point.
TEST_F(MeasureTest, NoStaleBeam) {
    measure_->Start();
    right.stick = {0, 1};
    Frames(50);
    right.stick = {0, 0};
    ASSERT_GT(measure_->Reach(), 0);
    EXPECT_TRUE(Shown(measure_->Beam()));
    canEdit_ = false;
    Frame();
    EXPECT_FALSE(Shown(measure_->Cursor()));
    EXPECT_FALSE(Shown(measure_->Beam()));
    canEdit_ = true;
    Tap(&Pad::outside); // B: done
    EXPECT_FALSE(measure_->Active());
    EXPECT_FLOAT_EQ(measure_->Reach(), 0);
    EXPECT_FALSE(Shown(measure_->Beam()));
    measure_->Start();
    Frame();
    EXPECT_TRUE(Shown(measure_->Cursor()));
    EXPECT_FALSE(Shown(measure_->Beam()));
}

// Two chains of two marks: numbered 1 to 4 with two segment labels; the live segment runs only
// from the last mark of the current chain. B before marking anything clears every mark.
TEST_F(MeasureTest, ChainsNumbersAndClearing) {
    measure_->Start();
    MarkAt({0, 1, 0.3f});
    MarkAt({0.1f, 1, 0.3f});
    Tap(&Pad::outside);
    EXPECT_EQ(LastMeasure(), "done marks=2");
    measure_->Start();
    EXPECT_FALSE(measure_->HideClears() == false && measure_->MarkCount() == 0);
    EXPECT_TRUE(measure_->HideClears());
    right.position = {0, 1.2f, 0.3f};
    Frame();
    EXPECT_FALSE(Shown(measure_->LiveLine())) << "no live segment from the other chain";
    MarkAt({0, 1.2f, 0.3f});
    EXPECT_FALSE(measure_->HideClears());
    MarkAt({0, 1.2f, 0.35f});
    right.position = {0, 1.2f, 0.4f};
    Frame();
    EXPECT_EQ(ShownLabels(), (std::vector<std::string>{"1", "2", "10.0 cm", "3", "4", "5.0 cm", "5.0 cm"}));
    EXPECT_LT(glm::distance(measure_->LiveLine()->GetNode().LocalPosition(), Vec3(0, 1.2f, 0.375f)), 1e-5f);
    Tap(&Pad::outside);
    EXPECT_EQ(measure_->Chains().size(), 2u);

    measure_->Start();
    Tap(&Pad::outside);
    EXPECT_EQ(ToastText(), "Marks cleared");
    EXPECT_EQ(measure_->MarkCount(), 0);
    EXPECT_EQ(LastMeasure(), "done marks=0");
    EXPECT_TRUE(ShownLabels().empty());
}

TEST_F(MeasureTest, MarksFollowTheRoomAndGoWhenItIsLost) {
    measure_->Start();
    MarkAt({0, 1, 0.3f});
    MarkAt({0.1f, 1, 0.3f});
    Tap(&Pad::outside);
    const Quat turn = engine::Math::AngleAxis(90, {0, 1, 0});
    measure_->MoveWithRoom({0, 0, 0.1f}, turn);
    Frame();
    EXPECT_LT(glm::distance(measure_->Chains()[0][1], Vec3(0, 0, 0.1f) + turn * Vec3(0.1f, 1, 0.3f)), 1e-5f);
    EXPECT_LT(glm::distance(measure_->Dots()[1]->GetNode().LocalPosition(), measure_->Chains()[0][1]), 1e-6f);
    // Not ready: nothing is drawn; ready again: the marks come back.
    ready_ = false;
    Frame();
    EXPECT_TRUE(ShownLabels().empty());
    EXPECT_FALSE(Shown(measure_->Dots()[0]));
    ready_ = true;
    Frame();
    EXPECT_EQ(ShownLabels().size(), 3u);
    measure_->Clear();
    Frame();
    EXPECT_EQ(measure_->MarkCount(), 0);
    EXPECT_TRUE(measure_->Dots().empty());
}

} // namespace
} // namespace qmtest
