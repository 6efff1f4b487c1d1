/*
 * Runs one frame of a scene as a fixed series of steps and passes host notifications to its
 * behaviours. The update and before-render passes each walk a copy of the behaviour list, because
 * the calls may change the scene's own list. Exceptions are caught per behaviour, so one failure
 * skips neither the remaining behaviours nor the clean-up at the end.
 */
#include "engine/scene/FrameLoop.h"

#include <algorithm>
#include <vector>

#include "engine/core/Tasks.h"
#include "engine/core/Time.h"
#include "engine/os/Console.h"
#include "engine/scene/Objects.h"

namespace engine {

void FrameLoop::Report(const std::string& what) {
    if (OnException)
        OnException(what);
    else
        Console::Error("Exception in frame step: " + what);
}

void FrameLoop::RunFrame(double deltaSeconds) {
    Time::BeginFrame(deltaSeconds);
    // A behaviour added during this frame runs from the next one.
    std::vector<Behaviour*> behaviours = scene_.Behaviours();
    for (Behaviour* b : behaviours) {
        // A behaviour freed by an earlier one this frame is no longer listed.
        const auto& live = scene_.Behaviours();
        if (std::find(live.begin(), live.end(), b) == live.end()) continue;
        // Checked just before the call, so a behaviour that an earlier one disabled in this pass
        // is already skipped.
        if (!b->Enabled() || !b->GetNode().ActiveInHierarchy()) continue;
        try {
            b->Update();
        } catch (...) {
            Report(InnermostMessage(std::current_exception()));
        }
    }
    // Copied again because the updates may have changed the list.
    behaviours = scene_.Behaviours();
    for (Behaviour* b : behaviours) {
        const auto& live = scene_.Behaviours();
        if (std::find(live.begin(), live.end(), b) == live.end()) continue;
        if (!b->Enabled() || !b->GetNode().ActiveInHierarchy()) continue;
        try {
            b->OnBeforeRender();
        } catch (...) {
            Report(InnermostMessage(std::current_exception()));
        }
    }
    // One try covers both steps: an exception that leaves BeforeRender also skips Render for this
    // frame.
    try {
        BeforeRender();
        if (Render) Render();
    } catch (...) {
        Report(InnermostMessage(std::current_exception()));
    }
    // Comes after rendering, so objects discarded during the frame are released only once drawing
    // is over.
    Objects::ReleaseDiscarded();
    scene_.EndFrame();
}

// Unlike the frame passes, this also notifies disabled behaviours and those on inactive nodes.
void FrameLoop::Pause(bool paused) {
    std::vector<Behaviour*> behaviours = scene_.Behaviours();
    for (Behaviour* b : behaviours) {
        try {
            b->OnApplicationPause(paused);
        } catch (...) {
            Report(InnermostMessage(std::current_exception()));
        }
    }
}

void FrameLoop::Focus(bool focused) {
    std::vector<Behaviour*> behaviours = scene_.Behaviours();
    for (Behaviour* b : behaviours) {
        try {
            b->OnApplicationFocus(focused);
        } catch (...) {
            Report(InnermostMessage(std::current_exception()));
        }
    }
}

void FrameLoop::Quit() {
    scene_.Clear();
    Objects::ReleaseDiscarded();
}

} // namespace engine
