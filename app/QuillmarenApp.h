#pragma once
// The root component: the only object the engine calls each frame. It builds the object graph
// once in a fixed order, then drives every part from one per-frame step in a fixed order.
// Main thread only.
//
// Contents: start-up (Boot, Start, Build), the frame step, lifecycle notifications, shutdown.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "engine/scene/Node.h"
#include "input/Steppers.h"
#include "project/Enums.h"
#include "ui/menu/IMenuActions.h"

namespace engine {
class Scene;
}

namespace qm {

class AlignmentGuard;
class BootScreen;
class BreakReminder;
class FrameStats;
class Autosave;
class HandGrab;
class HeightCheck;
class PointAlignment;
class MeasureTool;
class LayerEditor;
class LaserRouter;
class MainMenu;
class UiPanel;
class Controllers;
class DisplayRefreshRate;
class HeadTrail;
class SessionGate;
class ImageLibrary;
class ImageLibraryContent;
class ModelLoader;
class Thumbnails;
class LayerStack;
class LayerView;
class Project;
class UndoHistory;
class StatusCard;
class ToolMenu;
class Tour;
class HandBar;
class StatusPresenter;

class QuillmarenApp : public engine::Behaviour, public IMenuActions {
public:
    static constexpr double SettingLogInterval = 0.5;
    // The restore offer waits at most this long after the first ready frame.
    static constexpr double RestoreOfferWaitSeconds = 6;
    static constexpr float EyeTextureScale = 1.25f;
    static constexpr int MsaaSamples = 4;

    explicit QuillmarenApp(engine::Node& node);
    ~QuillmarenApp() override;

    // Runs once the first scene has loaded: creates the node "Quillmaren" with the root
    // component unless a root component exists already. Returns the root component.
    static QuillmarenApp& Boot(engine::Scene& scene);

    // Sets the invariant culture, opens the event log and builds. An exception escaping Build
    // is logged as "startup_failed" and leaves the component disabled.
    void Start();
    bool Built() const { return built_; }
    // The open project; valid once built.
    Project& CurrentProject() const { return *project_; }
    // The content catalogue and loader; valid once built.
    ImageLibrary& Images() const { return *images_; }
    // Library tiles and titles (built at start-up).
    Thumbnails& Thumbs() const { return *thumbnails_; }
    // The tracked stereo camera's node ("Tracked eyes"), the head for every other part.
    engine::Node* Head() const { return eye_; }
    // The display refresh-rate control (IMenuActions.RefreshRateStatus reads its Status).
    DisplayRefreshRate& RefreshRate() const { return *refreshRate_; }
    // The layer views, the delayed saving and the undo steps; valid once built.
    LayerStack& Layers() const { return *layers_; }
    Autosave& GetAutosave() const { return *autosave_; }
    UndoHistory& History() const { return *history_; }
    // Runs the stepwise loading routines, once per frame at the end of the frame step.
    engine::RoutineRunner& Routines() { return routines_; }

    // [SECTION] What the menu and the hand bar ask (IMenuActions)
    // "Active: layer 1 of 2  (Mandala, placed, unlocked)", or what blocks the user.
    std::string ActiveLayerSummary() override;
    std::string RefreshRateStatus() override;
    // Re-applies the settings and schedules a save; logs "setting" unless the same change was
    // logged less than SettingLogInterval ago.
    void OnSettingChanged(const std::string& change) override;
    void OnMenuClosed() override;
    void OnProjectLoaded() override;
    // Saves the open project now (current.json and its library file) when anything is unsaved
    // or the library does not hold its name yet; false when that save failed.
    void SaveNow(std::function<void(bool saved)> done) override;
    // Steps back one undo step unless tracking is not ready or the room is being recovered
    // ("Undo waits until tracking is back"); ends any grab first.
    void Undo() override;
    // A layer made from the menu stands in front of the user (a model lies flat below eye
    // height); logs "placed_in_front".
    void PlaceInFront(LayerView& view) override;
    // A new layer as a 300 mm reference board beside the user; false when all layers are used.
    bool PinReference() override;
    // The menu's and hand bar's layer operations on the active layer, with the controller of
    // the hand that pointed last.
    void ToggleLock() override;
    void BringToHand() override;
    void PlaceAgain() override;
    void SetOrientation(Orientation orientation) override;
    void ShowModelSide(int side) override;
    // Puts the layers with a saved place that is not shown back there; logs
    // "placement_restored" and schedules a save.
    void RestorePlacements() override;
    void RequestRefreshRate(int hz) override;
    void RescanImages() override;
    bool CanUndo() override;
    // The guided tools, from the menu's Position page (and the launcher's events): each ends
    // any grab as it starts.
    void StartHeightCheck() override;
    // Fits the active layer to 2 or 3 touched corners of the sheet.
    void StartAlignment(int points) override;
    // Marks points in the room to measure distances along a chain.
    void StartMeasure() override;
    // The measure tool's marks over all chains.
    int MarkCount() const override;
    // The main menu; valid once built.
    MainMenu& Menu() const { return *menu_; }
    // Opens the menu in front of the head (logged "menu" "opened"), or closes it.
    void ToggleMenu();
    // The height check and the corner alignment; valid once built.
    HeightCheck& Height() const { return *heightCheck_; }
    PointAlignment& Alignment() const { return *alignment_; }
    MeasureTool& Measure() const { return *measure_; }
    // "shown=2 models=0 menu=False": the context of the frame statistics.
    std::string DescribeScene() const;
    // The controllers, the head device and the button bindings; valid once built.
    qm::Controllers& Controllers() const { return *controllers_; }
    // Readiness (the session gate's), the guard that keeps placements over interruptions and
    // room changes, and the head's recent poses; valid once built.
    SessionGate& Gate() const { return *gate_; }
    AlignmentGuard& Guard() const { return *guard_; }
    const HeadTrail& Trail() const { return *headTrail_; }
    // The floating status card; valid once built.
    StatusCard& Card() const { return *card_; }
    // The start-up card, the frame-time statistics and the eye-break reminder; valid once built.
    BootScreen& Boot() const { return *boot_; }
    FrameStats& Frames() const { return *frameStats_; }
    BreakReminder& Breaks() const { return *breaks_; }
    // What the card and banner say and where the card is; valid once built.
    StatusPresenter& Presenter() const { return *presenter_; }
    // The wrist bar of quick buttons; valid once built.
    qm::HandBar& HandBar() const { return *handBar_; }
    // The first-run tutorial's card; valid once built.
    qm::Tour& Tour() const { return *tour_; }
    // Menu > Help: the menu closes and the tour begins again from its first step.
    void StartTour() override;
    // The lasers and the gizmo, and the hand grab (the layer editor's, once it exists).
    LaserRouter& Lasers() const { return *lasers_; }
    HandGrab& Grab() const;
    // The layer editor, which owns the hand grab; valid once built.
    LayerEditor& Editor() const { return *editor_; }

