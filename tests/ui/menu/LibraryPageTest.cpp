/*
 * Drives the main menu's Library tab against a catalogue built from small fake files that each
 * test hands to MenuRig as path and content pairs. A test picks a filter, page or entry, presses a
 * tile, "use" or "add" button, then reads the outcome from the layer data, the captions and the
 * rig's record of action calls and changes. Entries are selected by catalogue id, so tests with a
 * file first look its id up by label. Some captions are checked through static functions without a
 * rig; elements with no accessor are found by kind or position in the panel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/Guides.h"
#include "engine/text/TextLabel.h"
#include "tests/ui/menu/MenuRig.h"
#include "ui/theme/Theme.h"

using namespace qm;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Numbering starts at 100 so that names have the same length and sort as text in number order:
// p100, p101 and so on, up to 900 files.
std::vector<std::pair<std::string, std::string>> Pictures(int n) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i)
        files.push_back({"Pictures/p" + std::to_string(100 + i) + ".png", "x"});
    return files;
}

// The page counter has no accessor, so it is recognised by its group, its kind and its left edge
// at -146. Moving the label in the layout makes this return null.
UiElement* PageLabel(MenuRig& rig) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (&e->Group() == &rig.menu->PageGroup(Tab::Library) && e->Type == UiElement::Kind::Label &&
            e->Box.xMin == -146)
            return e.get();
    return nullptr;
}

} // namespace

// The filter row, and what each filter lets through of a catalogue of every kind.
TEST(LibraryPage, Filters) {
    MenuRig rig({{"Pictures/cat.png", "x"}, {"Documents/Handbook.pdf", "x"}, {"Download/Fox.svg", "x"},
                 {"Download/Chair.obj", "x"}});
    LibraryPage& library = rig.menu->Library();
    const UiRect& samples = library.FilterButton(2).Box;
    // The numbers fit seven equal buttons with gaps of 4 in a row 408 wide, centred on 0: (408 - 6
    // * 4) / 7 = 54.857. Button 2 is one step left of the middle button 3, at -(54.857 + 4) =
    // -58.857.
    EXPECT_NEAR(samples.Center().x, -58.857f, 1e-3f);
    EXPECT_NEAR(samples.Center().y, 72, 1e-3f);
    EXPECT_NEAR(samples.width, 54.857f, 1e-3f);
    EXPECT_NEAR(samples.height, 22, 1e-3f);
    EXPECT_EQ(MenuRig::TextOf(library.FilterButton(2)), "Samples");

    // Counted from the catalogue itself, so a new sample or guide does not break the test. An
    // entry is either a guide or built in, but a model is counted a second time in models, because
    // the model filter overlaps the others.
    int builtIn = 0, guides = 0, models = 0;
    for (const auto& e : rig.images->Entries()) {
        if (e->IsFile()) continue;
        Guides::IsGuide(e->Id) ? ++guides : ++builtIn;
        if (ContentKinds::Of(e->Id) == ContentKind::Model) ++models;
    }
    struct Case {
        int filter;
        std::size_t items;
    };
    // Filter 1 lets through just the four files given to the rig. The loop above skipped files, so
    // filter 6 needs one more for Chair.obj.
    for (Case c : {Case{0, rig.images->Entries().size()}, {1, 4}, {2, std::size_t(builtIn)}, {3, std::size_t(guides)},
                   {4, 1}, {5, 1}, {6, std::size_t(models) + 1}}) {
        library.FilterButton(c.filter).Press();
        EXPECT_EQ(library.Items().size(), c.items) << LibraryPage::FilterNames[std::size_t(c.filter)];
        EXPECT_TRUE(library.FilterButton(c.filter).IsOn());
    }
    EXPECT_EQ(guides, int(Guides::Count));
}

TEST(LibraryPage, TileCaptionsAndDescriptions) {
    auto entry = [](std::string id, std::string label) {
        ImageLibrary::Entry e;
        e.Id = std::move(id);
        e.Label = std::move(label);
        return e;
    };
    struct Case {
        ImageLibrary::Entry entry;
        const char* caption;
    };
    // A caption holds at most 14 characters, counting the kind prefix and the closing tilde: "PDF
    // " (5) + "Handbook" (8) + "~" (1). The kind comes from the id, since the label has no
    // extension. A "<" is swapped for the lookalike U+02C2, so the name cannot be taken for a
    // markup tag.
    for (const Case& c : {Case{entry("/d/Handbook of drawing.pdf", "Handbook of drawing"), "PDF  Handbook~"},
                          Case{entry("/d/Fox.svg", "Fox"), "SVG  Fox"},
                          Case{entry("sample3d:site", "Practice site"), "3D  Practice ~"},
                          Case{entry("/d/A long picture name.png", "A long picture name"), "A long pictur~"},
                          Case{entry("/d/<size=300>x.png", "<size=300>x"), "\u02C2size=300>x"}})
        EXPECT_EQ(LibraryPage::TileCaption(c.entry), c.caption) << c.entry.Id;
    // Layer numbers count from 1, and 0 means no layer shows the entry, so nothing is appended.
    EXPECT_EQ(LibraryPage::DescriptionLine("Downloads  just now  12 KB", 2), "Downloads  just now  12 KB   (on layer 2)");
    EXPECT_EQ(LibraryPage::DescriptionLine("Built in", 0), "Built in");
    // The limit is 45 characters plus the tilde, and a description that long loses its layer note
    // as well.
    EXPECT_EQ(LibraryPage::DescriptionLine(std::string(50, 'a'), 3), std::string(45, 'a') + "~");
}

// 13 pictures of the shared folders make three pages; paging stops at the ends; a new filter
// starts on its first page; a filter with nothing reads 1/1 with both buttons off.
TEST(LibraryPage, Pages) {
    MenuRig rig(Pictures(13));
    rig.Open();
    rig.menu->ShowTab(Tab::Library);
    LibraryPage& library = rig.menu->Library();
    // Limits the list to files, so built-in entries do not add to the page count. Six tiles a page
    // gives 6 + 6 + 1.
    library.FilterButton(1).Press();
    ASSERT_EQ(library.Items().size(), 13u);
    ASSERT_NE(PageLabel(rig), nullptr);
    EXPECT_EQ(MenuRig::TextOf(*PageLabel(rig)), "1/3");
    // Two steps reach the last page; the other two must change nothing.
    for (int d : {1, 1, 1, 1})
        rig.menu->Scroll(d);
    EXPECT_EQ(MenuRig::TextOf(*PageLabel(rig)), "3/3");
    EXPECT_EQ(MenuRig::TextOf(library.TileAt(0)), library.Items()[12]->Label);
    EXPECT_EQ(MenuRig::TextOf(library.TileAt(1)), "") << "an empty slot";
    // The empty slot still has a click handler, so the press below tests what the handler does
    // with a slot that has no entry.
    EXPECT_FALSE(library.TileAt(1).Clicked == nullptr);
    library.TileAt(1).Press();
    EXPECT_EQ(library.Selection(), nullptr) << "an empty slot selects nothing";
    for (int d : {-1, -1, -1, -1})
        rig.menu->Scroll(d);
    EXPECT_EQ(library.Page(), 0);
    // Leaves the first page, otherwise the check after the filter change would pass without any
    // reset.
    rig.menu->Scroll(1);
    library.FilterButton(0).Press();
    EXPECT_EQ(library.Page(), 0);
    library.FilterButton(4).Press();
    EXPECT_TRUE(library.Items().empty());
    EXPECT_EQ(MenuRig::TextOf(*PageLabel(rig)), "1/1");
}

// Opening on a layer that shows the 8th entry of the list: page 2, that tile on. The
// description says which layer shows it.
TEST(LibraryPage, OpensOnThePageOfTheActiveLayersEntry) {
    auto files = Pictures(7);
    // Exactly 12 * 1024 bytes, which the description below shows as "12 KB".
    files.push_back({"Download/Worksheet.png", std::string(12 * 1024, 'x')});
    MenuRig rig(files);
    std::string worksheet;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "Worksheet") worksheet = e->Id;
    ASSERT_FALSE(worksheet.empty());
    // Layers 2 and 5 both show the worksheet and the fifth is active. The description names layer
    // 2, the first that shows it, not the active one.
    rig.SetLayers({"", worksheet, "", "", worksheet}, 4);
    LibraryPage& library = rig.menu->Library();
    library.FilterButton(1).Press();
    const auto& items = library.Items();
    const auto at = std::find_if(items.begin(), items.end(), [&](const auto& e) { return e->Id == worksheet; });
    ASSERT_NE(at, items.end());
    rig.Open();
    rig.menu->ShowTab(Tab::Library);
    // The place in the list is looked up, not assumed. At index 7, for example, 7 / 6 gives page
    // 1, counted from 0, and 7 % 6 gives tile 1.
    EXPECT_EQ(library.Page(), int(at - items.begin()) / LibraryPage::Tiles);
    EXPECT_TRUE(library.TileAt(int(at - items.begin()) % LibraryPage::Tiles).IsOn());
    UiElement* detail = nullptr;
    for (const auto& e : rig.menu->Panel().Elements())
        if (e->Type == UiElement::Kind::Label && e->Box.xMin == 30 && e->Box.yMin == -62) detail = e.get();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(MenuRig::TextOf(*detail), "Downloads  just now  12 KB   (on layer 2)");
    EXPECT_FALSE(library.UseButton().Enabled()) << "the active layer shows it already";
}

// A guide on a layer in the Image look at 45%: Lines at 80%; a second guide keeps both. A
// picture on a layer that held a model drops the model's scale.
TEST(LibraryPage, WhatShowingAnEntryChanges) {
    MenuRig rig(Files{{"Documents/Handbook.pdf", "x"}});
    rig.SetLayers({"/x/old.pdf"});
    LayerData& layer = *rig.project.layers[0];
    // A page number belongs to the old document, so showing another entry must set it back to 0.
    layer.pdfPage = 4;
    LibraryPage& library = rig.menu->Library();
    library.Select(Guides::IdAt(0));
    library.UseOnLayer();
    EXPECT_EQ(layer.imageFile, Guides::IdAt(0));
    EXPECT_EQ(layer.mode, LayerMode::Lines);
    EXPECT_FLOAT_EQ(layer.opacity, 0.8f);
    EXPECT_EQ(layer.pdfPage, 0);
    EXPECT_EQ(rig.actions.changes.back(), "image " + Guides::LabelAt(0));
    // Values unlike the guide defaults, so the second guide would visibly overwrite them if it
    // applied Lines and 80% again.
    layer.mode = LayerMode::Gray;
    layer.opacity = 0.5f;
    library.Select(Guides::IdAt(1));
    library.UseOnLayer();
    EXPECT_EQ(layer.mode, LayerMode::Gray);
    EXPECT_FLOAT_EQ(layer.opacity, 0.5f);

    // Written straight into the layer to set up a model at a tiny scale of its own. A scale of 0
    // means the layer follows the scale for all, which the page must return to.
    layer.imageFile = "sample3d:site";
    layer.scale = 0.004f;
    std::string pdf;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "Handbook") pdf = e->Id;
    library.Select(pdf);
    library.UseOnLayer();
    EXPECT_FLOAT_EQ(layer.scale, 0) << "the A4 page shows at its real size";
    EXPECT_FALSE(library.UseButton().Enabled());
}

// In a new project "Add as layer" fills the one empty layer, shows it even when it was hidden,
// and places it in front; with a picture on that layer it adds a second; at twelve layers it
// is disabled.
TEST(LibraryPage, AddAsLayer) {
    MenuRig rig(Files{{"Pictures/cat.png", "x"}});
    std::string cat;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "cat") cat = e->Id;
    rig.project.layers[0]->visible = false;
    rig.menu->OpenToAddLayer({0, 1.6f, 0}, engine::Math::Identity());
    LibraryPage& library = rig.menu->Library();
    EXPECT_TRUE(library.AddButton().IsOn());
    EXPECT_FALSE(library.AddButton().Enabled()) << "nothing selected";
    library.Select(cat);
    library.AddButton().Press();
    // Still one layer: the empty one was filled, not joined by another.
    ASSERT_EQ(rig.layers->Views().size(), 1u);
    EXPECT_EQ(rig.project.layers[0]->imageFile, cat);
    EXPECT_TRUE(rig.project.layers[0]->visible);
    EXPECT_EQ(rig.actions.calls, (std::vector<std::string>{"place in front", "closed"}));
    EXPECT_FALSE(rig.menu->Visible());
    EXPECT_FALSE(rig.menu->AddingLayer());

    rig.Open();
    library.Select(Guides::IdAt(2));
    library.AddButton().Press();
    ASSERT_EQ(rig.layers->Views().size(), 2u);
    EXPECT_EQ(rig.layers->ActiveIndex(), 1);
    EXPECT_EQ(rig.project.layers[1]->imageFile, Guides::IdAt(2));
    // Filling the empty layer logs no "new layer"; only the second add does, and it logs it before
    // the image.
    EXPECT_EQ(rig.actions.changes, (std::vector<std::string>{"image cat", "new layer", "image " + Guides::LabelAt(2)}));

    // The guide stays selected from here on, so the button's state now depends on the layers
    // alone.
    std::vector<std::string> twelve(12, cat);
    rig.SetLayers(twelve);
    EXPECT_FALSE(library.AddButton().Enabled());
    rig.SetLayers({""});
    EXPECT_TRUE(library.AddButton().Enabled());
}

// A selection whose file goes away leaves nothing selected: no preview text, both buttons off.
TEST(LibraryPage, ASelectionThatDisappears) {
    MenuRig rig(Files{{"Pictures/cat.png", "x"}});
    std::string cat;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "cat") cat = e->Id;
    LibraryPage& library = rig.menu->Library();
    library.Select(cat);
    // Shows the button was on before the file went, so its being off later is due to the rescan.
    EXPECT_TRUE(library.UseButton().Enabled());
    std::filesystem::remove(rig.dir_ / "shared/Pictures/cat.png");
    rig.images->RescanNow();
    EXPECT_EQ(library.Selection(), nullptr);
    EXPECT_FALSE(library.UseButton().Enabled());
    EXPECT_FALSE(library.AddButton().Enabled());
}

// The hint names the folders the catalogue really scans.
TEST(LibraryPage, HintNamesTheScannedFolders) {
    for (const auto& folder : ImageLibrary::SharedFolders) {
        const std::string name = std::filesystem::path(folder.Folder).filename().string();
        // Only folders directly under /sdcard must be named. One deeper, such as /sdcard/A/B, has
        // the parent /sdcard/A and is skipped.
        if (std::filesystem::path(folder.Folder).parent_path() != "/sdcard") continue; // inside another
        EXPECT_NE(LibraryPage::Hint.find(name), std::string_view::npos) << name;
    }
}

// A file named like markup is shown as its name: one line at the label's own size.
TEST(LibraryPage, AFileNamedLikeMarkupIsJustItsName) {
    MenuRig rig(Files{{"Pictures/<size=300>x.png", "x"}});
    std::string odd;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "<size=300>x") odd = e->Id;
    ASSERT_FALSE(odd.empty());
    rig.SetLayers({odd});
    rig.Open();
    rig.menu->ShowTab(Tab::Library);
    rig.menu->Library().FilterButton(1).Press();
    rig.Step();
    const UiElement& tile = rig.menu->Library().TileAt(0);
    ASSERT_NE(tile.Label, nullptr);
    EXPECT_EQ(tile.Label->Text(), "\u02C2size=300>x");
    // Layout heights are in metres, hence the factor 1000 to compare with the em in millimetres. A
    // second line or an obeyed size tag would make the label taller.
    EXPECT_NEAR(tile.Label->Layout().height * 1000, UiPanel::CaptionEm, 0.01f);
    for (const auto& e : rig.menu->Panel().Elements()) {
        // Searches without the bracket, so a label is found whether or not its "<" was replaced.
        if (!e->Label || !e->InShownGroup() || e->Label->Text().find("size=300") == std::string::npos) continue;
        EXPECT_LE(e->Label->Layout().height * 1000, 15) << e->Description();
    }
}

// What a tile shows while it has no picture, and the preview's words, by what the thumbnails say.
TEST(LibraryPage, PlaceholdersWithoutAPicture) {
    struct Case {
        std::string id;
        bool noPreview;
        const char* name;
    };
    // The noPreview flag outranks the file kind: a model without it reads "3D", with it "No
    // preview". A plain picture still being waited for reads "...".
    for (const Case& c : {Case{"", false, "Empty"}, Case{"sample:test-pattern", false, "20 mm\nchecker"},
                          Case{"/d/a.pdf", false, "PDF"}, Case{"/d/a.svg", false, "SVG"}, Case{"/d/a.stl", false, "3D"},
                          Case{Guides::IdAt(0), false, "Guide"}, Case{"/d/a.png", false, "..."},
                          Case{"/d/a.png", true, "No preview"}, Case{"/d/a.obj", true, "No preview"}})
        EXPECT_EQ(KindName(c.id, c.noPreview), c.name) << c.id;

    MenuRig rig(Files{{"Pictures/cat.png", "x"}});
    std::string cat;
    for (const auto& e : rig.images->Entries())
        if (e->Label == "cat") cat = e->Id;
    UiElement* preview = nullptr;
    for (const auto& e : rig.menu->Panel().Elements())
        if (e->Type == UiElement::Kind::Picture) preview = e.get();
    ASSERT_NE(preview, nullptr);
    rig.menu->Library().Select(cat);
    EXPECT_EQ(MenuRig::TextOf(*preview), "No preview") << "no thumbnails at all";
    // A thumbnail source that returns null means "not ready yet", unlike having no source at all.
    // Only NoPreview, set next, makes the wait final.
    rig.menu->Thumbnail = [](const std::string&) { return std::shared_ptr<engine::Texture>(); };
    EXPECT_EQ(MenuRig::TextOf(*preview), "Preparing preview...");
    rig.menu->NoPreview = [&](const std::string& id) { return id == cat; };
    EXPECT_EQ(MenuRig::TextOf(*preview), "No preview");
    // The test pattern has its own words, even though the thumbnail source still returns null.
    rig.menu->Library().Select(std::string(ImageLibrary::TestPatternId));
    EXPECT_EQ(MenuRig::TextOf(*preview), "Test pattern: 20 mm checker");
}
