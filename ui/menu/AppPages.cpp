// The Projects, Settings, Controls and Help pages.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "app/log/BuildInfo.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "input/records/Bindings.h"
#include "layers/LayerStack.h"
#include "project/LayerData.h"
#include "project/Project.h"
#include "ui/menu/IMenuActions.h"
#include "ui/menu/MainMenu.h"
#include "ui/menu/MenuPages.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::TextAnchor;

namespace {

// Unscaled time, so the capture deadline does not stretch or stop with the game's time scale.
double Now() {
    return engine::Time::UnscaledTime();
}

// Makes change names out of captions, as "Soft colours" becomes "soft colours". The unsigned char
// parameter matters: tolower is undefined for negative values, which the bytes of non-ASCII text
// can be.
std::string Lower(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The names are indexed by the enum's value, so their order has to follow ControllerButton. A
// value outside the table reads as the last name.
std::string_view ButtonMember(ControllerButton button) {
    static constexpr std::string_view Names[7] = {"FaceBottom", "FaceTop", "FaceOutside", "FaceInside",
                                                  "Grip",       "Shoulder", "StickClick"};
    const int i = static_cast<int>(button);
    return i >= 0 && i < 7 ? Names[i] : std::string_view("StickClick");
}

} // namespace

// [SECTION] Projects

int ProjectsPage::PageCount() const {
    // Show and the page buttons clamp to this count less one, so it has to be at least 1 even for
    // an empty list.
    return MainMenu::PageCount(static_cast<int>(items_.size()), Rows);
}

// The page shown decides the item: row 1 of page index 2 is item 2 * Rows + 1. Rows past the end
// of the list give null. The pointer leads into items_, so it must not be kept across Show, which
// replaces that vector.
const ProjectLibrary::Item* ProjectsPage::ItemAt(int row) const {
    const int i = menu_.ProjectPage() * Rows + row;
    return row >= 0 && row < Rows && i >= 0 && i < static_cast<int>(items_.size()) ? &items_[static_cast<std::size_t>(i)]
                                                                                    : nullptr;
}

// Projects are told apart by name. An example does not count as open even when the open project
// has the same name.
bool ProjectsPage::IsOpen(const ProjectLibrary::Item& item) const {
    return !item.IsExample() && item.Name == menu_.GetProject().name;
}

// Reads the list on the calling thread. A listing still under way is dropped first, or its older
// result would replace this one when Update picks it up.
void ProjectsPage::Refresh() {
    listing_.reset();
    menu_.Disarm();
    Show(ProjectLibrary::List());
}

void ProjectsPage::Show(std::vector<ProjectLibrary::Item> items) {
    items_ = std::move(items);
    // The new list may be shorter, so the page is brought back into range: page index 3 becomes 1
    // when two pages are left.
    menu_.SetProjectPage(std::clamp(menu_.ProjectPage(), 0, PageCount() - 1));
    menu_.Panel().MarkDirty();
}

void ProjectsPage::RefreshSoon() {
    if (!listOnWorker_) {
        Refresh();
        return;
    }
    menu_.Disarm();
    // A later list replaces one still being read.
    listing_ = engine::TaskPool::Shared().Run([folder = ProjectLibrary::Folder(), offset = ProjectLibrary::LocalOffset()] {
        // The folder and the time offset were fetched in the capture list, on the calling thread.
        // The task uses these copies and nothing of the page.
        Listed listed;
        listed.items = ProjectLibrary::ListIn(folder, offset, listed.failure);
        return listed;
    });
}

// Polls the listing started by RefreshSoon and takes it on the thread that draws the menu. It is
// moved out of listing_ first, so one result is handled once.
void ProjectsPage::Update() {
    if (!listing_ || !listing_->IsCompleted()) return;
    auto done = std::move(listing_);
    // A faulted task leaves the old rows in place. A failure reported by the listing itself is
    // logged below, and whatever items it did return are still shown.
    if (done->IsFaulted()) {
        AppLog::Write("project_list_failed", done->Error());
        return;
    }
    if (!done->Result().failure.empty()) AppLog::Write("project_list_failed", done->Result().failure);
    Show(std::move(done->Result().items));
}

void ProjectsPage::SaveBeforeSwitching(std::function<void()> then) {
    // One switch at a time: a tap while the open project is still being written waits for it.
    if (switching_) return;
    switching_ = true;
    const std::string name = Theme::Plain(menu_.GetProject().name);
    menu_.ShowNotice("Saving " + name + "...");
    // The answer may come after the page is gone, so the weak pointer to life_ is tested before
    // any member is touched. If the save failed, the switch is dropped and the open project stays
    // as it is.
    menu_.Actions().SaveNow([this, life = std::weak_ptr<int>(life_), name, then = std::move(then)](bool saved) {
        if (life.expired()) return;
        // Cleared before the next step runs, because that step may claim the flag again, as
        // Duplicate does for its second save.
        switching_ = false;
        if (!saved) {
            menu_.ShowNotice("Could not save " + name + ", so it stays open", true);
            return;
        }
        then();
    });
}

// Replaces the contents of the open project in place, so references to the Project object held by
// the menu's closures stay good. The callers come through SaveBeforeSwitching, since the old
// layers are dropped here.
void ProjectsPage::SwitchTo(LayerData::List layers, int active, std::string name, float globalScale) {
    Project& project = menu_.GetProject();
    // A project has at least one layer; with none, the upper bound of the clamp below would be -1.
    // A stored active index of 5 among 3 layers becomes 2.
    if (layers.empty()) layers.push_back(std::make_shared<LayerData>());
    project.layers = std::move(layers);
    project.name = std::move(name);
    project.active = std::clamp(active, 0, static_cast<int>(project.layers.size()) - 1);
    // The scale belongs to the project and comes with it, while the other settings are the user's
    // own and stay.
    project.settings.globalScale = globalScale;
    menu_.Layers().Rebuild();
    menu_.Layers().RestorePlacements();
    // Reported before the application hears of the load, so that the undo steps it clears
    // hold none of this switch (undo never brings the other project's layers back).
    menu_.Change("project " + project.name);
    menu_.Actions().OnProjectLoaded();
    // The project now open is written on the autosave's thread; a failure reaches the card
    // as any autosave's does.
    menu_.Actions().SaveNow({});
    RefreshSoon();
}

void ProjectsPage::Open(int row) {
    const ProjectLibrary::Item* found = ItemAt(row);
    if (!found || IsOpen(*found) || switching_) return;
    const ProjectLibrary::Item item = *found; // the list is refreshed below
    const std::string name = Theme::Plain(item.Name);
    std::string error;
    // Loaded before anything is saved or changed, so a project that cannot be read leaves the open
    // one untouched.
    std::optional<Project> loaded = ProjectLibrary::Load(item, error);
    if (!loaded) {
        AppLog::Write("project", "open failed: " + item.Name + ": " + error);
        menu_.ShowNotice("Could not open " + name + ": " + error, true);
        return;
    }
    // std::function needs a callable it can copy, so the loaded project is held by a shared
    // pointer; its layers are moved out when the switch takes place.
    auto opened = std::make_shared<Project>(std::move(*loaded));
    SaveBeforeSwitching([this, item, opened] {
        // An example is never itself open: the user works on a copy under a name of its own.
        std::string newName = item.IsExample() ? ProjectLibrary::UniqueName(item.Name) : item.Name;
        SwitchTo(std::move(opened->layers), opened->active, newName, opened->settings.globalScale);
        menu_.ShowNotice("Opened " + Theme::Plain(newName));
    });
}

// The name is asked for after the open project has been saved, not when the button is pressed. The
// new project gets one empty layer and a scale of 1.
void ProjectsPage::NewProject() {
    SaveBeforeSwitching([this] {
        const std::string name = ProjectLibrary::NextName();
        SwitchTo({std::make_shared<LayerData>()}, 0, name, 1);
        // A menu closed while the save was written stays closed, and opens later as it was
        // left: the empty layer's own hint says where to pick a picture.
        if (menu_.Visible())
            menu_.LayerList().StartAddLayer("New project " + name + ": pick its first image, then Add as layer");
    });
}

// Takes two saves: the first writes the project under its old name, then the name changes in
// memory and the second writes the copy. The layers are not reloaded, since both projects are the
// same at that moment.
void ProjectsPage::Duplicate() {
    SaveBeforeSwitching([this] {
        Project& project = menu_.GetProject();
        const std::string old = project.name;
        const std::string copy = ProjectLibrary::UniqueName(old + " copy");
        project.name = copy;
        // The copy is written whole (current.json and its library file) before it is reported,
        // so a restart reopens the copy and never writes over the original.
        switching_ = true;
        menu_.Actions().SaveNow([this, life = std::weak_ptr<int>(life_), old, copy](bool saved) {
            if (life.expired()) return;
            switching_ = false;
            Project& now = menu_.GetProject();
            if (!saved) {
                // The old name comes back only if the project still carries the copy's name, so a
                // name given to it in the meantime is not overwritten.
                if (now.name == copy) now.name = old;
                menu_.ShowNotice("Could not save the copy", true);
                return;
            }
            RefreshSoon();
            AppLog::Write("project", "duplicated " + old + " as " + copy);
            menu_.ShowNotice("Now working on " + Theme::Plain(copy) + "; " + Theme::Plain(old) + " stays as it was");
        });
    });
}

void ProjectsPage::Delete(int row) {
    const ProjectLibrary::Item* found = ItemAt(row);
    if (!found || found->IsExample() || IsOpen(*found)) return;
    // The key names the row, and the button's text and reveal in Build spell it the same way; a
    // different spelling would lose the "Sure?" prompt.
    if (!menu_.Confirmed("delete " + std::to_string(row))) return;
    // Copied because RefreshSoon can replace the list at once, which would leave the found pointer
    // dangling for the messages below.
    const ProjectLibrary::Item item = *found;
    const bool deleted = ProjectLibrary::Delete(item);
    RefreshSoon();
    if (deleted) {
        AppLog::Write("project", "deleted " + item.Name);
        menu_.ShowNotice("Deleted " + Theme::Plain(item.Name));
    } else {
        menu_.ShowNotice("Could not delete " + Theme::Plain(item.Name), true);
    }
}

// The closures made here capture this page and the menu, so both have to outlive the panel's
// elements and the menu's hooks.
void ProjectsPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    // The open project is saved first, so that its row reads as it is now.
    m.ProjectsOpening = [this, &m] {
        // Listed again once the save is written, unless it was answered at once (nothing to save).
        auto later = std::make_shared<bool>(false);
        m.Actions().SaveNow([this, life = std::weak_ptr<int>(life_), later](bool saved) {
            if (*later && saved && !life.expired()) RefreshSoon();
        });
        *later = true;
        // Lists straight away, so that the page has rows to show while the save is still being
        // written.
        RefreshSoon();
    };
    m.ProjectPages = [this] { return PageCount(); };

