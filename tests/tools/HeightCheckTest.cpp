// The height check on real controller devices, the real layer stack, lasers, card and
// autosave: refusals, the stick's 1 mm steps and their repeat, the confirm delay, learning the
// rest height, cancelling and interruptions.
#include "tests/tools/ToolsRig.h"

#include "engine/scene/Node.h"
#include "project/Project.h"

namespace qmtest {
namespace {

using qm::HeightCheck;
using qm::LayerView;

const Vec3 Table{0, 0.74f, 0.4f};

class HeightCheckTest : public ToolsRig {
protected:
    // Starts the check on layer 0 and lets the frame it started in pass.
    LayerView& Started(float restMM = 20) {
        LayerView& view = PlaceResting(0, Table, restMM);
        EXPECT_TRUE(height_->TryStart());
        Frame();
        return view;
    }
    float HeightMM(const LayerView& view) const { return (view.Transform->LocalPosition().y - Table.y) * 1000.0f; }
};

TEST_F(HeightCheckTest, RefusesALayerThatIsNotPlacedOrIsLocked) {
    struct Case {
        bool placed, locked, menuOpen;
        std::string text;
    };
    for (const Case& c : {Case{false, false, false, "Place the layer (A) first"},
                          Case{true, true, false, "Unlock the layer (A) first"},
                          Case{false, false, true, "Place the layer (A) first"},
                          Case{true, true, true, "Unlock the layer (A) first"}}) {
        SCOPED_TRACE(c.text + (c.menuOpen ? " on the open menu" : ""));
        Make(1);
        if (c.placed) PlaceResting(0, Table, 20).Locked = c.locked;
        menu_ = FakeMenu{};
        menu_.visible = c.menuOpen;
        EXPECT_FALSE(height_->TryStart());
        EXPECT_FALSE(height_->Active());
        EXPECT_EQ(height_->Layer(), nullptr);
        // Behind the open menu a toast would not be seen: the menu says it.
        if (c.menuOpen) {
            EXPECT_EQ(menu_.notices, std::vector<std::string>{c.text});
            EXPECT_EQ(ToastText(), "");
        } else {
            EXPECT_TRUE(menu_.notices.empty());
            EXPECT_EQ(ToastText(), c.text);
        }
        EXPECT_TRUE(log_.Messages("height_check").empty());
    }
}

TEST_F(HeightCheckTest, StartClosesTheMenuShowsTheLayerAndLogsTheRest) {
    Make(1);
    LayerView& view = PlaceResting(0, Table, 20);
    view.Data->visible = false;
    menu_.visible = true;
    ASSERT_TRUE(height_->TryStart());
    EXPECT_EQ(menu_.closed, 1);
    EXPECT_TRUE(view.Data->visible);
    EXPECT_EQ(height_->Layer(), &view);
    const auto lines = log_.Messages("height_check");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("started rest=20.0mm restGap=20.0mm space=", 0), 0u) << lines[0];

