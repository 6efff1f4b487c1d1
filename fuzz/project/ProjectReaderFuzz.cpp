// The project reader on arbitrary bytes: it must return a project or an error, never crash,
// and whatever it accepts must satisfy the loaded-project invariants and survive a rewrite.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "project/Project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > qm::Project::MaxFileBytes) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int version = 0;
    std::string error;
    auto project = qm::Project::FromJson(text, version, error);
    if (!project) return 0;
    const auto& p = *project;
    if (p.layers.empty() || p.layers.size() > static_cast<std::size_t>(qm::Project::MaxLayers)) std::abort();
    if (p.active < 0 || p.active >= static_cast<int>(p.layers.size())) std::abort();
    for (const auto& layer : p.layers) {
        auto copy = *layer;
        copy.Clamp();
        if (!(copy == *layer)) std::abort(); // clamping twice changes nothing
    }
    // What was read must be written and read back.
    auto again = qm::Project::FromJson(p.ToJsonText(), version, error);
    if (!again || again->layers.size() != p.layers.size()) std::abort();
    return 0;
}
