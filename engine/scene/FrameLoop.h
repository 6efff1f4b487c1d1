#pragma once
// The engine's player loop for one scene: per frame it advances the clock, calls every
// enabled behaviour's Update, then every enabled behaviour's OnBeforeRender, raises BeforeRender, renders, then frees what was discarded.
// An exception from a behaviour goes to the console and the frame carries on, so one bad
// frame never ends the application.
#include <functional>

#include "engine/core/Event.h"
#include "engine/scene/Scene.h"

namespace engine {

class FrameLoop {
public:
    explicit FrameLoop(Scene& scene) : scene_(scene) {}

    void RunFrame(double deltaSeconds);
    // Notifications from the host, passed on as they come (a behaviour that cares about
    // transitions keeps its own state). Quit frees the scene.
    void Pause(bool paused);
    void Focus(bool focused);
    void Quit();

    Event<> BeforeRender;
    // Draws the frame; set by the host (none when nothing is drawn).
    std::function<void()> Render;
    // Where a frame step's exception is reported; the console by default.
    std::function<void(const std::string&)> OnException;

private:
    void Report(const std::string& what);
    Scene& scene_;
};

} // namespace engine
