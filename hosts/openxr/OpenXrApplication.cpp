#include "hosts/openxr/OpenXrApplication.h"

#include <GLES3/gl3.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "engine/core/Time.h"
#include "engine/os/Device.h"
#include "engine/scene/Camera.h"
#include "engine/text/Font.h"
#include "engine/xr/XrDisplayStats.h"
#include "hosts/openxr/EyeViews.h"
#include "ui/menu/MenuPages.h"
#include "xr/AppXrFeatures.h"

namespace host {

namespace {

// The context outlives the application: ending the display unloads the driver before the
// process's leak check, which then reports the driver's own allocations as ours.
std::vector<std::unique_ptr<engine::EglContext>>& KeptContexts() {
    static auto* kept = new std::vector<std::unique_ptr<engine::EglContext>>();
    return *kept;
}

constexpr double FallbackFrameSeconds = 1.0 / 90.0;
// A frame counts for its real length, so that the frame statistics see a hitch as long as it
// was; a gap of a second or more (a pause) counts as one second, which the statistics and the
// break reminder leave out.
constexpr double LongestFrameSeconds = 1.0;

double WallMicroseconds() {
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) * 1e-3;
}

double ProcessCpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

} // namespace

OpenXrApplication::OpenXrApplication(engine::Scene& scene, engine::FrameLoop& loop) : scene_(scene), loop_(loop) {}

OpenXrApplication::~OpenXrApplication() {
    if (!frameTimesFile_.empty()) {
        if (FILE* f = std::fopen(frameTimesFile_.c_str(), "w")) {
            std::fprintf(f, "frame step_us draw_us wall_at_us cpu_at_us step_cpu_us draw_cpu_us\n");
            for (const auto& t : frameTimes_)
                std::fprintf(f, "%llu %.1f %.1f %.1f %.1f %.1f %.1f\n", static_cast<unsigned long long>(t.frame),
                             t.stepUs, t.drawUs, t.wallAtUs, t.cpuAtUs, t.stepCpuUs, t.drawCpuUs);
            if (!glyphsReady_.empty()) std::fprintf(f, "# %s\n", glyphsReady_.c_str());
            std::fclose(f);
        }
    }
    targets_.clear();
    gpuTimer_.reset();
    // The session and instance go first, while the context the runtime was given still exists.
    host_.reset();
    renderer_.reset();
    if (started_) {
        engine::Font::SetRasteriseOnWorker(glyphsWereOnWorker_);
        qm::ProjectsPage::SetListOnWorker(listsWereOnWorker_);
        engine::Font::SetGlyphCacheFolder(glyphCacheWas_);
    }
    if (context_) KeptContexts().push_back(std::move(context_));
}

bool OpenXrApplication::Start(std::string& error) {
    context_ = engine::EglContext::CreateHeadless(error);
    if (!context_) return false;
    renderer_ = engine::GlesRenderer::Create(error);
    if (!renderer_) return false;
    // QM_EYE_SAMPLES=N overrides the renderer's sample count for the eyes (for comparisons).
    if (const char* samples = std::getenv("QM_EYE_SAMPLES"); samples && *samples)
        renderer_->SetEyeSamples(std::atoi(samples));
    // QM_EYE_RESOLVE=blit resolves multisampled eyes before their post pass, as where the
    // context cannot read samples (for comparisons).
    if (const char* resolve = std::getenv("QM_EYE_RESOLVE"); resolve && std::string_view(resolve) == "blit")
        renderer_->SetFoldResolve(false);
    binding_ = std::make_unique<engine::xr::XrEglBinding>(context_->Display(), context_->Config(), context_->Context());
    engine::xr::XrHostConfig config;
    config.applicationName = "Quillmaren";
    config.features = qm::AppXrFeatures::All();
    config.features.insert(config.features.end(), extraFeatures_.begin(), extraFeatures_.end());
    config.graphics = binding_.get();
    config.eyeScale = EyeTextureScale;
    host_ = std::make_unique<engine::xr::XrHost>(std::move(config));
    host_->OnStateChanged = [this](XrSessionState old, XrSessionState now) { OnStateChanged(old, now); };
    if (!host_->Start(error)) return false;
    // The runtime's calls may have changed GL state behind the renderer's back.
    context_->MakeCurrent();
    renderer_->ResetStateCache();
    gpuTimer_ = std::make_unique<GpuTimer>();
    engine::xr::XrDisplayStats::Reset();
    if (const char* file = std::getenv("QM_FRAME_TIMES"); file && *file) frameTimesFile_ = file;
    // Glyphs are made on the glyph thread, never in a frame's step; each frame's step starts by
    // putting the finished ones into the atlases.
    glyphsWereOnWorker_ = engine::Font::RasterisesOnWorker();
    engine::Font::SetRasteriseOnWorker(true);
    // The menu's project list is read on a worker too (every saved project is opened to count
    // its layers).
    listsWereOnWorker_ = qm::ProjectsPage::ListsOnWorker();
    qm::ProjectsPage::SetListOnWorker(true);
    // The fields it makes are kept in the cache folder, so the next start makes none of them.
    glyphCacheWas_ = engine::Font::GlyphCacheFolder();
    if (!engine::Device::TemporaryCachePath().empty())
        engine::Font::SetGlyphCacheFolder(engine::Device::TemporaryCachePath() / "glyphs");
    startedAtUs_ = WallMicroseconds();
    started_ = true;
    return true;
}

