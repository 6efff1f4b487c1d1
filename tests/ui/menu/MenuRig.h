#pragma once
// The main menu on a real project, catalogue (a temporary data folder and shared folders),
// layer stack and bindings, with the application's side recorded by FakeActions. The clock
// starts at zero; Step advances it one frame and runs the menu's frame step.
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "content/ImageLibrary.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"
#include "engine/os/Device.h"
#include "engine/scene/Scene.h"
#include "input/Controllers.h"
#include "layers/ImageLibraryContent.h"
#include "layers/LayerStack.h"
#include "models/ModelLoader.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/menu/IMenuActions.h"
#include "ui/menu/MainMenu.h"
#include "ui/menu/MenuPages.h"
#include "ui/theme/Theme.h"

namespace qmtest {

class FakeActions : public qm::IMenuActions {
public:
    std::vector<std::string> changes, calls;
    int marks = 0;
    bool canUndo = false;
    bool pinned = true;
    std::function<bool()> pin;

    std::string ActiveLayerSummary() override { return "Active: summary"; }
    std::string RefreshRateStatus() override { return "90 Hz"; }
    void OnSettingChanged(const std::string& change) override { changes.push_back(change); }
    void OnMenuClosed() override { calls.push_back("closed"); }
    void OnProjectLoaded() override { calls.push_back("project loaded"); }
    void PlaceAgain() override { calls.push_back("place again"); }
    bool saves = true;
    // While set, save-now answers wait for Answer (as the autosave's thread would).
    bool holdSaves = false;
    std::vector<std::function<void(bool)>> unanswered;
    int refreshRate = -1;
    void SaveNow(std::function<void(bool)> done) override {
        calls.push_back("save now");
        if (holdSaves)
            unanswered.push_back(std::move(done));
        else if (done)
            done(saves);
    }
    void Answer(bool saved) {
        auto waiting = std::move(unanswered);
        unanswered.clear();
        for (auto& done : waiting)
            if (done) done(saved);
    }
    void PlaceInFront(qm::LayerView& view) override {
        view.Aligned = true;
        calls.push_back("place in front");
    }
    void ToggleLock() override { calls.push_back("toggle lock"); }
    void BringToHand() override { calls.push_back("bring to hand"); }
    void SetOrientation(qm::Orientation) override { calls.push_back("orientation"); }
    void StartHeightCheck() override { calls.push_back("height check"); }
    void StartAlignment(int) override { calls.push_back("alignment"); }
    bool PinReference() override { return pin ? pin() : pinned; }
    void StartTour() override { calls.push_back("tour"); }
    void RequestRefreshRate(int hz) override { refreshRate = hz; }
    void RescanImages() override { calls.push_back("rescan"); }
    void ShowModelSide(int) override {}
    void RestorePlacements() override { calls.push_back("restore"); }
    void Undo() override { calls.push_back("undo"); }
    void StartMeasure() override { calls.push_back("measure"); }
    int MarkCount() const override { return marks; }
    bool CanUndo() override { return canUndo; }
};

// A real PNG of that size (grey), for the catalogue's files.
inline std::string PngBytes(int width, int height) {
    TempDir dir("qm-png");
    engine::Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 128);
    std::string error;
    engine::ImageCodec::WritePng(image, dir / "p.png", error);
    return ReadFile(dir / "p.png");
}

class MenuRig {
public:
    // files: shared-folder files to create first ("Pictures/a.png" = bytes), so that the
    // catalogue's first scan lists them.
    explicit MenuRig(const std::vector<std::pair<std::string, std::string>>& files = {}) {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        config.sharedFolders = {{"/sdcard/Download", dir_ / "shared/Download"},
                                {"/sdcard/Documents", dir_ / "shared/Documents"},
                                {"/sdcard/Pictures", dir_ / "shared/Pictures"}};
        engine::Device::Configure(config);
        qm::Storage::Reset();
        std::string error;
        themeLoaded = qm::Theme::Load(error);
        qm::Theme::Apply(false, 1);
        engine::Time::Reset();
        // Each file a few seconds older than the one before, so the catalogue (newest first)
        // lists them in the order given, whatever the file system's clock resolution.
        const auto now = std::filesystem::file_time_type::clock::now();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto path = dir_ / "shared" / files[i].first;
            WriteFile(path, files[i].second);
            std::filesystem::last_write_time(path, now - std::chrono::seconds(2 * i));
        }
        images = std::make_unique<qm::ImageLibrary>();
        models = std::make_unique<qm::ModelLoader>(scene);
        content = std::make_unique<qm::ImageLibraryContent>(*images, *models);
        project.name = "Project 1";
        layers = std::make_unique<qm::LayerStack>(project, *content, &routines, root);
        controllers = std::make_unique<qm::Controllers>(project);
        menu = std::make_unique<qm::MainMenu>(project, *layers, *images, actions, controllers->Bindings(), root);
    }
    ~MenuRig() {
        menu.reset();
        layers->Dispose();
        images->Dispose();
        qm::Storage::Reset();
    }

    // The project's layers afresh: one record per content id, the given one active.
    void SetLayers(const std::vector<std::string>& ids, int active = 0) {
        project.layers.clear();
        for (const auto& id : ids) {
            auto d = std::make_shared<qm::LayerData>();
            d->imageFile = id;
            project.layers.push_back(d);
        }
        project.active = active;
        layers->Rebuild();
    }
    // Runs the loading routines until no layer is loading (real decodes on workers), at most 10 s.
    void FinishLoads() {
        for (int i = 0; i < 10000; ++i) {
            routines.Step();
            bool loading = false;
            for (const auto& view : layers->Views())
                loading = loading || view->IsLoading();
            if (!loading) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // One frame of dt seconds with the menu's frame step.
    void Step(double dt = 1.0 / 90) {
        engine::Time::BeginFrame(dt);
        menu->Update();
    }
    void Open() { menu->Open({0, 1.6f, 0}, engine::Math::Identity()); }
    qm::LayerView& View(int i) { return *layers->Views()[std::size_t(i)]; }
    // An element's text as the panel shows it now.
    static std::string TextOf(const qm::UiElement& e) { return e.Text ? e.Text() : std::string(); }

    TempDir dir_{"qm-menu"};
    bool themeLoaded = false;
    FakeActions actions;
    qm::Project project;
    // Before what lives in it or loads into it, so that it goes last.
    engine::Scene scene;
    engine::Node& root = scene.Create("Quillmaren");
    std::unique_ptr<qm::ImageLibrary> images;
    std::unique_ptr<qm::ModelLoader> models;
    std::unique_ptr<qm::ImageLibraryContent> content;
    engine::RoutineRunner routines;
    std::unique_ptr<qm::LayerStack> layers;
    std::unique_ptr<qm::Controllers> controllers;
    std::unique_ptr<qm::MainMenu> menu;
};

// Whether a control lies on the page of that tab.
inline bool InTab(MenuRig& rig, const qm::UiElement& e, qm::MainMenu::Tab tab) {
    for (const engine::Node* n = &e.Group(); n; n = n->Parent())
        if (n == &rig.menu->PageGroup(tab)) return true;
    return false;
}

} // namespace qmtest
