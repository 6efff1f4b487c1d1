/*
 * Checks the catalogue of pictures and models: which files a scan lists and in what order, how
 * entries are found again by id, and which texts describe them. The plain tests feed tables of
 * inputs to static functions. The Catalogue tests first lay out files of chosen ages in a
 * temporary directory and then construct an ImageLibrary, whose entries can be read at once. Later
 * changes on disk show only after another scan has finished and been applied.
 */
#include <gtest/gtest.h>

#include <thread>

#include "content/Guides.h"
#include "content/ImageLibrary.h"
#include "models/Primitives.h"
#include "project/Project.h"
#include "tests/content/ContentFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using qm::ContentKind;
using qm::ContentKinds;
using qm::ImageLibrary;
using qm::ImageSource;

// A built-in prefix decides before the extension does, so "sample:whatever.pdf" is an image.
// Extensions match in either case, and an id without one, even the empty id, falls back to Image.
TEST(ContentKinds, ByPrefixThenByExtension) {
    struct Case {
        const char* id;
        ContentKind kind;
    } cases[] = {
        {"", ContentKind::Image},
        {"sample:whatever.pdf", ContentKind::Image},
        {"sample:test-pattern", ContentKind::Image},
        {"sample3d:cube", ContentKind::Model},
        {"guide:grid-1cm", ContentKind::Image},
        {"/sdcard/Download/Plan.PDF", ContentKind::Pdf},
        {"drawing.svg", ContentKind::Svg},
        {"/a/b.GLB", ContentKind::Model},
        {"x.gltf", ContentKind::Model},
        {"x.Obj", ContentKind::Model},
        {"x.stl", ContentKind::Model},
        {"/a.pdf/picture", ContentKind::Image}, // the folder's dot is no extension
        {"cat.jpeg", ContentKind::Image},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentKinds::Of(c.id), c.kind) << c.id;
    EXPECT_FALSE(ContentKinds::IsFlat(ContentKind::Model));
    EXPECT_TRUE(ContentKinds::IsFlat(ContentKind::Pdf));
}

TEST(CatalogueTexts, SampleLabels) {
    // Leading digits are dropped only together with the dash after them; other dashes become
    // spaces and the first character is capitalised. So "7" keeps its digit and "1-" has nothing
    // left. In "-x" the dash becomes a space, and x, now second, stays small.
    std::pair<const char*, const char*> cases[] = {
        {"05-head-proportions", "Head proportions"}, {"01-mandala", "Mandala"}, {"my-sample", "My sample"},
        {"-x", " x"}, {"", ""}, {"1-", ""}, {"20-value-studies", "Value studies"}, {"7", "7"}};
    for (auto [name, label] : cases)
        EXPECT_EQ(ImageLibrary::SampleLabel(name), label) << name;
    EXPECT_EQ(ImageLibrary::SampleId("01-mandala"), "sample:01-mandala");
}

TEST(CatalogueTexts, AgesAndSizes) {
    // A fixed moment keeps the dated case independent of the day the test runs: 45 days before 20
    // March 2026 is 3 February.
    auto now = sys_days{year{2026} / 3 / 20} + hours(12);
    // Ages are cut down to whole units, not rounded: 61 minutes is 1 h and 29.9 days is 29 days.
    // At 45 days a date has replaced the count.
    std::pair<system_clock::duration, const char*> ages[] = {
        {duration_cast<system_clock::duration>(duration<double>(59.9)), "just now"},
        {-hours(2), "just now"}, // a file dated in the future
        {minutes(3), "3 min ago"},
        {minutes(61), "1 h ago"},
        {hours(25), "yesterday"},
        {hours(48), "2 days ago"},
        {duration_cast<system_clock::duration>(duration<double>(29.9 * 86400)), "29 days ago"},
        {hours(24 * 45), "3 Feb 2026"},
    };
    for (auto [age, text] : ages)
        EXPECT_EQ(ImageLibrary::Age(age, now), text) << text;

    // Kilobytes are cut down but never below 1, so 1048575 bytes, one short of a megabyte, reads
    // 1023 KB. Small megabyte figures get one rounded decimal: 1468006 / 1048576 is just under 1.4
    // and still reads 1.4 MB.
    std::pair<std::int64_t, const char*> sizes[] = {
        {0, "1 KB"}, {12 * 1024, "12 KB"}, {1048575, "1023 KB"}, {1468006, "1.4 MB"}, {12 * 1048576, "12 MB"}};
    for (auto [bytes, text] : sizes)
        EXPECT_EQ(ImageLibrary::SizeText(bytes), text) << bytes;
}

