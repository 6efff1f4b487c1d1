#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "engine/core/Time.h"
#include "project/AtomicFile.h"
#include "project/Autosave.h"
#include "project/ProjectLibrary.h"
#include "project/UndoHistory.h"
#include "tests/project/ProjectTestSupport.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands in for the layer views: which records are placed in the room, and a plain
// field-by-field ReplaceAll.
class RecordViews : public UndoHistory::Views {
public:
    explicit RecordViews(Project& project) : project_(project) {}
    std::map<const LayerData*, engine::Vec3> aligned;

    bool WriteAlignedPlacement(const LayerData& record, LayerData& copy) const override {
        auto it = aligned.find(&record);
        if (it == aligned.end()) return false;
        copy.placed = true;
        copy.placedPosition = it->second;
        return true;
    }
    void ReplaceAll(const std::vector<UndoHistory::Snapshot::Layer>& state, int active) override {
        project_.layers.clear();
        for (const auto& [record, copy] : state) {
            *record = copy;
            project_.layers.push_back(record);
        }
        project_.active = std::clamp(active, 0, static_cast<int>(project_.layers.size()) - 1);
    }
    std::string DescribeActive() const override {
        return fmt::format("layers={} opacity={}", project_.layers.size(),
                           project_.layers[project_.active]->opacity);
    }

private:
    Project& project_;
};

class AutosaveTest : public ProjectFolderTest {
protected:
    void SetUp() override {
        ProjectFolderTest::SetUp();
        engine::Time::Reset();
        project.name = "";
        autosave.Saved.Add([this] { ++saves; });
        autosave.SaveFailed.Add([this](const std::string& e) { failures.push_back(e); });
    }
    // One frame of 1/8 s (exact in binary), the autosave last in it.
    void Frame() {
        engine::Time::BeginFrame(0.125);
        autosave.Update();
    }
    // Runs frames for the given time, then lets the writer finish what they began (as frames
    // enough for it would).
    void Run(double seconds) {
        for (int i = 0, n = static_cast<int>(seconds * 8 + 0.5); i < n; ++i)
            Frame();
        autosave.Finish();
    }
    void Change(float opacity) {
        project.layers[project.active]->opacity = opacity;
        autosave.Schedule();
    }
    float Opacity() const { return project.layers[project.active]->opacity; }
    // Makes every save fail: a folder where the file is to go cannot be replaced by it.
    void BlockCurrentFile() {
        fs::create_directories(Current() / "blocker");
    }

    qmtest::LogCapture log;
    Project project;
    RecordViews views{project};
    Autosave autosave{project, [this] { return views.DescribeActive(); }, [this] { ++captures; }};
    UndoHistory history{project, views, autosave};
    int saves = 0; // results taken
    int captures = 0;
    std::vector<std::string> failures;
};

TEST_F(AutosaveTest, ABurstSavesOnceAfterItsLastChangeAndIsOneUndoStep) {
    for (int i = 0; i < 10; ++i) {
        Change(0.1f + 0.05f * i);
        Run(0.5);
    }
    // The last change came at 4.5 s: nothing before 6.0 s, one save begun at 6.0 s.
    Run(0.875);
    EXPECT_EQ(captures, 0);
    EXPECT_FALSE(fs::exists(Current()));
    Run(0.125);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(fs::exists(Current()));
    EXPECT_FALSE(autosave.Pending());
    Run(5);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(history.StepCount(), 1);
    EXPECT_THAT(log.Messages("saved"), ElementsAre("layers=1 opacity=0.55"));

    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), LayerData::DefaultOpacity);
    EXPECT_THAT(log.Messages("undo"), ElementsAre("steps left=0 | layers=1 opacity=0.45"));
    EXPECT_FALSE(history.Undo());
}

TEST_F(AutosaveTest, ChangesFartherApartThanTheDelayAreSeparateSavesAndSteps) {
    Change(0.2f);
    Run(2);
    Change(0.3f);
    Run(2);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(history.StepCount(), 2);
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), 0.2f);
    // The undo is saved in turn, and a change right after it starts a new step back to it.
    EXPECT_TRUE(autosave.Pending());
    Change(0.9f);
    EXPECT_EQ(history.StepCount(), 2);
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), 0.2f);
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), LayerData::DefaultOpacity);
}

TEST_F(AutosaveTest, TheHistoryKeepsTheNewestThirtyBursts) {
    for (int i = 1; i <= 31; ++i) {
        Change(0.01f * i);
        Run(2);
    }
    EXPECT_EQ(history.StepCount(), UndoHistory::Depth);
    int undone = 0;
    while (history.Undo())
        ++undone;
    EXPECT_EQ(undone, 30);
    EXPECT_FALSE(history.CanUndo());
    // The oldest state (before the first burst) is gone; the one after it is the last left.
    EXPECT_FLOAT_EQ(Opacity(), 0.01f);
}