    p.Label({MainMenu::LabelX, 78}, [&m] {
        return "Open: <b>" + Theme::Shorten(Theme::Plain(m.GetProject().name), NameLength) +
               "</b>. It saves as you work, with where the layers are.";
    }, 5.8f, TextAnchor::MiddleLeft);

    for (int r = 0; r < Rows; ++r) {
        // Rows are 26 mm high at a pitch of 30, which leaves exactly the 4 mm of MinControlGap:
        // row 0 spans 39 to 65 and row 1 spans 9 to 35.
        const float y = 52.0f - 30.0f * static_cast<float>(r);
        // The delete button's Reveal keeps a reference to this zone, so the entries of zones_ must
        // not move after Build.
        HoverZone& zone = zones_[static_cast<std::size_t>(r)];
        // Looks the item up again on each call, since turning the page or a new list puts another
        // project in the same row.
        auto item = [this, r] { return ItemAt(r); };
        UiElement& row = zone.Add(p.Button(UiPanel::Centered(-24, y, 364, 26), "", [this, r] { Open(r); },
                                           [this, item] { return item() && IsOpen(*item()); }, {}, 7));
        row.Reveal = [item] { return item() != nullptr; };
        row.Tip = "Tap a project to open it; the one open now is saved first";
        rowButtons_[static_cast<std::size_t>(r)] = &row;
        p.Label({MainMenu::LabelX, y + 5}, [item] {
            const ProjectLibrary::Item* i = item();
            if (!i) return std::string();
            return (i->IsExample() ? "Example: " : "") + Theme::Plain(i->Name);
        }, 7, TextAnchor::MiddleLeft);
        p.Label({MainMenu::LabelX, y - 7}, [this, item] {
            const ProjectLibrary::Item* i = item();
            if (!i) return std::string();
            return Theme::Plain(i->Description) + (IsOpen(*i) ? "   (open now)" : "");
        }, 5.2f, TextAnchor::MiddleLeft);
        UiElement& remove = zone.Add(p.Button(UiPanel::Centered(184, y, 36, 26), "", [this, r] { Delete(r); }, {}, {}, 6));
        // At rest the button has its icon and no text; the text appears while the delete waits for
        // its second press.
        remove.Text = [this, r] { return std::string(menu_.IsArmed("delete " + std::to_string(r)) ? "Sure?" : ""); };
        remove.WithIcon(Icons::Delete);
        remove.Tip = "Delete this project (press twice)";
        // Examples and the open project offer no delete, matching the checks in Delete. An armed
        // button stays in view after the pointer leaves the row, so the question does not vanish
        // before it is answered.
        remove.Reveal = [this, item, &zone, r] {
            const ProjectLibrary::Item* i = item();
            if (!i || i->IsExample() || IsOpen(*i)) return false;
            return zone.Active() || menu_.IsArmed("delete " + std::to_string(r));
        };
        deleteButtons_[static_cast<std::size_t>(r)] = &remove;
    }

