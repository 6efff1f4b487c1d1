// The layer stack on a scripted content library: each test decides when and how every load
// ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/log/AppLog.h"
#include "engine/core/Time.h"
#include "engine/scene/Scene.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/Project.h"
#include "project/UndoHistory.h"
#include "tests/support/TestSupport.h"
#include "ui/theme/Theme.h"

namespace qm {
namespace {

using engine::Quat;
using engine::Vec3;
namespace M = engine::Math;
using ::testing::ElementsAre;

// A catalogue of four entries whose loads wait until the test answers them.
class ScriptedContent : public LayerContent {
public:
    // One call of Load as the test sees it. The waiting routine and the test share it: the routine
    // fills in id, page and wanted, and the test fills in the result and sets answered.
    struct Request {
        std::string id;
        int page = 0;
        std::function<bool()> wanted;
        bool answered = false;
        bool ignoreWanted = false; // a loader that finishes even when no longer wanted
        std::shared_ptr<engine::Texture> texture;
        std::string error;
        ContentInfo info;
    };
    // Shared pointers, so a test can hold on to a request while later loads make the vector grow,
    // and the routine still reads the same object.
    std::vector<std::shared_ptr<Request>> requests;
    std::vector<std::string> ids{"sample:test-pattern", "sample:01-mandala", "/pics/doc.pdf", "/pics/cat.png"};
    int rescans = 0;

    qm::ModelLoader* models = nullptr; // model layers load through it when set
    engine::Routine LoadModel(std::string id, qm::ModelLoader::Done done, std::function<bool()> wanted) override {
        if (!models) return LayerContent::LoadModel(std::move(id), std::move(done), std::move(wanted));
        std::optional<std::string> path;
        if (!id.empty() && id[0] == '/') path = id;
        return models->Load(std::move(id), std::move(path), std::move(done), std::move(wanted));
    }
    engine::Routine Load(std::string id, LoadDone done, std::function<bool()> wanted, int page) override {
        auto request = std::make_shared<Request>();
        request->id = id;
        request->page = page;
        request->wanted = std::move(wanted);
        requests.push_back(request);
        // A named awaiter: GCC 12 destroys a braced temporary awaiter twice.
        engine::WaitUntil answered{[request] { return request->answered; }};
        co_await answered;
        if (!request->ignoreWanted && !request->wanted())
            done(nullptr, "superseded", {});
        else
            done(request->texture, request->error, request->info);
    }
    std::string LabelOf(std::string_view id) const override {
        return id.empty() ? "empty" : IndexOf(id) < 0 ? "missing image" : "label of " + std::string(id);
    }
    void Rescan(bool) override { ++rescans; }
    int EntryCount() const override { return int(ids.size()); }
    std::string EntryId(int index) const override { return ids[std::size_t(index)]; }
    int IndexOf(std::string_view id) const override {
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : int(it - ids.begin());
    }

    Request& Last() { return *requests.back(); }
    // Only marks the request as answered. The result reaches the stack when the routine next runs,
    // so a test must call Frame before it checks anything.
    static void Picture(Request& r, int width, int height, ContentInfo info = {}) {
        r.texture = std::make_shared<engine::Texture>(width, height);
        r.info = info;
        r.answered = true;
    }
    // Leaves the texture null and reports zeros for width, page count and page, so a stack that
    // copied these values after a failure would lose the layer's page and size.
    static void Fail(Request& r, std::string error) {
        r.error = std::move(error);
        r.info = {0, 0, 0};
        r.answered = true;
    }
};

class LayerStackTest : public ::testing::Test {
protected:
    // Time is reset as well, since fades and glows are measured on the engine clock, which would
    // otherwise carry over from the test before.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Theme::Load(error)) << error;
        engine::Time::Reset();
        root = &scene.Create("Quillmaren");
    }
    // A stack over a project with these content ids.
    LayerStack& Make(std::vector<std::string> contents) {
        // May be called more than once in a test: the records are replaced and a new stack takes
        // over from the old one. The content's requests and the loaded list are not cleared.
        project.layers.clear();
        for (auto& id : contents) {
            auto d = std::make_shared<LayerData>();
            d->imageFile = id;
            project.layers.push_back(d);
        }
        stack = std::make_unique<LayerStack>(project, content, &runner, *root);
        // Notes the index of the view at the moment its load ends, so the tests can check both the
        // order and the number of the events.
        stack->ImageLoaded.Add([this](LayerView& v) { loaded.push_back(stack->IndexOf(&v)); });
        return *stack;
    }
    // Moves the clock first and then steps the routines, so they run with the new time. Starting a
    // load and delivering its answer take separate calls.
    void Frame(float dt = 1.0f / 60) {
        engine::Time::BeginFrame(dt);
        runner.Step();
    }
    // Puts a view somewhere as if it had been placed by hand. The record is not touched; that
    // takes CapturePlacements.
    static void Place(LayerView& view, Vec3 position, Quat rotation = M::Identity()) {
        view.Transform->SetLocalPose(position, rotation);
        view.Aligned = true;
    }

