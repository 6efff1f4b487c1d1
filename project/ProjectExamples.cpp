// The six built-in example projects of the project library.
#include "project/ProjectLibrary.h"

namespace qm {

namespace {

// The table in Examples fills this by position, so reordering or inserting a field means changing
// each row there as well.
struct ExampleLayer {
    const char* sample;
    LayerMode mode;
    Paper paper;
    Orientation orientation;
    Tint tint;
    LineStyle lineStyle;
    int detail;
    FrameStyle frame;
    float opacity;
    float widthMM; // 0 keeps the default width
    GridStyle grid;
    bool visible;
};

// Fields that ExampleLayer does not carry keep their LayerData defaults.
LayerData MakeLayer(const ExampleLayer& e) {
    LayerData d;
    // The sample name gets a prefix: "01-mandala" is stored as "sample:01-mandala".
    d.imageFile = std::string("sample:") + e.sample;
    d.mode = e.mode;
    d.paper = e.paper;
    d.orientation = e.orientation;
    d.tint = e.tint;
    d.lineStyle = e.lineStyle;
    d.detail = e.detail;
    d.frame = e.frame;
    d.opacity = e.opacity;
    // A row with 320 sets that width, while a row with 0 leaves the one LayerData starts with.
    if (e.widthMM > 0) d.widthMM = e.widthMM;
    d.grid = e.grid;
    d.visible = e.visible;
    return d;
}

ProjectLibrary::Item MakeExample(const char* name, const char* description,
                                 std::vector<ExampleLayer> layers) {
    // The rows are converted once, here; build later copies from these finished records.
    std::vector<LayerData> records;
    for (const auto& e : layers)
        records.push_back(MakeLayer(e));
    // Each Build makes fresh records, so opening an example twice never shares them.
    auto build = [records] {
        Project project;
        // A new Project already holds one default layer, which would otherwise stay at the bottom
        // of the example.
        project.layers.clear();
        for (const auto& r : records)
            project.layers.push_back(std::make_shared<LayerData>(r));
        // Index 0 is the first row of the example, which is its bottom layer.
        project.active = 0;
        project.name.clear();
        return project;
    };
    // The lambda captured records by value, so it stays usable after this function returns.
    return ProjectLibrary::Item{name, description, {}, build};
}

using M = LayerMode;
using P = Paper;
using O = Orientation;
using T = Tint;
using L = LineStyle;
using F = FrameStyle;
using G = GridStyle;

} // namespace

// The list is built on the first call and then kept until the program ends, so callers may hold on
// to the reference and to the items in it.
const std::vector<ProjectLibrary::Item>& ProjectLibrary::Examples() {
    // Rows run from bottom to top. In "Perspective drawing" the shapes row comes second, so it
    // lies above the grid, and its last value, false, makes it start hidden. The two-row examples
    // with a framed upright picture put that picture first, which makes it the active layer when
    // opened.
    static const std::vector<Item> examples{
        MakeExample("Portrait study", "Head proportions as dashed guide lines on A4",
                    {{"05-head-proportions", M::Lines, P::A4, O::Flat, T::Auto, L::Dashed, 3, F::None, 0.85f,
                      0, G::Thirds, true}}),
        MakeExample("Perspective drawing", "One-point grid with a shapes overlay",
                    {{"02-perspective-one-point", M::Lines, P::A3, O::Flat, T::Auto, L::Solid, 3, F::None,
                      0.8f, 0, G::Off, true},
                     {"07-shapes-practice", M::Lines, P::A4, O::Flat, T::Magenta, L::Dotted, 3, F::None, 0.7f,
                      0, G::Off, false}}),
        MakeExample("Lettering practice", "Slanted guidelines plus outlined capitals",
                    {{"04-lettering-guides", M::Lines, P::A4, O::Flat, T::Black, L::Solid, 3, F::None, 0.55f,
                      0, G::Off, true},
                     {"08-alphabet-outline", M::Lines, P::A4, O::Flat, T::Blue, L::Dashed, 3, F::None, 0.8f,
                      0, G::Off, true}}),
        MakeExample("Mandala colouring", "Dashed magenta mandala on A4",
                    {{"01-mandala", M::Lines, P::A4, O::Flat, T::Magenta, L::Dashed, 3, F::None, 0.85f, 0,
                      G::Off, true}}),
        MakeExample("Wall reference + trace", "Framed picture on the wall, dashed copy on the table",
                    {{"06-botanical", M::Image, P::Free, O::Upright, T::Auto, L::Solid, 3, F::Wood, 1, 320,
                      G::Off, true},
                     {"06-botanical", M::Lines, P::A4, O::Flat, T::Auto, L::Dashed, 3, F::None, 0.8f, 0,
                      G::Off, true}}),
        MakeExample("Value study", "Framed reference as 3 values, squint view to compare",
                    {{"20-value-studies", M::Values, P::Free, O::Upright, T::Auto, L::Solid, 2, F::Black, 1,
                      420, G::Off, true},
                     {"20-value-studies", M::Squint, P::A3, O::Flat, T::Auto, L::Solid, 3, F::None, 0.9f, 0,
                      G::Off, true}}),
    };
    return examples;
}

} // namespace qm
