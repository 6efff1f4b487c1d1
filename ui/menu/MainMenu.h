#pragma once
// The application's one large panel: a 440 x 310 mm card opened in front of the user with the
// menu button, with a header line, a strip of ten tabs and one page per tab. The frame opens
// and closes it (a short grow), keeps the header (hovered tip, notice or active layer), switches
// tabs, pages list tabs by stick, holds the two-press confirmation of destructive buttons and
// builds the rows the pages share. The pages edit the active layer's record and the settings
// directly and report each change through IMenuActions::OnSettingChanged; everything else goes
// through IMenuActions. Main thread only.
//
// Contents: constants and tabs, construction, opening and closing, the frame step, scrolling,
// what the pages share (notices, confirmation, rows), hooks for the pages still to come.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "ui/UiPanel.h"

namespace engine {
class Node;
class Texture;
} // namespace engine

namespace qm {

class Bindings;
class IMenuActions;
class ImageLibrary;
class LayerData;
class LayerStack;
class LayerView;
class LayersPage;
class LibraryPage;
class LookPage;
class ProjectsPage;
class SettingsPage;
class ControlsPage;
class HelpPage;
class PositionPage;
class SizePage;
class Project;
class QuickPage;

class MainMenu {
public:
    static constexpr float Width = 440, Height = 310;    // mm
    static constexpr float OpenDrop = 0.12f;              // m below eye height
    static constexpr float ReferenceDistance = 0.6f;      // m: the interface scale unchanged
    static constexpr double OpenSeconds = 0.16;
    static constexpr float OpenStartScale = 0.92f;
    static constexpr float LabelX = -202;                 // mm, the rows' labels
    static constexpr double NoticeSeconds = 4;
    static constexpr double ConfirmSeconds = 3;
    static constexpr int HeaderLength = 110;              // characters
    static constexpr float FooterY = -122;                // mm
    static constexpr int TitleNameLength = 32;

    enum class Tab { Quick = 0, Layers, Library, Look, Size, Position, Projects, Settings, Controls, Help };
    static constexpr int TabCount = 10;
    static constexpr std::array<std::string_view, TabCount> TabNames{
        "Quick", "Layers", "Library", "Look", "Size", "Position", "Projects", "Settings", "Controls", "Help"};

    // Builds the panel (hidden) under parent: the frame, the tabs and all ten pages.
    MainMenu(Project& project, LayerStack& layers, ImageLibrary& images, IMenuActions& actions, Bindings& bindings,
             engine::Node& parent);
    ~MainMenu();
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    UiPanel& Panel() { return panel_; }
    const UiPanel& Panel() const { return panel_; }
    bool Visible() const { return panel_.Visible(); }
    // The scale the menu grows to.
    float TargetScale() const { return openScale_; }
    Tab CurrentTab() const { return currentTab_; }

    // Opens in front of the head (local to the menu's parent), below eye height, facing the eyes.
    void Open(engine::Vec3 head, engine::Quat headRotation);
    // Opens on the Library in adding mode when another layer can be added.
    void OpenToAddLayer(engine::Vec3 head, engine::Quat headRotation);
    void Close();
    // Once a frame; nothing while hidden.
    void Update();
    // Pages a list tab (Layers, Library, Projects) by -1 or +1; nothing on other tabs.
    void Scroll(int direction);
    bool CanScroll() const;

    // [SECTION] For the pages
    void ShowTab(Tab tab);
    void Change(const std::string& change);
    // The active view is placed and not locked.
    bool Editable() const;
    void ShowNotice(std::string text, bool error = false);
    // The notice while it shows; empty otherwise.
    std::string Notice() const;
    // Second press of an armed action: true (the caller acts). First press: arms it, false.
    bool Confirmed(const std::string& action);
    bool IsArmed(const std::string& action) const;
    void Disarm() { armedAction_.reset(); }
    // ceiling(items / perPage), at least 1.
    static int PageCount(int items, int perPage);
    // The header line as the next refresh shows it.
    std::string HeaderLine() const;