TEST(CatalogueTexts, SubfolderOf) {
    // The folder must match in whole path parts: DocumentsX starts with the same text as Documents
    // but is not inside it. Backslashes come out as forward slashes. A file directly in the folder
    // and a file outside it both give an empty text.
    struct Case {
        const char *path, *folder, *sub;
    } cases[] = {
        {"/sdcard/Documents/Quillmaren/a.png", "/sdcard/Documents", "Quillmaren"},
        {"/sdcard/Documents/Quillmaren/a.png", "/sdcard/Documents/", "Quillmaren"},
        {"/sdcard/Documents/a.png", "/sdcard/Documents", ""},
        {"/sdcard/DocumentsX/a.png", "/sdcard/Documents", ""},
        {"C:\\pics\\x\\y\\a.png", "C:\\pics", "x/y"},
        {"a.png", "/sdcard", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageLibrary::SubfolderOf(c.path, c.folder), c.sub) << c.path;
}

// Each test works in one temporary directory: S holds the shared folders, D/images is the
// application's own folder and assets holds the two samples.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        contenttest::ConfigureDevice(dir.Path());
        // The roots are shared by the whole process, so they are saved before being replaced and
        // TearDown hands them back to later tests.
        previousRoots = engine::Assets::Roots();
        engine::Assets::SetRoots({dir / "assets"}); // only the test's own samples
        // Written in reverse name order, so that listing 01 before 02 does not merely follow the
        // order of creation.
        contenttest::WriteBytes(dir / "assets" / "Samples" / "02-zebra.png", contenttest::Png(4, 4));
        contenttest::WriteBytes(dir / "assets" / "Samples" / "01-mandala.png", contenttest::Png(4, 4));
    }
    void TearDown() override { engine::Assets::SetRoots(previousRoots); }

    fs::path Shared(const char* sub) const { return dir / "S" / sub; }
    // The content is a run of x rather than a picture, which is enough to be listed. The age
    // counts back from the present.
    void Touch(const fs::path& path, system_clock::duration age = {}, std::size_t bytes = 10) {
        contenttest::WriteBytes(path, std::string(bytes, 'x'));
        auto when = system_clock::now() - age;
        // The file clock may differ from system_clock in epoch and tick, so the time is cut to the
        // file system's tick and then converted.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(time_point_cast<fs::file_time_type::duration>(when)));
    }
    // Keeps the catalogue's order, so comparing the result with a list checks the sorting too.
    std::vector<std::string> FileIds(const ImageLibrary& lib) const {
        std::vector<std::string> ids;
        for (const auto& e : lib.Entries())
            if (e->IsFile()) ids.push_back(e->Id);
        return ids;
    }

    qmtest::TempDir dir{"catalogue"};
    std::vector<fs::path> previousRoots;
};

TEST_F(Catalogue, BuiltInEntriesInTheirFixedOrder) {
    Touch(Shared("Download") / "cat.png");
    ImageLibrary lib;
    const auto& e = lib.Entries();
    // The terms follow the order of the entries: test pattern, the one file, two samples, guides,
    // primitives, scenes. The first guide is therefore at 1 + 1 + 2 = 4.
    ASSERT_EQ(e.size(), 1 + 1 + 2 + qm::Guides::Count + qm::Primitives::Count + qm::Primitives::SceneCount);
    EXPECT_EQ(e[0]->Id, "sample:test-pattern");
    EXPECT_EQ(e[0]->Label, "Test pattern (20 mm)");
    EXPECT_FALSE(e[0]->IsFile());
    EXPECT_EQ(e[1]->Label, "cat");
    EXPECT_EQ(e[2]->Id, "sample:01-mandala");
    EXPECT_EQ(e[2]->Label, "Mandala");
    ASSERT_TRUE(e[2]->Sample);
    EXPECT_EQ(e[3]->Id, "sample:02-zebra");
    EXPECT_EQ(e[4]->Id, qm::Guides::IdAt(0));
    EXPECT_EQ(e[4 + qm::Guides::Count]->Id, qm::Primitives::IdAt(0));
    EXPECT_EQ(e.back()->Id, qm::Primitives::SceneIdAt(0));
    // The test pattern shares the "sample:" prefix but is not counted here.
    EXPECT_EQ(lib.SampleCount(), 2);
    for (const auto& entry : e) {
        if (!entry->IsFile()) {
            EXPECT_EQ(entry->Source, ImageSource::Samples) << entry->Id;
        }
    }
    EXPECT_EQ(lib.Describe(*e[0]), std::make_pair(std::string("20 mm checker for checking the size"), std::string("Built in")));
    EXPECT_EQ(lib.Describe(*e[4]).first, "Drawing guide: clear, with lines only");
    EXPECT_EQ(lib.Describe(*e[2]).first, "Picture");
    EXPECT_EQ(lib.Describe(*e[4 + qm::Guides::Count]).first, "3D model");
    EXPECT_TRUE(fs::is_directory(lib.Folder()));
    EXPECT_EQ(lib.Folder(), dir / "D" / "images");
}

