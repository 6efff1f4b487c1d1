#include "app/QuillmarenApp.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <cxxabi.h>
#include <exception>
#include <fmt/format.h>
#include <locale>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>

#include "app/BootScreen.h"
#include "app/BreakReminder.h"
#include "app/FrameStats.h"
#include "app/log/AppLog.h"
#include "app/log/LocalClock.h"
#include "content/ImageLibrary.h"
#include "engine/core/Math.h"
#include "engine/core/Time.h"
#include "engine/input/Devices.h"
#include "engine/input/TrackedPoseDriver.h"
#include "engine/os/Device.h"
#include "engine/os/Console.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "common/Horizontal.h"
#include "content/ContentKinds.h"
#include "input/editor/LayerEditor.h"
#include "input/hands/HandGrab.h"
#include "input/hands/LaserRouter.h"
#include "input/tools/HeightCheck.h"
#include "input/tools/MeasureTool.h"
#include "input/tools/PointAlignment.h"
#include "input/tools/ToolMenu.h"
#include "layers/ImageLibraryContent.h"
#include "models/ModelLoader.h"
#include "content/Thumbnails.h"
#include "engine/scene/RenderTarget.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "project/UndoHistory.h"
#include "layers/UnpremultiplyPass.h"
#include "project/Project.h"
#include "project/ProjectLibrary.h"
#include "project/Storage.h"
#include "ui/StatusCard.h"
#include "ui/menu/MainMenu.h"
#include "ui/Tour.h"
#include "ui/menu/HandBar.h"
#include "ui/presenter/StatusPresenter.h"
#include "ui/theme/Theme.h"
#include "xr/AlignmentGuard.h"
#include "xr/AppXrFeatures.h"
#include "xr/DisplayRefreshRate.h"
#include "xr/HeadTrail.h"
#include "xr/SessionGate.h"

namespace qm {

namespace {

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    std::string text = status == 0 && out ? out.get() : name;
    // std::throw_with_nested wraps the thrown type; name the type the code threw.
    constexpr std::string_view wrapper = "std::_Nested_exception<";
    if (text.starts_with(wrapper) && text.ends_with(">"))
        text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
    return text;
}

// The exception's full text: its type and message, then each nested cause.
std::string FullText(const std::exception_ptr& error) {
    std::string text;
    std::exception_ptr current = error;
    while (current) {
        if (!text.empty()) text += " ---> ";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text += Demangle(typeid(e).name()) + ": " + e.what();
            auto* nested = dynamic_cast<const std::nested_exception*>(&e);
            current = nested ? nested->nested_ptr() : nullptr;
            continue;
        } catch (...) {
            auto* type = abi::__cxa_current_exception_type();
            text += type ? Demangle(type->name()) : "unknown exception";
        }
        break;
    }
    return text;
}

// The menu as the tools see it.
class MenuForTools : public ToolMenu {
public:
    explicit MenuForTools(MainMenu& menu) : menu_(menu) {}
    bool Visible() const override { return menu_.Visible(); }
    void Close() override { menu_.Close(); }
    void Notice(const std::string& text) override { menu_.ShowNotice(text); }

private:
    MainMenu& menu_;
};

std::string HourMinute(LocalClock::TimePoint local) {
    std::time_t t = std::chrono::system_clock::to_time_t(local);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

} // namespace

QuillmarenApp::QuillmarenApp(engine::Node& node) : Behaviour(node), headTrail_(std::make_unique<HeadTrail>()) {}

QuillmarenApp::~QuillmarenApp() = default;

QuillmarenApp& QuillmarenApp::Boot(engine::Scene& scene) {
    if (auto* existing = scene.FindFirst<QuillmarenApp>()) return *existing;
    auto& app = scene.Create("Quillmaren").Add<QuillmarenApp>();
    app.Start();
    return app;
}

void QuillmarenApp::Start() {
    // Every number, date and format in logs, files and texts uses "." and invariant names.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    AppLog::Open();
    try {
        Build();
        built_ = true;
    } catch (...) {
        AppLog::Write("startup_failed", FullText(std::current_exception()));
        SetEnabled(false);
    }
}

