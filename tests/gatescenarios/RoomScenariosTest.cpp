// The session gate and the alignment guard on the simulated headset: a late floor origin, the
// headset taken off and put back, and the room recentred or turned under a locked layer on the
// paper. After each run the project file holds the places the user saw last.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/QuillmarenApp.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Format.h"
#include "engine/core/Json.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "simulator/SimulatedRoom.h"
#include "tests/content/ContentFixtures.h"
#include "tests/support/TestSupport.h"
#include "ui/StatusCard.h"
#include "xr/AlignmentGuard.h"
#include "xr/SessionGate.h"

namespace fs = std::filesystem;
namespace room = simulator::room;
using engine::Quat;
using engine::Vec3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// What the application showed at one frame, read right after that frame's step.
struct Seen {
    bool ready = false;
    std::string blocker;
    bool aligned = false, locked = false, visible = false;
    Vec3 position{0};
    Quat rotation = engine::Math::Identity();
    std::string toast;
    std::size_t kept = 0, resumed = 0, invalidated = 0;
    float opacity = 0;
};

class Room : public ::testing::Test {
protected:
    static constexpr std::uint64_t RestoreFrame = 5;

    void SetUp() override {
        manifest_ = qmtest::BinaryDir() / "simulator" / "quillmaren-simulator.json";
        if (!fs::exists(manifest_)) GTEST_SKIP() << "the simulated headset is not built";
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "D";
        config.temporaryCachePath = dir_ / "C";
        config.sharedFolders = {{"/sdcard/Documents", dir_ / "S" / "Documents"}};
        engine::Device::Configure(config);
        qm::Storage::Reset();
    }
    void TearDown() override {
        ::unsetenv("QM_SIM_SCRIPT");
        qm::Storage::Reset();
    }