    auto turn = [this, &m](int step) {
        // A delete is armed by row number, so without this it would carry over to the project in
        // the same row of the next page.
        m.Disarm();
        m.SetProjectPage(std::clamp(m.ProjectPage() + step, 0, PageCount() - 1));
        m.Panel().MarkDirty();
    };
    p.Button(UiPanel::Centered(-168, -128, 70, 24), "Prev", [turn] { turn(-1); }, {},
             [&m] { return m.ProjectPage() > 0; }, 7)
        .WithIcon(Icons::Previous);
    p.Label({-126, -128}, [this, &m] { return fmt::format("Page {} / {}", m.ProjectPage() + 1, PageCount()); }, 6.5f,
            TextAnchor::MiddleLeft);
    p.Button(UiPanel::Centered(-24, -128, 70, 24), "Next", [turn] { turn(1); }, {},
             [this, &m] { return m.ProjectPage() < PageCount() - 1; }, 7)
        .WithIcon(Icons::Next);
    p.Button(UiPanel::Centered(68, -128, 96, 24), "New project", [this] { NewProject(); }, {}, {}, 7)
        .WithIcon(Icons::Add)
        .Tip = "Start an empty project; this one stays in the list";
    p.Button(UiPanel::Centered(164, -128, 84, 24), "Duplicate", [this] { Duplicate(); }, {}, {}, 7)
        .WithIcon(Icons::Copy)
        .Tip = "Keep working on a copy of this project; the original stays as it is now";
}

