#pragma once
// The application on an OpenXR runtime (Linux): a headless GLES 3 context through EGL handed to
// the runtime with XR_MNDX_egl_enable, the engine's OpenXR host with the application's
// features, and per XR frame one step of the frame loop that draws the tracked camera's eyes
// straight into the swapchain images. Session states become the application's focus and pause
// notifications.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vector>

#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/RenderTarget.h"
#include "engine/xr/XrGraphicsEgl.h"
#include "engine/xr/XrHost.h"
#include "hosts/openxr/GpuTimer.h"

namespace host {

struct XrRunOptions {
    // Frames of the application to run before asking the runtime to end the session.
    std::optional<std::uint64_t> frames;
    // Before each application frame (1 = the first).
    std::function<void(std::uint64_t frame)> beforeFrame;
    // After each application frame, while its eye images are still the application's.
    std::function<void(const engine::xr::XrFrame& frame, engine::GlesRenderer& renderer)> afterFrame;
    // Polled each frame: true ends the session as --frames does.
    std::function<bool()> stopRequested;
};

class OpenXrApplication {
public:
    static constexpr float EyeTextureScale = 1.25f;

    OpenXrApplication(engine::Scene& scene, engine::FrameLoop& loop);
    ~OpenXrApplication();

    // A feature of the host's own beside the application's, told of the lifecycle after them;
    // before Start. It must outlive this object.
    void AddFeature(engine::xr::XrFeature& feature) { extraFeatures_.push_back(&feature); }
    // The GL context, the renderer and the OpenXR instance and session (before the root
    // component is built, so that the features are in place when it asks for them).
    bool Start(std::string& error);
    // Runs until the session has ended; 0, or 1 when OpenXR failed (the message is printed).
    int Run(const XrRunOptions& options);

    engine::xr::XrHost& Host() { return *host_; }
    std::uint64_t Frames() const { return frames_; }
    // The predicted display times of the first frame and of the one under way (0 before).
    XrTime FirstDisplayTime() const { return firstDisplayTime_; }
    XrTime LastDisplayTime() const { return lastDisplayTime_; }
    // What the frame probe saw once the last requested frame was ended: "frames ended=N
    // accepted=M blocker=..." ("none" when nothing blocks). Empty when the run ended earlier.
    const std::string& Summary() const { return summary_; }

private:
    void OnFrame(const engine::xr::XrFrame& frame, const XrRunOptions& options);
    void OnStateChanged(XrSessionState old, XrSessionState now);
    std::shared_ptr<engine::RenderTarget> TargetFor(const engine::xr::XrEye& eye);

    engine::Scene& scene_;
    engine::FrameLoop& loop_;
    std::unique_ptr<engine::EglContext> context_;
    std::unique_ptr<engine::GlesRenderer> renderer_;
    std::unique_ptr<engine::xr::XrEglBinding> binding_;
    std::unique_ptr<engine::xr::XrHost> host_;
    std::unique_ptr<GpuTimer> gpuTimer_;
    std::vector<engine::xr::XrFeature*> extraFeatures_;
    std::map<std::uint32_t, std::shared_ptr<engine::RenderTarget>> targets_;
    std::uint64_t frames_ = 0;
    XrTime lastDisplayTime_ = 0, firstDisplayTime_ = 0;
    bool paused_ = false;
    bool started_ = false, glyphsWereOnWorker_ = false, listsWereOnWorker_ = false;
    std::filesystem::path glyphCacheWas_;
    double startedAtUs_ = 0;
    std::string glyphsReady_; // QM_FRAME_TIMES: when the start-up's glyphs were all there
    std::string summary_;
    // QM_FRAME_TIMES=FILE: one line a frame, written when the run ends: the frame, its step
    // and its drawing in microseconds of wall time, and the wall clock and the process's CPU
    // time at the frame's start (differences of these give whole frames, the runtime's part
    // included), then the step's and the drawing's CPU time on the main thread (on a loaded
    // machine the step's wall time mostly measures waiting for a core).
    struct FrameTime {
        std::uint64_t frame;
        double stepUs, drawUs, wallAtUs, cpuAtUs, stepCpuUs, drawCpuUs;
    };
    std::string frameTimesFile_;
    std::vector<FrameTime> frameTimes_;
};

} // namespace host