void QuillmarenApp::Build() {
    // 1. The root node at the origin, unrotated, at unit scale.
    GetNode().SetLocalPosition({0, 0, 0});
    GetNode().SetLocalRotation(engine::Math::Identity());
    GetNode().SetLocalScale(1.0f);

    // 2-4. Theme, rendering settings and the tracked camera.
    {
        std::string error;
        if (!Theme::Load(error)) throw std::runtime_error(error);
        eye_ = &GetNode().GetScene().Create("Tracked eyes", &GetNode());
        auto& camera = eye_->Add<engine::Camera>();
        camera.SetMain(true);
        camera.SetClearColor({0, 0, 0, 0}); // transparent black: passthrough shows through
        camera.SetClipPlanes(0.05f, 10000.0f);
        camera.SetStereo(true);
        camera.SetEyeTextureScale(EyeTextureScale);
        camera.SetMsaaSamples(MsaaSamples);
        camera.SetAllowMsaa(true);
        UnpremultiplyPass::Attach(camera, Theme::UnpremultiplyMaterial());
        // The head-pose driver: the headset's centre-eye position and rotation, applied at the
        // frame's update and again just before rendering.
        auto& driver = eye_->Add<engine::input::TrackedPoseDriver>();
        driver.BindToHead();
        driver.trackingType = engine::input::TrackedPoseDriver::TrackingType::RotationAndPosition;
        driver.updateType = engine::input::TrackedPoseDriver::UpdateType::UpdateAndBeforeRender;
    }

    // 5. The image library: its constructor scans the folders once, so the catalogue is
    // complete before the first frame.
    images_ = std::make_unique<ImageLibrary>();
    // The model loader builds every model under its hidden staging node in this scene.
    models_ = std::make_unique<ModelLoader>(GetNode().GetScene());

    // 6-7. The project, loaded or defaulted, and the "project" line.
    {
        std::string message;
        std::error_code error;
        const bool firstStart = !std::filesystem::exists(Project::CurrentPath(), error) && !error;
        project_ = std::make_unique<Project>(Project::LoadOrDefault(message));
        if (project_->name.empty()) {
            project_->name = ProjectLibrary::NextName();
        } else if (!ProjectLibrary::IsValidName(project_->name)) {
            // A name the library cannot hold (a separator, say) would fail every save.
            const std::string cleaned = ProjectLibrary::UniqueName(project_->name);
            AppLog::Write("project", "name \"" + project_->name + "\" cannot be saved in the library; renamed to \"" +
                                         cleaned + "\"");
            project_->name = cleaned;
        }
        AppLog::Write("project",
                      message + " name=" + project_->name + " path=" + Project::CurrentPath().string());
        // A first start (no project at all yet) has a drawing on its one layer, so that the
        // tour places, fits, locks and fades a real picture rather than an empty board.
        LayerData& first = *project_->layers.front();
        const ImageLibrary::Entry* picture = images_->Find(ImageLibrary::FirstStartId);
        if (firstStart && !project_->settings.tutorialDone && project_->layers.size() == 1 &&
            first.imageFile.empty() && picture) {
            first.imageFile = picture->Id;
            AppLog::Write("project", "first start: layer 1 shows " + picture->Label);
        }
    }

    // 8. The layer stack, whose loads run on this component's routines. A routine that throws
    // is dropped; say so on the console rather than lose it silently.
    routines_.OnError = [](const std::string& error) {
        engine::Console::Error(std::string(AppLog::LogcatPrefix) + "Routine failed: " + error);
    };
    content_ = std::make_unique<ImageLibraryContent>(*images_, *models_);
    layers_ = std::make_unique<LayerStack>(*project_, *content_, &routines_, GetNode());
    layers_->ImageLoaded.Add([this](LayerView& view) { OnImageLoaded(view); });

    // 9-10. Autosave (each save first writes the placements into the records) and undo.
    autosave_ = std::make_unique<Autosave>(
        *project_, [this] { return layers_->DescribeActive(); }, [this] { layers_->CapturePlacements(); });
    history_ = std::make_unique<UndoHistory>(*project_, *layers_, *autosave_);

    // 11. Frame statistics, described by the scene at each window's start.
    frameStats_ = std::make_unique<FrameStats>([this] { return DescribeScene(); });

    // 12. The clock line: Now resolves the zone, so it is read first.
    {
        auto now = LocalClock::Now();
        AppLog::Write("clock", "zone=" + LocalClock::Zone() + " local=" + HourMinute(now));
    }

    // 13. Controllers and bindings, then the status card, boot screen, tour and menu.
    controllers_ = std::make_unique<qm::Controllers>(*project_);
    card_ = std::make_unique<StatusCard>(GetNode());
    boot_ = std::make_unique<BootScreen>(GetNode());
    tour_ = std::make_unique<qm::Tour>(GetNode(), controllers_->Bindings());
    menu_ = std::make_unique<MainMenu>(*project_, *layers_, *images_, *this, controllers_->Bindings(), GetNode());
    // 14. The hand bar: its Menu button opens the menu, its Add button opens it to add a layer.
    handBar_ = std::make_unique<qm::HandBar>(
        GetNode(), *project_, *layers_, *this,
        [this] {
            if (!menu_->Visible()) ToggleMenu();
        },
        [this] {
            menu_->OpenToAddLayer(eye_->LocalPosition(), eye_->LocalRotation());
            AppLog::Write("menu", "opened");
            TourCompleted("Menu");
        });

    // 14-19. Hand bar, lasers, alignment guard, session gate (it reads FrameProbeFeature's
    // snapshot and drains its lines), editor, tools, status presenter. A gizmo drag that starts
    // saves what is pending first, as a grab does.
    lasers_ = std::make_unique<LaserRouter>(GetNode(), *controllers_, *project_, *layers_, autosave_.get());

    // 16. The alignment guard and the session gate (it reads FrameProbeFeature's snapshot and
    // drains its lines).
    guard_ = std::make_unique<AlignmentGuard>(*layers_, *project_, card_.get(), *headTrail_, autosave_.get());
    gate_ = std::make_unique<SessionGate>(*guard_);

    // 17. The layer editor, with the hand grab it owns.
    editor_ = std::make_unique<LayerEditor>(*layers_, *content_, *project_, *controllers_, *lasers_, *card_,
                                            *autosave_, *eye_);
    editor_->SetTourCompleted([this](std::string_view step) { TourCompleted(step); });

    // 18. The height check, corner alignment and measure tool.
    toolMenu_ = std::make_unique<MenuForTools>(*menu_);
    heightCheck_ = std::make_unique<HeightCheck>(*layers_, *project_, *controllers_, *lasers_, *toolMenu_, *card_,
                                                 *autosave_);
    heightCheck_->SetTourCompleted([this](std::string_view step) { TourCompleted(step); });
    alignment_ = std::make_unique<PointAlignment>(*layers_, *controllers_, *lasers_, *toolMenu_, *card_, *autosave_,
                                                  *eye_);
    measure_ = std::make_unique<MeasureTool>(GetNode(), *controllers_, *lasers_, *toolMenu_, *card_, *eye_, *layers_);

    // 19. The status presenter, over everything whose state it shows.
    presenter_ = std::make_unique<StatusPresenter>(*gate_, *layers_, *content_, *project_, *controllers_,
                                                   *heightCheck_, *alignment_, *measure_, *toolMenu_,
                                                   *card_, *eye_);

    // 20. The refresh-rate control (the platform's support only when an OpenXR layer runs);
    // the break reminder.
    refreshRate_ = std::make_unique<DisplayRefreshRate>(AppXrFeatures::RefreshRateControl());
    breaks_ = std::make_unique<BreakReminder>(*project_, *card_, *controllers_);

    // 21-22. The event wiring (RoomMoved and RoomLost go to the measure tool once it exists);
    // whether the tour is pending.
    guard_->Interrupted.Add([this] { editor_->OnInterrupted(); });
    // Undo steps keep places in the room as it is: a measured move carries them, an unmeasured
    // one leaves them unplaced.
    guard_->RoomMoved.Add([this](engine::Vec3 shift, engine::Quat turn) { history_->MoveWithRoom(shift, turn); });
    guard_->RoomLost.Add([this] { history_->DropPlacements(); });
    // Corners touched before a room change would be mixed with corners after it.
    guard_->RoomMoved.Add([this](engine::Vec3, engine::Quat) { alignment_->OnRoomChanged(); });
    guard_->RoomLost.Add([this] { alignment_->OnRoomChanged(); });
    // The marks follow the room when it is re-anchored, and go when it is lost.
    guard_->RoomMoved.Add([this](engine::Vec3 shift, engine::Quat turn) { measure_->MoveWithRoom(shift, turn); });
    guard_->RoomLost.Add([this] { measure_->Clear(); });
    lasers_->GizmoChanged.Add([this](const std::string& change) { OnGizmoChanged(change); });
    editor_->PlacedOnSurface.Add([this](LayerView& view) { OnPlacedOnSurface(view); });
    // A grab, carry or gizmo drag is one undo step: nothing is saved until it ends.
    autosave_->SetBusy([this] { return editor_->Holding() || lasers_->DraggingGizmo(); });
    tour_->Finished.Add([this] { OnTourFinished(); });
    tourPending_ = !project_->settings.tutorialDone;

    // 23.
    ApplySettings();

    // 24. Controls that overlap or leave their panel, in a development build.
    if (engine::Device::IsDevelopmentBuild())
        for (UiPanel* panel : {&menu_->Panel(), &card_->Panel(), &boot_->Panel(), &tour_->Panel(), &handBar_->Panel()})
            for (const std::string& problem : panel->FindLayoutProblems())
                AppLog::Write("ui_overlap", problem);

    // 25. Thumbnail worker: library tiles and titles, one entry at a time, models drawn on the
    // panels' surface colour.
    thumbnails_ = std::make_unique<Thumbnails>(*images_, *models_, Theme::Surface());
    routines_.Start(thumbnails_->Worker());
    // The menu's tiles: asking queues an entry; its picture shows once made.
    menu_->Thumbnail = [this](const std::string& id) -> std::shared_ptr<engine::Texture> {
        auto tile = thumbnails_->Thumbnail(id);
        return tile ? tile->ColorTexture() : nullptr;
    };
    menu_->NoPreview = [this](const std::string& id) { return thumbnails_->HasNoPreview(id); };
    // 26. The before-render check runs from OnBeforeRender.

    // 27. The "images" line.
    AppLog::Write("images", "appFolder=" + images_->Folder().string() +
                                " samples=" + std::to_string(images_->SampleCount()) +
                                " entries=" + std::to_string(images_->Entries().size()) +
                                " layers=" + std::to_string(project_->layers.size()));

    // 28. The save-failure toast.
    autosave_->SaveFailed.Add([this](const std::string& error) {
        card_->Toast("Could not save the project: " + Theme::Shorten(error, 60), 8);
    });

    // 29. Projects that cannot be kept.
    if (engine::Device::IsAndroid() && !Storage::IsShared()) {
        AppLog::Write("storage", "shared folder not writable; saving to " + Storage::Root().string());
        card_->Toast("Documents/Quillmaren cannot be written: projects last only until Quillmaren closes", 12);
    }
    if (!project_->SavesElsewhere().empty())
        card_->Toast("The unreadable project could not be set aside: saving to saved/" +
                         project_->SavesElsewhere().filename().string() + " this run",
                     12);
}