// [SECTION] Settings

float SettingsPage::BrightnessOf(float value) {
    // std::clamp passes NaN through, so it is caught first. Infinite values become 0 as well,
    // which gives a brightness of one half.
    if (!std::isfinite(value)) value = 0;
    // The slider's 0 to 1 covers brightness 0.5 to 1, so 0.5 on the slider is 0.75 and the slider
    // cannot dim below half.
    return 0.5f + 0.5f * std::clamp(value, 0.0f, 1.0f);
}

float SettingsPage::BrightnessValue(float brightness) {
    // The inverse of BrightnessOf: 0.75 gives 0.5 again. A stored brightness below one half shows
    // as the slider's left end.
    return std::clamp((brightness - 0.5f) * 2, 0.0f, 1.0f);
}

std::string SettingsPage::BrightnessText(float brightness) {
    return std::to_string(static_cast<int>(std::lround(brightness * 100))) + "%";
}

int SettingsPage::RefreshRateIndex(int hz) {
    const auto it = std::find(RefreshRates.begin(), RefreshRates.end(), hz);
    // A rate that is not in the table gives -1, which equals no button's index.
    return it == RefreshRates.end() ? -1 : static_cast<int>(it - RefreshRates.begin());
}

std::string SettingsPage::HandBarCaption(HandBarSide side) {
    switch (side) {
    case HandBarSide::Left: return "Bar: left hand";
    case HandBarSide::Right: return "Bar: right hand";
    default: return "Bar: off";
    }
}