int OpenXrApplication::Run(const XrRunOptions& options) {
    auto onFrame = [&](const engine::xr::XrFrame& frame) { OnFrame(frame, options); };
    while (host_->Step(onFrame)) {
        if (options.stopRequested && options.stopRequested()) host_->RequestExit();
        if (summary_.empty() && options.frames && frames_ >= *options.frames) {
            auto s = qm::FrameProbeFeature::Capture();
            summary_ = "frames ended=" + std::to_string(host_->FramesEnded()) +
                       " accepted=" + std::to_string(s.SuccessfulAlphaFrames) +
                       " blocker=" + (s.BlockReason.empty() ? std::string("none") : s.BlockReason);
        }
    }
    if (!host_->LastError().empty()) {
        std::fprintf(stderr, "quillmaren-sim: OpenXR: %s\n", host_->LastError().c_str());
        return 1;
    }
    return 0;
}

std::shared_ptr<engine::RenderTarget> OpenXrApplication::TargetFor(const engine::xr::XrEye& eye) {
    auto& target = targets_[eye.texture];
    if (!target || target->Width() != eye.width || target->Height() != eye.height)
        target = engine::RenderTarget::External(eye.width, eye.height, eye.texture);
    return target;
}

void OpenXrApplication::OnFrame(const engine::xr::XrFrame& frame, const XrRunOptions& options) {
    ++frames_;
    if (options.beforeFrame) options.beforeFrame(frames_);
    double dt = FallbackFrameSeconds;
    if (lastDisplayTime_ != 0 && frame.displayTime > lastDisplayTime_)
        dt = double(frame.displayTime - lastDisplayTime_) * 1e-9;
    else if (frame.period > 0)
        dt = double(frame.period) * 1e-9;
    lastDisplayTime_ = frame.displayTime;
    if (firstDisplayTime_ == 0) firstDisplayTime_ = frame.displayTime;
    dt = std::clamp(dt, 1e-4, LongestFrameSeconds);

    const double wallStart = WallMicroseconds(), cpuStart = ProcessCpuMicroseconds();
    double drawUs = 0, drawCpuUs = 0;
    engine::Camera* camera = engine::Camera::Main();
    if (frame.render && camera) {
        camera->SetEyeTargets({TargetFor(frame.eyes[0]), TargetFor(frame.eyes[1])});
        loop_.Render = [this, camera, frame, &drawUs, &drawCpuUs] {
            const double drawStart = WallMicroseconds(), drawCpuStart = engine::Time::ThreadCpuSeconds();
            // The eyes are the located views relative to the camera's node as the step (and the
            // head-pose driver) left it, so the drawing matches the views whatever the node did.
            camera->SetEyes({EyeFromView(frame.eyes[0], camera->GetNode()), EyeFromView(frame.eyes[1], camera->GetNode())});
            gpuTimer_->Begin();
            renderer_->Render(scene_);
            gpuTimer_->End();
            // The runtime reads the images once they are released.
            glFlush();
            drawUs = WallMicroseconds() - drawStart;
            drawCpuUs = (engine::Time::ThreadCpuSeconds() - drawCpuStart) * 1e6;
        };
    } else {
        loop_.Render = nullptr;
    }
    // The controllers and the head for this frame's step.
    qm::AppXrFeatures::Input().Sync(frame);
    const double stepStart = WallMicroseconds(), stepCpuStart = engine::Time::ThreadCpuSeconds();
    if (!frameTimesFile_.empty() && glyphsReady_.empty() && !engine::Font::GlyphThreadBusy()) {
        // The start-up's glyphs are all made (or read): they are in the atlases from this frame.
        const auto stats = engine::Font::ThreadStats();
        if (stats.made + stats.fromCache > 0)
            glyphsReady_ = fmt::format("glyphs ready at frame {}, {:.1f} ms after start: {} made, {} from the "
                                       "cache, {:.1f} ms of CPU on the glyph thread",
                                       frames_, (stepStart - startedAtUs_) * 1e-3, stats.made, stats.fromCache,
                                       stats.cpuSeconds * 1e3);
    }
    engine::Font::DeliverAll();
    loop_.RunFrame(dt);
    const double stepUs = WallMicroseconds() - stepStart - drawUs;
    const double stepCpuUs = (engine::Time::ThreadCpuSeconds() - stepCpuStart) * 1e6 - drawCpuUs;
    loop_.Render = nullptr;
    if (options.afterFrame) options.afterFrame(frame, *renderer_);
    // The display's statistics for the application's next frame.
    float gpuSeconds = 0;
    if (gpuTimer_->TryRead(gpuSeconds)) engine::xr::XrDisplayStats::PublishGpuTime(gpuSeconds);
    engine::xr::XrDisplayStats::PublishDroppedFrames(host_->DroppedFrames());
    if (camera && engine::Camera::Main() == camera) camera->SetEyeTargets({});
    if (!frameTimesFile_.empty())
        frameTimes_.push_back({frames_, stepUs, drawUs, wallStart, cpuStart, stepCpuUs, drawCpuUs});
    if (options.frames && frames_ >= *options.frames) host_->RequestExit();
}

void OpenXrApplication::OnStateChanged(XrSessionState old, XrSessionState now) {
    if (now == XR_SESSION_STATE_FOCUSED) loop_.Focus(true);
    if (old == XR_SESSION_STATE_FOCUSED) loop_.Focus(false);
    // Not visible any more: the application is paused until it is shown again.
    bool shown = now == XR_SESSION_STATE_VISIBLE || now == XR_SESSION_STATE_FOCUSED;
    bool wasShown = old == XR_SESSION_STATE_VISIBLE || old == XR_SESSION_STATE_FOCUSED;
    if (wasShown && !shown && !paused_) {
        paused_ = true;
        loop_.Pause(true);
    } else if (shown && paused_) {
        paused_ = false;
        loop_.Pause(false);
    }
}

} // namespace host
