/*
 * Gathers per-frame timings into one window at a time and turns each window into a single log
 * line. The first frame opens the window; every frame then adds its time and a reading of the
 * display source, and step times join the same window. Once the window is old enough, or a split
 * asks for it, its samples are summarised, logged and cleared, and the next window starts at that
 * same instant. The scene text is taken when a window opens, so a line carries the scene as it was
 * then.
 */
#include "app/FrameStats.h"

#include <algorithm>
#include <numeric>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/xr/XrDisplayStats.h"

namespace qm {

namespace {

// Room for a whole window without reallocating: 30 s at 120 frames a second is 3600 samples.
constexpr std::size_t ListCapacity = 4096;

// A figure the host cannot give keeps its negative default, which ReadDisplay skips. The load is
// not read here, so with this source the line has no load part.
FrameStats::DisplayFigures ReadHostFigures() {
    FrameStats::DisplayFigures figures;
    float gpu = 0;
    if (engine::xr::XrDisplayStats::TryGetGpuTimeSeconds(gpu)) figures.gpuSeconds = gpu;
    std::uint64_t dropped = 0;
    if (engine::xr::XrDisplayStats::TryGetDroppedFrameCount(dropped)) figures.dropped = static_cast<std::int64_t>(dropped);
    return figures;
}

} // namespace

FrameStats::FrameStats(std::function<std::string()> context, DisplaySource display)
    : context_(std::move(context)), display_(display ? std::move(display) : DisplaySource(ReadHostFigures)) {
    for (auto* list : {&window_.frames, &window_.gpu, &window_.load, &window_.steps})
        list->reserve(ListCapacity);
}

void FrameStats::Add(float seconds) {
    const double now = engine::Time::UnscaledTime();
    if (windowStart_ < 0) {
        windowStart_ = now;
        windowContext_ = context_ ? context_() : std::string();
    }
    // Pauses and hitches over a second are not frames of the situation being described.
    if (seconds > 0 && seconds < 1) window_.frames.push_back(seconds);
    ReadDisplay();
    if (now - windowStart_ >= WindowSeconds) Write(now);
}

void FrameStats::AddStep(float seconds) {
    // Steps timed before the first Add belong to no window and are dropped.
    if (windowStart_ >= 0 && seconds >= 0) window_.steps.push_back(seconds);
}

void FrameStats::Split() {
    const double now = engine::Time::UnscaledTime();
    // A younger window stays open with its old context, and its samples go into the line written
    // later.
    if (windowStart_ >= 0 && now - windowStart_ >= MinSplitSeconds) Write(now);
}

void FrameStats::ReadDisplay() {
    const DisplayFigures figures = display_();
    // A GPU time of a second or more is no frame's drawing but a bad timer reading (llvmpipe
    // once gave 823 s), and would stand as the window's worst.
    if (figures.gpuSeconds > 0 && figures.gpuSeconds < 1) window_.gpu.push_back(figures.gpuSeconds);
    if (figures.gpuLoad > 0) window_.load.push_back(figures.gpuLoad);
    if (figures.dropped >= 0) {
        window_.dropped = figures.dropped;
        // The first known reading becomes the base, so drops counted before it are left out.
        if (window_.droppedAtStart < 0) window_.droppedAtStart = window_.dropped;
    }
}

// Takes a copy because it sorts. For 10, 10, 12 and 40 ms the median is 12, the slow limit 18, the
// slow share 0.25 and the rate 4 / 0.072 = 55.6.
FrameStats::Summary FrameStats::Summarize(std::vector<float> seconds) {
    Summary summary;
    if (seconds.empty()) return summary;
    std::sort(seconds.begin(), seconds.end());
    const double sum = std::accumulate(seconds.begin(), seconds.end(), 0.0);
    const float median = seconds[seconds.size() / 2];
    const auto slow = std::count_if(seconds.begin(), seconds.end(), [&](float s) { return s > 1.5f * median; });
    const auto count = static_cast<double>(seconds.size());
    summary.Fps = sum > 0 ? static_cast<float>(count / sum) : 0;
    summary.MedianMS = median * 1000;
    summary.WorstMS = seconds.back() * 1000;
    summary.SlowShare = static_cast<float>(slow / count);
    return summary;
}

std::string FrameStats::Line(const Window& w, const std::string& context) {
    if (w.frames.empty()) return {};
    using engine::Format::Decimals;
    using engine::Format::Fixed;
    const Summary f = Summarize(w.frames);
    std::string line = "fps=" + Fixed(f.Fps, 1) + " median=" + Fixed(f.MedianMS, 1) + "ms worst=" +
                       Fixed(f.WorstMS, 1) + "ms slow=" + Fixed(f.SlowShare * 100, 1) + "% ";
    if (!w.gpu.empty()) {
        const Summary g = Summarize(w.gpu);
        line += "gpu=" + Decimals(g.MedianMS, 1, 3) + "/" + Decimals(g.WorstMS, 1, 3) + "ms ";
    }
    // The frame step's own CPU time: median and worst against its 0.5 ms budget.
    if (!w.steps.empty()) {
        const Summary s = Summarize(w.steps);
        line += "step=" + Fixed(s.MedianMS, 3) + "/" + Fixed(s.WorstMS, 3) + "ms ";
    }
    // Load samples are fractions of 1; their summary scales them by 1000 like times, so a
    // tenth of that is the percentage.
    if (!w.load.empty()) line += "load=" + Fixed(Summarize(w.load).MedianMS / 10, 0) + "% ";
    if (w.droppedAtStart >= 0 && w.dropped >= 0)
        line += "dropped=" + std::to_string(w.dropped - w.droppedAtStart) + " ";
    return line + context;
}

void FrameStats::Write(double now) {
    const std::string line = Line(window_, windowContext_);
    if (!line.empty()) AppLog::Write("frames", line);
    // Clearing keeps the reserved capacity.
    for (auto* list : {&window_.frames, &window_.gpu, &window_.load, &window_.steps})
        list->clear();
    windowStart_ = now;
    // The last reading becomes the next base, so no drop between two windows is lost or counted
    // twice.
    window_.droppedAtStart = window_.dropped;
    windowContext_ = context_ ? context_() : std::string();
}

} // namespace qm