    // Row builders; y is the row's centre in panel millimetres.
    void Stepper(float y, std::string label, std::function<std::string()> value, std::function<void(int)> step,
                 std::function<void()> reset, std::string resetCaption, std::string tip);
    void Choices(float y, std::string label, std::vector<std::string> names, std::function<int()> get,
                 std::function<void(int)> set, std::function<bool()> enabled, float left, float right,
                 std::string tip);
    void StepRow(float y, std::string label, std::string unit, std::function<void(int)> apply, int bigStep);

    Project& GetProject() const { return project_; }
    LayerStack& Layers() const { return layers_; }
    ImageLibrary& Images() const { return images_; }
    IMenuActions& Actions() const { return actions_; }
    Bindings& GetBindings() const { return bindings_; }
    // The active layer's record; none without layers.
    LayerData* Layer() const;
    QuickPage& Quick() const { return *quick_; }
    LayersPage& LayerList() const { return *layerList_; }
    LibraryPage& Library() const { return *library_; }
    LookPage& Look() const { return *look_; }
    SizePage& SizeTab() const { return *size_; }
    PositionPage& Position() const { return *position_; }
    ProjectsPage& Projects() const { return *projects_; }
    SettingsPage& SettingsTab() const { return *settings_; }
    ControlsPage& Controls() const { return *controls_; }
    HelpPage& Help() const { return *help_; }
    engine::Node& PageGroup(Tab tab) const { return *pages_[static_cast<std::size_t>(tab)]; }
    UiElement& TabButton(Tab tab) const { return *tabButtons_[static_cast<std::size_t>(tab)]; }
    UiElement& CloseButton() const { return *closeButton_; }
    // Adding mode: the Library was opened to add a layer.
    bool AddingLayer() const { return addingLayer_; }
    void SetAddingLayer(bool adding) { addingLayer_ = adding; }

    // The thumbnail of a content id (none until thumbnails exist: tiles show their placeholder).
    std::function<std::shared_ptr<engine::Texture>(const std::string& id)> Thumbnail;
    // Whether the thumbnails found that an entry has no preview.
    std::function<bool(const std::string& id)> NoPreview;
    bool HasNoPreview(const std::string& id) const { return NoPreview && NoPreview(id); }

    // [SECTION] Hooks of the pages still to come
    // The Projects tab is shown (or the menu opens on it): saves now unless set otherwise; the
    // Projects page refreshes its list here.
    std::function<void()> ProjectsOpening;
    // The Projects page's number of pages, for clamping its page when it scrolls.
    std::function<int()> ProjectPages;
    // Advances the Controls page's button capture (first in each frame step), and stops it
    // (closing, another tab).
    std::function<void()> CaptureStep;
    std::function<void()> StopCapture;
    int ProjectPage() const { return projectPage_; }
    void SetProjectPage(int page) { projectPage_ = page; }

private:
    void BuildFrame();
    void StopCaptureAndUnpause();
    void OpenProjects();

    Project& project_;
    LayerStack& layers_;
    ImageLibrary& images_;
    IMenuActions& actions_;
    Bindings& bindings_;
    UiPanel panel_;
    std::array<engine::Node*, TabCount> pages_{};
    std::array<UiElement*, TabCount> tabButtons_{};
    UiElement* closeButton_ = nullptr;
    std::unique_ptr<QuickPage> quick_;
    std::unique_ptr<LayersPage> layerList_;
    std::unique_ptr<LibraryPage> library_;
    std::unique_ptr<LookPage> look_;
    std::unique_ptr<SizePage> size_;
    std::unique_ptr<PositionPage> position_;
    std::unique_ptr<ProjectsPage> projects_;
    std::unique_ptr<SettingsPage> settings_;
    std::unique_ptr<ControlsPage> controls_;
    std::unique_ptr<HelpPage> help_;
    Tab currentTab_ = Tab::Quick;
    float openScale_ = 1;
    double openedAt_ = 0;
    std::string notice_;
    bool noticeError_ = false;
    double noticeUntil_ = -1;
    std::optional<std::string> armedAction_;
    double armedUntil_ = 0;
    bool addingLayer_ = false;
    int projectPage_ = 0;
};

} // namespace qm
