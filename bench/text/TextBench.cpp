// What a user waits for when the interface first shows text: building Inter's glyph atlas
// at the raster sizes the interface's labels use, in both styles. Beside it, the reference:
// FreeType's plain anti-aliased bitmaps of the same glyphs (no distance field, no packing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/assets/Assets.h"
#include "engine/text/Font.h"
#include "engine/text/TextLabel.h"

namespace {

// Em sizes from 5 to 16 mm at 3200 raster pixels per metre, clamped to 20..48.
const std::vector<int> InterfaceSizes{20, 21, 22, 24, 29, 32, 38, 48};

std::u32string Printable() {
    std::u32string s;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        s.push_back(c);
    return s;
}

void BM_SdfAtlasInterfaceSizes(benchmark::State& state) {
    std::u32string chars = Printable();
    for (auto _ : state) {
        auto font = engine::Font::Load("Fonts/Inter");
        for (int size : InterfaceSizes) {
            font->RequestCharacters(chars, size, engine::FontStyle::Normal);
            font->RequestCharacters(chars, size, engine::FontStyle::Bold);
        }
        benchmark::DoNotOptimize(font->Atlas().Pixels().data());
        state.counters["atlas_px"] = static_cast<double>(font->Atlas().Width()) * font->Atlas().Height();
    }
    state.counters["glyphs"] = static_cast<double>(chars.size() * InterfaceSizes.size() * 2);
}
BENCHMARK(BM_SdfAtlasInterfaceSizes)->Unit(benchmark::kMillisecond);

void BM_FreeTypePlainBitmapsReference(benchmark::State& state) {
    std::u32string chars = Printable();
    auto regular = engine::Assets::Resolve("Fonts/Inter", {".otf", ".ttf"});
    auto bold = engine::Assets::Resolve("Fonts/Inter-Bold", {".otf", ".ttf"});
    if (!regular || !bold) {
        state.SkipWithError("Fonts/Inter is missing");
        return;
    }
    for (auto _ : state) {
        FT_Library library;
        FT_Init_FreeType(&library);
        for (const auto& path : {*regular, *bold}) {
            FT_Face face;
            FT_New_Face(library, path.c_str(), 0, &face);
            for (int size : InterfaceSizes) {
                FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
                for (char32_t c : chars) {
                    FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
                    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
                }
            }
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
}
BENCHMARK(BM_FreeTypePlainBitmapsReference)->Unit(benchmark::kMillisecond);

// Laying out a typical two-line hint once the glyphs exist (what a panel restyle costs).
void BM_LabelLayoutWarmAtlas(benchmark::State& state) {
    auto font = engine::Font::Load("Fonts/Inter");
    engine::TextStyle style;
    style.fontSize = 21;
    style.characterSize = 0.0065f * 10 / 21;
    std::string text =
        "Rest the right controller on the centre of the sheet\nand press <b>A</b> to place the "
        "<color=#FFB45C>picture</color>";
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::TextLayout::Build(text, *font, style));
}
BENCHMARK(BM_LabelLayoutWarmAtlas)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