    // One layer, locked, lying face up at `at` (the paper's centre unless given), saved by an
    // earlier run.
    void Project(bool keepAlignment, std::optional<Vec3> at = std::nullopt) {
        const Vec3 p = at.value_or(Vec3(room::PaperCentre.x, room::PaperCentre.y + 0.0005f, -room::PaperCentre.z));
        engine::Json layer = engine::Json::object();
        layer["imageFile"] = "sample:test-pattern";
        layer["widthMM"] = 210;
        layer["placed"] = true;
        layer["placedLocked"] = true;
        layer["placedPosition"] = {{"x", p.x}, {"y", p.y}, {"z", p.z}};
        const Quat q = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
        layer["placedRotation"] = {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
        engine::Json project = engine::Json::object();
        project["version"] = 6;
        project["layers"] = engine::Json::array({layer});
        project["settings"] = {{"keepAlignment", keepAlignment}};
        qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));
    }

    // The headset with the script, the application with its saved places restored, `frames`
    // frames; `watch` lists the frames whose state is kept in seen_.
    void Run(const std::string& script, std::uint64_t frames, std::vector<std::uint64_t> watch,
             std::vector<std::uint64_t> restoreAt = {RestoreFrame}) {
        qmtest::WriteFile(dir_ / "script.txt", script);
        ::setenv("XR_RUNTIME_JSON", manifest_.c_str(), 1);
        ::setenv("QM_SIM_HEADLESS", "1", 1);
        ::setenv("QM_SIM_SCRIPT", (dir_ / "script.txt").c_str(), 1);
        ::unsetenv("QM_SIM_SCREENSHOT");
        host::OpenXrApplication xr(scene_, loop_);
        std::string error;
        ASSERT_TRUE(xr.Start(error)) << error;
        ASSERT_FALSE(xr.Host().Settings().AllowRecentering()); // the room's own STAGE space
        auto& app = qm::QuillmarenApp::Boot(scene_);
        ASSERT_TRUE(app.Built());
        host::XrRunOptions run;
        run.frames = frames;
        // The user restores the saved places once the headset shows the room.
        run.beforeFrame = [&](std::uint64_t frame) {
            if (std::find(restoreAt.begin(), restoreAt.end(), frame) != restoreAt.end()) app.RestorePlacements();
        };
        run.afterFrame = [&](const engine::xr::XrFrame&, engine::GlesRenderer&) {
            if (std::find(watch.begin(), watch.end(), xr.Frames()) == watch.end()) return;
            Seen s;
            s.ready = app.Gate().Ready();
            s.blocker = app.Gate().Blocker(true, false, false);
            const qm::LayerView& view = *app.Layers().Views().front();
            s.aligned = view.Aligned;
            s.locked = view.Locked;
            s.visible = view.Visible();
            s.position = view.Transform->LocalPosition();
            s.rotation = view.Transform->LocalRotation();
            s.toast = app.Card().ToastText();
            s.opacity = view.Data->opacity;
            std::replace(s.toast.begin(), s.toast.end(), '\n', ' ');
            s.kept = log_.Messages("alignment_kept").size();
            s.resumed = log_.Messages("alignment_resumed").size();
            s.invalidated = log_.Messages("alignment_invalidated").size();
            seen_[xr.Frames()] = s;
        };
        ASSERT_EQ(xr.Run(run), 0);
        loop_.Quit(); // the application closes: the autosave writes what is pending
    }
    // The first layer as the project file on disk holds it.
    engine::Json Saved() const {
        return engine::Json::parse(qmtest::ReadFile(qm::Project::CurrentPath()))["layers"][0];
    }
    static Vec3 SavedPosition(const engine::Json& layer) {
        const auto& p = layer["placedPosition"];
        return {p["x"].get<float>(), p["y"].get<float>(), p["z"].get<float>()};
    }
    Vec3 Paper() const { return {room::PaperCentre.x, room::PaperCentre.y + 0.0005f, -room::PaperCentre.z}; }
    void Keep(const fs::path& shot, const std::string& name) const {
        std::error_code ec;
        fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
        fs::copy_file(shot, qmtest::BinaryDir() / "screenshots" / name, fs::copy_options::overwrite_existing, ec);
    }

    qmtest::TempDir dir_{"qm-room-sim"};
    fs::path manifest_;
    qmtest::LogCapture log_;
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    std::map<std::uint64_t, Seen> seen_;
};

// The room refuses its floor origin for 2.5 s: the application starts on the device origin,
// asks for the floor once a second and is ready only once it has it.
TEST_F(Room, TheFloorOriginArrivesLate) {
    Project(true);
    // 30 Hz: fewer frames for the same seconds.
    Run("refresh-rates 30\nrefuse-space STAGE for 1.5\n", 75, {20, 70});
    EXPECT_FALSE(seen_[20].ready);
    EXPECT_EQ(seen_[20].blocker, "need confirmed STAGE room space");
    EXPECT_FALSE(seen_[20].visible);
    EXPECT_TRUE(seen_[70].ready);
    EXPECT_TRUE(seen_[70].visible);
    EXPECT_THAT(log_.Messages("origin_request"),
                ElementsAre("Floor accepted=False actual=Device", "Floor accepted=False actual=Device",
                            "Floor accepted=True actual=Floor"));
    EXPECT_THAT(log_.Messages("origin_changed"), ElementsAre("Floor"));
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
    // Pose lines name the reference they belong to.
    EXPECT_THAT(log_.Messages("alignment_resumed"),
                ElementsAre(MatchesRegex("layers shown at their kept pose \\| space=STAGE room=[0-9]+ epoch=[0-9]+ .*")));
}

