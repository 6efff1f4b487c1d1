#pragma once
// Frame-time statistics: collects the frame times and the display's figures (the drawing's
// GPU time, the compositor's dropped frames) in windows of 30 s and writes one "frames" line
// per window, split early when the scene changes so that each line describes one situation.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class FrameStats {
public:
    static constexpr double WindowSeconds = 30;
    static constexpr double MinSplitSeconds = 2;

    struct Summary {
        float Fps = 0;
        float MedianMS = 0;
        float WorstMS = 0;
        float SlowShare = 0;
    };

    // The display's figures, read once a frame; the default reads the OpenXR host's
    // statistics. Any figure may be unknown.
    struct DisplayFigures {
        float gpuSeconds = -1;     // the application's drawing, this frame; <= 0: unknown
        float gpuLoad = -1;        // the GPU's utilisation as a fraction of 1; <= 0: unknown
        std::int64_t dropped = -1; // the compositor's dropped-frame counter; < 0: unknown
    };
    using DisplaySource = std::function<DisplayFigures()>;

    // context describes the scene at a window's start ("shown=2 models=0 menu=False").
    explicit FrameStats(std::function<std::string()> context, DisplaySource display = {});

    // Once a frame, with the unscaled frame time.
    void Add(float seconds);
    // Once a frame, with the CPU time the application's own frame step took (the drawing
    // aside), so that each line also says how the step kept to its budget.
    void AddStep(float seconds);
    // The scene changed: a window that has lasted MinSplitSeconds is written now.
    void Split();
    // The application closes: the window under way is written as a split would write it, so
    // the run's last seconds are not lost.
    void Flush() { Split(); }

    // Median is the upper middle of an even count; slow counts values above 1.5 x median.
    static Summary Summarize(std::vector<float> seconds);
    // The line a window writes: "fps=54.8 median=12.0ms worst=40.0ms slow=25.0% ..." (empty
    // when no frame time was kept).
    struct Window {
        std::vector<float> frames, gpu, load, steps;
        std::int64_t droppedAtStart = -1;
        std::int64_t dropped = -1;
    };
    static std::string Line(const Window& window, const std::string& context);

private:
    void ReadDisplay();
    void Write(double now);

    std::function<std::string()> context_;
    DisplaySource display_;
    Window window_;
    double windowStart_ = -1;
    std::string windowContext_;
};

} // namespace qm