void QuillmarenApp::ApplySettings() {
    const AppSettings& settings = project_->settings;
    Theme::Apply(settings.warmUi, settings.textBrightness);
    if (layers_) layers_->RefreshAll();
    if (menu_) menu_->Panel().MarkDirty();
    if (card_) card_->MarkDirty();
    if (tour_) tour_->Panel().MarkDirty();
    if (presenter_) presenter_->MarkDirty();
}

void QuillmarenApp::OnImageLoaded(LayerView& view) {
    const std::string& id = view.Data->imageFile;
    const ImageLibrary::Entry* entry = images_->Find(id);
    const std::string label = entry ? entry->Label : id;
    if (view.HasError()) {
        AppLog::Write("image_error", label + ": " + view.Error);
        if (card_ && layers_->Active() == &view) card_->Toast("Cannot load: " + view.Error, 1.8);
    } else if (id.empty()) {
        // Nothing to load: the layer shows its empty placeholder.
        AppLog::Write("image", "layer=" + std::to_string(layers_->IndexOf(&view) + 1) + " empty layer");
    } else {
        // A model has no picture: its shown size stands where a picture's pixels would. The
        // test pattern is drawn by the board, without a texture.
        std::string size = view.Texture ? std::to_string(view.Texture->Width()) + "x" +
                                              std::to_string(view.Texture->Height())
                           : view.Model ? fmt::format("model {:.0f}x{:.0f}x{:.0f}mm", view.SizeMM().x,
                                                      view.SizeMM().y, view.SizeMM().z)
                           : id == ImageLibrary::TestPatternId ? std::string("test pattern")
                                                               : std::string("no picture");
        AppLog::Write("image", "layer=" + std::to_string(layers_->IndexOf(&view) + 1) + " " + label + " " + size);
    }
    // A new picture can change the held layer's size: the grab re-anchors to it.
    if (editor_ && editor_->Held() == &view) editor_->Regrip();
    autosave_->Schedule();
}