// Taken off for a second and put back: hidden, then shown at exactly the same pose.
TEST_F(Room, HeadsetOffAndOnKeepsThePlace) {
    Project(true);
    Run("at 35 tracking head lost\n"
        "at 80 tracking head found\n",
        110, {34, 50, 85, 108});
    ASSERT_TRUE(seen_[34].visible);
    EXPECT_FALSE(seen_[50].visible);
    EXPECT_TRUE(seen_[50].aligned);
    EXPECT_TRUE(seen_[108].visible);
    EXPECT_EQ(seen_[108].position, seen_[34].position);
    EXPECT_EQ(seen_[108].rotation, seen_[34].rotation);
    EXPECT_TRUE(seen_[108].locked);
    EXPECT_EQ(seen_[85].toast, "Back where you left it. Not lined up? Menu > Size > Place again");
    EXPECT_EQ(seen_[108].kept, 1u);
    EXPECT_EQ(seen_[108].resumed, 1u);
    EXPECT_EQ(seen_[108].invalidated, 0u);
    EXPECT_TRUE(Saved()["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// The dashboard takes the focus for half a second: hidden, then back at the same pose.
TEST_F(Room, FocusLostAndBackKeepsThePlace) {
    Project(true);
    Run("at 35 session VISIBLE\n"
        "at 80 session FOCUSED\n",
        110, {34, 50, 108});
    ASSERT_TRUE(seen_[34].visible);
    EXPECT_FALSE(seen_[50].visible);
    EXPECT_EQ(seen_[50].blocker, "Tracking / session unavailable: place again on recovery");
    EXPECT_TRUE(seen_[108].visible);
    EXPECT_EQ(seen_[108].position, seen_[34].position);
    EXPECT_EQ(seen_[108].resumed, 1u);
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// The session stops and begins again: both probe epochs step, but the room is the same one,
// so with keep-alignment on the layer comes back where it was (no recovery, nothing unplaced).
TEST_F(Room, ASessionStoppedAndBegunAgainKeepsThePlace) {
    Project(true);
    Run("at 35 session STOPPING\n", 110, {34, 108});
    ASSERT_TRUE(seen_[34].visible);
    EXPECT_TRUE(seen_[108].ready);
    EXPECT_TRUE(seen_[108].visible);
    EXPECT_EQ(seen_[108].position, seen_[34].position);
    EXPECT_EQ(seen_[108].invalidated, 0u);
    EXPECT_TRUE(log_.Messages("alignment_recovery").empty());
    EXPECT_THAT(log_.Messages("openxr"), ::testing::Contains(HasSubstr("SESSION ended")));
    EXPECT_TRUE(Saved()["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// With keep-alignment off the layer is unplaced at once.
TEST_F(Room, HeadsetOffWithoutKeepAlignment) {
    Project(false);
    Run("at 35 tracking head lost\n"
        "at 80 tracking head found\n",
        100, {34, 36, 95});
    ASSERT_TRUE(seen_[34].aligned);
    EXPECT_FALSE(seen_[36].aligned);
    EXPECT_FALSE(seen_[95].aligned);
    EXPECT_EQ(seen_[36].invalidated, 1u);
    EXPECT_THAT(log_.Messages("alignment_invalidated"), ElementsAre(HasSubstr("epoch=")));
    // The room did not move: the saved place stays for Menu > Quick > Restore place.
    EXPECT_TRUE(Saved()["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// The runtime recentres the room 10 cm forward (with a little noise on the head): the layer
// moves with it, stays locked, and the screenshots before and after show it on the paper.
TEST_F(Room, ARecentreCarriesTheLayerAlongWithTheRoom) {
    Project(true);
    const fs::path before = dir_ / "before.png", after = dir_ / "after.png";
    Run("head-noise 0.3 0.03\n"
        "at 40 screenshot " + before.string() + "\n"
        "at 45 space-change STAGE change-time +0.1 pose 0 0 -0.1\n"
        "at 115 screenshot " + after.string() + "\n",
        120, {40, 60, 110, 115});
    EXPECT_FALSE(seen_[60].aligned); // recovering
    ASSERT_TRUE(seen_[110].aligned);
    const Vec3 moved = seen_[110].position - seen_[40].position;
    EXPECT_LT(glm::distance(moved, Vec3(0, 0, -0.1f)), 0.002f) << moved.x << " " << moved.y << " " << moved.z;
    EXPECT_LT(engine::Math::Angle(seen_[110].rotation, seen_[40].rotation), 0.2f);
    EXPECT_TRUE(seen_[110].locked);
    EXPECT_EQ(seen_[110].toast, "The room origin moved; your layers moved with it. Check they line up");
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1 shift=(")));
    // The file holds the place the user sees.
    EXPECT_LT(glm::distance(SavedPosition(Saved()), seen_[115].position), 1e-4f);

    // Same head, same room, same layer on the same paper: around the paper (below the card)
    // the two pictures barely differ; a layer left 10 cm off, or hidden, changes thousands of
    // pixels there.
    engine::Image a, b;
    std::string error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(before, a, error)) << error;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(after, b, error)) << error;
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    long differing = 0, box = 0;
    for (int y = a.height * 45 / 100; y < a.height * 68 / 100; ++y)
        for (int x = a.width * 38 / 100; x < a.width * 70 / 100; ++x, ++box) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
            if (d > 40) ++differing;
        }
    EXPECT_LT(differing, box / 50) << "before and after differ where the layer lies";
    Keep(before, "recentre-before.png");
    Keep(after, "recentre-after.png");
}

// A quarter turn of the room carries a layer at (1, 0.75, 0) to (0, 0.75, -1).
TEST_F(Room, AQuarterTurnOfTheRoom) {
    Project(true, Vec3(1, 0.75f, 0));
    Run("at 40 space-change STAGE pose 0 0 0 yaw 90\n", 100, {95});
    ASSERT_TRUE(seen_[95].aligned);
    EXPECT_LT(glm::distance(seen_[95].position, Vec3(0, 0.75f, -1)), 0.002f);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("turn=(0.0, 90.0, 0.0)")));
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Vec3(0, 0.75f, -1)), 0.002f);
}

// A 5 mm change is below what counts as a jump: the layer comes back where it was.
TEST_F(Room, FiveMillimetresMoveNothing) {
    Project(true);
    Run("head-noise 0.3 0.03\nat 40 space-change STAGE pose 0.005 0 0\n", 100, {35, 95});
    ASSERT_TRUE(seen_[95].aligned);
    EXPECT_EQ(seen_[95].position, seen_[35].position);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1 shift=(0.000, 0.000, 0.000)")));
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// The headset is off for 0.4 s around the change: the move cannot be measured.
TEST_F(Room, AGapAroundTheChangeCannotBeMeasured) {
    Project(true);
    Run("at 40 tracking head lost\n"
        "at 58 space-change STAGE pose 0 0 -0.1\n"
        "at 76 tracking head found\n",
        140, {135});
    EXPECT_FALSE(seen_[135].aligned);
    EXPECT_EQ(seen_[135].toast, std::string(qm::AlignmentGuard::UnmeasuredToast));
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre("failed: the move could not be measured"));
    // Nobody knows whether the room moved: the place stays in the file for Restore place.
    EXPECT_TRUE(Saved()["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// Tracking comes back only after 20 s: the guard has given up by then.
TEST_F(Room, TrackingBackAfterTwentySecondsGivesUp) {
    Project(true);
    // 30 Hz: 20 s in 600 frames.
    Run("refresh-rates 30\n"
        "at 20 tracking head lost\n"
        "at 22 space-change STAGE pose 0 0 -0.1\n"
        "at 622 tracking head found\n",
        650, {645});
    EXPECT_FALSE(seen_[645].aligned);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre("gave up: tracking did not settle"));
    EXPECT_TRUE(Saved()["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(Saved()), Paper()), 1e-4f);
}

// Two recentres 0.3 s apart: one recovery over both.
TEST_F(Room, TwoChangesCloseTogetherAreOneRecovery) {
    Project(true);
    Run("at 40 space-change STAGE pose 0 0 -0.05\n"
        "at 67 space-change STAGE pose 0 0 -0.05\n",
        130, {35, 125});
    ASSERT_TRUE(seen_[125].aligned);
    EXPECT_LT(glm::distance(seen_[125].position - seen_[35].position, Vec3(0, 0, -0.1f)), 0.002f);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1")));
    EXPECT_LT(glm::distance(SavedPosition(Saved()), seen_[125].position), 1e-4f);
}

// Two screenshots of the same view of the table barely differ around the paper (below the card)
// when the layer lies on the sheet in both; a layer 10 cm off, or hidden, changes thousands of
// pixels there.
long DifferingAroundThePaper(const fs::path& before, const fs::path& after) {
    engine::Image a, b;
    std::string error;
    EXPECT_TRUE(engine::ImageCodec::DecodeFile(before, a, error)) << error;
    EXPECT_TRUE(engine::ImageCodec::DecodeFile(after, b, error)) << error;
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return -1;
    long differing = 0;
    for (int y = a.height * 45 / 100; y < a.height * 68 / 100; ++y)
        for (int x = a.width * 38 / 100; x < a.width * 70 / 100; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
            if (d > 40) ++differing;
        }
    return differing;
}

// An opacity step (left D-pad up) is saved; the room is recentred 10 cm and the locked layer
// carried over; one undo then undoes the opacity step and leaves the layer on the paper in the
// new room, locked, and the file says so.
TEST_F(Room, UndoAfterARecentreKeepsTheLayerInTheNewRoom) {
    Project(true);
    const fs::path before = dir_ / "before.png", after = dir_ / "after.png";
    // The restore at frame 5 is saved at frame 140; the opacity step is a burst of its own.
    Run("at 40 screenshot " + before.string() + "\n"
        "at 200 press left dpad-up\n"
        "at 400 space-change STAGE change-time +0.1 pose 0 0 -0.1\n"
        "at 550 press left stick-click\n"
        "at 600 screenshot " + after.string() + "\n",
        605, {40, 390, 540, 600});
    ASSERT_NEAR(seen_[390].opacity, 0.5f, 1e-6f);
    ASSERT_TRUE(seen_[540].aligned);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=1 shift=(0.000, 0.000, -0.100)")));
    ASSERT_EQ(log_.Messages("undo").size(), 1u);
    EXPECT_EQ(seen_[600].toast, "Undone");
    EXPECT_NEAR(seen_[600].opacity, 0.45f, 1e-6f);
    EXPECT_TRUE(seen_[600].aligned);
    EXPECT_TRUE(seen_[600].locked);
    EXPECT_LT(glm::distance(seen_[600].position, seen_[40].position + Vec3(0, 0, -0.1f)), 0.002f);
    const engine::Json saved = Saved();
    EXPECT_NEAR(saved["opacity"].get<float>(), 0.45f, 1e-6f);
    EXPECT_TRUE(saved["placedLocked"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(saved), seen_[600].position), 1e-4f);
    EXPECT_LT(DifferingAroundThePaper(before, after), 200) << "the layer lies on the sheet after the undo";
    Keep(after, "undo-after-recentre.png");
}

// The same after a recovery that could not be measured (the headset off around the change):
// undo gives the opacity back but does not put the layer at the place of the room before; that
// place stays in the file for Restore place.
TEST_F(Room, UndoAfterAnUnmeasuredChangeDoesNotPlaceTheLayer) {
    Project(true);
    Run("at 200 press left dpad-up\n"
        "at 400 tracking head lost\n"
        "at 418 space-change STAGE pose 0 0 -0.1\n"
        "at 436 tracking head found\n"
        "at 550 press left stick-click\n",
        605, {540, 600});
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre("failed: the move could not be measured"));
    EXPECT_FALSE(seen_[540].aligned);
    ASSERT_EQ(log_.Messages("undo").size(), 1u);
    EXPECT_NEAR(seen_[600].opacity, 0.45f, 1e-6f);
    EXPECT_FALSE(seen_[600].aligned) << "no place from a room that may be gone";
    const engine::Json saved = Saved();
    EXPECT_TRUE(saved["placed"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(saved), Paper()), 1e-4f);
}

// Keep-alignment off: the origin's notice unplaces the layer, but the measured move still
// carries its saved place, a toast says so, and Restore place shows it on the paper.
TEST_F(Room, WithoutKeepAlignmentARecentreMovesTheSavedPlace) {
    Project(false);
    const fs::path before = dir_ / "before.png", after = dir_ / "after.png";
    Run("at 40 screenshot " + before.string() + "\n"
        "at 45 space-change STAGE change-time +0.1 pose 0 0 -0.1\n"
        "at 190 screenshot " + after.string() + "\n",
        195, {40, 60, 110, 190}, {RestoreFrame, 150});
    EXPECT_FALSE(seen_[60].aligned);
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre(HasSubstr("restored=0 shift=(0.000, 0.000, -0.100)")));
    EXPECT_EQ(seen_[110].toast, "The room origin moved; the saved place moved with it: Menu > Quick > Restore place");
    ASSERT_TRUE(seen_[190].aligned);
    EXPECT_TRUE(seen_[190].locked);
    EXPECT_LT(glm::distance(seen_[190].position, seen_[40].position + Vec3(0, 0, -0.1f)), 0.002f);
    EXPECT_LT(glm::distance(SavedPosition(Saved()), seen_[190].position), 1e-4f);
    EXPECT_LT(DifferingAroundThePaper(before, after), 200) << "Restore place shows the layer on the sheet";
    Keep(after, "recentre-keep-alignment-off.png");
}

// Lost events with nothing moving: continuity cannot be vouched for (restart required), and
// the guard gives up, but the place stays in the file for the next start.
TEST_F(Room, LostEventsKeepTheSavedPlace) {
    Project(true);
    // 30 Hz: the 15 s give-up in 450 frames.
    Run("refresh-rates 30\n"
        "at 100 events-lost 3\n",
        600, {560});
    EXPECT_THAT(log_.Messages("alignment_recovery"), ElementsAre("gave up: tracking did not settle"));
    EXPECT_FALSE(seen_[560].aligned);
    EXPECT_EQ(seen_[560].toast, std::string(qm::AlignmentGuard::UnmeasuredToast));
    const engine::Json saved = Saved();
    EXPECT_TRUE(saved["placed"].get<bool>());
    EXPECT_TRUE(saved["placedLocked"].get<bool>());
    EXPECT_LT(glm::distance(SavedPosition(saved), Paper()), 1e-4f);
}

// After a restart the picture of the first layer is gone: its error shows before the offer to
// restore the saved places, and pictures that share a stem are named with their extension.
TEST_F(Room, AMissingPictureIsSaidBeforeTheRestoreOffer) {
    const fs::path pictures = dir_ / "S" / "Documents";
    qmtest::WriteFile(pictures / "my-house.png", contenttest::Png(64, 64));
    qmtest::WriteFile(pictures / "my-house.jpg", contenttest::Jpeg(64, 64));
    engine::Json layers = engine::Json::array();
    const Quat q = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
    for (const fs::path& file : {pictures / "my-house.pdf", pictures / "my-house.png"}) {
        engine::Json layer = engine::Json::object();
        layer["imageFile"] = file.string();
        layer["placed"] = true;
        layer["placedPosition"] = {{"x", Paper().x}, {"y", Paper().y}, {"z", Paper().z}};
        layer["placedRotation"] = {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
        layers.push_back(layer);
    }
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = layers;
    qmtest::WriteFile(qm::Project::CurrentPath(), engine::JsonIo::Pretty(project));
    std::vector<std::uint64_t> every;
    for (std::uint64_t f = 1; f <= 400; ++f)
        every.push_back(f);
    Run("", 400, every, {});
    // The toasts in the order they showed, and for how many frames.
    std::vector<std::string> toasts;
    std::map<std::string, int> frames;
    for (const auto& [frame, seen] : seen_) {
        if (seen.toast.empty()) continue;
        ++frames[seen.toast];
        if (toasts.empty() || toasts.back() != seen.toast) toasts.push_back(seen.toast);
    }
    const std::string offer = "Your layers' last place is saved: Menu > Quick > Restore place, then check it lines up";
    const auto error = std::find(toasts.begin(), toasts.end(), "Cannot load: image not found");
    const auto hint = std::find(toasts.begin(), toasts.end(), offer);
    ASSERT_NE(error, toasts.end()) << ::testing::PrintToString(toasts);
    ASSERT_NE(hint, toasts.end()) << ::testing::PrintToString(toasts);
    EXPECT_LT(error, hint) << "the error first";
    EXPECT_GE(frames[*error], 90) << "the error shows for a second or more before anything replaces it";
    EXPECT_THAT(log_.Messages("image"), ElementsAre("layer=2 my-house.png 64x64"));
    EXPECT_THAT(log_.Messages("image_error"), ElementsAre(HasSubstr(": image not found")));
}

// A 10 cm recentre under head noise (millimetres on each axis, a tenth as many degrees about
// each), the change at ten phases of the noise: the locked layer lands on the paper in the new
// room, or, where the jump cannot be told from the noise, is not placed at all (never placed
// far off). Each run prints its error for the record.
class NoisyRecentre : public Room, public ::testing::WithParamInterface<std::tuple<float, int>> {};

std::string NoiseText(float mm) {
    std::string text = engine::Format::Shortest(mm);
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}

TEST_P(NoisyRecentre, LandsTheLayerOnThePaperOrNotAtAll) {
    const auto [mm, phase] = GetParam();
    Project(true);
    const std::string noise = engine::Format::Shortest(mm) + " " + engine::Format::Shortest(mm / 10);
    const std::string when = engine::Format::Shortest(0.1 + phase / 900.0);
    const fs::path shot = dir_ / "after.png";
    Run("head-noise " + noise + "\n" +
            "at " + std::to_string(45 + phase) + " space-change STAGE change-time +" + when + " pose 0 0 -0.1\n" +
            "at 125 screenshot " + shot.string() + "\n",
        130, {40, 125});
    Keep(shot, "recentre-noise-" + NoiseText(mm) + "mm-phase" + std::to_string(phase) + ".png");
    const auto recovery = log_.Messages("alignment_recovery");
    ASSERT_EQ(recovery.size(), 1u);
    const float error = glm::distance(seen_[125].position, seen_[40].position + Vec3(0, 0, -0.1f));
    std::printf("recentre noise=%gmm phase=%d %s error=%.2fmm\n", mm, phase,
                seen_[125].aligned ? "restored" : "not-measured", error * 1000);
    if (mm <= 1) {
        ASSERT_TRUE(seen_[125].aligned) << recovery[0];
        EXPECT_LT(error, 0.002f);
    } else if (seen_[125].aligned) {
        EXPECT_LT(error, 0.008f) << recovery[0];
    } else {
        EXPECT_EQ(recovery[0], "failed: the move could not be measured");
        EXPECT_TRUE(Saved()["placed"].get<bool>());
    }
    if (seen_[125].aligned) EXPECT_LT(glm::distance(SavedPosition(Saved()), seen_[125].position), 1e-4f);
}

std::string NoiseName(const ::testing::TestParamInfo<std::tuple<float, int>>& info) {
    return NoiseText(std::get<0>(info.param)) + "mm_phase" + std::to_string(std::get<1>(info.param));
}

// The default run: 1 mm at every phase. The rest of the table (0, 0.5 and 2 mm) runs by hand:
// gate_scenario_tests --gtest_filter='NoiseTable/*'.
INSTANTIATE_TEST_SUITE_P(OneMillimetre, NoisyRecentre, ::testing::Combine(::testing::Values(1.0f), ::testing::Range(0, 10)),
                         NoiseName);
INSTANTIATE_TEST_SUITE_P(NoiseTable, NoisyRecentre,
                         ::testing::Combine(::testing::Values(0.0f, 0.5f, 2.0f), ::testing::Range(0, 10)), NoiseName);

} // namespace
