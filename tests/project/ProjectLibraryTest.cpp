/*
 * Exercises the project library on a real but temporary folder: which names it accepts, cuts or
 * numbers, what a save keeps, and how saved projects appear beside the built-in examples. Tests
 * create files with Save, or write them raw where content must be broken, then pass Items from
 * List to Load and Delete. List returns saved projects first and the six examples after them, so
 * the expected sizes are the number of listed files plus six. Names are checked against files on
 * disk, so the order of saves within a test decides which names count as taken.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "project/ProjectLibrary.h"
#include "tests/project/ProjectTestSupport.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ProjectLibraryTest : public ProjectFolderTest {
protected:
    // A failed ASSERT here returns from this helper alone; the calling test is marked failed but
    // runs on.
    void SaveNamed(const std::string& name, int layers = 1) {
        Project p;
        // Drops whatever layers a new Project starts with, so the file holds exactly the requested
        // number, which the "3 layers" descriptions depend on.
        p.layers.clear();
        for (int i = 0; i < layers; ++i)
            p.layers.push_back(std::make_shared<LayerData>());
        std::string error;
        ASSERT_TRUE(ProjectLibrary::Save(p, name, error)) << error;
    }
    // Keeps List's order, so comparing the result checks the sequence as well as the contents.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& item : ProjectLibrary::List())
            names.push_back(item.Name);
        return names;
    }
    // The order matters: the later tests that index Examples() rely on it, with 4 being the wall
    // reference and 5 the value study.
    const std::vector<std::string> exampleNames{"Portrait study",         "Perspective drawing",
                                                "Lettering practice",     "Mandala colouring",
                                                "Wall reference + trace", "Value study"};
};

TEST_F(ProjectLibraryTest, EmptyLibraryListsTheExamples) {
    EXPECT_EQ(Names(), exampleNames);
    // The first listing ran before this test made the folder; the second covers a folder that
    // exists but is empty.
    fs::create_directories(ProjectLibrary::Folder());
    EXPECT_EQ(Names(), exampleNames);
    for (const auto& item : ProjectLibrary::List()) {
        EXPECT_TRUE(item.IsExample());
        EXPECT_TRUE(item.Path.empty());
    }
    EXPECT_EQ(ProjectLibrary::List()[0].Description, "Head proportions as dashed guide lines on A4");
}

TEST_F(ProjectLibraryTest, NamesFollowTheRules) {
    EXPECT_EQ(ProjectLibrary::NextName(), "Project 1");
    SaveNamed("Project 1");
    SaveNamed("Project 3");
    // The lowest free number wins, so with 1 and 3 taken the gap at 2 is filled rather than
    // continuing at 4.
    EXPECT_EQ(ProjectLibrary::NextName(), "Project 2");

    struct Case {
        const char* wanted;
        const char* unique;
    };
    // The expected names depend on the two saves above. Separators and control characters become
    // dashes, and dots and spaces are trimmed from the ends: "../current" turns into "..-current"
    // and then "-current". A name with nothing left falls back to the next free project name, here
    // "Project 2". A taken name gets a number appended as a whole, so "Project 1" gives "Project 1
    // 2" and not "Project 2".
    const Case before[] = {
        {"My/Project.", "My-Project"}, {"...", "Project 2"},
        {"  . .  ", "Project 2"},      {"", "Project 2"},
        {"  Sketch  ", "Sketch"},      {"a\\b:c*d", "a-b-c-d"},
        {"tab\there", "tab-here"},     {"Project 1", "Project 1 2"},
        {"../current", "-current"},
    };
    for (const auto& c : before)
        EXPECT_EQ(ProjectLibrary::UniqueName(c.wanted), c.unique) << c.wanted;

    // UniqueName reserves nothing; the name counts as taken once a file is saved under it.
    SaveNamed("My-Project");
    EXPECT_EQ(ProjectLibrary::UniqueName("My/Project."), "My-Project 2");
    SaveNamed("My-Project 2");
    EXPECT_EQ(ProjectLibrary::UniqueName("My/Project."), "My-Project 3");
}

// A name the library hands out can always be saved: the file and its ".json.tmp" temporary fit
// the file system's 255-byte limit, the cut never splits a character, and the number that makes
// a taken name unique fits too.
TEST_F(ProjectLibraryTest, LongNamesAreCutSoThatSavesFit) {
    // Counts units, not bytes: 123 two-byte letters are 246 bytes.
    auto repeat = [](std::string_view unit, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    struct Case {
        const char* what;
        std::string wanted;
        std::string unique;
    };
    // The limit is 246 bytes because ".json.tmp" adds 9, making 255. In the four-byte case 1 + 62
    // * 4 = 249 is too long, and a cut at 246 would fall inside a character, so 61 remain, 245
    // bytes in all. In the spaces-and-dots case the cut leaves a tail of separators, which is
    // trimmed back to 240. Each case uses its own letter so that files saved by one cannot make
    // another's name taken.
    const Case cases[] = {
        {"one byte over", repeat("a", 247), repeat("a", 246)},
        {"far over", repeat("b", 4000), repeat("b", 246)},
        {"two-byte letters", repeat("\u00e9", 200), repeat("\u00e9", 123)},
        {"four-byte letters, cut inside one", "x" + repeat("\U0001F600", 62), "x" + repeat("\U0001F600", 61)},
        {"spaces and dots at the cut", repeat("c", 240) + " . . . .", repeat("c", 240)},
        {"exactly the limit", repeat("d", 246), repeat("d", 246)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = ProjectLibrary::UniqueName(c.wanted);
        EXPECT_EQ(first, c.unique);
        SaveNamed(first);
        EXPECT_TRUE(ProjectLibrary::Exists(first));
        // Taken now: the numbered names still fit, and save.
        for (int n = 2; n <= 3; ++n) {
            const std::string next = ProjectLibrary::UniqueName(c.wanted);
            // An upper bound, since the length varies: " 2" leaves 244 bytes for the stem, which
            // the "a" case fills, while the four-byte case fits 60 characters and ends at 243.
            EXPECT_LE(next.size(), 246u);
            EXPECT_TRUE(next.ends_with(" " + std::to_string(n))) << next;
            EXPECT_TRUE(ProjectLibrary::IsValidName(next));
            // Takes number n, so the next round must move on to n + 1.
            SaveNamed(next);
        }
    }
    // Validation and Save refuse a name that is too long; the cutting happens in UniqueName.
    EXPECT_FALSE(ProjectLibrary::IsValidName(repeat("e", 247)));
    std::string error;
    EXPECT_FALSE(ProjectLibrary::Save(Project{}, repeat("e", 247), error));
    EXPECT_THAT(error, HasSubstr("not a valid file name"));
}

TEST_F(ProjectLibraryTest, NamesCannotReachOutsideTheFolder) {
    // Files that a hostile name would point at, if names were paths.
    Project p;
    std::string error;
    ASSERT_TRUE(p.TrySave(error));
    qmtest::WriteFile(dir_ / "outside.json", "{}");
    // The folder must exist for the emptiness check below, as fs::is_empty throws on a missing
    // path.
    fs::create_directories(ProjectLibrary::Folder());

    // The NUL case passes its length of 5 explicitly; built from the bare literal, the string
    // would stop at "nul" and test an ordinary name.
    const std::string bad[] = {"a/b",
                               "../current",
                               "/etc/passwd",
                               "..",
                               ".",
                               "a\\b",
                               "line\nbreak",
                               std::string("nul\0x", 5),
                               "\x7f",
                               "   ",
                               "",
                               "C:x"};
    for (const auto& name : bad) {
        EXPECT_FALSE(ProjectLibrary::IsValidName(name)) << name;
        EXPECT_FALSE(ProjectLibrary::Exists(name)) << name;
        std::string err;
        EXPECT_FALSE(ProjectLibrary::Save(p, name, err)) << name;
        EXPECT_EQ(err, "not a valid file name: " + name);
    }
    EXPECT_FALSE(ProjectLibrary::Exists("../current"));
    EXPECT_TRUE(fs::is_empty(ProjectLibrary::Folder())) << "nothing written";

    // An item whose name and path disagree is neither opened nor deleted.
    ProjectLibrary::Item forged{"x", "", Project::CurrentPath(), nullptr};
    // "x" has none of the characters refused above. It is the path, pointing at the open project's
    // file, that gets the item refused, with the same message as a bad name.
    EXPECT_FALSE(ProjectLibrary::Load(forged, error));
    EXPECT_EQ(error, "not a valid file name: x");
    EXPECT_FALSE(ProjectLibrary::Delete(forged));
    // Here path and name do agree, so a comparison of the two would let the item through; the name
    // itself has to be refused.
    ProjectLibrary::Item dotted{"../current", "", ProjectLibrary::Folder() / "../current.json", nullptr};
    EXPECT_FALSE(ProjectLibrary::Delete(dotted));
    EXPECT_TRUE(fs::exists(Project::CurrentPath()));
}

TEST_F(ProjectLibraryTest, SaveRejectsSlashAndWritesNothing) {
    std::string error;
    EXPECT_FALSE(ProjectLibrary::Save(Project{}, "a/b", error));
    EXPECT_EQ(error, "not a valid file name: a/b");
    // The name is checked before the folder is created, so a refused save leaves no trace.
    EXPECT_FALSE(fs::exists(ProjectLibrary::Folder()));
}

TEST_F(ProjectLibraryTest, SavedFileHoldsLayersActiveAndGlobalScaleOnly) {
    Project p;
    p.layers = {std::make_shared<LayerData>(), std::make_shared<LayerData>()};
    p.layers[1]->imageFile = "sample:01-mandala";
    p.layers[1]->placed = true;
    p.layers[1]->placedPosition = {0.5f, 0.7f, 0.2f};
    p.active = 1;
    p.name = "Mine";
    p.settings.globalScale = 3;
    // The name, warmUi and the bindings are set so that their absence after loading shows they
    // were left out of the file.
    p.settings.warmUi = true;
    p.settings.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::FaceInside}};
    std::string error;
    ASSERT_TRUE(ProjectLibrary::Save(p, "Mine", error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(ProjectLibrary::Folder() / "Mine.json.tmp"));

    auto items = ProjectLibrary::List();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].Name, "Mine");
    EXPECT_FALSE(items[0].IsExample());
    // The time varies between runs, so its shape alone is checked; regex_match needs the whole
    // string to fit, which rules out extra text.
    EXPECT_TRUE(
        std::regex_match(items[0].Description, std::regex(R"(2 layers, saved \d{4}-\d\d-\d\d \d\d:\d\d)")))
        << items[0].Description;

    auto loaded = ProjectLibrary::Load(items[0], error);
    ASSERT_TRUE(loaded) << error;
    // The library name lives in the file name and Item, so the loaded project comes back unnamed.
    EXPECT_EQ(loaded->name, "");
    EXPECT_EQ(loaded->active, 1);
    EXPECT_EQ(loaded->settings.globalScale, 3);
    EXPECT_FALSE(loaded->settings.warmUi);
    EXPECT_TRUE(loaded->settings.buttonBindings.empty());
    ASSERT_EQ(loaded->layers.size(), 2u);
    // Compares the records by value; the pointer comparison below then shows they are separate
    // objects.
    EXPECT_TRUE(*loaded->layers[1] == *p.layers[1]);
    EXPECT_FALSE(loaded->savedUtc.empty());
    // The saved copies are not the open project's records.
    EXPECT_NE(loaded->layers[1], p.layers[1]);
}

TEST_F(ProjectLibraryTest, DescriptionsAndOrder) {
    SaveNamed("Old", 1);
    SaveNamed("Three", 3);
    fs::create_directories(ProjectLibrary::Folder());
    qmtest::WriteFile(ProjectLibrary::Folder() / "Broken.json", "not json at all");
    qmtest::WriteFile(ProjectLibrary::Folder() / "notes.txt", "ignored");
    // On Linux a backslash is an ordinary file name character, so this file can exist, but its
    // stem is not a valid library name and List skips it.
    qmtest::WriteFile(ProjectLibrary::Folder() / "bad\\name.json", "{}");
    // Files written moments apart could share a time stamp, so the times are set by hand to make
    // the newest-first order certain.
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(ProjectLibrary::Folder() / "Old.json", now - std::chrono::hours(48));
    fs::last_write_time(ProjectLibrary::Folder() / "Three.json", now - std::chrono::hours(1));
    fs::last_write_time(ProjectLibrary::Folder() / "Broken.json", now);

    auto items = ProjectLibrary::List();
    // Three saved files plus six examples; the text file and the badly named one are left out,
    // while the unparsable one stays listed with 0 layers.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].Name, "Broken");
    EXPECT_THAT(items[0].Description, ::testing::StartsWith("0 layers, saved "));
    EXPECT_EQ(items[1].Name, "Three");
    EXPECT_THAT(items[1].Description, ::testing::StartsWith("3 layers, saved "));
    EXPECT_EQ(items[2].Name, "Old");
    EXPECT_THAT(items[2].Description, ::testing::StartsWith("1 layer, saved "));
    EXPECT_EQ(items[3].Name, "Portrait study");

    std::string error;
    EXPECT_FALSE(ProjectLibrary::Load(items[0], error));
    EXPECT_THAT(error, HasSubstr("parse error"));
    // Valid JSON this time, so the failure comes from the version check. The Item from the earlier
    // listing still works because Load reads the file again.
    qmtest::WriteFile(ProjectLibrary::Folder() / "Broken.json", R"({"version": 8})");
    EXPECT_FALSE(ProjectLibrary::Load(items[0], error));
    EXPECT_EQ(error, "unsupported project version 8");
    EXPECT_TRUE(fs::exists(ProjectLibrary::Folder() / "Broken.json")) << "library files are never set aside";
}

TEST_F(ProjectLibraryTest, DeleteAndDuplicate) {
    SaveNamed("Keep");
    auto items = ProjectLibrary::List();
    ASSERT_EQ(items[0].Name, "Keep");

    // Duplicating is a save under a unique name made from the old one.
    std::string error;
    auto open = ProjectLibrary::Load(items[0], error);
    ASSERT_TRUE(open);
    const std::string copy = ProjectLibrary::UniqueName("Keep copy");
    EXPECT_EQ(copy, "Keep copy");
    ASSERT_TRUE(ProjectLibrary::Save(*open, copy, error)) << error;
    EXPECT_EQ(ProjectLibrary::UniqueName("Keep copy"), "Keep copy 2");

    for (const auto& example : ProjectLibrary::Examples())
        EXPECT_FALSE(ProjectLibrary::Delete(example));
    EXPECT_EQ(ProjectLibrary::List().size(), 8u);

    // This list was taken before the copy was saved, so items[0] still means "Keep" wherever a new
    // listing would put it.
    EXPECT_TRUE(ProjectLibrary::Delete(items[0]));
    EXPECT_FALSE(ProjectLibrary::Exists("Keep"));
    EXPECT_TRUE(ProjectLibrary::Exists("Keep copy"));
    EXPECT_FALSE(ProjectLibrary::Delete(items[0])) << "already gone";
}

TEST_F(ProjectLibraryTest, ExamplesBuildFreshProjects) {
    const auto& examples = ProjectLibrary::Examples();
    ASSERT_EQ(examples.size(), 6u);
    std::vector<size_t> counts;
    for (const auto& e : examples)
        counts.push_back(e.Build().layers.size());
    // Layer counts in the order of exampleNames.
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 2, 1, 2, 2}));

    std::string error;
    auto a = ProjectLibrary::Load(examples[1], error);
    auto b = ProjectLibrary::Load(examples[1], error);
    ASSERT_TRUE(a && b);
    // Compares pointers: with shared records, editing one opened example would change the next one
    // opened.
    EXPECT_NE(a->layers[0], b->layers[0]) << "records are never shared";
    EXPECT_EQ(a->active, 0);
    EXPECT_EQ(a->name, "");
    EXPECT_TRUE(a->layers[0]->visible);
    EXPECT_FALSE(a->layers[1]->visible);
    EXPECT_EQ(a->layers[1]->imageFile, "sample:07-shapes-practice");
    EXPECT_EQ(a->layers[1]->tint, Tint::Magenta);
    EXPECT_EQ(a->layers[1]->lineStyle, LineStyle::Dotted);
    EXPECT_FLOAT_EQ(a->layers[1]->opacity, 0.7f);

    auto wall = examples[4].Build();
    EXPECT_EQ(wall.layers[0]->frame, FrameStyle::Wood);
    EXPECT_EQ(wall.layers[0]->orientation, Orientation::Upright);
    EXPECT_EQ(wall.layers[0]->widthMM, 320);
    EXPECT_EQ(wall.layers[1]->widthMM, 210);
    auto value = examples[5].Build();
    EXPECT_EQ(value.layers[0]->mode, LayerMode::Values);
    EXPECT_EQ(value.layers[0]->detail, 2);
    EXPECT_EQ(value.layers[0]->widthMM, 420);
    EXPECT_EQ(value.layers[1]->paper, Paper::A3);
    EXPECT_EQ(examples[0].Build().layers[0]->grid, GridStyle::Thirds);
}

} // namespace
} // namespace qm