TEST_F(AutosaveTest, UndoSkipsStepsThatEqualThePresentAndBringsARemovedLayerBackWhole) {
    auto second = std::make_shared<LayerData>();
    second->imageFile = "sample:01-mandala";
    project.layers.push_back(second);
    views.aligned[second.get()] = {0.1f, 0.7f, 0.2f};
    autosave.Schedule();
    Run(2);

    // Removed, then a burst that changes nothing lasting (set and set back).
    project.layers.pop_back();
    views.aligned.clear();
    autosave.Schedule();
    Run(2);
    Change(0.6f);
    Change(LayerData::DefaultOpacity);
    Run(2);
    EXPECT_EQ(history.StepCount(), 3);

    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(project.layers.size(), 2u);
    EXPECT_EQ(project.layers[1], second); // the same record object
    EXPECT_EQ(second->imageFile, "sample:01-mandala");
    EXPECT_TRUE(second->placed);
    EXPECT_EQ(second->placedPosition, (engine::Vec3{0.1f, 0.7f, 0.2f}));
    EXPECT_EQ(history.StepCount(), 1);
}

TEST_F(AutosaveTest, AnIdleFlushWritesNothing) {
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(captures, 0);
    EXPECT_FALSE(fs::exists(Current()));
    Change(0.3f);
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(saves, 1);

    // A new name is unsaved without being a change: the next Flush writes it, even while an
    // earlier save is still being written, and no undo step begins.
    Change(0.4f);
    autosave.Checkpoint();
    project.name = "Renamed";
    autosave.MarkUnsaved();
    EXPECT_TRUE(autosave.Pending());
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(saves, 3);
    EXPECT_FALSE(autosave.Pending());
    EXPECT_TRUE(ProjectLibrary::Exists("Renamed"));
    EXPECT_EQ(history.StepCount(), 2);
}

TEST_F(AutosaveTest, AFailedSaveIsTriedAgainByFlushAndNotEveryFrame) {
    BlockCurrentFile();
    Change(0.3f);
    Run(2);
    EXPECT_EQ(saves, 1); // the attempt ends the burst for undo
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(log.Messages("save_failed"), ElementsAre(failures[0]));
    EXPECT_TRUE(log.Messages("saved").empty());
    EXPECT_TRUE(autosave.Pending());

    Run(10); // no retry on its own
    EXPECT_EQ(saves, 1);

    EXPECT_FALSE(autosave.Flush()); // pausing tries again and reports the failure
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_TRUE(autosave.Pending());

    fs::remove_all(Current());
    EXPECT_TRUE(autosave.Flush());
    EXPECT_FALSE(autosave.Pending());
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.3"));
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(saves, 3);

    // A failed save still ends its burst: the next change is a step of its own.
    EXPECT_EQ(history.StepCount(), 1);
    Change(0.4f);
    EXPECT_EQ(history.StepCount(), 2);
}

TEST_F(AutosaveTest, ANamedProjectIsAlsoSavedIntoTheLibrary) {
    Change(0.3f);
    ASSERT_TRUE(autosave.Flush());
    EXPECT_TRUE(fs::exists(Current()));
    EXPECT_FALSE(fs::exists(ProjectLibrary::Folder()) && !fs::is_empty(ProjectLibrary::Folder()));

    project.name = "Kitchen wall";
    Change(0.4f);
    ASSERT_TRUE(autosave.Flush());
    EXPECT_TRUE(ProjectLibrary::Exists("Kitchen wall"));
    EXPECT_THAT(qmtest::ReadFile(ProjectLibrary::Folder() / "Kitchen wall.json"), HasSubstr("\"opacity\": 0.4"));
}

TEST_F(AutosaveTest, TheFrameOnlyBeginsASaveAndALaterOneReportsIt) {
    Change(0.3f);
    Run(1.375);
    EXPECT_EQ(captures, 0);
    Frame(); // 1.5 s: the save takes its copy; the file is written on the writer's thread
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(log.Messages("saved").empty());
    EXPECT_TRUE(autosave.Writing());
    EXPECT_TRUE(autosave.Pending());

    // A change while the file is being written is a burst of its own, back to the state that
    // file holds.
    Change(0.4f);
    EXPECT_EQ(history.StepCount(), 2);
    for (int i = 0; i < 5000 && saves == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        autosave.Update(); // the clock stands still: no new save is due
    }
    ASSERT_EQ(saves, 1);
    EXPECT_EQ(captures, 1);
    EXPECT_THAT(log.Messages("saved"), ElementsAre("layers=1 opacity=0.3"));
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.3"));
    EXPECT_TRUE(autosave.Pending()); // 0.4 is not saved yet

    Run(2);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(autosave.Pending());
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.4"));
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), 0.3f);
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), LayerData::DefaultOpacity);
}

