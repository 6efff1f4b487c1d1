// svg2png: an SVG drawing to a PNG through the application's own SVG path (parser, tessellator
// and the vector shader on a headless GLES 3 context). The build turns the sample drawings
// into the sample pictures with it; the SVG benchmark times it as a whole command.
//
//   svg2png [--stages] <input.svg> <output.png> [long side in pixels]
//
// --stages prints each stage's wall and CPU time and the peak memory after it to stderr.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "content/SvgRaster.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"

namespace {

// Wall and CPU seconds since the last mark, and the process's peak memory so far.
class Stages {
public:
    explicit Stages(bool on) : on_(on) { Reset(); }
    void Mark(const char* stage) {
        if (!on_) return;
        const double wall = Wall(), cpu = Cpu();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "svg2png: %-8s wall %.3f s, cpu %.3f s, peak %.1f MiB\n", stage, wall - wall_, cpu - cpu_,
                     double(usage.ru_maxrss) / 1024.0);
        wall_ = wall;
        cpu_ = cpu;
    }

private:
    void Reset() {
        wall_ = Wall();
        cpu_ = Cpu();
    }
    static double Wall() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    static double Cpu() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    bool on_;
    double wall_ = 0, cpu_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    bool stagesOn = false;
    if (argc > 1 && std::strcmp(argv[1], "--stages") == 0) {
        stagesOn = true;
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4) {
        std::fputs("usage: svg2png [--stages] <input.svg> <output.png> [long side in pixels]\n", stderr);
        return 2;
    }
    Stages stages(stagesOn);
    // The pictures' own size unless one is asked for (the branding mark is small).
    int longSide = qm::SvgRaster::LongSidePixels;
    if (argc == 4) {
        longSide = std::atoi(argv[3]);
        if (longSide < 16 || longSide > qm::SvgRaster::LongSidePixels) {
            std::fprintf(stderr, "svg2png: the long side must be 16 to %d pixels\n", qm::SvgRaster::LongSidePixels);
            return 2;
        }
    }
    // The same rasteriser on every machine, whatever GPU it has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "svg2png: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    stages.Mark("read");
    std::string error;
    auto context = engine::EglContext::CreateHeadless(error);
    std::unique_ptr<engine::GlesRenderer> renderer;
    if (context) renderer = engine::GlesRenderer::Create(error);
    if (!renderer) {
        std::fprintf(stderr, "svg2png: no headless renderer: %s\n", error.c_str());
        return 1;
    }
    stages.Mark("context");
    try {
        qm::SvgRaster::Drawing drawing = qm::SvgRaster::Prepare(text.str(), longSide);
        stages.Mark("prepare");
        if (stagesOn)
            std::fprintf(stderr, "svg2png: %dx%d, %zu vertices, %zu triangles\n", drawing.Width, drawing.Height,
                         drawing.Vertices.size(), drawing.Indices.size() / 3);
        const int width = drawing.Width, height = drawing.Height;
        std::vector<std::uint8_t> rgb = qm::SvgRaster::Draw(std::move(drawing), *renderer);
        stages.Mark("draw");
        qm::SvgRaster::Save(std::move(rgb), width, height, argv[2]);
        stages.Mark("save");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "svg2png: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
