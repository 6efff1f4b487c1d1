#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/scene/Texture.h"
#include "tests/text/TextRender.h"
#include "tests/ui/menu/MenuRig.h"
#include "ui/theme/Theme.h"

// Every page with the longest texts it can show, checked by the layout check, and drawn with the
// real shaders for a person to look at (tests/ui/menu/references).
using namespace qm;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The menu 0.6 m ahead at its reference scale, at the headset's pixel density.
constexpr float PixelsPerDegree = 2160 * 1.25f / 110;

// Twelve layers of long names in every state, the longest counts and captions.
class LongestTexts : public ::testing::Test {
protected:
    LongestTexts()
        : rig_(Files{{"Documents/Quillmaren/Workshop Mountain Meadow Worksheet.pdf", std::string(3 << 20, 'x')},
                     {"Download/Measured Drawing of the Workshop Window.png", "x"},
                     {"Pictures/Winter Morning over the Meadow.svg", "x"}}) {
        rig_.project.name = "Workshop drawings for the Mountain Meadow cabin 2027";
        std::vector<std::string> ids;
        for (const auto& e : rig_.images->Entries())
            if (e->IsFile()) ids.push_back(e->Id);
        std::vector<std::string> twelve;
        for (int i = 0; i < 12; ++i)
            twelve.push_back(ids[std::size_t(i) % ids.size()]);
        rig_.SetLayers(twelve, 11);
        for (int i = 0; i < 12; ++i) {
            LayerData& d = *rig_.project.layers[std::size_t(i)];
            d.mode = i % 2 ? LayerMode::Squint : LayerMode::Values;
            d.opacity = 1;
            d.visible = i % 3 != 0;
            rig_.View(i).Aligned = i % 4 == 1;
            rig_.View(i).Locked = i % 4 == 1;
        }
        rig_.actions.marks = 12;
        rig_.actions.canUndo = true;
        rig_.Open();
        rig_.FinishLoads();
        rig_.Step(1);
    }

    MenuRig rig_;
};

} // namespace

// No control or text of any page leaves the panel, crowds another or overflows its box, with
// every hovered tip in the header in turn.
TEST_F(LongestTexts, NoLayoutProblemsOnAnyPage) {
    ASSERT_TRUE(rig_.themeLoaded);
    UiPanel& panel = rig_.menu->Panel();
    for (int tab = 0; tab < MainMenu::TabCount; ++tab) {
        rig_.menu->ShowTab(Tab(tab));
        if (Tab(tab) == Tab::Library) {
            rig_.menu->Library().FilterButton(0).Press();
            rig_.menu->Library().Select(rig_.project.layers[0]->imageFile);
        }
        rig_.Step();
        for (const std::string& problem : panel.FindLayoutProblems())
            ADD_FAILURE() << MainMenu::TabNames[std::size_t(tab)] << ": " << problem;
    }
    // The longest notice and every tip (placeholders filled) in the header.
    rig_.menu->ShowNotice(std::string(MainMenu::HeaderLength, 'e'));
    for (const std::string& problem : panel.FindLayoutProblems())
        ADD_FAILURE() << "notice: " << problem;
    for (const auto& e : panel.Elements()) {
        if (e->Tip.empty()) continue;
        e->HoverCount = 1;
        for (const std::string& problem : panel.FindLayoutProblems())
            ADD_FAILURE() << "tip \"" << e->Tip << "\": " << problem;
        e->HoverCount = 0;
    }
}

// The pages as a person sees them.
TEST_F(LongestTexts, ReferenceImagesOfEachPage) {
    qmtest::HeadlessRender render;
    std::string error;
    if (!render.Start(error)) GTEST_SKIP() << "no headless GLES: " << error;
    // The camera sits at the origin looking along +z, the menu's centre on the axis, as far as
    // its grown scale puts it to look as it does at its reference distance.
    UiPanel& panel = rig_.menu->Panel();
    panel.Root().SetLocalPosition({0, 0, MainMenu::ReferenceDistance * rig_.menu->TargetScale()});
    panel.Root().SetLocalRotation(engine::Math::Identity());
    rig_.layers->HideAll();
    // The same build line in every build.
    rig_.menu->Help().BuildLabel().Text = [] {
        return Theme::Coloured("Version 0.1.0 beta, build 300 (0123abc), 2027-01-01", Theme::Dim());
    };
    struct Case {
        Tab tab;
        const char* name;
    };
    for (Case c : {Case{Tab::Quick, "menu-quick"}, {Tab::Layers, "menu-layers"}, {Tab::Library, "menu-library"},
                   {Tab::Look, "menu-look"}, {Tab::Size, "menu-size"}, {Tab::Position, "menu-position"},
                   {Tab::Projects, "menu-projects"}, {Tab::Settings, "menu-settings"},
                   {Tab::Controls, "menu-controls"}, {Tab::Help, "menu-help"}}) {
        rig_.menu->ShowTab(c.tab);
        if (c.tab == Tab::Library) {
            rig_.menu->Library().FilterButton(1).Press();
            rig_.menu->Library().Select(rig_.project.layers[0]->imageFile);
        }
        if (c.tab == Tab::Layers) rig_.menu->LayerList().RowButton(1, LayersPage::Name).HoverCount = 1;
        rig_.Step();
        rig_.menu->Panel().MarkDirty();
        rig_.menu->Panel().Refresh();
        engine::Image image;
        ASSERT_TRUE(render.Draw(rig_.scene, 1100, 800, 800 / PixelsPerDegree, {0.42f, 0.40f, 0.37f, 1}, image, error))
            << error;
        qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/ui/menu/references" / (std::string(c.name) + ".png"));
        if (c.tab == Tab::Layers) rig_.menu->LayerList().RowButton(1, LayersPage::Name).HoverCount = 0;
    }

    // The Look page of a model layer: a practice cube on the active layer, in its Ghost look.
    LayerView& active = *rig_.layers->Active();
    active.Data->imageFile = "sample3d:cube";
    active.Data->modelLook = ModelLook::Ghost;
    active.Data->sectionHeight = 0.5f;
    rig_.layers->RequestImage(active, true);
    rig_.FinishLoads();
    ASSERT_TRUE(active.Model) << active.Error;
    rig_.layers->HideAll();
    rig_.menu->ShowTab(Tab::Look);
    rig_.Step();
    rig_.menu->Panel().MarkDirty();
    rig_.menu->Panel().Refresh();
    for (const std::string& problem : panel.FindLayoutProblems())
        ADD_FAILURE() << "model look: " << problem;
    engine::Image image;
    ASSERT_TRUE(render.Draw(rig_.scene, 1100, 800, 800 / PixelsPerDegree, {0.42f, 0.40f, 0.37f, 1}, image, error))
        << error;
    qmtest::ExpectMatchesReference(image, qmtest::SourceDir() / "tests/ui/menu/references/menu-look-model.png");
}