    engine::Scene scene;
    engine::Node* root = nullptr;
    engine::RoutineRunner runner;
    ScriptedContent content;
    Project project;
    // Declared after the scene, runner, content and project it was built on, so it is destroyed
    // before them.
    std::unique_ptr<LayerStack> stack;
    std::vector<int> loaded;
};

TEST_F(LayerStackTest, ViewsFollowTheRecordsAndLoadEachOnce) {
    auto& s = Make({"/pics/cat.png", ""});
    ASSERT_EQ(s.Views().size(), 2u);
    EXPECT_EQ(s.Views()[0]->Data, project.layers[0]);
    EXPECT_EQ(s.Views()[0]->Transform->Parent(), root);
    EXPECT_EQ(s.Views()[0]->Transform->Name(), "Layer");
    Frame();
    // The layer with an empty id goes through the content library as well, so there are two
    // requests.
    ASSERT_EQ(content.requests.size(), 2u);
    s.RequestImage(*s.Views()[0], false); // already loading: no second load
    Frame();
    EXPECT_EQ(content.requests.size(), 2u);

    ScriptedContent::Picture(*content.requests[0], 400, 300);
    ScriptedContent::Picture(*content.requests[1], 1, 1);
    content.requests[1]->texture = nullptr; // an empty layer loads nothing
    Frame();
    EXPECT_THAT(loaded, ElementsAre(0, 1));
    const LayerView& cat = *s.Views()[0];
    EXPECT_EQ(cat.LoadedId, "/pics/cat.png");
    EXPECT_FALSE(cat.IsLoading());
    EXPECT_EQ(cat.Texture->Width(), 400);
    EXPECT_FALSE(cat.Texture->Readable()); // the GPU copy is all that is kept
    // On A4 the 4:3 picture fills a sheet turned landscape.
    EXPECT_FLOAT_EQ(project.layers[0]->widthMM, 280);
    // A landscape A4 sheet is 297 x 210. Filling the width would need a height of 297 * 3/4 =
    // 222.75, which is too tall, so the height sets the limit: 210 * 4/3 = 280 wide.
    EXPECT_FLOAT_EQ(cat.SizeMM().y, 210);

    s.RequestImage(*s.Views()[0], false); // shown already: nothing to load
    Frame();
    EXPECT_EQ(content.requests.size(), 2u);
}

TEST_F(LayerStackTest, ASupersededLoadNeverShows) {
    auto& s = Make({"/pics/cat.png"});
    LayerView& view = *s.Views()[0];
    Frame();
    // Kept as a shared pointer, because the second request becomes the last one while this one
    // still has to be answered.
    auto first = content.requests[0];
    view.Data->imageFile = "sample:01-mandala";
    s.RequestImage(view, true);
    Frame();
    auto second = content.requests[1];

    // The first loader ignores that it is no longer wanted and delivers a picture anyway.
    first->ignoreWanted = true;
    ScriptedContent::Picture(*first, 999, 999);
    Frame();
    EXPECT_EQ(view.Texture, nullptr);
    EXPECT_TRUE(loaded.empty());
    // The late answer must not end the wait for the newer picture either, so the loading id still
    // names the second request.
    EXPECT_EQ(view.LoadingId, "sample:01-mandala");

    ScriptedContent::Picture(*second, 300, 300);
    Frame();
    EXPECT_EQ(view.Texture->Width(), 300);
    EXPECT_THAT(loaded, ElementsAre(0));

    // Asking again for what is shown cancels a different load in flight.
    view.Data->imageFile = "/pics/cat.png";
    s.RequestImage(view, false);
    view.Data->imageFile = "sample:01-mandala";
    s.RequestImage(view, false);
    EXPECT_FALSE(view.IsLoading());
    Frame();
    // An answer that arrives after the cancel must change neither the shown picture nor the number
    // of load events.
    ScriptedContent::Picture(content.Last(), 5, 5);
    Frame();
    EXPECT_EQ(view.Texture->Width(), 300);
    EXPECT_THAT(loaded, ElementsAre(0));
}

TEST_F(LayerStackTest, APdfPageBeyondTheEndIsClampedAndAFailureKeepsThePageAndSize) {
    auto& s = Make({""});
    LayerView& view = *s.Views()[0];
    Frame();
    ScriptedContent::Picture(content.Last(), 1, 1);
    Frame();

    view.Data->imageFile = "/pics/doc.pdf";
    view.Data->pdfPage = 50;
    s.RequestImage(view, true);
    Frame();
    EXPECT_EQ(content.Last().page, 50);
    // The three values are the real width in millimetres, the page count and the index of the page
    // that was rendered. Page 50 was asked for, but a document of three pages ends at index 2.
    ScriptedContent::Picture(content.Last(), 1583, 2048, {215.9f, 3, 2});
    Frame();
    EXPECT_EQ(view.Data->pdfPage, 2);
    EXPECT_EQ(view.PageCount, 3);
    ASSERT_TRUE(view.LoadedId);
    // The page is part of the loaded key, and it is the page really shown, not the 50 asked for.
    // That is why asking for page 1 below counts as different content.
    EXPECT_TRUE(view.LoadedId->ends_with("#2"));
    EXPECT_EQ(view.Data->paper, Paper::Free);
    // A known real width takes the layer off its paper format and becomes its width.
    EXPECT_FLOAT_EQ(view.Data->widthMM, 215.9f);

    // A transient failure (the file busy, say) of page 1.
    view.Data->pdfPage = 1;
    s.RequestImage(view, false);
    Frame();
    ScriptedContent::Fail(content.Last(), "PDF: cannot open the file");
    Frame();
    // The failed answer carries page 0 and width 0; neither may be copied into the record, or one
    // failed read would lose the user's page and size.
    EXPECT_EQ(view.Data->pdfPage, 1);
    EXPECT_FLOAT_EQ(view.Data->widthMM, 215.9f);
    EXPECT_EQ(view.Error, "PDF: cannot open the file");
    EXPECT_EQ(view.Texture, nullptr);
    // With no loaded key the next request for the same page is not mistaken for content already
    // shown.
    EXPECT_FALSE(view.LoadedId);
    // The same key loads again on the next request.
    s.RequestImage(view, false);
    Frame();
    EXPECT_EQ(content.Last().page, 1);
    // An unanswered last request proves that a new load was started, since the failed one is
    // already answered.
    EXPECT_FALSE(content.Last().answered);
}

TEST_F(LayerStackTest, AChosenPictureTakesItsRealWidthAcrossAQuarterTurn) {
    auto& s = Make({""});
    LayerView& view = *s.Views()[0];
    view.Data->rotation = 1;
    view.Data->imageFile = "/pics/leaf.svg";
    content.ids.push_back("/pics/leaf.svg");
    s.RequestImage(view, true);
    Frame();
    // Across the quarter turn the sides swap: the layer becomes 50 mm wide and 100 mm tall. Taking
    // the 100 mm straight as the width would show the drawing at twice its size.
    ScriptedContent::Picture(content.Last(), 2048, 1024, {100, 1, 0}); // 100 mm wide, 50 mm tall
    Frame();
    // Turned a quarter, the layer's width runs along the drawing's height.
    EXPECT_FLOAT_EQ(view.Data->widthMM, 50);
    EXPECT_EQ(view.Data->paper, Paper::Free);
    EXPECT_FLOAT_EQ(view.SizeMM().y, 100);
}

TEST_F(LayerStackTest, AFailedPictureOnPaperKeepsItsWidth) {
    auto& s = Make({"/pics/cat.png"});
    LayerView& view = *s.Views()[0];
    view.Data->paper = Paper::A3;
    view.Data->widthMM = 420; // a landscape picture across A3
    Frame();
    // With no texture the aspect falls back to the upright placeholder, so fitting the layer to
    // its paper again at this point could lose the landscape width.
    ScriptedContent::Fail(content.Last(), "file is missing");
    Frame();
    EXPECT_FLOAT_EQ(view.Data->widthMM, 420);
    EXPECT_EQ(view.Data->imageFile, "/pics/cat.png");
    // The event is raised for a failed load too, so listeners learn that the wait is over.
    EXPECT_THAT(loaded, ElementsAre(0));
}

// Model layers load through the real model loader (practice models and files written here).
TEST_F(LayerStackTest, AModelLayerShowsItsModelInsteadOfTheBoard) {
    qmtest::TempDir dir("stack-model");
    qmtest::WriteFile(dir / "figure.obj", "v 0 0 0\nv 0.5 0 0\nv 0 2 0\nf 1 2 3\n"); // 2 m tall
    qm::ModelLoader models(scene);
    content.models = &models;
    auto& s = Make({(dir / "figure.obj").string(), "sample3d:nothing"});
    LayerView& view = *s.Views()[0];
    view.Data->widthMM = 300;
    view.Data->orientation = Orientation::Upright;
    Place(view, {0, 0.75f, 0}, M::LookRotation({0, 0, 1}, {0, 1, 0}));
    for (int i = 0; i < 2000 && (view.IsLoading() || s.Views()[1]->IsLoading() || view.Fade < 1); ++i) {
        Frame();
        s.UpdateVisibility(true, false, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(view.Model) << view.Error;
    EXPECT_EQ(view.LoadedId, (dir / "figure.obj").string());
    EXPECT_TRUE(content.requests.empty()); // no picture was asked for
    // Shown 300 mm tall (its largest side) on its layer, which lies flat now (no model stands).
    EXPECT_NEAR(view.SizeMM().z, 300, 0.01f);
    EXPECT_NEAR(view.Model->Root()->LocalScale().x, 0.15f, 1e-6f);
    EXPECT_EQ(view.Data->orientation, Orientation::Flat);
    EXPECT_NEAR(glm::length(view.Normal() - Vec3(0, 1, 0)), 0, 1e-5f);
    EXPECT_FALSE(view.Board.Visible());
    EXPECT_TRUE(view.Visible()); // the model took over what the board showed
    EXPECT_NEAR(view.GrabBounds().extents.z, 0.15f, 1e-5f);
    EXPECT_FALSE(view.Allows(Orientation::Upright));
    // An id the practice models do not know fails clearly and shows nothing.
    EXPECT_EQ(s.Views()[1]->Error, "unknown practice model");
    EXPECT_FALSE(s.Views()[1]->Model);

    // A picture chosen later drops the model and the board comes back.
    view.Data->imageFile = "/pics/cat.png";
    s.RequestImage(view, false);
    Frame();
    ScriptedContent::Picture(content.Last(), 400, 300);
    Frame();
    s.UpdateVisibility(true, false, nullptr);
    EXPECT_FALSE(view.Model);
    EXPECT_TRUE(view.Board.Visible());
}

TEST_F(LayerStackTest, ANewlyChosenModelTakesItsRealSizeAndALateResultIsDropped) {
    qm::ModelLoader models(scene);
    content.models = &models;
    auto& s = Make({""});
    LayerView& view = *s.Views()[0];
    view.Data->imageFile = "sample3d:cube";
    s.RequestImage(view, true);
    Frame();
    ASSERT_TRUE(view.Model) << view.Error;
    EXPECT_NEAR(view.Data->widthMM, view.Model->NativeSizeMM(), 1e-3f);
    EXPECT_EQ(view.Data->paper, Paper::Free);
    EXPECT_EQ(view.Data->scale, 0);
    // Superseded while loading: the other content wins, the model never shows.
    view.Data->imageFile = "sample3d:sphere";
    s.RequestImage(view, false);
    view.Data->imageFile = "/pics/cat.png";
    s.RequestImage(view, false);
    Frame();
    ScriptedContent::Picture(content.Last(), 10, 10);
    Frame();
    EXPECT_FALSE(view.Model);
    EXPECT_EQ(view.LoadedId, "/pics/cat.png");
}

TEST_F(LayerStackTest, ANewLayerStandsBesideTheActiveOneByItsEffectiveScale) {
    auto& s = Make({""});
    const Quat turned = M::AngleAxis(30, M::Up);
    Place(*s.Views()[0], {0.1f, 0.75f, 0.4f}, turned);
    s.Views()[0]->RestPoint = Vec3(0.1f, 0.76f, 0.4f);
    s.RefreshAll();

    LayerView* added = s.Add(nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(s.ActiveIndex(), 1);
    EXPECT_TRUE(added->Aligned);
    EXPECT_EQ(added->Transform->LocalRotation(), turned);
    // The distance is half of each width plus a gap of 30 mm: (210 + 210) / 2000 + 0.03 = 0.24 m.
    // It is turned with the active layer, so the new one stands beside it along its own edge and
    // not along the scene's x axis. The rest point moves by the same shift.
    const Vec3 shift = turned * Vec3(0.24f, 0, 0);
    EXPECT_NEAR(glm::length(added->Transform->LocalPosition() - (Vec3(0.1f, 0.75f, 0.4f) + shift)), 0, 1e-6f);
    EXPECT_NEAR(glm::length(*added->RestPoint - (Vec3(0.1f, 0.76f, 0.4f) + shift)), 0, 1e-6f);
    // Aligned belongs to the view, placed to the record. A new layer is shown at once, but its
    // record is not marked until its placement is captured.
    EXPECT_FALSE(added->Data->placed);

    // Under a global scale of 2 both count twice: (420 + 420) / 2000 + 0.03.
    project.settings.globalScale = 2;
    s.RefreshAll();
    LayerView* third = s.Add(added->Data.get());
    EXPECT_NEAR(glm::distance(third->Transform->LocalPosition(), added->Transform->LocalPosition()), 0.45f, 1e-6f);

    // CanAdd and Add must agree on the limit of twelve: Add succeeds as long as CanAdd is true,
    // and after that returns null and leaves the records alone.
    while (s.CanAdd())
        ASSERT_NE(s.Add(nullptr), nullptr);
    EXPECT_EQ(s.Views().size(), 12u);
    EXPECT_EQ(s.Add(nullptr), nullptr);
    EXPECT_EQ(project.layers.size(), 12u);
}

TEST_F(LayerStackTest, LayersFadeOverTheFadeTimeAndDropAtOnceWhenNotReady) {
    auto& s = Make({"", ""});
    LayerView& a = *s.Views()[0];
    LayerView& b = *s.Views()[1];
    Place(a, {0, 0.75f, 0.4f});
    Place(b, {0.3f, 0.75f, 0.4f});
    // Each step runs two frames of 0.045 s and continues from the fades the step before left. Two
    // frames change a fade by 0.5, so a full fade takes 0.18 s. Soloing a therefore brings b from
    // 1 to 0.5 and then to 0, while a step that is not ready drops both to 0 without fading.
    struct Step {
        bool ready;
        const LayerView* solo;
        float a, b;
    } steps[] = {
        {true, nullptr, 0.5f, 0.5f}, {true, nullptr, 1, 1},      {true, &a, 1, 0.5f},
        {true, &a, 1, 0},            {false, &a, 0, 0},          {true, nullptr, 0.5f, 0.5f},
    };
    for (const auto& step : steps) {
        for (int i = 0; i < 2; ++i) {
            engine::Time::BeginFrame(0.045);
            s.UpdateVisibility(step.ready, false, step.solo);
        }
        EXPECT_FLOAT_EQ(a.Fade, step.a);
        EXPECT_FLOAT_EQ(b.Fade, step.b);
        // A view stays visible for as long as its fade is above 0, so it can be seen fading out
        // instead of vanishing at the start.
        EXPECT_EQ(a.Visible(), step.a > 0);
        EXPECT_EQ(b.Visible(), step.b > 0);
    }
    // Hidden by its record, or while peeking; an unplaced layer never shows.
    b.Data->visible = false;
    b.Aligned = false;
    // Layer a starts from 0.5 here and loses 0.25 a frame, so four frames are more than enough to
    // bring it to 0.
    for (int i = 0; i < 4; ++i) {
        engine::Time::BeginFrame(0.045);
        s.UpdateVisibility(true, true, nullptr);
    }
    EXPECT_EQ(a.Fade, 0);
    EXPECT_EQ(b.Fade, 0);
}

// The glow still runs 0.1 s after the flash and is over by 0.5 s. At its end GlowUntil goes back
// to 0 and the corner colour must equal the one from before the flash.
TEST_F(LayerStackTest, AFlashGlowsTheCornersAndFadesBack) {
    auto& s = Make({""});
    LayerView& view = *s.Views()[0];
    const auto corner = view.Board.AppliedCorner();
    s.Flash(view);
    engine::Time::BeginFrame(0.1);
    s.UpdateVisibility(true, false, nullptr);
    EXPECT_GT(view.GlowUntil, 0);
    engine::Time::BeginFrame(0.4);
    s.UpdateVisibility(true, false, nullptr);
    EXPECT_EQ(view.GlowUntil, 0);
    EXPECT_EQ(view.Board.AppliedCorner(), corner);
}

TEST_F(LayerStackTest, PickingTouchesFirstThenTheRayThenAimAndLockedBoardsBlockTheRay) {
    auto& s = Make({"", ""});
    LayerView& front = *s.Views()[0];
    LayerView& back = *s.Views()[1];
    // Gives the boards their sizes before any picking, since a hit depends on them. They stand one
    // behind the other on the ray, at 0.5 m and 0.9 m.
    s.RefreshAll(); // A4 boards, 210 x 297 mm
    Place(front, {0, 1, 0.5f});
    Place(back, {0, 1, 0.9f});
    const engine::Ray ray{{0, 1, 0}, M::Forward};
    const Vec3 away{5, 5, 5};

    EXPECT_EQ(s.Pick(away, &ray), &front);
    // The point lies 2 cm in front of the back board and well inside its edges, so it counts as a
    // touch although the ray meets the front board first.
    EXPECT_EQ(s.Pick({0.05f, 1, 0.88f}, &ray), &back); // a touch wins over the ray
    EXPECT_EQ(s.Pick(away, nullptr), nullptr);

    front.Locked = true;
    EXPECT_EQ(s.Pick(away, &ray), nullptr); // nothing behind the locked board
    const engine::Ray beside{{0, 1, 0}, glm::normalize(Vec3(0.14f, 0, 1))};
    EXPECT_EQ(s.Pick(away, &beside), nullptr); // and no aim assist either

    front.Locked = false;
    EXPECT_EQ(s.Pick(away, &beside), &front); // aimed: 3 cm past the front board's edge
    back.Locked = true;
    EXPECT_EQ(s.Pick(away, &ray), &front);
    // A hidden board neither takes the ray nor blocks it. The ray goes on to the back board, which
    // is locked, and ends there with nothing picked.
    front.Data->visible = false;
    EXPECT_EQ(s.Pick(away, &ray), nullptr);
}

TEST_F(LayerStackTest, PlacementsAreCapturedRestoredAndInvalidated) {
    auto& s = Make({"", ""});
    LayerView& view = *s.Views()[1];
    const Quat turned = M::AngleAxis(-90, M::Right);
    Place(view, {0.2f, 0.7f, 0.3f}, turned);
    view.Locked = true;
    EXPECT_FALSE(s.CanRestore());
    // Copies the pose and the lock of each aligned view into its record. The first view was never
    // aligned, so its record stays unplaced.
    s.CapturePlacements();
    EXPECT_TRUE(view.Data->placed);
    EXPECT_TRUE(view.Data->placedLocked);
    EXPECT_FALSE(s.Views()[0]->Data->placed);

    // Clears the state of the views only; the records keep their placements, which is what makes
    // restoring possible.
    s.InvalidateAll();
    EXPECT_FALSE(view.Aligned);
    EXPECT_FALSE(view.Locked);
    EXPECT_TRUE(s.CanRestore());
    // Spoils the pose first, so the values checked below can only have come from the record.
    view.Transform->SetLocalPose({9, 9, 9}, M::Identity());
    EXPECT_EQ(s.RestorePlacements(), 1);
    EXPECT_EQ(view.Transform->LocalPosition(), Vec3(0.2f, 0.7f, 0.3f));
    EXPECT_EQ(view.Transform->LocalRotation(), turned);
    EXPECT_TRUE(view.Locked);
    // Restoring is on offer only while a placed record has a view that is not aligned, so it ends
    // here although the record is still marked as placed.
    EXPECT_FALSE(s.CanRestore());
    EXPECT_EQ(s.ViewOf(*view.Data), &view);
}

TEST_F(LayerStackTest, RemoveReorderAndSelectKeepTheActiveLayer) {
    auto& s = Make({"a.png", "b.png", "c.png"});
    s.Select(2);
    // Moves the layer one place up, giving a, c, b. The selection follows the layer from index 2
    // to 1, and views and records change places together.
    s.Reorder(2, -1);
    EXPECT_EQ(s.ActiveIndex(), 1);
    EXPECT_EQ(project.layers[1]->imageFile, "c.png");
    EXPECT_EQ(s.Views()[1]->Data, project.layers[1]);
    s.Reorder(0, -1); // out of range
    EXPECT_EQ(project.layers[0]->imageFile, "a.png");

    s.Select(2);
    s.Remove(2); // the active last layer: the new last one becomes active
    EXPECT_EQ(s.ActiveIndex(), 1);
    EXPECT_EQ(s.Active()->Data->imageFile, "c.png");
    s.Select(1);
    // Removing a layer above the active one shifts the active index down with it, so c.png stays
    // active at index 0.
    s.Remove(0);
    EXPECT_EQ(s.ActiveIndex(), 0);
    // The stack refuses to become empty, and the index 5 after it is out of range and is ignored.
    s.Remove(0); // the last layer stays
    s.Remove(5);
    EXPECT_EQ(s.Views().size(), 1u);
    EXPECT_EQ(project.layers.size(), 1u);
    EXPECT_EQ(project.layers[0]->imageFile, "c.png");
}

TEST_F(LayerStackTest, StepImageGoesThroughPagesThenTheCatalogue) {
    auto& s = Make({""});
    LayerView& view = *s.Views()[0];
    Frame();
    ScriptedContent::Picture(content.Last(), 1, 1);
    content.Last().texture = nullptr;
    Frame();

    // From an empty layer forwards: the first entry.
    EXPECT_EQ(s.StepImage(view, +1), "label of sample:test-pattern");
    EXPECT_EQ(view.Data->imageFile, "sample:test-pattern");
    // From content the catalogue does not know, forwards: the first; backwards: the last.
    view.Data->imageFile = "/gone/old.png";
    s.StepImage(view, +1);
    EXPECT_EQ(view.Data->imageFile, "sample:test-pattern");
    s.StepImage(view, -1); // from the first backwards wraps to the last
    EXPECT_EQ(view.Data->imageFile, "/pics/cat.png");
    // Stepping backwards asks for the highest page allowed, because the page count is not known
    // before loading. The loader's answer then brings it down to the real last page, here index 3
    // of a document with four pages. The value is set for a plain picture as well.
    EXPECT_EQ(view.Data->pdfPage, LayerData::MaxPdfPage);
    s.StepImage(view, -1);
    EXPECT_EQ(view.Data->imageFile, "/pics/doc.pdf");
    Frame();
    EXPECT_EQ(content.Last().page, LayerData::MaxPdfPage); // a PDF reached backwards opens on its last page
    ScriptedContent::Picture(content.Last(), 100, 100, {210, 4, 3});
    Frame();
    EXPECT_EQ(view.Data->pdfPage, 3);

    // The label counts pages from 1 while the record counts from 0, so index 2 reads as page 3/4.
    EXPECT_EQ(s.StepImage(view, -1), "label of /pics/doc.pdf page 3/4");
    // Pressed again while page 3 (index 2) still renders: on to page 2, not to another file.
    EXPECT_EQ(s.StepImage(view, -1), "label of /pics/doc.pdf page 2/4");
    EXPECT_EQ(view.Data->pdfPage, 1);
    s.StepImage(view, -1);
    EXPECT_EQ(view.Data->pdfPage, 0);
    s.StepImage(view, -1); // before the first page: the previous entry
    EXPECT_EQ(view.Data->imageFile, "sample:01-mandala");
    EXPECT_GE(content.rescans, 1);
}

// A model's own scale (the model loader's) goes when a picture takes its place, so the picture
// shows at its real size; a model stepped to another model keeps the scale it has.
TEST_F(LayerStackTest, StepImageFromAModelDropsItsScale) {
    content.ids = {"sample3d:site", "/pics/chair.obj", "/pics/doc.pdf"};
    auto& s = Make({"sample3d:site"});
    LayerView& view = *s.Views()[0];
    view.Data->scale = 0.02f;
    s.StepImage(view, +1);
    EXPECT_EQ(view.Data->imageFile, "/pics/chair.obj");
    EXPECT_FLOAT_EQ(view.Data->scale, 0.02f);
    s.StepImage(view, +1);
    EXPECT_EQ(view.Data->imageFile, "/pics/doc.pdf");
    EXPECT_FLOAT_EQ(view.Data->scale, 0);
    EXPECT_FLOAT_EQ(s.ScaleOf(view), 1);
}

// A new picture of known real width resizes an unlocked layer to it; a locked layer keeps its
// size and place (locked layers are only faded, hidden, deleted or unlocked).
TEST_F(LayerStackTest, StepImageKeepsALockedLayersSizeAndPlace) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        // The second round gets a new project state and stack, but the list of requests keeps
        // growing, so the answers below go to the last one.
        auto& s = Make({"sample:01-mandala"});
        LayerView& view = *s.Views()[0];
        Frame();
        ScriptedContent::Picture(content.Last(), 100, 100);
        Frame();
        Place(view, {0.3f, 0.78f, 0.4f}, M::LookRotation({0, -1, 0}, {0.6f, 0, 0.8f}));
        view.Locked = locked;
        view.Data->paper = Paper::Free;
        view.Data->widthMM = 250;
        s.StepImage(view, +1); // on to the PDF, 100 mm wide
        Frame();
        ScriptedContent::Picture(content.Last(), 100, 100, {100, 1, 0});
        Frame();
        EXPECT_FLOAT_EQ(view.Data->widthMM, locked ? 250.0f : 100.0f);
        // The size may change with the picture, but the place must not, whether the layer is
        // locked or not.
        EXPECT_EQ(view.Transform->LocalPosition(), Vec3(0.3f, 0.78f, 0.4f));
        EXPECT_TRUE(view.Aligned);
    }
}

// A locked layer on the default A4 paper keeps its width when its picture changes aspect:
// only the height follows.
TEST_F(LayerStackTest, ALockedLayerOnPaperKeepsItsWidthOnTheNextPicture) {
    auto& s = Make({"sample:01-mandala"});
    LayerView& view = *s.Views()[0];
    Frame();
    ScriptedContent::Picture(content.Last(), 100, 100); // square: 210 mm on A4
    Frame();
    ASSERT_EQ(view.Data->paper, Paper::A4);
    ASSERT_FLOAT_EQ(view.Data->widthMM, 210);
    Place(view, {0.3f, 0.78f, 0.4f});
    view.Locked = true;
    s.StepImage(view, +1); // the PDF page, landscape, no real width asked for
    Frame();
    ScriptedContent::Picture(content.Last(), 1414, 1000, {297, 1, 0});
    Frame();
    EXPECT_FLOAT_EQ(view.Data->widthMM, 210);
    EXPECT_NEAR(view.SizeMM().y, 210 * 1000.0f / 1414, 0.01f);
    EXPECT_EQ(view.Data->paper, Paper::A4);
    EXPECT_EQ(view.Transform->LocalPosition(), Vec3(0.3f, 0.78f, 0.4f));
}

// Content with its own real size (a guide, a PDF page) makes the paper Free while it shows;
// the next picture without a real size goes back to the paper and width chosen before.
TEST_F(LayerStackTest, APictureAfterRealSizeContentReturnsToTheChosenPaper) {
    struct Case {
        const char* what;
        Paper paper;
        float widthMM;
        float expectedWidth; // of the 1:1.414 picture after the guides
    };
    const Case cases[] = {{"A4", Paper::A4, 210, 210}, {"Free at 250 mm", Paper::Free, 250, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        content.ids = {"/pics/a4.png", "guide:grid-1cm", "guide:thirds", "/pics/b.png"};
        auto& s = Make({"/pics/a4.png"});
        LayerView& view = *s.Views()[0];
        view.Data->paper = c.paper;
        view.Data->widthMM = c.widthMM;
        Frame();
        ScriptedContent::Picture(content.Last(), 1000, 1414);
        Frame();
        ASSERT_FLOAT_EQ(view.Data->widthMM, c.widthMM);
        for (float guideWidth : {300.0f, 600.0f}) { // two guides in a row
            s.StepImage(view, +1);
            Frame();
            ScriptedContent::Picture(content.Last(), 1000, 1000, {guideWidth, 1, 0});
            Frame();
            EXPECT_EQ(view.Data->paper, Paper::Free);
            EXPECT_FLOAT_EQ(view.Data->widthMM, guideWidth);
        }
        s.StepImage(view, +1); // a picture of no real size
        Frame();
        ScriptedContent::Picture(content.Last(), 1000, 1414);
        Frame();
        EXPECT_EQ(view.Data->paper, c.paper);
        EXPECT_FLOAT_EQ(view.Data->widthMM, c.expectedWidth);
        s.StepImage(view, -1); // back to the guide: its own width again
        Frame();
        ScriptedContent::Picture(content.Last(), 1000, 1000, {600, 1, 0});
        Frame();
        EXPECT_FLOAT_EQ(view.Data->widthMM, 600);
    }
}

// A second press while a newly chosen one-page PDF still loads goes on to the next file; the
// page count shown belongs to the document that loaded.
TEST_F(LayerStackTest, ANewlyChosenPdfDoesNotUseThePreviousDocumentsPages) {
    content.ids = {"/pics/four.pdf", "/pics/one.pdf", "/pics/cat.png"};
    auto& s = Make({"/pics/four.pdf"});
    LayerView& view = *s.Views()[0];
    Frame();
    ScriptedContent::Picture(content.Last(), 100, 141, {210, 4, 3}); // on its last page
    Frame();
    ASSERT_EQ(view.PageCount, 4);
    EXPECT_EQ(s.StepImage(view, +1), "label of /pics/one.pdf");
    EXPECT_EQ(s.StepImage(view, +1), "label of /pics/cat.png"); // not "page 2/4"
    EXPECT_EQ(view.Data->pdfPage, 0);
    s.StepImage(view, -1);
    Frame();
    ScriptedContent::Picture(content.Last(), 100, 141, {210, 1, 0});
    Frame();
    EXPECT_EQ(view.PageCount, 1);
    EXPECT_EQ(s.StepImage(view, +1), "label of /pics/cat.png");
}

TEST_F(LayerStackTest, DescribeActiveNamesTheLook) {
    auto& s = Make({"", "/pics/cat.png"});
    s.Select(1);
    LayerData& d = *project.layers[1];
    d.opacity = 0.456f;
    d.mode = LayerMode::Edges;
    d.tint = Tint::Magenta;
    d.lineStyle = LineStyle::Dashed;
    d.grid = GridStyle::Centimetres;
    s.RefreshAll();
    EXPECT_EQ(s.DescribeActive(), "layers=2 active=2 image=label of /pics/cat.png opacity=0.46 mode=Edges "
                                  "tint=Magenta line=2/Dashed detail=3 grid=Centimetres size=210x297mm");
    EXPECT_EQ(PoseText(*s.Active()), "space=STAGE position=(0.0000, 0.0000, 0.0000) "
                                         "rotation=(0.0000, 0.0000, 0.0000, 1.0000) sizeMM=210.0x297.0");
}

// Undo over the real stack: records come back whole and views are reused or made anew.
class LayerUndoTest : public LayerStackTest {
protected:
    // The order matters: the base loads the theme and makes the root that Make needs, and the
    // history is built on the stack and the autosave, so both must exist first.
    void SetUp() override {
        LayerStackTest::SetUp();
        Make({"a.png", "b.png"});
        autosave = std::make_unique<Autosave>(project, nullptr, nullptr);
        history = std::make_unique<UndoHistory>(project, *stack, *autosave);
    }
    // One burst: the change, then the save attempt that ends it.
    void Burst(const std::function<void()>& change) {
        autosave->Schedule();
        change();
        autosave->EndBurst();
        history->Take();
    }
    // Declared before the history that refers to it, so it is destroyed after it. The base class
    // members, among them the stack and the project, go later still.
    std::unique_ptr<Autosave> autosave;
    std::unique_ptr<UndoHistory> history;
};

// A measured room move carries the places the undo steps hold (a step that only carried the
// layers equals the present and is passed over); an unmeasured one leaves them unplaced.
TEST_F(LayerUndoTest, UndoStepsFollowTheRoom) {
    for (bool measured : {true, false}) {
        SCOPED_TRACE(measured ? "measured" : "unmeasured");
        history.reset();
        autosave.reset();
        Make({"a.png"});
        autosave = std::make_unique<Autosave>(project, nullptr, nullptr);
        history = std::make_unique<UndoHistory>(project, *stack, *autosave);
        LayerView& a = *stack->Views()[0];
        const Quat flat = M::LookRotation({0, -1, 0}, {0, 0, 1});
        Place(a, {0.1f, 0.74f, 0.5f}, flat);
        a.Locked = true;
        history->Clear();
        Burst([&] { a.Data->opacity = 0.8f; });
        // The room turns a quarter and shifts: the guard carries the layer (or cannot).
        const Vec3 shift(0.02f, 0, -0.1f);
        const Quat turn = M::AngleAxis(90, M::Up);
        if (measured) {
            history->MoveWithRoom(shift, turn);
            a.Transform->SetLocalPose(turn * Vec3(0.1f, 0.74f, 0.5f) + shift, M::Normalized(turn * flat));
        } else {
            history->DropPlacements();
            stack->InvalidateAll();
        }
        Burst([] {}); // the carry-over's save
        ASSERT_TRUE(history->Undo());
        EXPECT_FLOAT_EQ(a.Data->opacity, LayerData::DefaultOpacity) << "one undo undoes the user's change";
        EXPECT_EQ(a.Aligned, measured);
        if (measured) {
            EXPECT_EQ(a.Transform->LocalPosition(), turn * Vec3(0.1f, 0.74f, 0.5f) + shift);
            EXPECT_TRUE(a.Locked);
        }
    }
}

// A place saved in an earlier run and not shown now moves with a measured room move (the guard
// moves the record's place): the carry-over's save leaves nothing to undo, whatever the place
// the earlier steps remember.
TEST_F(LayerUndoTest, ACarriedSavedPlaceLeavesNothingToUndo) {
    for (bool measured : {true, false}) {
        SCOPED_TRACE(measured ? "measured" : "unmeasured");
        LayerView& a = *stack->Views()[0];
        a.Data->placed = true;
        a.Data->placedPosition = {0, 0.74f, 0.5f};
        history->Clear();
        Burst([] {}); // the start's save
        if (measured) {
            history->MoveWithRoom({0, 0, 0.1f}, M::Identity());
            a.Data->placedPosition = {0, 0.74f, 0.6f};
        } else {
            history->DropPlacements();
        }
        Burst([] {}); // the carry-over's save
        EXPECT_FALSE(history->Undo());
        EXPECT_TRUE(a.Data->placed);
        EXPECT_EQ(a.Data->placedPosition, Vec3(0, 0.74f, measured ? 0.6f : 0.5f));
    }
}

TEST_F(LayerUndoTest, ARemovedPlacedLayerComesBackWholeAndPlaced) {
    LayerView& b = *stack->Views()[1];
    Place(b, {0.2f, 0.8f, 0.5f});
    b.Locked = true;
    // Holds the record itself while the layer is gone. Undo has to put this same object back and
    // not a copy, so the pointers are compared below.
    auto record = b.Data;
    history->Clear(); // the state with b placed is the last save
    Burst([&] { stack->Remove(1); });
    ASSERT_EQ(stack->Views().size(), 1u);

    ASSERT_TRUE(history->Undo());
    ASSERT_EQ(stack->Views().size(), 2u);
    EXPECT_EQ(project.layers[1], record);
    // Fetched again, because b referred to the view that was removed; undo made a new one for the
    // record.
    LayerView& back = *stack->Views()[1];
    EXPECT_EQ(back.Data, record);
    EXPECT_TRUE(back.Aligned);
    EXPECT_TRUE(back.Locked);
    EXPECT_EQ(back.Transform->LocalPosition(), Vec3(0.2f, 0.8f, 0.5f));
    EXPECT_EQ(stack->Views()[0].get(), stack->ViewOf(*project.layers[0])); // reused
}

TEST_F(LayerUndoTest, ANeverPlacedSnapshotKeepsTheRecordsOwnPlaceAndLeavesTheViewHidden) {
    LayerView& a = *stack->Views()[0];
    a.Data->placed = true; // a place saved in an earlier run, not shown now
    a.Data->placedPosition = {0.5f, 0.7f, 0.1f};
    history->Clear();
    Burst([&] { a.Data->opacity = 0.9f; });
    // The view is placed only after the burst, while the snapshot that undo returns to was taken
    // with it unplaced. Undo must therefore take the placement away again and hide the view.
    Place(a, {1, 1, 1});
    a.SetVisible(true);

    ASSERT_TRUE(history->Undo());
    EXPECT_FLOAT_EQ(a.Data->opacity, LayerData::DefaultOpacity);
    EXPECT_FALSE(a.Aligned);
    EXPECT_FALSE(a.Visible());
    EXPECT_TRUE(a.Data->placed);
    // The snapshot had no pose for the view, so the older position in the record must survive:
    // neither the test's {1, 1, 1} nor an empty pose may overwrite it. RestorePlacements can then
    // still bring the layer back to that place.
    EXPECT_EQ(a.Data->placedPosition, Vec3(0.5f, 0.7f, 0.1f));
    EXPECT_EQ(stack->RestorePlacements(), 1);
    EXPECT_EQ(a.Transform->LocalPosition(), Vec3(0.5f, 0.7f, 0.1f));
}

} // namespace
} // namespace qm