TEST_F(Catalogue, ScanRulesHiddenNamesDepthAndExtensions) {
    // The files to be listed are one to six minutes old, which fixes their order as newest first
    // across all folders. The files to be left out are dated now, so they would come first if they
    // slipped in.
    auto dl = Shared("Download");
    Touch(dl / "cat.PNG", minutes(1));
    Touch(dl / "._cat.png");
    Touch(dl / "notes.txt");
    Touch(dl / ".thumbnails" / "thumb.png");
    // Three folders down is the deepest level scanned: a/b/c is read, a/b/c/d is not.
    Touch(dl / "a" / "b" / "c" / "three.jpg", minutes(2));
    Touch(dl / "a" / "b" / "c" / "d" / "four.jpg");
    Touch(Shared("Documents") / "plan.pdf", minutes(3));
    Touch(Shared("Documents") / "Quillmaren" / "mine.svg", minutes(4));
    Touch(Shared("Pictures") / "horse.STL", minutes(5));
    Touch(dir / "D" / "images" / "own.jpeg", minutes(6));
    ImageLibrary lib;
    EXPECT_EQ(FileIds(lib), (std::vector<std::string>{
                                (dl / "cat.PNG").string(), (dl / "a/b/c/three.jpg").string(),
                                (Shared("Documents") / "plan.pdf").string(),
                                (Shared("Documents") / "Quillmaren/mine.svg").string(),
                                (Shared("Pictures") / "horse.STL").string(),
                                (dir / "D/images/own.jpeg").string()}));
    EXPECT_EQ(lib.Find((Shared("Documents") / "Quillmaren/mine.svg").string())->Source, ImageSource::Documents);
    EXPECT_EQ(lib.Find((dir / "D/images/own.jpeg").string())->Source, ImageSource::App);
    EXPECT_EQ(lib.Find((Shared("Pictures") / "horse.STL").string())->Label, "horse");
}

TEST_F(Catalogue, FindByIdAndByBareFileName) {
    Touch(Shared("Download") / "Cat.PNG", minutes(1));
    Touch(Shared("Pictures") / "sub" / "cat.png", hours(1));
    ImageLibrary lib;
    auto newer = (Shared("Download") / "Cat.PNG").string();
    auto older = (Shared("Pictures") / "sub" / "cat.png").string();
    ASSERT_NE(lib.Find(older), nullptr);
    EXPECT_EQ(lib.Find(older)->Id, older);
    ASSERT_NE(lib.Find("cat.png"), nullptr);
    EXPECT_EQ(lib.Find("cat.png")->Id, newer); // the newest of equal names
    EXPECT_EQ(lib.Find("CAT.png")->Id, newer);
    EXPECT_EQ(lib.Find("/elsewhere/cat.png"), nullptr); // a path is never looked up by name
    EXPECT_EQ(lib.Find("sample:cat.png"), nullptr);
    EXPECT_EQ(lib.Find(""), nullptr);
    EXPECT_EQ(lib.LabelOf(""), "empty");
    EXPECT_EQ(lib.LabelOf("gone.png"), "missing image");
    // The bare name leads to the newer file's label. The two stems differ in case alone, which is
    // enough for no extension to be added.
    EXPECT_EQ(lib.LabelOf("cat.png"), "Cat");
    // An unknown id gives 0, which is also the test pattern's position, so 0 alone does not tell
    // whether anything was found.
    EXPECT_EQ(lib.IndexOf("gone.png"), 0);
    EXPECT_EQ(lib.IndexOf(newer), 1);
    EXPECT_EQ(lib.IndexOf(older), 2);
    EXPECT_EQ(lib.IndexOf("sample:01-mandala"), 3);
}

