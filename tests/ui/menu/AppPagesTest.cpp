#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/Devices.h"
#include "input/records/Bindings.h"
#include "project/ProjectLibrary.h"
#include "tests/ui/menu/MenuRig.h"

// The Projects, Settings, Controls and Help pages on a real project library (a temporary data
// folder), layer stack and bindings.
using namespace qm;
using qmtest::InTab;
using qmtest::MenuRig;
using Tab = MainMenu::Tab;

namespace {

UiElement* Find(MenuRig& rig, Tab tab, const std::string& text) {
    for (const auto& e : rig.menu->Panel().Elements())
        if (InTab(rig, *e, tab) && MenuRig::TextOf(*e) == text) return e.get();
    return nullptr;
}

void Press(MenuRig& rig, Tab tab, const std::string& text) {
    UiElement* e = Find(rig, tab, text);
    ASSERT_NE(e, nullptr) << text;
    e->Press();
}

// The header's notice without its colour.
std::string Notice(MenuRig& rig) {
    std::string n = rig.menu->Notice();
    if (n.rfind("<color=", 0) == 0) n = n.substr(n.find('>') + 1, n.size() - n.find('>') - 1 - 8);
    return n;
}

void SaveProject(const std::string& name, int layers = 1) {
    Project p;
    p.layers.clear();
    for (int i = 0; i < layers; ++i)
        p.layers.push_back(std::make_shared<LayerData>());
    std::string error;
    ASSERT_TRUE(ProjectLibrary::Save(p, name, error)) << error;
}

const ProjectLibrary::Item& ItemNamed(MenuRig& rig, const std::string& name, int& row) {
    const auto& items = rig.menu->Projects().Items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Name == name) {
            rig.menu->SetProjectPage(int(i) / ProjectsPage::Rows);
            row = int(i) % ProjectsPage::Rows;
            return items[i];
        }
    ADD_FAILURE() << "no item " << name;
    return items.front();
}

// A real controller of a hand, listed and tracked, whose buttons a test sets.
class Pad {
public:
    Pad(qm::Controllers& controllers, Hand hand) : device_(hand == Hand::Left ? "left" : "right") {
        device_.SetUsage(hand == Hand::Left ? engine::input::Usage::LeftHand : engine::input::Usage::RightHand);
        engine::input::InputSystem::Add(device_);
        device_.isTracked.Update(true);
        device_.trackingState.Update(3);
        controllers.Refresh();
    }
    ~Pad() { engine::input::InputSystem::Remove(device_); }
    engine::input::ControllerDevice& Device() { return device_; }

private:
    engine::input::ControllerDevice device_;
};

} // namespace

// Brightness sliders, a refresh rate not in the table, the hand bar's cycle and the toggles.
TEST(SettingsPage, Controls) {
    MenuRig rig;
    AppSettings& s = rig.project.settings;
    UiElement* text = nullptr;
    for (const auto& e : rig.menu->Panel().Elements())
        if (InTab(rig, *e, Tab::Settings) && e->Type == UiElement::Kind::Slider && !text) text = e.get();
    ASSERT_NE(text, nullptr);
    text->Drag({40, text->Box.Center().y});
    EXPECT_FLOAT_EQ(s.textBrightness, 0.75f);
    EXPECT_EQ(MenuRig::TextOf(*text), "75%");
    text->Drag({text->Box.xMin, text->Box.Center().y});
    EXPECT_FLOAT_EQ(s.textBrightness, 0.5f);
    EXPECT_EQ(MenuRig::TextOf(*text), "50%");

    UiElement* rate90 = Find(rig, Tab::Settings, "90");
    ASSERT_NE(rate90, nullptr);
    s.refreshRate = 80;
    for (const char* caption : {"Auto", "72", "90", "120"})
        EXPECT_FALSE(Find(rig, Tab::Settings, caption)->IsOn()) << caption;
    rate90->Press();
    EXPECT_EQ(s.refreshRate, 90);
    EXPECT_EQ(rig.actions.refreshRate, 90);

    Press(rig, Tab::Settings, "Bar: left hand");
    Press(rig, Tab::Settings, "Bar: right hand");
    EXPECT_EQ(s.handBarSide, HandBarSide::Off);
    EXPECT_FALSE(Find(rig, Tab::Settings, "Bar: off")->IsOn());
    Press(rig, Tab::Settings, "Soft colours");
    EXPECT_TRUE(s.softColours);
    Press(rig, Tab::Settings, "Right");
    EXPECT_EQ(rig.actions.changes, (std::vector<std::string>{"text brightness", "text brightness", "refresh rate",
                                                             "hand bar Right", "hand bar Off", "soft colours",
                                                             "pointer Right"}));
}