void QuillmarenApp::Undo() {
    // Undo would put placements back into a room that is moving or not seen.
    if (guard_->Recovering() || !gate_->Ready()) {
        card_->Toast("Undo waits until tracking is back", 1.8);
        return;
    }
    editor_->ResetInteraction();
    card_->Toast(history_->Undo() ? "Undone" : "Nothing to undo", 1.8);
}

HandGrab& QuillmarenApp::Grab() const {
    return editor_->Grab();
}

void QuillmarenApp::OnPlacedOnSurface(LayerView&) {
    // The first placement on the paper checks the rest height, until it has been checked once.
    if (!project_->settings.heightChecked) StartHeightCheck();
}

void QuillmarenApp::StartHeightCheck() {
    if (!heightCheck_->TryStart()) return;
    editor_->ResetInteraction();
    editor_->StopPeeking();
}

void QuillmarenApp::StartAlignment(int points) {
    if (!alignment_->TryStart(points)) return;
    editor_->ResetInteraction();
    editor_->StopPeeking();
}

void QuillmarenApp::StartMeasure() {
    editor_->ResetInteraction();
    measure_->Start();
}

int QuillmarenApp::MarkCount() const {
    return measure_->MarkCount();
}

void QuillmarenApp::PlaceInFront(LayerView& view) {
    const engine::Vec3 facing = Horizontal::Facing(eye_->LocalRotation());
    const float metres = std::max(project_->settings.MenuDistanceMetres() + 0.4f, 1.2f);
    engine::Quat rotation;
    if (ContentKinds::Of(view.Data->imageFile) == ContentKind::Model) {
        view.Data->orientation = Orientation::Flat;
        rotation = engine::Math::LookRotation({0, -1, 0}, facing);
    } else {
        view.Data->orientation = Orientation::Upright;
        rotation = engine::Math::LookRotation(facing, engine::Math::Up);
    }
    view.Transform->SetLocalPose(eye_->LocalPosition() + facing * metres + engine::Vec3(0, -0.15f, 0), rotation);
    view.RestPoint.reset();
    view.Aligned = true;
    view.Locked = false;
    layers_->Refresh(view);
    card_->Toast(controllers_->Bindings().Format("New layer in front of you: grab it with {Grab}"), 4);
    AppLog::Write("placed_in_front", PoseText(view));
}

