/*
 * Exercises the project file from text on disk to records in memory and back. Loading text goes
 * through parsing, migration from older versions and clamping, and gives a usable project with a
 * message even when the file is bad; such a file is set aside rather than lost. Saving goes
 * through a temporary file that replaces the current one only once it is complete. Most tests
 * write a file, load it and check project, message and folder together; others call FromJson or
 * ProjectJson directly on text. Two tests swap the functions in SetAside::Ops to force failures,
 * and the last test covers the choice of the storage folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

#include "engine/core/Json.h"
#include "project/AtomicFile.h"
#include "project/Project.h"
#include "project/ProjectJson.h"
#include "tests/project/ProjectTestSupport.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A stamp down to the second, with nothing after it. Files set aside within one second therefore
// compete for the same name, which SetAsideNeverReplacesAnEarlierOne deals with.
const std::regex SetAsideName(R"(current\.json\.bad-\d{8}T\d{6})");

// A project with a value other than the default in every field.
Project Unusual() {
    // The values must also lie inside the Clamp limits. Saving clamps, so one outside them would
    // read back different and break the round-trip tests. A new field belongs here with a value
    // other than its default, or a save that forgets it goes unnoticed.
    Project p;
    // A new project already holds one default layer; without the clear there would be four layers
    // and the indices would shift.
    p.layers.clear();
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_shared<LayerData>();
        // Quotes, a backslash and a letter outside ASCII force the writer to escape and the reader
        // to undo it. The number makes each layer different, so a changed order shows as well.
        d->imageFile = "sample:0" + std::to_string(i) + " \"quoted\" \\ é";
        d->opacity = 0.3f + 0.1f * i;
        d->tint = Tint::Cyan;
        d->mode = LayerMode::Values;
        d->grid = GridStyle::Squares;
        d->gridSquares = 13;
        d->linkGroup = 2;
        d->rotation = 3;
        d->paper = Paper::Letter;
        d->lineWidth = 4;
        d->lineStyle = LineStyle::Dotted;
        d->detail = 1;
        d->orientation = Orientation::Free;
        d->frame = FrameStyle::WhiteMat;
        d->mirror = true;
        d->corners = false;
        d->visible = false;
        d->widthMM = 215.9f;
        d->lastLockedPose = "(0.1000, 0.2000, 0.3000)";
        d->pdfPage = 42;
        d->modelLook = ModelLook::XRay;
        d->sectionHeight = 0.37f;
        d->modelUp = 1;
        d->seeThroughWalls = true;
        d->hidePins = true;
        d->scale = 0.123f;
        d->placed = true;
        // 3.3333333 has no short exact form, so it reads back equal only if enough digits are
        // written.
        d->placedPosition = {0.1f, -1.25f, 3.3333333f};
        // Normalized because Clamp drops a placement whose rotation is not of unit length, and the
        // layer would come back unplaced.
        d->placedRotation = engine::Math::Normalized(engine::Math::Q(0.1f, 0.2f, 0.3f, 0.9f));
        d->placedLocked = true;
        p.layers.push_back(d);
    }
    // The last of three layers, the highest index that loading leaves as it is.
    p.active = 2;
    auto& s = p.settings;
    s.uiSize = PanelSize::Large;
    s.menuDistance = PanelDistance::Far;
    s.haptics = false;
    s.hints = false;
    s.handBarSide = HandBarSide::Off;
    s.softColours = true;
    s.tutorialDone = true;
    s.pointerMode = PointerHands::Left;
    s.statusCard = StatusCardMode::Hidden;
    s.imageBrightness = 0.7f;
    s.warmUi = true;
    s.breakReminders = false;
    s.textBrightness = 0.55f;
    s.orientation = Orientation::Upright;
    s.refreshRate = 90;
    s.restHeightMM = -7.5f;
    s.heightChecked = true;
    s.keepAlignment = false;
    s.snapRotation = true;
    s.grabMotion = GrabMotion::Turn;
    s.globalScale = 2.5f;
    s.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::FaceInside}};
    p.name = "Still life";
    return p;
}

// Lists the keys in the order in which the object yields them, so comparing two lists checks the
// order of the fields as well as their names.
std::vector<std::string> Keys(const engine::Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

using ProjectLoad = ProjectFolderTest;

// A missing file is an ordinary start, not an error: the message says so and nothing is set aside.
// The defaults include one layer, so code that uses the active layer has one to work on.
TEST_F(ProjectLoad, NoFileGivesDefaults) {
    std::string message;
    Project p = Project::LoadOrDefault(message);
    EXPECT_EQ(message, "no saved project; defaults");
    EXPECT_TRUE(p.SameContent(Project{}));
    EXPECT_EQ(p.layers.size(), 1u);
}

// Whatever is wrong with the file, the outcome is the same: default contents, the old bytes kept
// under a new name, and current.json gone so that the next save has a free path.
TEST_F(ProjectLoad, UnloadableFilesAreKeptAside) {
    struct Case {
        const char* what;
        std::string text;
        std::string messageStart;
    };
    // A missing version counts as 0, and so does an empty file, which is thus reported as an
    // unsupported version and not as unreadable. A value of the wrong kind is named by its path,
    // such as layers[0].opacity. The row with 100 nested brackets goes past the limit of 32
    // levels, which bounds how deep the reader has to recurse.
    const Case cases[] = {
        {"newer version", R"({"version": 7, "layers": []})",
         "unsupported project version 7; defaults; kept the old file as current.json.bad-"},
        {"no version", R"({"layers": [{"imageFile": "x"}]})",
         "unsupported project version 0; defaults; kept the old file as current.json.bad-"},
        {"negative version", R"({"version": -1})",
         "unsupported project version -1; defaults; kept the old file as "},
        {"empty file", "", "unsupported project version 0; defaults; kept the old file as "},
        {"truncated JSON", R"({"version": 6, "layers": [{"imageFile": "a)", "project unreadable ("},
        {"not an object", "[6]",
         "project unreadable (project: expected an object); defaults; kept the old file as "},
        {"wrong kind of value", R"({"version": 6, "layers": [{"opacity": "high"}]})",
         "project unreadable (layers[0].opacity: expected a number); defaults; kept the old file as "},
        {"too deep",
         std::string(R"({"version": 6, "layers": )") + std::string(100, '[') + std::string(100, ']') + "}",
         "project unreadable (nesting deeper than 32); defaults; kept the old file as "},
    };
    for (const auto& c : cases) {
        // Clears what the row before set aside; otherwise the count of kept files below would grow
        // with each row.
        fs::remove_all(Folder());
        WriteCurrent(c.text);
        std::string message;
        Project p = Project::LoadOrDefault(message);
        // Only the start is compared, since the kept file's name carries the time; the name itself
        // is checked further down against the file found in the folder.
        EXPECT_THAT(message, StartsWith(c.messageStart)) << c.what;
        EXPECT_TRUE(p.SameContent(Project{})) << c.what;
        EXPECT_FALSE(fs::exists(Current())) << c.what;
        auto kept = FilesStartingWith("current.json.bad-");
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_TRUE(std::regex_match(kept[0].filename().string(), SetAsideName)) << kept[0];
        EXPECT_THAT(message, HasSubstr("; kept the old file as " + kept[0].filename().string())) << c.what;
        // Byte for byte, the empty file included: setting aside must not rewrite or repair the
        // contents.
        EXPECT_EQ(qmtest::ReadFile(kept[0]), c.text) << c.what;
        // The old file has been kept, so saves may go to current.json as usual.
        EXPECT_TRUE(p.SavesElsewhere().empty());
    }
}

// The text between the brackets comes from the JSON parser, so only its fixed words "parse error"
// and the parts around it are checked.
TEST_F(ProjectLoad, TruncatedJsonMessageCarriesTheParserError) {
    WriteCurrent(R"({"version": 6, "layers": [)");
    std::string message;
    Project::LoadOrDefault(message);
    EXPECT_THAT(message, StartsWith("project unreadable ("));
    EXPECT_THAT(message, HasSubstr("parse error"));
    EXPECT_THAT(message, HasSubstr("); defaults; kept the old file as current.json.bad-"));
}

TEST_F(ProjectLoad, SetAsideNeverReplacesAnEarlierOne) {
    // Three bad files within the same second each get their own name.
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Broken JSON with its own digit: each one takes the same path through the loader, and the
        // digit tells later which file survived.
        WriteCurrent("{ bad " + std::to_string(i));
        std::string message;
        Project::LoadOrDefault(message);
    }
    auto kept = FilesStartingWith("current.json.bad-");
    ASSERT_EQ(kept.size(), 3u);
    std::set<std::string> contents;
    for (const auto& k : kept)
        contents.insert(qmtest::ReadFile(k));
    // Compared as a set, because the order of the files in the folder does not matter. If one had
    // replaced another, its contents would be missing here.
    EXPECT_EQ(contents, (std::set<std::string>{"{ bad 0", "{ bad 1", "{ bad 2"}));
}

TEST_F(ProjectLoad, MoveFailureFallsBackToACopy) {
    SetAside::Ops().move = [](const fs::path&, const fs::path&, bool& exists) {
        exists = false;
        return std::string("operation not permitted");
    };
    WriteCurrent(R"({"version": 9})");
    std::string message;
    Project p = Project::LoadOrDefault(message);
    auto kept = FilesStartingWith("current.json.bad-");
    ASSERT_EQ(kept.size(), 1u);
    // The whole message is compared, as it must tell the user both that a copy was made and why
    // the move did not work.
    EXPECT_EQ(message, "unsupported project version 9; defaults; kept a copy of the old file as " +
                           kept[0].filename().string() + " (could not move it: operation not permitted)");
    EXPECT_EQ(qmtest::ReadFile(kept[0]), R"({"version": 9})");
    // The copy protects the contents, so saving over current.json is allowed.
    std::string error;
    ASSERT_TRUE(p.TrySave(error)) << error;
    EXPECT_TRUE(p.SavesElsewhere().empty());
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"version\": 6"));
}

// With neither a move nor a copy possible, current.json is the only place where the old contents
// exist. The project then remembers another path for this run, and TrySave writes there instead.
TEST_F(ProjectLoad, WhenNothingCanBeKeptTheFileIsNotOverwritten) {
    auto fail = [](const fs::path&, const fs::path&, bool& exists) {
        exists = false;
        return std::string("read-only file system");
    };
    SetAside::Ops().move = fail;
    SetAside::Ops().copy = fail;
    // Valid JSON of the current version with a boolean where a number belongs, so it is the
    // reading of the record that fails and not the parser.
    const std::string bad = R"({"version": 6, "layers": [{"opacity": true}]})";
    WriteCurrent(bad);
    std::string message;
    Project p = Project::LoadOrDefault(message);
    EXPECT_THAT(message, StartsWith("project unreadable (layers[0].opacity: expected a number); defaults"));
    EXPECT_THAT(message, HasSubstr("; could not keep the old file aside: read-only file system"));
    ASSERT_FALSE(p.SavesElsewhere().empty());
    EXPECT_THAT(message,
                HasSubstr("; saving to saved/" + p.SavesElsewhere().filename().string() + " this run"));
    // The other path lies in the saved folder next to current.json.
    EXPECT_EQ(p.SavesElsewhere().parent_path(), Folder() / "saved");

    std::string error;
    p.layers[0]->imageFile = "work of this run";
    ASSERT_TRUE(p.TrySave(error)) << error;
    // Saved twice on purpose: the redirection must hold for later saves too, not just for the
    // first one after loading.
    ASSERT_TRUE(p.TrySave(error)) << error;
    EXPECT_EQ(qmtest::ReadFile(Current()), bad);
    EXPECT_THAT(qmtest::ReadFile(p.SavesElsewhere()), HasSubstr("work of this run"));
}

// Versions 1 and 2 keep one layer's fields at the top level, without a list; from version 3 on
// there is a list of layers. Each row gives the look and orientation expected for each layer after
// migration.
TEST_F(ProjectLoad, MigratesOlderVersions) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<LayerMode> modes;
        std::vector<Orientation> orientations;
    };
    // The look 2 changed its meaning after version 1, and only that number is translated: 4 is
    // Values before and after. In version 3 the orientation belongs to the settings and overrides
    // what a layer says, so an explicit 0 still becomes Upright when the settings say 1. From
    // version 4 on the layer's own value counts, and a layer without one is Flat.
    const Case cases[] = {
        {"v1 look 2 meant Edges", R"({"version": 1, "mode": 2})", {LayerMode::Edges}, {Orientation::Flat}},
        {"v2 look 2 is Lines", R"({"version": 2, "mode": 2})", {LayerMode::Lines}, {Orientation::Flat}},
        {"v1 other looks unchanged",
         R"({"version": 1, "mode": 4, "orientation": 1})",
         {LayerMode::Values},
         {Orientation::Upright}},
        {"v3 layers take the settings' orientation",
         R"({"version": 3, "layers": [{"mode": 2}, {"orientation": 0}], "settings": {"orientation": 1}})",
         {LayerMode::Lines, LayerMode::Image},
         {Orientation::Upright, Orientation::Upright}},
        {"v3 without settings: Flat",
         R"({"version": 3, "layers": [{"orientation": 2}]})",
         {LayerMode::Image},
         {Orientation::Flat}},
        {"v4 layers keep their own",
         R"({"version": 4, "layers": [{"orientation": 1}, {}], "settings": {"orientation": 2}})",
         {LayerMode::Image, LayerMode::Image},
         {Orientation::Upright, Orientation::Flat}},
        {"v5 layers keep their own",
         R"({"version": 5, "layers": [{"orientation": 2, "mode": 2}]})",
         {LayerMode::Lines},
         {Orientation::Free}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Folder());
        WriteCurrent(c.text);
        std::string message;
        Project p = Project::LoadOrDefault(message);
        // Must stop the test on a mismatch, because the loop below uses the expected count to
        // index the loaded layers.
        ASSERT_EQ(p.layers.size(), c.modes.size()) << c.what << ": " << message;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            EXPECT_EQ(p.layers[i]->mode, c.modes[i]) << c.what << " layer " << i;
            EXPECT_EQ(p.layers[i]->orientation, c.orientations[i]) << c.what << " layer " << i;
        }
        EXPECT_THAT(message, StartsWith("restored v")) << c.what;
        // An older version is a normal file, so nothing may be set aside for it.
        EXPECT_TRUE(FilesStartingWith("current.json.bad-").empty()) << c.what;
    }
}

TEST_F(ProjectLoad, LegacyFieldsCarryOverAndOthersStayDefault) {
    // The old layout in one object. The values differ from the defaults so that a field lost on
    // the way shows; rotation 5 also passes through Clamp and wraps to 1. globalScale and visible
    // are there as fields that this layout did not have.
    WriteCurrent(R"({"version": 1, "imageFile": "C:/p.png", "lastLockedPose": "pose", "opacity": 0.6,
        "widthMM": 300, "tint": 3, "mode": 1, "grid": 2, "rotation": 5, "orientation": 1, "paper": 5,
        "lineWidth": 3, "lineStyle": 2, "detail": 4, "mirror": true, "corners": false, "globalScale": 7,
        "visible": false})");
    std::string message;
    Project p = Project::LoadOrDefault(message);
    // The message ends after "saved " because the file has no savedUtc to put there.
    EXPECT_EQ(message, "restored v1 project (1 layer(s)) saved ");
    ASSERT_EQ(p.layers.size(), 1u);
    const LayerData& d = *p.layers[0];
    EXPECT_EQ(d.imageFile, "C:/p.png");
    EXPECT_EQ(d.lastLockedPose, "pose");
    EXPECT_FLOAT_EQ(d.opacity, 0.6f);
    EXPECT_FLOAT_EQ(d.widthMM, 300);
    EXPECT_EQ(d.tint, Tint::Blue);
    EXPECT_EQ(d.mode, LayerMode::Gray);
    EXPECT_EQ(d.grid, GridStyle::Thirds);
    EXPECT_EQ(d.rotation, 1);
    EXPECT_EQ(d.orientation, Orientation::Upright);
    EXPECT_EQ(d.paper, Paper::Letter);
    EXPECT_EQ(d.lineWidth, 3);
    EXPECT_EQ(d.lineStyle, LineStyle::Dotted);
    EXPECT_EQ(d.detail, 4);
    EXPECT_TRUE(d.mirror);
    EXPECT_FALSE(d.corners);
    EXPECT_TRUE(d.visible) << "not a field of the old layout";
    // The one orientation of the old layout goes to the settings as well as to the layer, which
    // has the same value above.
    EXPECT_EQ(p.settings.orientation, Orientation::Upright);
    // The 7 in the file is ignored, leaving the default of 1.
    EXPECT_EQ(p.settings.globalScale, 1);
    // The legacy paper default is A4.
    int version = 0;
    std::string error;
    // FromJson takes the text itself, so no file is needed; an empty result would mean that the
    // text could not be used, with the reason in error.
    auto plain = Project::FromJson(R"({"version": 2})", version, error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->layers[0]->paper, Paper::A4);
}

// The list is brought to 1 to 12 layers first, and the active index is then limited to what is
// left. The other order would let an index point past the shortened list.
TEST_F(ProjectLoad, NormalizesCountsAndIndices) {
    // Names the layers L0, L1 and so on, so that a test can tell which of them were kept.
    auto layers = [](int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i)
            s += std::string(i ? "," : "") + R"({"imageFile": "L)" + std::to_string(i) + "\"}";
        return s + "]";
    };
    struct Case {
        const char* what;
        std::string text;
        size_t count;
        int active;
    };
    // With 15 layers and active 20, the list is cut to 12 and the index becomes 11. An empty, null
    // or missing list gives one default layer with index 0. The value 1e300 does not fit an int,
    // and converting it directly would be undefined behaviour, so it has to be limited while still
    // a floating-point number.
    const Case cases[] = {
        {"15 layers keep the first 12", R"({"version": 6, "active": 20, "layers": )" + layers(15) + "}", 12,
         11},
        {"active -3", R"({"version": 6, "active": -3, "layers": )" + layers(3) + "}", 3, 0},
        {"active beyond a short list", R"({"version": 6, "active": 5, "layers": )" + layers(2) + "}", 2, 1},
        {"empty list", R"({"version": 6, "active": 4, "layers": []})", 1, 0},
        {"null list", R"({"version": 6, "layers": null})", 1, 0},
        {"no list", R"({"version": 6})", 1, 0},
        {"huge active", R"({"version": 6, "active": 1e300, "layers": )" + layers(2) + "}", 2, 1},
    };
    for (const auto& c : cases) {
        int version = 0;
        std::string error;
        auto p = Project::FromJson(c.text, version, error);
        ASSERT_TRUE(p) << c.what << ": " << error;
        EXPECT_EQ(p->layers.size(), c.count) << c.what;
        EXPECT_EQ(p->active, c.active) << c.what;
        // The last kept layer is L11, so the surplus was cut from the end and not from the front.
        if (c.count == 12) {
            EXPECT_EQ(p->layers[11]->imageFile, "L11");
        }
    }
}

TEST_F(ProjectLoad, ReadingRules) {
    int version = 0;
    std::string error;
    // One file with many oddities, none of which may make loading fail: null counts as absent,
    // unknown keys are skipped, and numbers outside the limits are clamped afterwards, so widthMM
    // 5 becomes 20 and gridSquares 99 becomes 24.
    auto p = Project::FromJson(R"({"version": 6, "future": {"a": [1, 2]}, "layers": [
        {"opacity": null, "imageFile": null, "widthMM": 5, "gridSquares": 99, "mode": 17, "paper": 9,
         "unknown": "x", "placed": true, "placedPosition": {"x": 1}, "placedRotation": {"y": 0},
         "rotation": -1},
        null],
        "settings": {"globalScale": 0, "buttonBindings": [null, {"command": 9, "button": 3}, {"command": 9, "button": 4}],
                     "restHeightMM": 1e60}})",
                               version, error);
    ASSERT_TRUE(p) << error;
    const LayerData& d = *p->layers[0];
    EXPECT_FLOAT_EQ(d.opacity, 0.45f);
    EXPECT_EQ(d.imageFile, "");
    EXPECT_EQ(d.widthMM, 20);
    EXPECT_EQ(d.gridSquares, 24);
    EXPECT_EQ(d.mode, LayerMode::Image);
    EXPECT_EQ(d.paper, Paper::Free);
    EXPECT_EQ(d.rotation, 3);
    // Missing rotation components keep identity, so the placement survives.
    EXPECT_TRUE(d.placed);
    // Missing components of the position are 0. Had the rotation been filled with zeros in the
    // same way, it would have no length and Clamp would drop the placement.
    EXPECT_EQ(d.placedPosition, engine::Vec3(1, 0, 0));
    EXPECT_TRUE(*p->layers[1] == LayerData{}) << "a null element is a default layer";
    // A global scale of 0 would shrink everything to nothing, so it becomes 1 again.
    EXPECT_EQ(p->settings.globalScale, 1);
    // 1e60 is beyond the range of a float, yet it ends at the limit of 60 and not at the default.
    EXPECT_EQ(p->settings.restHeightMM, 60);
    ASSERT_EQ(p->settings.buttonBindings.size(), 2u);
    EXPECT_EQ(p->settings.buttonBindings[0],
              (ButtonBinding{InputCommand::Undo, ControllerButton::FaceInside}));
}

using ProjectSave = ProjectFolderTest;

TEST_F(ProjectSave, WritesTheFormatAndReadsBackEqual) {
    // Puts a file in place first, so that the save has to replace one and not just create it.
    WriteCurrent("{}");
    Project p = Unusual();
    std::string error;
    ASSERT_TRUE(p.TrySave(error)) << error;
    // The temporary file became current.json, so none may be left over after a successful save.
    EXPECT_FALSE(fs::exists(AtomicFile::TempPathOf(Current())));
    // TrySave also writes the version and the time into the project in memory; the message check
    // at the end relies on that savedUtc.
    EXPECT_EQ(p.version, 6);
    EXPECT_TRUE(std::regex_match(p.savedUtc, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z)")))
        << p.savedUtc;

    const std::string text = qmtest::ReadFile(Current());
    ASSERT_GE(text.size(), 3u);
    // The file must not begin with a UTF-8 byte order mark, which some JSON readers refuse.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    // Floats are written with the fewest digits that read back to the same float. Widened to
    // double first, 0.3f would print as 0.30000001192...; the comma in the pattern makes sure that
    // the number ends where expected.
    EXPECT_THAT(text, HasSubstr("\"opacity\": 0.3,"));
    EXPECT_THAT(text, HasSubstr("\"widthMM\": 215.9,"));
    EXPECT_THAT(text, HasSubstr("\"sectionHeight\": 0.37,"));
    EXPECT_THAT(text, Not(HasSubstr("0.30000001")));

    // Parsed with the plain JSON type and not with ProjectJson::Parse, which drops keys it does
    // not know and would hide a stray one.
    engine::Json j = engine::Json::parse(text);
    // The key lists fix names and order of the format. A field that is added, renamed or moved has
    // to be changed here too, and a rename means that files already saved no longer supply that
    // field.
    EXPECT_EQ(Keys(j),
              (std::vector<std::string>{"version", "layers", "active", "settings", "savedUtc", "name"}));
    EXPECT_EQ(
        Keys(j["layers"][0]),
        (std::vector<std::string>{
            "imageFile",      "opacity",  "tint",      "mode",           "grid",           "gridSquares",
            "linkGroup",      "rotation", "paper",     "lineWidth",      "lineStyle",      "detail",
            "orientation",    "frame",    "mirror",    "corners",        "visible",        "widthMM",
            "lastLockedPose", "pdfPage",  "modelLook", "sectionHeight",  "modelUp",        "seeThroughWalls",
            "hidePins",       "scale",    "placed",    "placedPosition", "placedRotation", "placedLocked"}));
    EXPECT_EQ(Keys(j["settings"]),
              (std::vector<std::string>{"uiSize",         "menuDistance",    "haptics",      "hints",
                                        "handBarSide",    "softColours",     "tutorialDone", "pointerMode",
                                        "statusCard",     "imageBrightness", "warmUi",       "breakReminders",
                                        "textBrightness", "orientation",     "refreshRate",  "restHeightMM",
                                        "heightChecked",  "keepAlignment",   "snapRotation", "grabMotion",
                                        "globalScale",    "buttonBindings"}));
    EXPECT_EQ(Keys(j["layers"][0]["placedRotation"]), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_EQ(Keys(j["settings"]["buttonBindings"][0]), (std::vector<std::string>{"command", "button"}));
    EXPECT_EQ(j["layers"][0]["paper"], 5) << "enumerations as numbers";

    std::string message;
    Project back = Project::LoadOrDefault(message);
    EXPECT_EQ(message, "restored v6 project (3 layer(s)) saved " + p.savedUtc);
    EXPECT_TRUE(back.SameContent(p));
    // SameContent gives one answer for the whole project; comparing layer by layer shows which one
    // differs.
    for (size_t i = 0; i < p.layers.size(); ++i)
        EXPECT_TRUE(*back.layers[i] == *p.layers[i]) << i;
    EXPECT_TRUE(back.settings == p.settings);
}

// JSON has no infinities or NaN: a record is clamped before it is written, so what reads back
// is what Clamp gives (the limit, not the default), and the largest float survives a save.
TEST_F(ProjectSave, OutOfRangeFloatsReadBackClamped) {
    constexpr float Inf = std::numeric_limits<float>::infinity();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Max = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        // set spoils a fresh project before it is saved, and check looks at what comes back from
        // the file.
        std::function<void(LayerData&, AppSettings&)> set;
        std::function<void(const LayerData&, const AppSettings&)> check;
    };
    const Case cases[] = {
        {"NaN in the placement drops it",
         [](LayerData& d, AppSettings&) {
             d.placed = true;
             d.placedPosition = {NaN, 1, 2};
         },
         [](const LayerData& d, const AppSettings&) {
             EXPECT_FALSE(d.placed);
             EXPECT_EQ(d.placedPosition, engine::Vec3(0, 0, 0));
         }},
        {"largest floats keep the placement",
         [](LayerData& d, AppSettings&) {
             d.placed = true;
             // Huge but finite. The check for a valid position has to test each component, because
             // a squared length would overflow to infinity and drop a placement that should stay.
             d.placedPosition = {Max, -Max, 1};
         },
         [](const LayerData& d, const AppSettings&) {
             EXPECT_TRUE(d.placed);
             EXPECT_EQ(d.placedPosition, engine::Vec3(Max, -Max, 1));
         }},
        {"+inf opacity", [](LayerData& d, AppSettings&) { d.opacity = Inf; },
         [](const LayerData& d, const AppSettings&) { EXPECT_EQ(d.opacity, 1); }},
        {"+inf width", [](LayerData& d, AppSettings&) { d.widthMM = Inf; },
         [](const LayerData& d, const AppSettings&) { EXPECT_EQ(d.widthMM, LayerData::MaxWidthMM); }},
        {"-inf section height", [](LayerData& d, AppSettings&) { d.sectionHeight = -Inf; },
         [](const LayerData& d, const AppSettings&) { EXPECT_EQ(d.sectionHeight, 0); }},
        {"+inf rest height and -inf brightness",
         [](LayerData&, AppSettings& s) {
             s.restHeightMM = Inf;
             s.imageBrightness = -Inf;
         },
         [](const LayerData&, const AppSettings& s) {
             EXPECT_EQ(s.restHeightMM, AppSettings::MaxRestHeightMM);
             EXPECT_EQ(s.imageBrightness, AppSettings::MinBrightness);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        c.set(*p.layers[0], p.settings);
        std::string error, message;
        ASSERT_TRUE(p.TrySave(error)) << error;
        // The JSON library writes NaN and infinities as null, and null reads back as the default.
        // The word in the file would therefore mean that a value got past the clamping.
        EXPECT_THAT(qmtest::ReadFile(Current()), Not(HasSubstr("null")));
        Project back = Project::LoadOrDefault(message);
        ASSERT_EQ(back.layers.size(), 1u) << message;
        c.check(*back.layers[0], back.settings);
        // Exactly what Clamp gives, field for field.
        LayerData clamped = *p.layers[0];
        clamped.Clamp();
        EXPECT_TRUE(*back.layers[0] == clamped);
    }
}

// Numbers from other writers: what rounds to the largest float is that float.
TEST_F(ProjectLoad, NumbersBeyondFloatRange) {
    // The largest float is about 3.40282347e38, and doubles up to roughly 3.40282357e38 still
    // round to it. The first two numbers lie in that gap and keep the placement; 3.5e38 and 1e300
    // have no finite float, so the placement is dropped and x is 0.
    struct Case {
        const char* written;
        float x;
        bool placed;
    } cases[] = {
        {"3.4028235e+38", std::numeric_limits<float>::max(), true},
        {"-3.40282356e38", -std::numeric_limits<float>::max(), true},
        {"3.5e38", 0, false},
        {"1e300", 0, false},
    };
    for (const auto& c : cases) {
        WriteCurrent(std::string(R"({"version": 6, "layers": [{"placed": true, "placedPosition": {"x": )") +
                     c.written + R"(, "y": 0, "z": 0}}]})");
        std::string message;
        Project p = Project::LoadOrDefault(message);
        ASSERT_EQ(p.layers.size(), 1u) << message;
        EXPECT_EQ(p.layers[0]->placed, c.placed) << c.written;
        EXPECT_EQ(p.layers[0]->placedPosition.x, c.x) << c.written;
    }
}

// Keys no record reads are dropped while parsing: kept, every further key of an object is
// looked up among all earlier ones, and 92k of them (a file under the size cap) took seconds.
// Every key a record writes is kept, at any depth.
TEST(ProjectJson, ParsingDropsUnknownKeysAndKeepsEveryWrittenOne) {
    // The project has a value in every field, bindings and placement included, so a key missing
    // from the parser's list of known names would make the two sides differ.
    const engine::Json written = ProjectJson::Write(Unusual());
    EXPECT_EQ(ProjectJson::Parse(engine::JsonIo::Pretty(written)), written);

    // Each key starts with its own comma, so the result can only be appended after a member that
    // is already there.
    auto unknown = [](int count) {
        std::string keys;
        for (int i = 0; i < count; ++i)
            keys += ",\"k" + std::to_string(i) + "\":0";
        return keys;
    };
    // The unknown objects contain names that are known elsewhere, such as opacity and x. They must
    // go with the object that holds them and not be picked up from inside it.
    const std::string text = R"({"version": 6, "future": {"opacity": 0.1, "deep": [{"x": 1}]})" +
                             unknown(92'000) + R"(, "layers": [{"opacity": 0.7, "extra": [1, 2, {"y": 3}])" +
                             unknown(2000) + R"(}], "settings": {"haptics": false)" + unknown(2000) +
                             R"(}, "name": "kept"})";
    // Keeps the example meaningful if the counts change: the text has to stay below 4 MiB. The
    // 92,000 keys take at most 11 characters each, about 1 MB.
    ASSERT_LT(text.size(), 4u << 20);
    const engine::Json j = ProjectJson::Parse(text);
    EXPECT_EQ(Keys(j), (std::vector<std::string>{"version", "layers", "settings", "name"}));
    EXPECT_EQ(Keys(j["layers"][0]), (std::vector<std::string>{"opacity"}));
    EXPECT_EQ(Keys(j["settings"]), (std::vector<std::string>{"haptics"}));

    int version = 0;
    std::string error;
    // The same text through the full load: the known values still arrive after thousands of
    // dropped neighbours.
    std::optional<Project> p = Project::FromJson(text, version, error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->layers[0]->opacity, 0.7f);
    EXPECT_FALSE(p->settings.haptics);
    EXPECT_EQ(p->name, "kept");
}

TEST_F(ProjectSave, FailureLeavesTheOldFileIntact) {
    Project p;
    std::string error;
    // A good file has to exist first, as the point is that a later failure does not harm it.
    ASSERT_TRUE(p.TrySave(error)) << error;
    const std::string before = qmtest::ReadFile(Current());
    // A folder where the temporary file must go makes the write fail before anything is replaced.
    fs::create_directory(AtomicFile::TempPathOf(Current()));
    // The file inside keeps the folder from being empty, so a plain remove of the temporary path
    // cannot clear it out of the way.
    qmtest::WriteFile(AtomicFile::TempPathOf(Current()) / "x", "x");
    p.layers[0]->imageFile = "changed";
    EXPECT_FALSE(p.TrySave(error));
    // The error names the temporary file, the path at which the write really failed, and not
    // current.json.
    EXPECT_THAT(error, HasSubstr("current.json.tmp"));
    EXPECT_EQ(qmtest::ReadFile(Current()), before);
}

TEST_F(ProjectSave, StaleTemporaryAndLinksAreNotFollowed) {
    // No save has run yet, so the project folder has to be made before a link can be placed in it.
    fs::create_directories(Folder());
    const fs::path outside = dir_ / "outside.txt";
    qmtest::WriteFile(outside, "keep me");
    // Opening the temporary path for writing as it stands would follow the link and overwrite the
    // file outside. The save has to remove the link, or refuse to follow it, before it writes.
    fs::create_symlink(outside, AtomicFile::TempPathOf(Current()));
    Project p;
    std::string error;
    ASSERT_TRUE(p.TrySave(error)) << error;
    EXPECT_EQ(qmtest::ReadFile(outside), "keep me");
    // symlink_status looks at the link itself; a plain exists would follow it and report on its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(AtomicFile::TempPathOf(Current()))));
    EXPECT_THAT(qmtest::ReadFile(Current()), HasSubstr("\"version\": 6"));
}

using StorageRoot = ProjectFolderTest;

// Off Android the root is the private data folder. On Android it is a shared folder under
// Documents if that can be written to, and the private one otherwise.
TEST_F(StorageRoot, FollowsThePlatform) {
    EXPECT_EQ(Storage::Root(), dir_ / "data");
    EXPECT_FALSE(Storage::IsShared());
    EXPECT_EQ(Project::CurrentPath(), dir_ / "data" / "projects" / "current.json");

    auto config = engine::Device::Config();
    config.android = true;
    engine::Device::Configure(config);
    // The chosen root is remembered, so a change of the device configuration or of the folders
    // takes effect only after a reset.
    Storage::Reset();
    EXPECT_EQ(Storage::Root(), dir_ / "shared" / "Documents" / "Quillmaren");
    EXPECT_TRUE(Storage::IsShared());
    // Whether the folder is writable is found out by writing a small file, which must not stay
    // behind in a folder that the user sees.
    EXPECT_FALSE(fs::exists(Storage::Root() / ".write-test"));

    // A file where the shared folder should be: not writable, so the private folder is used.
    fs::remove_all(dir_ / "shared" / "Documents" / "Quillmaren");
    // An ordinary file under that name can be neither used nor created as a folder, which makes
    // the write test fail without any change to permissions.
    qmtest::WriteFile(dir_ / "shared" / "Documents" / "Quillmaren", "");
    Storage::Reset();
    EXPECT_EQ(Storage::Root(), dir_ / "data");
    EXPECT_FALSE(Storage::IsShared());
}

} // namespace
} // namespace qm