// Two presses reset the settings; the bindings, tour, rest height, its check and the project's
// scale stay, and the refresh rate goes back to automatic.
TEST(SettingsPage, ResetSettingsKeepsWhatIsNotAPreference) {
    MenuRig rig;
    AppSettings& s = rig.project.settings;
    s.buttonBindings = {{InputCommand::NextImage, ControllerButton::FaceTop}};
    s.tutorialDone = true;
    s.restHeightMM = 31;
    s.heightChecked = true;
    s.globalScale = 100;
    s.warmUi = true;
    s.uiSize = PanelSize::Large;
    s.refreshRate = 120;
    Press(rig, Tab::Settings, "Reset settings");
    EXPECT_TRUE(s.warmUi);
    Press(rig, Tab::Settings, "Sure?");
    EXPECT_FALSE(s.warmUi);
    EXPECT_EQ(s.uiSize, PanelSize::Medium);
    EXPECT_EQ(s.refreshRate, 0);
    EXPECT_EQ(rig.actions.refreshRate, 0);
    EXPECT_EQ(s.buttonBindings.size(), 1u);
    EXPECT_TRUE(s.tutorialDone);
    EXPECT_FLOAT_EQ(s.restHeightMM, 31);
    EXPECT_TRUE(s.heightChecked);
    EXPECT_FLOAT_EQ(s.globalScale, 100);
    EXPECT_EQ(rig.actions.changes.back(), "settings reset");
}

// Resetting a layer keeps its content, page and orientation, and loads the content again at its
// real size: the record and what the view shows agree.
TEST(SettingsPage, ResetLayerKeepsThePageAndReloads) {
    MenuRig rig;
    rig.SetLayers({"sample:1"});
    LayerView& view = rig.View(0);
    LayerData& old = *view.Data;
    old.pdfPage = 3;
    old.orientation = Orientation::Upright;
    old.mode = LayerMode::Lines;
    old.widthMM = 500;
    old.scale = 4;
    view.LoadedId = LayerView::LoadKey(old);
    rig.menu->SettingsTab().ResetLayer();
    const LayerData& fresh = *rig.project.layers[0];
    EXPECT_EQ(view.Data.get(), &fresh);
    EXPECT_EQ(fresh.imageFile, "sample:1");
    EXPECT_EQ(fresh.pdfPage, 3);
    EXPECT_EQ(fresh.orientation, Orientation::Upright);
    EXPECT_EQ(fresh.mode, LayerMode::Image);
    EXPECT_EQ(fresh.scale, 0);
    EXPECT_EQ(view.LoadingId, LayerView::LoadKey(fresh));
    EXPECT_EQ(rig.actions.changes.back(), "layer reset");
}

// Eight saved projects and six examples make three pages; the open one is on and has no delete
// button, nor do examples; turning the page disarms a delete.
TEST(ProjectsPage, ListAndPages) {
    MenuRig rig;
    for (int i = 1; i <= 8; ++i)
        SaveProject("Project " + std::to_string(i), i);
    rig.Open();
    rig.menu->ShowTab(Tab::Projects);
    rig.Step();
    ProjectsPage& page = rig.menu->Projects();
    EXPECT_EQ(page.Items().size(), 14u);
    EXPECT_NE(Find(rig, Tab::Projects, "Page 1 / 3"), nullptr);
    int row = 0;
    ItemNamed(rig, "Project 1", row);
    rig.Step();
    EXPECT_TRUE(page.RowButton(row).IsOn());
    page.RowButton(row).HoverCount = 1;
    rig.Step();
    EXPECT_FALSE(page.DeleteButton(row).IsShown()) << "the open project";
    page.RowButton(row).HoverCount = 0;
    for (int r = 0; r < ProjectsPage::Rows; ++r) {
        const ProjectLibrary::Item* item = page.ItemAt(r);
        if (item && item->IsExample()) {
            page.RowButton(r).HoverCount = 1;
            rig.Step();
            EXPECT_FALSE(page.DeleteButton(r).IsShown()) << item->Name;
            page.RowButton(r).HoverCount = 0;
        }
    }
    // Delete armed on the first page's row 1, then the page turns: row 1 there stays.
    rig.project.name = "Scratch"; // every saved project can go
    rig.menu->SetProjectPage(0);
    const std::string armed = page.ItemAt(1)->Name;
    page.Delete(1);
    EXPECT_TRUE(rig.menu->IsArmed("delete 1"));
    Press(rig, Tab::Projects, "Next");
    EXPECT_FALSE(rig.menu->IsArmed("delete 1"));
    const std::string second = page.ItemAt(1)->Name;
    ASSERT_FALSE(page.ItemAt(1)->IsExample());
    page.Delete(1);
    EXPECT_TRUE(ProjectLibrary::Exists(second));
    EXPECT_TRUE(ProjectLibrary::Exists(armed));
    page.Delete(1);
    EXPECT_FALSE(ProjectLibrary::Exists(second));
    EXPECT_EQ(Notice(rig), "Deleted " + second);
}