bool QuillmarenApp::PinReference() {
    LayerView* view = layers_->Add(nullptr);
    if (!view) {
        card_->Toast("All " + std::to_string(Project::MaxLayers) + " layers are in use", 1.8);
        return false;
    }
    editor_->PinReference(*view);
    AppLog::Write("reference",
                  "pinned layer=" + std::to_string(layers_->ActiveIndex() + 1) + " " + PoseText(*view));
    autosave_->Schedule();
    return true;
}

void QuillmarenApp::ToggleLock() {
    if (LayerView* view = layers_->Active()) editor_->ToggleLock(*view, lasers_->ActiveController());
}

void QuillmarenApp::BringToHand() {
    if (LayerView* view = layers_->Active()) editor_->BringToHand(*view, lasers_->ActiveController(), false);
}

void QuillmarenApp::PlaceAgain() {
    editor_->PlaceAgain();
}

void QuillmarenApp::SetOrientation(Orientation orientation) {
    editor_->SetOrientation(orientation);
}

void QuillmarenApp::ShowModelSide(int side) {
    editor_->ShowModelSide(side);
}

void QuillmarenApp::OnGizmoChanged(const std::string& change) {
    TourCompleted("Adjust");
    LayerView* active = layers_->Active();
    AppLog::Write("gizmo", change + " " + (active ? PoseText(*active) : std::string()));
    autosave_->Schedule();
}

void QuillmarenApp::TourCompleted(std::string_view step) {
    if (auto s = Tour::StepNamed(step)) tour_->Completed(*s);
    if (tourCompleted_) tourCompleted_(step);
}

void QuillmarenApp::BeginTour() {
    tour_->Start();
    AppLog::Write("tutorial", "started");
}

void QuillmarenApp::StartTour() {
    menu_->Close();
    BeginTour();
}

void QuillmarenApp::OnTourFinished() {
    project_->settings.tutorialDone = true;
    AppLog::Write("tutorial", "finished at step " + std::string(Tour::Name(tour_->Current())));
    autosave_->Schedule();
}

const std::vector<UiPanel*>& QuillmarenApp::InteractivePanels() {
    // The menu panel while the menu is visible, the tour panel while the tour is active; the
    // hand bar while it shows comes with it; panels tests point at come last.
    interactivePanels_.clear();
    if (menu_->Visible()) interactivePanels_.push_back(&menu_->Panel());
    if (tour_->Active()) interactivePanels_.push_back(&tour_->Panel());
    if (handBar_->Visible()) interactivePanels_.push_back(&handBar_->Panel());
    for (UiPanel* panel : testPanels_)
        if (panel->Visible()) interactivePanels_.push_back(panel);
    return interactivePanels_;
}

bool QuillmarenApp::ToolActive() const {
    return heightCheck_->Active() || alignment_->Active() || measure_->Active();
}

bool QuillmarenApp::GizmoAllowed(bool ready) const {
    const LayerView* active = layers_->Active();
    return ready && active && active->Aligned && !active->Locked && active->Data->visible && !editor_->Peeking() &&
           !editor_->Holding() && !ToolActive() && !menu_->Visible();
}