// Files that share a stem read with their extension; a stem of its own reads bare.
TEST_F(Catalogue, EntriesThatShareALabelShowTheirExtension) {
    // The three equal stems lie in different folders, so a clash of labels is judged across the
    // folders, not within one.
    Touch(Shared("Pictures") / "my-house.png", minutes(1));
    Touch(Shared("Download") / "my-house.jpg", minutes(2));
    Touch(Shared("Documents") / "my-house.pdf", minutes(3));
    Touch(Shared("Pictures") / "street.png", minutes(4));
    ImageLibrary lib;
    EXPECT_EQ(lib.LabelOf((Shared("Pictures") / "my-house.png").string()), "my-house.png");
    EXPECT_EQ(lib.LabelOf((Shared("Download") / "my-house.jpg").string()), "my-house.jpg");
    EXPECT_EQ(lib.LabelOf((Shared("Documents") / "my-house.pdf").string()), "my-house.pdf");
    EXPECT_EQ(lib.LabelOf((Shared("Pictures") / "street.png").string()), "street");
}

TEST(CatalogueIds, NamesThatAreNotUtf8AreEscapedLosslessly) {
    struct Case {
        std::string path, id;
    };
    // A path that is not valid UTF-8 becomes "bytes:" plus the path with each offending byte
    // written as %XX. The percent sign is escaped only in that form, so "100%" turns into "100%25"
    // beside %E9 but stays as it is in a valid path. A path that already begins with "bytes:" gets
    // a second prefix, so taking one off restores it.
    const Case cases[] = {
        {"/sdcard/Download/caf\xC3\xA9 100%.png", "/sdcard/Download/caf\xC3\xA9 100%.png"}, // valid: itself
        {"/sdcard/Download/caf\xE9 100%.png", "bytes:/sdcard/Download/caf%E9 100%25.png"},   // Latin-1
        {"/a/\xC0\x80.svg", "bytes:/a/%C0%80.svg"},                                         // overlong NUL
        {"/a/\xED\xA0\x80.pdf", "bytes:/a/%ED%A0%80.pdf"},                                 // a surrogate
        {"/a/\xF0\x9F\x98.png", "bytes:/a/%F0%9F%98.png"},                                 // cut short
        {"bytes:/x.png", "bytes:bytes:/x.png"},                                               // never ambiguous
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageLibrary::FileId(c.path), c.id) << c.id;
        EXPECT_EQ(ImageLibrary::PathOfId(c.id), c.path) << c.id;
        // The extension has to survive the escaping, or the file would change its kind.
        EXPECT_EQ(qm::ContentKinds::Of(c.id), qm::ContentKinds::Of(c.path)) << c.id;
    }
    // Ids of older files read as they were.
    EXPECT_EQ(ImageLibrary::PathOfId("/sdcard/Download/a%41.png"), "/sdcard/Download/a%41.png");
}

TEST_F(Catalogue, AFileNamedInAnotherEncodingKeepsItsLayerThroughASave) {
    // A lone E9 byte is not valid UTF-8, which JSON text requires, so the layer must store the
    // escaped id. The entry's Path keeps the raw bytes.
    const fs::path file = Shared("Download") / "caf\xE9.png";
    contenttest::WriteBytes(file, contenttest::Png(4, 4));
    ImageLibrary lib;
    const ImageLibrary::Entry* entry = lib.Find(file.string());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Path, file.string());
    qm::Project project;
    project.layers[0]->imageFile = entry->Id;
    int version = 0;
    std::string error;
    auto back = qm::Project::FromJson(project.ToJsonText(), version, error);
    ASSERT_TRUE(back) << error;
    const ImageLibrary::Entry* again = lib.Find(back->layers[0]->imageFile);
    ASSERT_NE(again, nullptr) << back->layers[0]->imageFile;
    // The same object is expected because the library has not scanned again in between.
    EXPECT_EQ(again, entry);
}