// Opening: a saved project switches in with its layers and scale; an example gets a name of its
// own; a file of a newer version is refused with its reason.
TEST(ProjectsPage, Open) {
    MenuRig rig;
    SaveProject("Project 1");
    {
        Project p;
        p.layers = {std::make_shared<LayerData>(), std::make_shared<LayerData>()};
        p.layers[1]->imageFile = "sample:2";
        p.layers[1]->placed = true;
        p.layers[1]->placedPosition = {0.1f, 0.8f, 0.4f};
        p.active = 1;
        p.settings.globalScale = 50;
        std::string error;
        ASSERT_TRUE(ProjectLibrary::Save(p, "Plans", error)) << error;
    }
    qmtest::WriteFile(ProjectLibrary::Folder() / "Old.json", R"({"version": 7, "layers": []})");
    rig.Open();
    rig.menu->ShowTab(Tab::Projects);
    ProjectsPage& page = rig.menu->Projects();
    int row = 0;

    ItemNamed(rig, "Old", row);
    page.Open(row);
    EXPECT_EQ(Notice(rig), "Could not open Old: unsupported project version 7");
    EXPECT_EQ(rig.project.name, "Project 1");

    ItemNamed(rig, "Plans", row);
    page.Open(row);
    EXPECT_EQ(rig.project.name, "Plans");
    EXPECT_EQ(rig.project.layers.size(), 2u);
    EXPECT_EQ(rig.layers->Views().size(), 2u);
    EXPECT_EQ(rig.layers->ActiveIndex(), 1);
    EXPECT_FLOAT_EQ(rig.project.settings.globalScale, 50);
    EXPECT_TRUE(rig.View(1).Aligned) << "the saved place is restored";
    EXPECT_EQ(Notice(rig), "Opened Plans");
    EXPECT_EQ(rig.actions.calls, (std::vector<std::string>{"save now", "save now", "project loaded", "save now"}));
    EXPECT_EQ(rig.actions.changes.back(), "project Plans");

    const std::string example = ProjectLibrary::Examples()[0].Name;
    SaveProject(example);
    page.Refresh();
    for (int r = 0; r < ProjectsPage::Rows * page.PageCount(); ++r) {
        rig.menu->SetProjectPage(r / ProjectsPage::Rows);
        const ProjectLibrary::Item* item = page.ItemAt(r % ProjectsPage::Rows);
        if (item && item->IsExample() && item->Name == example) {
            page.Open(r % ProjectsPage::Rows);
            break;
        }
    }
    EXPECT_EQ(rig.project.name, example + " 2");
}