void QuillmarenApp::RestorePlacements() {
    int restored = layers_->RestorePlacements();
    LayerView* active = layers_->Active();
    AppLog::Write("placement_restored",
                  "layers=" + std::to_string(restored) + " | " + (active ? PoseText(*active) : std::string()));
    card_->Toast(restored > 0 ? "Back where you left them. Off? Grab them, or Place again" : "Nothing to restore", 4);
    autosave_->Schedule();
}

std::string QuillmarenApp::DescribeScene() const {
    int shown = 0, models = 0;
    for (const auto& view : layers_->Views()) {
        if (!view->Visible()) continue;
        ++shown;
        if (view->Model) ++models;
    }
    return "shown=" + std::to_string(shown) + " models=" + std::to_string(models) +
           " menu=" + (menu_ && menu_->Visible() ? "True" : "False");
}

// [SECTION] What the menu asks

std::string QuillmarenApp::ActiveLayerSummary() {
    return presenter_->ActiveLayerSummary();
}

std::string QuillmarenApp::RefreshRateStatus() {
    return refreshRate_->Status();
}

void QuillmarenApp::OnSettingChanged(const std::string& change) {
    ApplySettings();
    editor_->Regrip();
    const double now = engine::Time::UnscaledTime();
    if (change == lastSettingChange_ && now < nextSettingLog_) {
        autosave_->Schedule();
        return;
    }
    lastSettingChange_ = change;
    nextSettingLog_ = now + SettingLogInterval;
    AppLog::Write("setting", change + " | " + layers_->DescribeActive());
    autosave_->Schedule();
}

void QuillmarenApp::OnMenuClosed() {
    AppLog::Write("menu", "closed");
    // The tour's menu step asks to open or close the menu: either completes it.
    TourCompleted("Menu");
}

void QuillmarenApp::OnProjectLoaded() {
    editor_->ResetInteraction();
    history_->Clear();
    AppLog::Write("project", "loaded " + std::to_string(project_->layers.size()) + " layer(s)");
}

void QuillmarenApp::SaveNow(std::function<void(bool saved)> done) {
    // A name the library does not hold yet (a new or duplicated project) is written whole,
    // current.json with it, so that a restart reopens the project under that name. The result
    // is the save's: an older file of the name never stands in for a save that failed (the
    // autosave logs "save_failed" and the card shows why). The files are written on the
    // autosave's thread; the answer comes in a later frame step.
    if (!ProjectLibrary::Exists(project_->name)) autosave_->MarkUnsaved();
    autosave_->SaveNow(std::move(done));
}

void QuillmarenApp::RequestRefreshRate(int hz) {
    refreshRate_->Request(hz);
}

void QuillmarenApp::RescanImages() {
    images_->Rescan(true);
}

bool QuillmarenApp::CanUndo() {
    return history_->CanUndo();
}

void QuillmarenApp::UpdateHandBar(bool ready) {
    const AppSettings& settings = project_->settings;
    const HandBarSide side = settings.handBarSide;
    // Hidden where the bar's hand is the only one that points.
    const bool onlyPointer = (side == HandBarSide::Left && settings.pointerMode == PointerHands::Left) ||
                             (side == HandBarSide::Right && settings.pointerMode == PointerHands::Right);
    const bool allowed = side != HandBarSide::Off && ready && !onlyPointer && !menu_->Visible() && !tour_->Active() &&
                         !editor_->Holding() && !ToolActive();
    const bool right = side == HandBarSide::Right;
    std::optional<engine::Vec3> hand;
    if (const auto* controller = right ? controllers_->Right() : controllers_->Left();
        controller && (right ? controllers_->RightTracked() : controllers_->LeftTracked()))
        hand = controller->devicePosition.ReadValue();
    handBar_->Update(allowed, eye_->LocalPosition(), eye_->LocalRotation(), hand);
}

void QuillmarenApp::ToggleMenu() {
    if (menu_->Visible()) {
        menu_->Close();
        return;
    }
    menu_->Open(eye_->LocalPosition(), eye_->LocalRotation());
    AppLog::Write("menu", "opened");
    TourCompleted("Menu");
}