    // Every Completed report ("Adjust", "Trace") also goes here, for tests.
    void SetTourCompletedForTests(std::function<void(std::string_view)> completed) {
        tourCompleted_ = std::move(completed);
    }
    // A panel the lasers may point at while it is visible, after the menu, tour and hand bar.
    void AddPanelForTests(UiPanel& panel) { testPanels_.push_back(&panel); }
    // The panels the lasers may point at this frame, refilled on each call.
    const std::vector<UiPanel*>& InteractivePanels();
    // The session is ready and the active layer placed, unlocked and visible, with no peek,
    // grab or open menu.
    bool GizmoAllowed(bool ready) const;
    // The height check, corner alignment or measure tool has the frame instead of the editor.
    bool ToolActive() const;

    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

    // Just before rendering: the session gate checks for tracking discontinuities once more.
    void OnBeforeRender() override;

    // Applies the theme settings to everything that shows them.
    void ApplySettings();


protected:
    // The object graph, in its fixed order. Virtual so that tests can make it fail.
    virtual void Build();

private:
    void OnImageLoaded(LayerView& view);
    void OnGizmoChanged(const std::string& change);
    void OnPlacedOnSurface(LayerView& view);
    void TourCompleted(std::string_view step);
    void BeginTour();
    void UpdateHandBar(bool ready);
    void OnTourFinished();

    engine::RoutineRunner routines_;
    std::unique_ptr<ImageLibrary> images_;
    std::unique_ptr<ModelLoader> models_;
    std::unique_ptr<Thumbnails> thumbnails_;
    std::unique_ptr<ImageLibraryContent> content_;
    std::unique_ptr<Project> project_;
    std::unique_ptr<LayerStack> layers_;
    std::unique_ptr<Autosave> autosave_;
    std::unique_ptr<UndoHistory> history_;
    std::unique_ptr<DisplayRefreshRate> refreshRate_;
    std::unique_ptr<qm::Controllers> controllers_;
    std::unique_ptr<StatusCard> card_;
    std::unique_ptr<BootScreen> boot_;
    std::unique_ptr<qm::Tour> tour_;
    std::unique_ptr<qm::HandBar> handBar_;
    std::unique_ptr<StatusPresenter> presenter_;
    std::unique_ptr<FrameStats> frameStats_;
    std::unique_ptr<BreakReminder> breaks_;
    std::unique_ptr<LaserRouter> lasers_;
    std::unique_ptr<LayerEditor> editor_;
    std::unique_ptr<MainMenu> menu_;
    // What the tools see of the menu.
    std::unique_ptr<ToolMenu> toolMenu_;
    std::unique_ptr<HeightCheck> heightCheck_;
    std::unique_ptr<PointAlignment> alignment_;
    std::unique_ptr<MeasureTool> measure_;
    std::vector<UiPanel*> interactivePanels_;
    std::vector<UiPanel*> testPanels_;
    LayerView* lastActive_ = nullptr;
    // The restore-place hint was considered this run (at the first ready frame).
    bool restoreOffered_ = false;
    std::string lastSettingChange_;
    double nextSettingLog_ = 0;
    double restoreWaitSince_ = -1;
    // The menu's visibility as the frame statistics last saw it (a change splits their window).
    bool menuWasVisible_ = false;
    // The tour is to begin once the boot card has been shown and has closed (the tutorial is
    // not done).
    bool tourPending_ = false;
    std::function<void(std::string_view)> tourCompleted_;
    // One per hand (Hand index), for scrolling the menu.
    std::array<StickStepper, 2> scrollSticks_;
    std::unique_ptr<HeadTrail> headTrail_;
    std::unique_ptr<AlignmentGuard> guard_;
    std::unique_ptr<SessionGate> gate_;
    engine::Node* eye_ = nullptr;
    bool built_ = false;
    bool paused_ = false;
    bool closed_ = false;
};

} // namespace qm