// Starts from the defaults and copies back what a reset must not lose. A field added to
// AppSettings is therefore reset unless it is copied here too.
AppSettings SettingsPage::ResetSettings(const AppSettings& old) {
    AppSettings fresh;
    fresh.buttonBindings = old.buttonBindings;
    fresh.tutorialDone = old.tutorialDone;
    fresh.restHeightMM = old.restHeightMM;
    fresh.heightChecked = old.heightChecked;
    // The project's own scale, not a preference.
    fresh.globalScale = old.globalScale;
    return fresh;
}

// Swaps the active layer's record for a new one that keeps the picture, its orientation and its
// page; the other fields return to their defaults.
void SettingsPage::ResetLayer() {
    LayerStack& layers = menu_.Layers();
    LayerView* view = layers.Active();
    if (!view) return;
    auto fresh = std::make_shared<LayerData>();
    fresh->imageFile = view->Data->imageFile;
    fresh->orientation = view->Data->orientation;
    // The page stays, so the record and the picture shown agree.
    fresh->pdfPage = view->Data->pdfPage;
    Project& project = menu_.GetProject();
    const int index = layers.ActiveIndex();
    // The project's list and the view must hold the same record. If just one were replaced, later
    // edits through the view would miss the project that gets saved.
    if (index >= 0 && index < static_cast<int>(project.layers.size())) project.layers[static_cast<std::size_t>(index)] = fresh;
    view->Data = fresh;
    // Loaded again at its real size: a PDF, drawing or model takes its own width back.
    view->LoadedId.reset();
    view->LoadingId.reset();
    view->SizeBeforeRealSize.reset();
    layers.RequestImage(*view, true);
    layers.Refresh(*view);
    menu_.Change("layer reset");
}

void SettingsPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    Project& project = m.GetProject();
    // Fetches the settings through the project on each call, so the closures see the current
    // values after a reset or a project switch.
    auto settings = [&project]() -> AppSettings& { return project.settings; };

    // Shared shape of the choice rows. The last argument is the row's right end: the Pointer row
    // stops at 96 because the hand bar button beside it begins at 116.
    auto choices = [&m](float y, std::string label, std::vector<std::string> names, auto get, auto set,
                        std::string tip, float right = 206) {
        m.Choices(y, std::move(label), std::move(names), std::move(get), std::move(set), {}, -110, right, std::move(tip));
    };
    choices(74, "Menu size", {"Small", "Medium", "Large"}, [settings] { return static_cast<int>(settings().uiSize); },
            [&m, settings](int i) {
                // The button's index is cast straight to the enum, here and in the next rows, so
                // the order of the names must follow the enumerators.
                settings().uiSize = static_cast<PanelSize>(i);
                m.Change("ui size");
            },
            "Bigger text and buttons (applies when the menu next opens)");
    choices(48, "Menu distance", {"Near", "Medium", "Far"}, [settings] { return static_cast<int>(settings().menuDistance); },
            [&m, settings](int i) {
                settings().menuDistance = static_cast<PanelDistance>(i);
                m.Change("menu distance");
            },
            "Farther is easier on the eyes; the menu grows to keep the same apparent size");
    choices(22, "Status card", {"Ahead (relaxed)", "On wrist", "Off"},
            [settings] { return static_cast<int>(settings().statusCard); },
            [&m, settings](int i) {
                settings().statusCard = static_cast<StatusCardMode>(i);
                m.Change("status card");
            },
            "Ahead floats about 1 m away, so your eyes stay relaxed");
    choices(-4, "Pointer", {"Both hands", "Right", "Left"}, [settings] { return static_cast<int>(settings().pointerMode); },
            [&m, settings](int i) {
                settings().pointerMode = static_cast<PointerHands>(i);
                static constexpr std::string_view Members[3] = {"Both", "Right", "Left"};
                m.Change("pointer " + std::string(Members[i]));
            },
            "Which controllers show a laser for the menu and handles", 96);
    UiElement& bar = p.Button(UiPanel::Centered(160, -4, 88, 22), "", [&m, settings] {
        HandBarSide& side = settings().handBarSide;
        // Steps left, right, off and back to left: 2 + 1 modulo 3 is 0. The reference writes into
        // the settings, so the change below reports the new side.
        side = static_cast<HandBarSide>((static_cast<int>(side) + 1) % 3);
        static constexpr std::string_view Members[3] = {"Left", "Right", "Off"};
        m.Change("hand bar " + std::string(Members[static_cast<int>(side)]));
    }, [settings] { return settings().handBarSide != HandBarSide::Off; }, {}, 6.4f);
    bar.Text = [settings] { return HandBarCaption(settings().handBarSide); };
    bar.Tip = "Raise that hand and look at it: quick buttons appear, for the other hand's laser";
    choices(-30, "Refresh rate", {RefreshRateNames.begin(), RefreshRateNames.end()},
            [settings] { return RefreshRateIndex(settings().refreshRate); },
            [&m, settings](int i) {
                // One index serves both tables, so RefreshRates and RefreshRateNames must keep the
                // same order and length.
                const int rate = RefreshRates[static_cast<std::size_t>(i)];
                settings().refreshRate = rate;
                m.Actions().RequestRefreshRate(rate);
                m.Change("refresh rate");
            },
            "Higher rates track more smoothly when the headset offers them (72 Hz on Lepton in testing)");

    // The pointer to member lets one loop build the toggles. The caption does double duty: in
    // lower case it is also the name of the change.
    struct Toggle {
        const char* caption;
        bool AppSettings::*field;
        const char* tip;
    };
    static constexpr Toggle Toggles[6] = {
        {"Haptics", &AppSettings::haptics, "Small vibrations on hover and clicks"},
        {"Hints", &AppSettings::hints, "Control hints on the status card"},
        {"Soft colours", &AppSettings::softColours, "Softer, less saturated line colours"},
        {"Warm UI", &AppSettings::warmUi, "Warmer, dimmer menu colours for the evening"},
        {"Breaks", &AppSettings::breakReminders, "A 20-20-20 eye break reminder every 20 minutes"},
        {"Keep place", &AppSettings::keepAlignment,
         "Images keep their place through the dashboard, pauses and short tracking gaps"},
    };
    // Buttons 64 mm wide at a pitch of 69 leave 5 mm between them, and the centres run from -172.5
    // to 172.5, so the row is centred on the panel. The count is written here and in the table,
    // and both must agree.
    for (int i = 0; i < 6; ++i) {
        const Toggle t = Toggles[i];
        p.Button(UiPanel::Centered(69.0f * static_cast<float>(i) - 172.5f, -56, 64, 22), t.caption,
                 [&m, settings, t] {
                     bool& value = settings().*(t.field);
                     value = !value;
                     m.Change(Lower(t.caption));
                 },
                 [settings, t] { return settings().*(t.field); }, {}, 6.2f)
            .Tip = t.tip;
    }

    auto brightnessRow = [&m, &p, settings](float y, std::string label, float AppSettings::*field) {
        p.Label({MainMenu::LabelX, y}, [label] { return label; }, 7, TextAnchor::MiddleLeft);
        p.Slider(UiPanel::Centered(40, y, 230, 13), [settings, field] { return BrightnessValue(settings().*field); },
                 [&m, settings, field, change = Lower(label)](float v) {
                     settings().*field = BrightnessOf(v);
                     m.Change(change);
                 },
                 [settings, field] { return BrightnessText(settings().*field); });
    };
    // The space is tight: the toggles end at -67, the sliders span -71.5 to -84.5 and -90.5 to
    // -103.5, and the reset buttons start at -108. The gaps of 4.5, 6 and 4.5 mm stay just above
    // MinControlGap.
    brightnessRow(-78, "Text brightness", &AppSettings::textBrightness);
    brightnessRow(-97, "Image brightness", &AppSettings::imageBrightness);

    // Unavailable without an active layer. The text tests the same action key as the click, which
    // is how "Sure?" appears between the two presses.
    UiElement& resetLayer = p.Button(UiPanel::Centered(-140, -119, 128, 22), "", [this, &m] {
        if (m.Confirmed(std::string(ResetLayerAction))) ResetLayer();
    }, {}, [&m] { return m.Layers().Active() != nullptr; }, 7);
    resetLayer.Text = [&m] { return std::string(m.IsArmed(std::string(ResetLayerAction)) ? "Sure?" : "Reset this layer"); };
    resetLayer.WithIcon(Icons::Restore);
    UiElement& resetSettings = p.Button(UiPanel::Centered(0, -119, 136, 22), "", [&m, settings] {
        if (!m.Confirmed(std::string(ResetSettingsAction))) return;
        settings() = ResetSettings(settings());
        m.Actions().RequestRefreshRate(0);
        m.Change("settings reset");
    }, {}, {}, 7);
    resetSettings.Text = [&m] {
        return std::string(m.IsArmed(std::string(ResetSettingsAction)) ? "Sure?" : "Reset settings");
    };
    resetSettings.WithIcon(Icons::Restore);

    p.Label({MainMenu::LabelX, -142}, [&m] {
        return m.Actions().RefreshRateStatus() + "   Keep place: images survive the dashboard and short tracking gaps.";
    }, 5.4f, TextAnchor::MiddleLeft);
}