void QuillmarenApp::Update() {
    if (!built_) return;
    const double stepStart = engine::Time::ThreadCpuSeconds();
    // The frame step runs its parts in this fixed order; each later issue adds its own:
    //  1 controllers, 2 head pose, 3 session gate, 4 head trail, 5 alignment guard expiry,
    //  6 readiness and restore offer, 7 right controller, 8 break reminder, 9 menu toggle,
    // 10 active layer change, 11 hand bar, 12 lasers, 13 menu scrolling, 14 quick controls,
    // 15 undo, 16 hover reset, 17 exactly one tool, 18 measure render, 19 layer animation,
    // 20 frame statistics, 21 layer visibility, 22 menu, 23 menu split, 24 tour,
    // 25 status presenter, 26 boot screen, 27 refresh rate, 28 autosave.

    // 1.
    controllers_->Refresh();

    // 2. The head pose, while the head device is tracked.
    const bool headTracked = controllers_->HeadDeviceTracked();
    if (headTracked) {
        engine::input::HeadDevice* head = controllers_->Head();
        eye_->SetLocalPosition(head->centreEyePosition.ReadValue());
        eye_->SetLocalRotation(head->centreEyeRotation.ReadValue());
    }

    // 3.
    gate_->Update(*controllers_);

    // 4. The head's trail, in the room epoch the sample belongs to.
    if (headTracked)
        headTrail_->Add({engine::Time::UnscaledTime(), eye_->LocalPosition(), eye_->LocalRotation(), gate_->RoomEpoch()});

    // 5.
    guard_->Expire();

    // 6. Readiness, and once per run the offer to restore saved places.
    const bool ready = gate_->Ready();
    // It waits for the layers' first loads and for a toast still showing (a picture that is
    // gone is said first), at most RestoreOfferWaitSeconds.
    if (ready && !restoreOffered_) {
        const double now = engine::Time::UnscaledTime();
        if (restoreWaitSince_ < 0) restoreWaitSince_ = now;
        const bool loading = std::any_of(layers_->Views().begin(), layers_->Views().end(),
                                         [](const auto& view) { return view->IsLoading(); });
        if (now - restoreWaitSince_ >= RestoreOfferWaitSeconds || (!loading && !card_->Toasting())) {
            restoreOffered_ = true;
            if (layers_->CanRestore())
                card_->Toast("Your layers' last place is saved: Menu > Quick > Restore place, then check it lines up", 6);
        }
    }
    const bool rightTracked = ready && controllers_->RightTracked();

    // 7.
    editor_->ObserveRightController();

    // 8. Time spent tracing counts towards the next eye break.
    breaks_->Update(ready);

    // 9. The menu button of the right controller, or else of the left, toggles the menu once.
    {
        const auto* right = controllers_->Right();
        const auto* left = controllers_->Left();
        if ((right && right->menu.WasPressedThisFrame()) || (left && left->menu.WasPressedThisFrame())) ToggleMenu();
    }

    // 10. Another active layer: the interaction with the one before ends.
    LayerView* active = layers_->Active();
    if (active != lastActive_) {
        if (lastActive_ && editor_->Held() != active) editor_->ResetInteraction();
        lastActive_ = active;
    }

    // 11. The hand bar, on the hand that does not point, while nothing else has the user.
    UpdateHandBar(ready);

    // 12. The lasers, over the panels that can be pointed at this frame.
    lasers_->Update(InteractivePanels(), GizmoAllowed(ready), eye_->LocalPosition());

    // 13. Menu scrolling: a stick pushed while its laser is on the menu pages a list (up goes
    // back); otherwise its stepper waits for the stick to come back to the centre.
    for (Hand hand : {Hand::Left, Hand::Right}) {
        StickStepper& stick = scrollSticks_[hand == Hand::Right ? 1 : 0];
        const auto* controller = (*controllers_)[hand];
        if (menu_->CanScroll() && controller && lasers_->IsOverUi(hand))
            menu_->Scroll(-stick.Step(controller->thumbstick.ReadValue().y, engine::Time::UnscaledTime()));
        else
            stick.WaitForCentre();
    }

    // 14. The left controller's opacity and picture buttons.
    editor_->UpdateQuickControls();

    // 15. Undo, unless a layer is held.
    if (controllers_->Bindings().WasPressed(InputCommand::Undo) && !editor_->Holding()) Undo();

    // The welcome card's "(or press A)": the place button, with its laser on no panel (on the
    // card it presses what it points at), moves the tour on and does nothing else, so the
    // layer is placed on the tour's next step rather than skipped past.
    if (tour_->Active() && tour_->Current() == Tour::Step::Welcome && !ToolActive() &&
        controllers_->Bindings().WasPressed(InputCommand::PlaceOrLock) &&
        !lasers_->IsOverUi(Bindings::HandOf(InputCommand::PlaceOrLock))) {
        TourCompleted("Welcome");
        editor_->RequireRelease();
    }

    // 16-17. Exactly one tool gets the frame: the height check, the corner alignment or the
    // measure tool while one is active (no layer is hovered then), else the layer editor.
    // Editing waits for a ready session and a tracked right controller.
    if (ToolActive()) layers_->SetHovered(nullptr);
    // Corners touched before a room change must not meet corners touched after it: the change
    // itself ends the alignment, before the guard has measured it.
    if (alignment_->Active() && guard_->RoomChanging()) alignment_->OnRoomChanged();
    if (heightCheck_->Active())
        heightCheck_->Update(rightTracked);
    else if (alignment_->Active())
        alignment_->Update(rightTracked);
    else if (measure_->Active())
        measure_->Update(rightTracked);
    else
        editor_->Update(rightTracked);

    // 18. The measure tool's marks, whether it is active or not.
    measure_->Render(ready);

    // 19. Layer animation, with the head's world position and forward direction.
    layers_->Animate(engine::Time::UnscaledDeltaTime(), eye_->Position(), eye_->Forward());

    // 20.
    frameStats_->Add(engine::Time::UnscaledDeltaTime());

    // 21. Layer visibility: the layer being height-checked shows alone.
    layers_->UpdateVisibility(ready, editor_->Peeking(), heightCheck_->Layer());

    // 22.
    menu_->Update();

    // 23. The menu opening or closing starts a new window of frame statistics.
    if (menu_->Visible() != menuWasVisible_) {
        menuWasVisible_ = menu_->Visible();
        frameStats_->Split();
    }

    // 24. The tour begins only once the boot card has been shown and has closed.
    if (tourPending_ && gate_->HeadTracked() && boot_->Finished()) {
        tourPending_ = false;
        BeginTour();
    }
    // On the fit step the tour starts the height check itself, on a placed, unlocked layer.
    if (tour_->Active() && tour_->Current() == Tour::Step::Fit && !heightCheck_->Active() && ready &&
        !menu_->Visible()) {
        if (LayerView* view = layers_->Active(); view && view->Aligned && !view->Locked) StartHeightCheck();
    }
    tour_->Follow(eye_->LocalPosition(), eye_->LocalRotation(), project_->settings.UiScale(), &menu_->Panel(),
                  menu_->TargetScale(), &card_->Panel());

    // 25. The status presenter: the card's content and place, the banner, the "status" lines.
    // The hand bar's place on the left wrist comes with the hand bar.
    const AppSettings& settings = project_->settings;
    presenter_->HandBarShown = handBar_->Visible() && project_->settings.handBarSide == HandBarSide::Left;
    presenter_->Update();

    // 26. The boot card, with the gate's blocker as it stands for an unlocked layer (asked
    // only while the card can still show).
    if (!boot_->Finished())
        boot_->Update(eye_->LocalPosition(), eye_->LocalRotation(), headTracked, ready,
                      gate_->Blocker(controllers_->RightTracked(), false, false));

    // 27.
    refreshRate_->Update(settings.refreshRate);

    // 28.
    autosave_->Update();

    // The loading routines resume once per frame, after the step.
    routines_.Step();
    frameStats_->AddStep(static_cast<float>(engine::Time::ThreadCpuSeconds() - stepStart));
}