// New and duplicate: names, notices, and nothing switched when the open project cannot be saved.
TEST(ProjectsPage, NewAndDuplicate) {
    MenuRig rig;
    SaveProject("Project 1");
    SaveProject("Project 2");
    rig.Open();
    rig.menu->ShowTab(Tab::Projects);

    rig.actions.saves = false;
    Press(rig, Tab::Projects, "New project");
    EXPECT_EQ(rig.project.name, "Project 1");
    EXPECT_EQ(Notice(rig), "Could not save Project 1, so it stays open");
    Press(rig, Tab::Projects, "Duplicate");
    EXPECT_EQ(rig.project.name, "Project 1");
    rig.actions.saves = true;

    Press(rig, Tab::Projects, "New project");
    EXPECT_EQ(rig.project.name, "Project 3");
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Library);
    EXPECT_TRUE(rig.menu->AddingLayer());
    EXPECT_EQ(Notice(rig), "New project Project 3: pick its first image, then Add as layer");

    SaveProject("Project 3");
    SaveProject("Project 3 copy");
    rig.menu->ShowTab(Tab::Projects);
    Press(rig, Tab::Projects, "Duplicate");
    EXPECT_EQ(rig.project.name, "Project 3 copy 2");
    EXPECT_EQ(Notice(rig), "Now working on Project 3 copy 2; Project 3 stays as it was");
}