// [SECTION] Controls

void ControlsPage::StartCapture(InputCommand command) {
    // Pressing the same command again does not extend its time. Another command takes the capture
    // over with a fresh deadline.
    if (capturing_ == command) return;
    capturing_ = command;
    captureUntil_ = Now() + CaptureSeconds;
    captureFrame_ = engine::Time::FrameCount();
    // The button pressed next must not also run its command.
    menu_.GetBindings().Paused = true;
    menu_.Panel().MarkDirty();
}

// Can be called with no capture running: it still lifts the pause, and skips the redraw. Each way
// out of a capture must pass here, or the bound commands stay paused.
void ControlsPage::Stop() {
    if (capturing_) menu_.Panel().MarkDirty();
    capturing_.reset();
    menu_.GetBindings().Paused = false;
}

void ControlsPage::Step() {
    // The trigger press that started the capture is not the new button.
    if (!capturing_ || engine::Time::FrameCount() == captureFrame_) return;
    Bindings& bindings = menu_.GetBindings();
    // Copied out because Stop clears capturing_ before the notice is put together.
    const InputCommand command = *capturing_;
    ControllerButton button{};
    if (bindings.TryCapture(command, button)) {
        Stop();
        // The button may have belonged to another command; Rebind then returns that command, and
        // the notice tells where it went.
        const std::optional<InputCommand> moved = bindings.Rebind(command, button);
        std::string notice = std::string(Bindings::NameOf(command)) + ": " + bindings.Label(command);
        if (moved)
            notice += "   (" + std::string(Bindings::NameOf(*moved)) + " moved to " + bindings.Label(*moved) + ")";
        menu_.ShowNotice(notice);
        menu_.Change(fmt::format("binding {} {}", Bindings::EnumName(command), ButtonMember(button)));
        return;
    }
    // Tested after the capture attempt, so a button pressed in the last frame still counts.
    if (Now() > captureUntil_) {
        Stop();
        menu_.ShowNotice("No button pressed: " + std::string(Bindings::NameOf(command)) + " stays on " +
                         bindings.Label(command));
    }
}

void ControlsPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    Bindings& bindings = m.GetBindings();
    // The page has no update of its own for this; the menu drives and ends the capture through
    // these two hooks.
    m.CaptureStep = [this] { Step(); };
    m.StopCapture = [this] { Stop(); };

    const int n = static_cast<int>(Bindings::CommandList.size());
    // Rounded up, so an odd command goes to the left column: 7 commands give 4 and 3, and command
    // index 5 lands in the right column at row 5 % 4 = 1, y = 47.
    const int h = (n + 1) / 2;
    for (int k = 0; k < n; ++k) {
        const InputCommand command = Bindings::CommandList[static_cast<std::size_t>(k)];
        const float x = k < h ? -202.0f : 14.0f;
        // Six rows fit: the sixth, at -53, ends at -63 and the reset button starts at -70. A
        // seventh would overlap it, so more than 12 commands need another layout.
        const float y = 72.0f - 25.0f * static_cast<float>(k % h);
        p.Label({x, y}, [command] { return std::string(Bindings::NameOf(command)); }, 7, TextAnchor::MiddleLeft);
        UiElement& button = p.Button(UiPanel::Centered(x + 150, y, 64, 20), "", [this, command] { StartCapture(command); },
                                     [this, command] { return capturing_ == command; }, {}, 7);
        button.Text = [this, command, &bindings] {
            return capturing_ == command ? std::string("Press...") : bindings.Label(command);
        };
        buttons_[static_cast<std::size_t>(k)] = &button;
    }
    UiElement& reset = p.Button(UiPanel::Centered(-140, -82, 128, 24), "", [this, &m, &bindings] {
        if (!m.Confirmed(std::string(ResetBindingsAction))) return;
        // Ends a running capture first, so that a late button press cannot rebind a command just
        // after the reset.
        Stop();
        bindings.ResetAll();
        m.ShowNotice("All buttons are back to their defaults");
        m.Change("bindings reset");
    }, {}, {}, 7);
    reset.Text = [&m] { return std::string(m.IsArmed(std::string(ResetBindingsAction)) ? "Sure?" : "Reset all buttons"); };
    reset.WithIcon(Icons::Restore);
    p.Label({MainMenu::LabelX, -110}, [] {
        // The 5 seconds are typed into the text, so a change of CaptureSeconds has to be repeated
        // here.
        return std::string("Pick a command, then press its new button on the same controller within 5 seconds.\n"
                           "Triggers, sticks and the Menu buttons stay fixed, so this menu is always reachable.");
    }, 5.8f, TextAnchor::MiddleLeft);
}

// [SECTION] Help

void HelpPage::Build() {
    MainMenu& m = menu_;
    UiPanel& p = m.Panel();
    Bindings& bindings = m.GetBindings();
    // Formatted on each call rather than once in Build, so the help follows a button that was
    // rebound on the Controls page.
    p.Label({MainMenu::LabelX, 80}, [&bindings] { return bindings.Format(std::string(RightText)); }, 6.2f,
            TextAnchor::UpperLeft);
    p.Label({14, 80}, [&bindings] { return bindings.Format(std::string(LeftText)); }, 6.2f, TextAnchor::UpperLeft);
    p.Label({MainMenu::LabelX, -58}, [] { return std::string(TipsText); }, 6, TextAnchor::UpperLeft);
    p.Button(UiPanel::Centered(-150, -128, 120, 26), "Start tour", [&m] { m.Actions().StartTour(); }, {}, {}, 7)
        .WithIcon(Icons::Play);
    buildLabel_ = &p.Label({-74, -128}, [] { return Theme::Coloured(BuildInfo::Full(), Theme::Dim()); }, 5.4f, TextAnchor::MiddleLeft);
}

} // namespace qm