void QuillmarenApp::OnBeforeRender() {
    if (built_ && Enabled()) gate_->CheckBeforeRender();
}

void QuillmarenApp::OnApplicationPause(bool paused) {
    // Only the transition into pause counts.
    if (paused == paused_) return;
    paused_ = paused;
    if (!paused || !built_) return;
    guard_->Interrupt("application paused");
    autosave_->Flush();
}

void QuillmarenApp::OnApplicationFocus(bool focused) {
    if (!built_) return;
    if (focused) {
        images_->Rescan(true);
    } else {
        guard_->Interrupt("application focus lost");
    }
}

void QuillmarenApp::OnDestroy() {
    if (closed_) return;
    closed_ = true;
    // The before-render call stops with the component; then gate, autosave (flush), measure
    // tool, layers and library, each only if it was built.
    if (gate_) {
        // The session's last lines (its end, a failure that ended it) came after the last frame.
        gate_->DrainProbeLog();
        gate_->Dispose();
    }
    if (frameStats_) frameStats_->Flush();
    if (autosave_) autosave_->Flush();
    if (measure_) measure_->Dispose();
    if (layers_) layers_->Dispose();
    if (thumbnails_) thumbnails_->Dispose();
    if (images_) images_->Dispose();
    routines_.StopAll();
    AppLog::Write("shutdown", "app closed");
    AppLog::Close();
}

} // namespace qm