    // Without a rest point the gap is "none".
    Make(1);
    Place(0, Table, FlatFacingUp());
    ASSERT_TRUE(height_->TryStart());
    EXPECT_EQ(log_.Messages("height_check").back().rfind("started rest=20.0mm restGap=none ", 0), 0u);
}

// Each push moves 1 mm along the face (up for a flat layer); holding repeats after 0.35 s, then
// every 0.1 s, or every 0.04 s pushed beyond 0.9. A stick already pushed at the start must come
// back to the centre first.
TEST_F(HeightCheckTest, StickStepsAndTheirRepeat) {
    struct Case {
        float stick;
        int frames; // of 0.01 s, from the push
        float movedMM;
    };
    // A repeat falls on the first frame at or after it is due, so each may come up to a frame
    // late; the holds end clear of that.
    for (const Case& c : {Case{0.6f, 1, 1}, Case{0.6f, 34, 1}, Case{0.6f, 42, 2}, Case{0.6f, 50, 3},
                          Case{-0.6f, 50, -3}, Case{0.95f, 42, 3}, Case{0.4f, 80, 0}}) {
        SCOPED_TRACE(std::to_string(c.stick) + " for " + std::to_string(c.frames) + " frames");
        Make(1);
        right.stick = {0, 0.8f}; // pushed from before the start
        LayerView& view = Started();
        Frames(60);
        EXPECT_FLOAT_EQ(height_->MovedMM(), 0) << "waits for the centre";
        right.stick = {0, 0};
        Frame();
        haptics_.sent.clear();
        right.stick = {0, c.stick};
        Frames(c.frames);
        right.stick = {0, 0};
        Frame();
        EXPECT_NEAR(height_->MovedMM(), c.movedMM, 1e-3f);
        EXPECT_NEAR(HeightMM(view), c.movedMM, 1e-3f);
        EXPECT_EQ(haptics_.Amplitudes(right_).size(), std::size_t(std::abs(c.movedMM)));
        for (float a : haptics_.Amplitudes(right_))
            EXPECT_FLOAT_EQ(a, HeightCheck::StepPulse);
    }
}

TEST_F(HeightCheckTest, AConfirmWithinTheFirstSecondIsIgnored) {
    Make(1);
    Started();
    Frames(80); // 0.82 s after the start
    Tap(&Pad::bottom);
    EXPECT_TRUE(height_->Active());
    Frames(20);
    Tap(&Pad::bottom);
    EXPECT_FALSE(height_->Active());
    EXPECT_TRUE(project_.settings.heightChecked);
    EXPECT_EQ(tour_, std::vector<std::string>{"Fit"});
}

// The gap between the recorded grip point and the layer, once confirmed, is the rest height;
// outside -15..60 mm it is kept for this layer only.
TEST_F(HeightCheckTest, ConfirmingLearnsTheRestHeight) {
    struct Case {
        float restMM;
        float stick;
        int steps;
        std::string result, toast;
        float learnedMM;
    };
    for (const Case& c :
         {Case{20, -1, 4, "learned rest=24.0mm moved=-4.0mm", "Saved: new placements will sit on the paper", 24},
          Case{20, +1, 4, "learned rest=16.0mm moved=+4.0mm", "Saved: new placements will sit on the paper", 16},
          Case{70, 0, 0, "kept for this layer (rest 70.0mm out of range) moved=0mm", "Height set for this layer", 20},
          Case{-14, +1, 2, "kept for this layer (rest -16.0mm out of range) moved=+2.0mm", "Height set for this layer",
               20}}) {
        SCOPED_TRACE(c.result);
        Make(1);
        project_.settings.restHeightMM = 20;
        LayerView& view = Started(c.restMM);
        for (int i = 0; i < c.steps; ++i) {
            right.stick = {0, c.stick * 0.6f};
            Frame();
            right.stick = {0, 0};
            Frame();
        }
        Frames(100);
        autosave_->Flush();
        Tap(&Pad::bottom);
        ASSERT_FALSE(height_->Active());
        const auto lines = log_.Messages("height_check");
        EXPECT_EQ(lines.back().rfind(c.result + " space=", 0), 0u) << lines.back();
        EXPECT_EQ(ToastText(), c.toast);
        EXPECT_NEAR(project_.settings.restHeightMM, c.learnedMM, 1e-3f);
        EXPECT_TRUE(autosave_->Pending()) << "the new height and setting are saved";
        EXPECT_TRUE(view.Aligned);
    }
    // A layer not placed by resting the controller keeps its height for itself.
    Make(1);
    Place(0, Table, FlatFacingUp());
    ASSERT_TRUE(height_->TryStart());
    Frames(110);
    Tap(&Pad::bottom);
    EXPECT_EQ(log_.Messages("height_check").back().rfind(
                  "kept for this layer (not placed by resting the controller) moved=0mm ", 0),
              0u);
    EXPECT_EQ(ToastText(), "Height set for this layer");
}

TEST_F(HeightCheckTest, HideCancelsBackToTheStart) {
    Make(1);
    LayerView& view = Started();
    right.stick = {0, 0.6f};
    Frame();
    right.stick = {0, 0};
    Frame();
    EXPECT_NEAR(HeightMM(view), 1, 1e-3f);
    Tap(&Pad::outside); // B: HideLayer
    EXPECT_FALSE(height_->Active());
    EXPECT_FLOAT_EQ(HeightMM(view), 0);
    EXPECT_EQ(ToastText(), "Height unchanged");
    EXPECT_EQ(log_.Messages("height_check").back().rfind("cancelled moved=0mm ", 0), 0u);
    EXPECT_FLOAT_EQ(project_.settings.restHeightMM, 20);
    EXPECT_TRUE(project_.settings.heightChecked);
}

// An interruption keeps the height reached, and saves it (so that it is also an undo step).
TEST_F(HeightCheckTest, InterruptionsKeepTheHeightReachedAndSaveIt) {
    struct Case {
        std::string what;
        std::function<void(LayerView&)> interrupt;
    };
    for (const Case& c : {Case{"menu opened", [this](LayerView&) { menu_.visible = true; }},
                          Case{"layer locked", [](LayerView& v) { v.Locked = true; }},
                          Case{"layer unplaced", [](LayerView& v) { v.Aligned = false; }},
                          Case{"another layer", [this](LayerView&) { layers_->Select(1); }}}) {
        SCOPED_TRACE(c.what);
        Make(2);
        LayerView& view = Started();
        for (int i = 0; i < 2; ++i) {
            right.stick = {0, 0.6f};
            Frame();
            right.stick = {0, 0};
            Frame();
        }
        autosave_->Flush();
        c.interrupt(view);
        Frame();
        EXPECT_FALSE(height_->Active());
        EXPECT_EQ(log_.Messages("height_check").back(), "interrupted moved=+2.0mm");
        EXPECT_NEAR(HeightMM(view), 2, 1e-3f);
        EXPECT_TRUE(autosave_->Pending());
        EXPECT_FALSE(project_.settings.heightChecked);
    }
    // Interrupted before any step: nothing to save.
    Make(1);
    Started();
    autosave_->Flush();
    menu_.visible = true;
    Frame();
    EXPECT_EQ(log_.Messages("height_check").back(), "interrupted moved=0mm");
    EXPECT_FALSE(autosave_->Pending());
}

TEST_F(HeightCheckTest, WaitsWhileEditingIsNotPossible) {
    Make(1);
    LayerView& view = Started();
    canEdit_ = false;
    right.stick = {0, 0.6f};
    Frames(5);
    right.stick = {0, 0};
    Frames(150);
    Tap(&Pad::bottom);
    EXPECT_TRUE(height_->Active());
    EXPECT_FLOAT_EQ(HeightMM(view), 0);
}

TEST(HeightCheckText, SignedMillimetres) {
    struct Case {
        float mm;
        const char* text;
    };
    for (const Case& c : {Case{2, "+2.0"}, Case{-4, "-4.0"}, Case{0, "0"}, Case{0.04f, "0"}, Case{-0.04f, "0"},
                          Case{0.05f, "+0.1"}, Case{-12.34f, "-12.3"}})
        EXPECT_EQ(HeightCheck::SignedMM(c.mm), c.text) << c.mm;
}

} // namespace
} // namespace qmtest
