// svg2png: an SVG drawing to a PNG through the application's own SVG path (parser, tessellator
// and the vector shader on a headless GLES 3 context). The build turns the sample drawings
// into the sample pictures with it; the SVG benchmark times it as a whole command.
//
//   svg2png <input.svg> <output.png> [long side in pixels]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "content/SvgRaster.h"
#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: svg2png <input.svg> <output.png> [long side in pixels]\n", stderr);
        return 2;
    }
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
    std::string error;
    auto context = engine::EglContext::CreateHeadless(error);
    std::unique_ptr<engine::GlesRenderer> renderer;
    if (context) renderer = engine::GlesRenderer::Create(error);
    if (!renderer) {
        std::fprintf(stderr, "svg2png: no headless renderer: %s\n", error.c_str());
        return 1;
    }
    try {
        if (argc == 3) {
            qm::SvgRaster::Render(text.str(), argv[2]);
        } else {
            const qm::SvgRaster::Drawing drawing = qm::SvgRaster::Prepare(text.str(), longSide);
            qm::SvgRaster::Save(qm::SvgRaster::Draw(drawing), drawing.Width, drawing.Height, argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "svg2png: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
