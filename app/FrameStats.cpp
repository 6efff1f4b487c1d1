#include "app/FrameStats.h"

#include <algorithm>
#include <numeric>

#include "app/log/AppLog.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/xr/XrDisplayStats.h"

namespace qm {

namespace {

constexpr std::size_t ListCapacity = 4096;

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
    frames_.reserve(ListCapacity);
    gpu_.reserve(ListCapacity);
    load_.reserve(ListCapacity);
}

void FrameStats::Add(float seconds) {
    const double now = engine::Time::UnscaledTime();
    if (windowStart_ < 0) {
        windowStart_ = now;
        windowContext_ = context_ ? context_() : std::string();
    }
    // Pauses and hitches over a second are not frames of the situation being described.
    if (seconds > 0 && seconds < 1) frames_.push_back(seconds);
    ReadDisplay();
    if (now - windowStart_ >= WindowSeconds) Write(now);
}

void FrameStats::Split() {
    const double now = engine::Time::UnscaledTime();
    if (windowStart_ >= 0 && now - windowStart_ >= MinSplitSeconds) Write(now);
}

void FrameStats::ReadDisplay() {
    const DisplayFigures figures = display_();
    if (figures.gpuSeconds > 0) gpu_.push_back(figures.gpuSeconds);
    if (figures.gpuLoad > 0) load_.push_back(figures.gpuLoad);
    if (figures.dropped >= 0) {
        dropped_ = figures.dropped;
        if (droppedAtStart_ < 0) droppedAtStart_ = dropped_;
    }
}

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

std::string FrameStats::Line(const std::vector<float>& frames, const std::vector<float>& gpu,
                             const std::vector<float>& load, std::int64_t droppedAtStart, std::int64_t dropped,
                             const std::string& context) {
    if (frames.empty()) return {};
    using engine::Format::Decimals;
    using engine::Format::Fixed;
    const Summary f = Summarize(frames);
    std::string line = "fps=" + Fixed(f.Fps, 1) + " median=" + Fixed(f.MedianMS, 1) + "ms worst=" +
                       Fixed(f.WorstMS, 1) + "ms slow=" + Fixed(f.SlowShare * 100, 1) + "% ";
    if (!gpu.empty()) {
        const Summary g = Summarize(gpu);
        line += "gpu=" + Decimals(g.MedianMS, 1, 3) + "/" + Decimals(g.WorstMS, 1, 3) + "ms ";
    }
    // Load samples are fractions of 1; their summary scales them by 1000 like times, so a
    // tenth of that is the percentage.
    if (!load.empty()) line += "load=" + Fixed(Summarize(load).MedianMS / 10, 0) + "% ";
    if (droppedAtStart >= 0 && dropped >= 0) line += "dropped=" + std::to_string(dropped - droppedAtStart) + " ";
    return line + context;
}

void FrameStats::Write(double now) {
    const std::string line = Line(frames_, gpu_, load_, droppedAtStart_, dropped_, windowContext_);
    if (!line.empty()) AppLog::Write("frames", line);
    frames_.clear();
    gpu_.clear();
    load_.clear();
    windowStart_ = now;
    droppedAtStart_ = dropped_;
    windowContext_ = context_ ? context_() : std::string();
}

} // namespace qm