TEST_F(AutosaveTest, FlushWaitsForTheSaveUnderWayAndWritesOnlyWhatCameAfterIt) {
    Change(0.3f);
    Run(1.375);
    Frame();
    ASSERT_TRUE(autosave.Writing());
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(captures, 1); // nothing new to write
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(autosave.Writing());
    EXPECT_FALSE(autosave.Pending());

    Change(0.4f);
    Run(1.375);
    Frame();
    Change(0.5f);
    EXPECT_TRUE(autosave.Flush());
    EXPECT_EQ(captures, 3);
    EXPECT_EQ(saves, 3);
    EXPECT_THAT(log.Messages("saved"),
                ElementsAre("layers=1 opacity=0.3", "layers=1 opacity=0.4", "layers=1 opacity=0.5"));
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.5"));
    EXPECT_FALSE(fs::exists(AtomicFile::TempPathOf(Current())));
}

// Save-now writes on the writer's thread and answers in a later Update: with the write's real
// result (a failure stays a failure, also after Flush took it), for a save under way that holds
// every change without writing again, and at once when nothing is unsaved.
TEST_F(AutosaveTest, SaveNowAnswersWithTheWritesResultInALaterUpdate) {
    std::vector<int> answers; // 1 saved, 0 failed, in the order answered
    auto record = [&answers](bool saved) { answers.push_back(saved ? 1 : 0); };
    auto untilAnswered = [&](std::size_t n) {
        for (int i = 0; i < 5000 && answers.size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            autosave.Update(); // the clock stands still: no save of its own is due
        }
    };

    autosave.SaveNow(record);
    EXPECT_THAT(answers, ElementsAre(1)); // nothing unsaved
    EXPECT_EQ(captures, 0);

    BlockCurrentFile();
    Change(0.3f);
    autosave.SaveNow(record);
    EXPECT_EQ(captures, 1);
    EXPECT_THAT(answers, ElementsAre(1)) << "answered before the file was written";
    autosave.SaveNow(record); // the save under way holds every change: no second write
    EXPECT_EQ(captures, 1);
    untilAnswered(3);
    EXPECT_THAT(answers, ElementsAre(1, 0, 0));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(autosave.Pending());

    // Flush (pause) takes the result but leaves the answer to the frame.
    autosave.SaveNow(record); // the failed save is tried again
    EXPECT_EQ(captures, 2);
    EXPECT_FALSE(autosave.Flush());
    EXPECT_THAT(answers, ElementsAre(1, 0, 0));
    EXPECT_EQ(autosave.Waiting(), 1u);
    autosave.Update();
    EXPECT_THAT(answers, ElementsAre(1, 0, 0, 0));

    // A change after a save-now began is not its business; the answer is about what it held.
    fs::remove_all(Current());
    Change(0.4f);
    autosave.SaveNow(record);
    Change(0.5f);
    untilAnswered(5);
    EXPECT_THAT(answers, ElementsAre(1, 0, 0, 0, 1));
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.4"));
    EXPECT_TRUE(autosave.Pending()); // 0.5 is still to be written
}

TEST_F(AutosaveTest, ACheckpointBeginsASaveAtOnceAndIsTheUndoPoint) {
    project.name = "Desk";
    Change(0.3f);
    autosave.Checkpoint(); // a grab begins before the delay ran out
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(saves, 0);
    Change(0.6f);          // the grab moves the layer before that file is written
    autosave.Checkpoint(); // the next grab: queued behind the first, written after it
    autosave.Checkpoint(); // nothing new
    EXPECT_EQ(captures, 2);
    autosave.Finish();
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(failures.empty());
    EXPECT_THAT(log.Messages("saved"), ElementsAre("layers=1 opacity=0.3", "layers=1 opacity=0.6"));
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.6"));
    EXPECT_THAT(qmtest::ReadFile(ProjectLibrary::Folder() / "Desk.json"), HasSubstr("\"opacity\": 0.6"));

    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), 0.3f);
    ASSERT_TRUE(history.Undo());
    EXPECT_FLOAT_EQ(Opacity(), LayerData::DefaultOpacity);
}

TEST_F(AutosaveTest, TheFileUnderWayIsFinishedWhenTheAutosaveGoes) {
    {
        Project other;
        Autosave quitting{other, nullptr, nullptr};
        other.layers[0]->opacity = 0.7f;
        quitting.Schedule();
        quitting.Checkpoint();
    }
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"opacity\": 0.7"));
    EXPECT_FALSE(fs::exists(AtomicFile::TempPathOf(Current())));
}

TEST_F(AutosaveTest, ClearForgetsTheSteps) {
    Change(0.3f);
    Run(2);
    ASSERT_TRUE(history.CanUndo());
    history.Clear();
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.Undo());
}

} // namespace
} // namespace qm
