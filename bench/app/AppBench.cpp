// The event log's cost per line and the application's frame step, each beside a reference:
// a bare fwrite + fflush of the same line, and a frame loop with nothing to run. The frame
// step is measured bare, with twelve layers showing, and with everything engaged (pictures,
// controllers, lasers on a panel, a toast, a fade), undrawn and drawn.
#include <benchmark/benchmark.h>
#include <functional>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

#include "tests/support/ControllerRig.h"
#include "tests/xr/ReadyHeadset.h"
#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Json.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Camera.h"
#include "hosts/desktop/TestPanel.h"
#include "input/Controllers.h"
#include "input/hands/LaserRouter.h"
#include "layers/LayerStack.h"
#include "layers/LayerView.h"
#include "ui/StatusCard.h"
#include "ui/menu/MainMenu.h"
#include "xr/SessionGate.h"
#include "project/Project.h"
#include "project/Storage.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace fs = std::filesystem;

namespace {

fs::path BenchFolder() {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

constexpr const char* TypicalMessage = "space=LOCAL position=(0.1250, 0.7400, 0.4100) rotation=(0.0000, "
                                       "0.7071, 0.0000, 0.7071) sizeMM=210.0x297.0";

void Configure(const fs::path& dir) {
    engine::DeviceConfig config;
    config.persistentDataPath = dir;
    engine::Device::Configure(config);
    // The console echo goes nowhere: we measure the log, not the terminal.
    engine::Console::SetSink([](engine::Console::Level, std::string_view) {});
}

void BM_AppLogWrite(benchmark::State& state) {
    fs::path dir = BenchFolder();
    Configure(dir);
    qm::AppLog::Open();
    for (auto _ : state)
        qm::AppLog::Write("placed", TypicalMessage);
    qm::AppLog::Close();
    engine::Console::SetSink({});
    fs::remove_all(dir);
}
BENCHMARK(BM_AppLogWrite);

void BM_ReferenceFwriteFlush(benchmark::State& state) {
    fs::path dir = BenchFolder();
    FILE* f = std::fopen((dir / "ref.jsonl").c_str(), "wb");
    std::string line =
        qm::AppLog::Line("2026-12-23T10:00:00.0000000Z", "placed", TypicalMessage, 12.5) + "\n";
    for (auto _ : state) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
    fs::remove_all(dir);
}
BENCHMARK(BM_ReferenceFwriteFlush);

void BM_ShellFrameStep(benchmark::State& state) {
    fs::path dir = BenchFolder();
    Configure(dir);
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    qm::QuillmarenApp::Boot(scene);
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
    loop.Quit();
    engine::Console::SetSink({});
    fs::remove_all(dir);
}
BENCHMARK(BM_ShellFrameStep);

// The whole frame step with twelve placed layers showing, after their fade-in: what every
// frame of tracing costs the processor. layer(i) fills in layer i's content.
void FrameStep12(benchmark::State& state, const std::function<void(int, engine::Json&)>& content,
                 const std::string& expected) {
    fs::path dir = BenchFolder();
    Configure(dir);
    qm::Storage::Reset();
    engine::Json layers = engine::Json::array();
    for (int i = 0; i < qm::Project::MaxLayers; ++i) {
        engine::Json layer = engine::Json::object();
        content(i, layer);
        layer["placed"] = true;
        layer["placedPosition"] = {{"x", -0.9 + 0.16 * i}, {"y", 0.75}, {"z", 0.6}};
        layer["placedRotation"] = {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}};
        layers.push_back(layer);
    }
    engine::Json project = engine::Json::object();
    project["version"] = 6;
    project["layers"] = layers;
    std::string error;
    fs::create_directories(qm::Project::CurrentPath().parent_path());
    if (FILE* f = std::fopen(qm::Project::CurrentPath().c_str(), "wb")) {
        std::string text = engine::JsonIo::Pretty(project);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    auto& app = qm::QuillmarenApp::Boot(scene);
    qmtest::ReadyHeadset headset; // the session gate calls the headset ready
    app.RestorePlacements();
    for (int i = 0; i < 300; ++i) { // loads, fades and the first save are over
        loop.RunFrame(1.0 / 90);
        if (i < 200) std::this_thread::sleep_for(std::chrono::microseconds(500)); // workers' share
    }
    if (app.DescribeScene() != expected) state.SkipWithError(app.DescribeScene().c_str());
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
    loop.Quit();
    engine::Console::SetSink({});
    qm::Storage::Reset();
    fs::remove_all(dir);
}

// The test pattern, so nothing waits on a decoder.
void BM_AppFrameStep12Layers(benchmark::State& state) {
    FrameStep12(state, [](int, engine::Json& layer) { layer["imageFile"] = "sample:test-pattern"; },
                "shown=12 models=0 menu=False");
}
BENCHMARK(BM_AppFrameStep12Layers);

// Twelve model layers: the practice scene (pins, see-through walls, its glTF nodes) on every
// other layer, the figure cut at half its height (the section plane follows each frame) on the rest.
void BM_AppFrameStep12ModelLayers(benchmark::State& state) {
    FrameStep12(state,
                [](int i, engine::Json& layer) {
                    if (i % 2 == 0) {
                        layer["imageFile"] = "sample3d:site";
                        layer["modelLook"] = 1;
                        layer["seeThroughWalls"] = true;
                    } else {
                        layer["imageFile"] = "sample3d:figure";
                        layer["sectionHeight"] = 0.5;
                    }
                },
                "shown=12 models=12 menu=False");
}
BENCHMARK(BM_AppFrameStep12ModelLayers);

// The application at its busiest while tracing: twelve placed layers showing a decoded
// picture, the session gate ready, both controllers tracked and swaying a little, the right
// laser on the test panel, the left hand over the active layer (locked) fading it with its
// stick, so the status card shows the opacity toast. Each iteration writes the controllers'
// controls as the OpenXR input does before the step, refreshes the panel as the desktop host
// does, and runs one frame; with `draw`, the frame is also drawn on the headless renderer.
class BusyApp {
public:
    // menu: the main menu open on the Layers page, the right laser on its Layers tab (so the
    // header shows that tab's tip) instead of on the test panel.
    explicit BusyApp(benchmark::State& state, bool menu = false) : state_(state), menu_(menu) {
        Configure(dir_);
        qm::Storage::Reset();
        // A picture in twelve files of the application's picture folder, one for each layer.
        constexpr int Side = 1024;
        engine::Image picture(Side, Side, 4);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                std::uint8_t* p = picture.At(x, y);
                p[0] = std::uint8_t(x >> 2);
                p[1] = std::uint8_t(y >> 2);
                p[2] = std::uint8_t((x ^ y) & 0xff);
                p[3] = 255;
            }
        std::string error;
        const fs::path folder = dir_ / "images";
        fs::create_directories(folder);
        if (!engine::ImageCodec::WritePng(picture, folder / "picture-0.png", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int i = 1; i < qm::Project::MaxLayers; ++i)
            fs::copy_file(folder / "picture-0.png", folder / ("picture-" + std::to_string(i) + ".png"));
        // A 4 x 3 grid lying flat on the table ahead of the seated user.
        const engine::Quat flat = engine::Math::LookRotation({0, -1, 0}, {0, 0, 1});
        engine::Json layers = engine::Json::array();
        for (int i = 0; i < qm::Project::MaxLayers; ++i) {
            engine::Json layer = engine::Json::object();
            layer["imageFile"] = (folder / ("picture-" + std::to_string(i) + ".png")).string();
            layer["widthMM"] = 200;
            layer["paper"] = 0;
            layer["placed"] = true;
            layer["placedPosition"] = {{"x", -0.36 + 0.24 * (i % 4)}, {"y", 0.75}, {"z", 0.3 + 0.32 * (i / 4)}};
            layer["placedRotation"] = {{"x", flat.x}, {"y", flat.y}, {"z", flat.z}, {"w", flat.w}};
            layers.push_back(layer);
        }
        engine::Json project = engine::Json::object();
        project["version"] = 6;
        project["layers"] = layers;
        fs::create_directories(qm::Project::CurrentPath().parent_path());
        if (FILE* f = std::fopen(qm::Project::CurrentPath().c_str(), "wb")) {
            std::string text = engine::JsonIo::Pretty(project);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        engine::Console::SetSink([this](engine::Console::Level, std::string_view line) {
            if (line.find("\"eventName\":\"image\"") != std::string_view::npos) ++loaded_;
        });
        left_.SetUsage(engine::input::Usage::LeftHand);
        right_.SetUsage(engine::input::Usage::RightHand);
        engine::input::InputSystem::Add(left_);
        engine::input::InputSystem::Add(right_);
        app_ = &qm::QuillmarenApp::Boot(scene_);
        panel_ = std::make_unique<host::TestPanel>(*app_);
        headset_.Track(true, Head, engine::Math::Euler({35, 0, 0}));
        app_->RestorePlacements();
        const auto begun = std::chrono::steady_clock::now();
        while (loaded_ < qm::Project::MaxLayers && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60)) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app_->Layers().Active()->Locked = true;
        app_->Layers().Refresh(*app_->Layers().Active());
        if (menu_) {
            app_->ToggleMenu();
            app_->Menu().ShowTab(qm::MainMenu::Tab::Layers);
        }
        for (int i = 0; i < 200; ++i) // the fade-ins are over and the fade is under way
            Frame();
        std::string problem = Problem();
        if (!problem.empty()) state.SkipWithError(problem.c_str());
    }
    ~BusyApp() {
        panel_.reset();
        loop_.Quit();
        engine::input::InputSystem::Remove(left_);
        engine::input::InputSystem::Remove(right_);
        engine::Console::SetSink({});
        qm::Storage::Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    BusyApp(const BusyApp&) = delete;
    BusyApp& operator=(const BusyApp&) = delete;

    void Draw(engine::Renderer& renderer) {
        loop_.Render = [this, &renderer] {
            if (auto* camera = engine::Camera::Main()) camera->SetEyeResolution(256, 256);
            renderer.Render(scene_);
        };
    }

    // One frame: the controls as the OpenXR input writes them, the panel, the step.
    void Frame() {
        ++frame_;
        // The left stick turns every second; both hands sway by a centimetre.
        if (frame_ % 90 == 0) stickY_ = -stickY_;
        const float sway = 0.01f * std::sin(float(frame_) * 0.07f);
        Write(left_, {-0.36f + sway, 0.80f, 0.30f}, engine::Math::Euler({60, 0, 0}), {0, stickY_});
        // The menu opens 0.75 m ahead of the head at 1.4375 times its size; the second row's
        // show/hide button is at (-2, 14) mm on it.
        if (menu_)
            Write(right_, {-0.0029f + 0.1f * sway, Head.y - 0.12f + 0.0199f, 0.1f}, engine::Math::Identity(), {0, 0});
        else
            Write(right_, {0.30f + sway, 1.0f, 0.30f}, engine::Math::Identity(), {0, 0});
        panel_->Refresh();
        loop_.RunFrame(1.0 / 90);
    }

    qm::QuillmarenApp& App() const { return *app_; }
    static constexpr engine::Vec3 HeadAt() { return Head; }

    // What is not as described, or nothing.
    std::string Problem() {
        if (loaded_ < qm::Project::MaxLayers) return "pictures loaded: " + std::to_string(loaded_);
        for (const auto& view : app_->Layers().Views())
            if (!view->Texture) return "a layer without its picture";
        if (app_->DescribeScene() != std::string("shown=12 models=0 menu=") + (menu_ ? "True" : "False"))
            return app_->DescribeScene();
        if (menu_) {
            if (!app_->Menu().Panel().Hovered()) return "the menu is not hovered";
            if (app_->Menu().Panel().HoveredTip() != "Show or hide this layer")
                return "not on the row's show/hide button: " + app_->Menu().HeaderLine();
        }
        if (!app_->Gate().Ready()) return "the session gate is not ready";
        if (!app_->Controllers().LeftTracked() || !app_->Controllers().RightTracked()) return "controllers not tracked";
        if (!app_->Lasers().IsOverUi(qm::Hand::Right)) return "the right laser is not on the panel";
        if (!menu_ && (!app_->Card().Visible() || app_->Card().ToastText().find("Opacity") == std::string::npos))
            return "no opacity toast: " + app_->Card().ToastText();
        return {};
    }

private:
    static constexpr engine::Vec3 Head{0, 1.3f, -0.3f};

    static void Write(engine::input::ControllerDevice& c, engine::Vec3 position, engine::Quat rotation,
                      engine::Vec2 stick) {
        qmtest::Pad pad;
        pad.position = position;
        pad.rotation = rotation;
        pad.stick = stick;
        qmtest::ControllerRig::Write(c, pad);
    }

    benchmark::State& state_;
    fs::path dir_ = BenchFolder();
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    qmtest::ReadyHeadset headset_; // the session gate calls the headset ready
    engine::input::ControllerDevice left_{"Left hand"}, right_{"Right hand"};
    qm::QuillmarenApp* app_ = nullptr;
    std::unique_ptr<host::TestPanel> panel_;
    int loaded_ = 0;
    long frame_ = 0;
    float stickY_ = -0.8f; // down first: the opacity starts at full
    bool menu_ = false;
};

// The busy frame with the main menu open on the Layers page and the right laser on a row's
// show/hide button (its tip in the header, the row's move and delete buttons revealed).
void BM_AppFrameStepMenuHovered(benchmark::State& state) {
    BusyApp app(state, true);
    for (auto _ : state)
        app.Frame();
    if (std::string problem = app.Problem(); !problem.empty()) state.SkipWithError(problem.c_str());
}
BENCHMARK(BM_AppFrameStepMenuHovered)->Unit(benchmark::kMicrosecond);

// The worst of those frames: the menu restyles every control on its page (as at each 0.1 s
// refresh, a click or a hover change) in every frame.
void BM_AppFrameStepMenuRestyled(benchmark::State& state) {
    BusyApp app(state, true);
    for (auto _ : state) {
        app.App().Menu().Panel().MarkDirty();
        app.Frame();
    }
    if (std::string problem = app.Problem(); !problem.empty()) state.SkipWithError(problem.c_str());
}
BENCHMARK(BM_AppFrameStepMenuRestyled)->Unit(benchmark::kMicrosecond);

// Opening the menu on a page: placing it, the catalogue's rescan request, the page's opening
// step (the Library refilters and finds the active layer's entry) and the first refresh, which
// restyles every shown control; then closing it again.
void BM_MenuOpen(benchmark::State& state) {
    BusyApp app(state);
    qm::MainMenu& menu = app.App().Menu();
    menu.ShowTab(qm::MainMenu::Tab(state.range(0)));
    const engine::Quat rotation = engine::Math::Euler({35, 0, 0});
    for (auto _ : state) {
        menu.Open(BusyApp::HeadAt(), rotation);
        menu.Update();
        menu.Close();
    }
}
BENCHMARK(BM_MenuOpen)->Arg(int(qm::MainMenu::Tab::Quick))->Arg(int(qm::MainMenu::Tab::Layers))
    ->Arg(int(qm::MainMenu::Tab::Library))->Unit(benchmark::kMicrosecond);

// Building the whole menu (every page's controls and labels) with its first refresh, as the
// application does once at start-up: not a frame's work, measured to know what start-up pays.
void BM_MenuBuild(benchmark::State& state) {
    BusyApp app(state);
    qm::QuillmarenApp& a = app.App();
    for (auto _ : state) {
        qm::MainMenu menu(a.CurrentProject(), a.Layers(), a.Images(), a, a.Controllers().Bindings(), a.GetNode());
        menu.Open(BusyApp::HeadAt(), engine::Math::Identity());
        menu.Update();
    }
}
BENCHMARK(BM_MenuBuild)->Unit(benchmark::kMillisecond);

void BM_AppFrameStepBusy(benchmark::State& state) {
    BusyApp app(state);
    for (auto _ : state)
        app.Frame();
    if (std::string problem = app.Problem(); !problem.empty()) state.SkipWithError(problem.c_str());
}
BENCHMARK(BM_AppFrameStepBusy)->Unit(benchmark::kMicrosecond);

// The same frame drawn on the headless renderer (256 px eyes on the software rasteriser, not
// the headset's GPU): the main thread's CPU time (the renderer and the driver's command side),
// then the whole process's (with the rasteriser's threads).
engine::GlesRenderer* HeadlessRenderer(std::string& error) {
    static std::unique_ptr<engine::EglContext> context; // kept to the end of the process
    static std::unique_ptr<engine::GlesRenderer> renderer;
    if (!context) context = engine::EglContext::CreateHeadless(error);
    if (context && !renderer) renderer = engine::GlesRenderer::Create(error);
    return renderer.get();
}

void BM_AppFrameStepBusyDrawn(benchmark::State& state) {
    std::string error;
    engine::GlesRenderer* renderer = HeadlessRenderer(error);
    if (!renderer) {
        state.SkipWithError(("no headless renderer: " + error).c_str());
        return;
    }
    BusyApp app(state, state.range(0) != 0);
    app.Draw(*renderer);
    for (int i = 0; i < 10; ++i) // the textures' uploads
        app.Frame();
    for (auto _ : state)
        app.Frame();
    if (std::string problem = app.Problem(); !problem.empty()) state.SkipWithError(problem.c_str());
}
// Arg 1: with the menu open and hovered as in BM_AppFrameStepMenuHovered.
BENCHMARK(BM_AppFrameStepBusyDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AppFrameStepBusyDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ReferenceEmptyFrame(benchmark::State& state) {
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    for (auto _ : state)
        loop.RunFrame(1.0 / 90);
}
BENCHMARK(BM_ReferenceEmptyFrame);

} // namespace

BENCHMARK_MAIN();