// The switch waits for the open project's save without holding the frame: nothing changes
// while it is written, taps meanwhile are ignored, a failure (also the copy's) abandons it with
// its notice, and only a save that worked lets it go on.
TEST(ProjectsPage, ASwitchWaitsForTheSaveItNeeds) {
    MenuRig rig;
    SaveProject("Project 1");
    rig.Open();
    rig.menu->ShowTab(Tab::Projects);
    rig.actions.holdSaves = true;
    const auto saves = [&rig] {
        return std::count(rig.actions.calls.begin(), rig.actions.calls.end(), "save now");
    };

    struct Case {
        const char* press;
        bool saved;
        const char* name;   // the open project's name after the answer
        const char* notice; // after the answer
    };
    const Case cases[] = {
        {"New project", false, "Project 1", "Could not save Project 1, so it stays open"},
        {"Duplicate", false, "Project 1", "Could not save Project 1, so it stays open"},
        {"New project", true, "Project 2", "New project Project 2: pick its first image, then Add as layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        rig.menu->ShowTab(Tab::Projects);
        const auto before = saves();
        Press(rig, Tab::Projects, c.press);
        rig.Step();
        EXPECT_EQ(rig.project.name, "Project 1");
        EXPECT_EQ(Notice(rig), "Saving Project 1...");
        EXPECT_TRUE(rig.menu->Projects().Switching());
        Press(rig, Tab::Projects, "New project");
        EXPECT_EQ(saves(), before + 1) << "a tap while the save is under way starts nothing";
        rig.actions.Answer(c.saved);
        EXPECT_FALSE(rig.menu->Projects().Switching());
        EXPECT_EQ(rig.project.name, c.name);
        EXPECT_EQ(Notice(rig), c.notice);
        rig.actions.Answer(true); // the new project's own save
    }

    // Duplicating: the open project saved, then the copy's own save fails: the name goes back.
    rig.menu->ShowTab(Tab::Projects);
    Press(rig, Tab::Projects, "Duplicate");
    rig.actions.Answer(true);
    EXPECT_EQ(rig.project.name, "Project 2 copy") << "written under the copy's name";
    EXPECT_TRUE(rig.menu->Projects().Switching());
    rig.actions.Answer(false);
    EXPECT_EQ(rig.project.name, "Project 2");
    EXPECT_EQ(Notice(rig), "Could not save the copy");

    // The menu closed while the save is written: the new project still opens, and the menu
    // opens again where it was left, not on the Library waiting to add a layer.
    rig.menu->ShowTab(Tab::Projects);
    const auto loaded = [&rig] {
        return std::count(rig.actions.calls.begin(), rig.actions.calls.end(), "project loaded");
    };
    const auto loadedBefore = loaded();
    Press(rig, Tab::Projects, "New project");
    rig.menu->Close();
    rig.actions.Answer(true);
    EXPECT_EQ(loaded(), loadedBefore + 1) << "the new project opened";
    EXPECT_FALSE(rig.menu->Visible());
    EXPECT_FALSE(rig.menu->AddingLayer());
    rig.Open();
    EXPECT_EQ(rig.menu->CurrentTab(), Tab::Projects);
    EXPECT_FALSE(rig.menu->AddingLayer());
}

// With the list read on a worker (as in the application's frames), the page keeps showing the
// list it has until a frame step takes the new one; a newer read replaces one under way.
TEST(ProjectsPage, AListReadOnAWorkerShowsFromTheFrameThatTakesIt) {
    MenuRig rig;
    SaveProject("Project 1");
    struct Restore {
        ~Restore() { ProjectsPage::SetListOnWorker(false); }
    } restore;
    ProjectsPage::SetListOnWorker(true);
    rig.Open();
    ProjectsPage& page = rig.menu->Projects();
    auto named = [&page](const std::string& name) {
        return std::count_if(page.Items().begin(), page.Items().end(),
                             [&name](const ProjectLibrary::Item& i) { return i.Name == name; });
    };
    auto untilListed = [&rig, &page] {
        for (int i = 0; i < 5000 && page.Listing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rig.Step();
        }
        ASSERT_FALSE(page.Listing());
    };
    rig.menu->ShowTab(Tab::Projects);
    untilListed();
    EXPECT_EQ(named("Project 1"), 1);
    EXPECT_EQ(page.Items().size(), 1 + ProjectLibrary::Examples().size());

    SaveProject("Plans");
    page.RefreshSoon();
    page.RefreshSoon();
    EXPECT_EQ(named("Plans"), 0) << "shown before a frame took it";
    untilListed();
    EXPECT_EQ(named("Plans"), 1);
    EXPECT_EQ(page.Items().size(), 2 + ProjectLibrary::Examples().size());
}

// Capturing a button: the press rebinds and names what moved; a timeout keeps the binding; the
// bindings stay paused only while capturing.
TEST(ControlsPage, Capture) {
    MenuRig rig;
    Pad left(*rig.controllers, Hand::Left);
    Bindings& bindings = rig.controllers->Bindings();
    rig.Open();
    rig.menu->ShowTab(Tab::Controls);
    ControlsPage& page = rig.menu->Controls();
    const int next = 8; // NextImage in the command list
    EXPECT_EQ(MenuRig::TextOf(page.Button(next)), "D-pad right");
    page.Button(next).Press();
    EXPECT_TRUE(bindings.Paused);
    EXPECT_EQ(MenuRig::TextOf(page.Button(next)), "Press...");
    // A button down in the frame that started the capture is not taken.
    left.Device().faceTop.Update(true);
    page.Step();
    EXPECT_TRUE(page.Capturing().has_value());
    rig.Step();
    left.Device().faceTop.Update(false);
    rig.Step();
    left.Device().faceTop.Update(true);
    rig.Step();
    EXPECT_FALSE(page.Capturing().has_value());
    EXPECT_FALSE(bindings.Paused);
    EXPECT_EQ(Notice(rig), "Next image: D-pad up   (Opacity up moved to D-pad right)");
    EXPECT_EQ(rig.actions.changes.back(), "binding NextImage FaceTop");
    EXPECT_EQ(bindings.Label(InputCommand::OpacityUp), "D-pad right");
    EXPECT_EQ(bindings.Format("{NextImage}"), "D-pad up");

    left.Device().faceTop.Update(false);
    page.Button(next).Press();
    rig.Step(3);
    rig.Step(2.5);
    EXPECT_FALSE(page.Capturing().has_value());
    EXPECT_EQ(Notice(rig), "No button pressed: Next image stays on D-pad up");

    // Another tab stops a capture.
    page.Button(next).Press();
    rig.menu->ShowTab(Tab::Help);
    EXPECT_FALSE(page.Capturing().has_value());
    EXPECT_FALSE(bindings.Paused);

    rig.menu->ShowTab(Tab::Controls);
    Press(rig, Tab::Controls, "Reset all buttons");
    Press(rig, Tab::Controls, "Sure?");
    EXPECT_EQ(bindings.Label(InputCommand::NextImage), "D-pad right");
    EXPECT_EQ(Notice(rig), "All buttons are back to their defaults");
}

// The hints follow the overrides in the project, also when another project's settings replace
// them in place with a list of the same size.
TEST(Bindings, FormatFollowsReplacedOverrides) {
    MenuRig rig;
    Bindings& bindings = rig.controllers->Bindings();
    rig.project.settings.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::FaceInside}};
    EXPECT_EQ(bindings.Format("Press {PlaceOrLock}"), "Press X");
    AppSettings other;
    other.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::StickClick}};
    other.buttonBindings.reserve(1);
    rig.project.settings = other;
    EXPECT_EQ(bindings.Format("Press {PlaceOrLock}"), "Press R stick click");
}