TEST_F(Catalogue, DescribeFiles) {
    Touch(Shared("Download") / "small.png", {}, 12 * 1024);
    // The extra 5 seconds change nothing in the text, which would turn to 4 min only after another
    // 55 seconds.
    Touch(Shared("Documents") / "Quillmaren" / "page.pdf", minutes(3) + seconds(5), 1468006);
    // 3000 bytes are about 2.9 KB, cut down to 2.
    Touch(dir / "D" / "images" / "own.svg", hours(30), 3000);
    ImageLibrary lib;
    auto d = lib.Describe(*lib.Find((Shared("Download") / "small.png").string()));
    EXPECT_EQ(d, std::make_pair(std::string("Picture"), std::string("Downloads  just now  12 KB")));
    d = lib.Describe(*lib.Find((Shared("Documents") / "Quillmaren" / "page.pdf").string()));
    EXPECT_EQ(d, std::make_pair(std::string("PDF document"), std::string("Documents/Quillmaren  3 min ago  1.4 MB")));
    d = lib.Describe(*lib.Find((dir / "D" / "images" / "own.svg").string()));
    EXPECT_EQ(d, std::make_pair(std::string("SVG drawing"), std::string("App  yesterday  2 KB")));
    lib.SetDetail((dir / "D" / "images" / "own.svg").string(), "SVG drawing, 180 mm wide");
    EXPECT_EQ(lib.Describe(*lib.Find((dir / "D" / "images" / "own.svg").string())).first, "SVG drawing, 180 mm wide");
}

TEST_F(Catalogue, AFullApplicationFolderLeavesNoRoomForSharedFiles) {
    fs::create_directories(dir / "D" / "images");
    // Even empty files take up a place. The application's folder uses up the limit alone, so
    // late.png is left out although it is written last: places do not go to the newest files
    // first.
    for (std::size_t i = 0; i < ImageLibrary::MaxFiles; ++i)
        qmtest::WriteFile(dir / "D" / "images" / ("f" + std::to_string(i) + ".png"), "");
    Touch(Shared("Download") / "late.png");
    ImageLibrary lib;
    auto ids = FileIds(lib);
    EXPECT_EQ(ids.size(), ImageLibrary::MaxFiles);
    EXPECT_EQ(lib.Find((Shared("Download") / "late.png").string()), nullptr);
}

TEST_F(Catalogue, RescanIsThrottledUnlessForcedAndAppliesOnTheNextCall) {
    // Declared before the library, because the clock holds a reference to it and must not outlive
    // it.
    double now = 100;
    ImageLibrary lib;
    lib.SetClock([&] { return now; });
    // Puts the last scan at 100 on the test's clock. It is not counted in ScansStarted, which is
    // still 0 below.
    lib.RescanNow(); // at 100
    lib.Rescan(false);
    EXPECT_EQ(lib.ScansStarted(), 0);
    // 3.5 s after the scan at 100 is past the 3 s gap. At 104 only 0.5 s have gone by since the
    // scan just started, so that call starts nothing.
    now = 103.5;
    lib.Rescan(false);
    EXPECT_EQ(lib.ScansStarted(), 1);
    now = 104;
    lib.Rescan(false);
    EXPECT_EQ(lib.ScansStarted(), 1);
    // Forced calls ignore the gap, and the second counts whether or not the first scan has
    // finished.
    lib.Rescan(true);
    lib.Rescan(true);
    EXPECT_EQ(lib.ScansStarted(), 3);

    // A file that appears is listed by the next call after a scan has finished.
    Touch(Shared("Pictures") / "new.jpg");
    lib.Rescan(true);
    // The scan runs in the background, so its result is polled for at least 4 s (2000 rounds of 2
    // ms). The test's clock stands still at 104, which keeps the count at 4.
    for (int i = 0; i < 2000 && lib.Find("new.jpg") == nullptr; ++i) {
        std::this_thread::sleep_for(milliseconds(2));
        lib.Rescan(false); // applies a finished scan; starts nothing within 3 s
    }
    EXPECT_NE(lib.Find("new.jpg"), nullptr);
    EXPECT_EQ(lib.ScansStarted(), 4);
    lib.Dispose();
    lib.Rescan(true); // disposed: nothing more
    EXPECT_EQ(lib.ScansStarted(), 4);
}

} // namespace
