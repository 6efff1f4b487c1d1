// A node name from a model file through the pin parser: the label is short, has no markup of
// its own, and the shown text is the kind's word and the label.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/text/Utf8.h"
#include "layers/ModelPins.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    qm::PinKind kind;
    std::string label;
    const bool pin = qm::ModelPins::TryParse(name, kind, label);
    if (!pin && !label.empty()) std::abort();
    if (label.find('<') != std::string::npos || label.find('>') != std::string::npos) std::abort();
    if (engine::Utf8::Decode(label).size() > std::size_t(qm::ModelPins::MaxLabelLength)) std::abort();
    const std::string text = qm::ModelPins::Text(kind, label);
    if (text.size() < label.size()) std::abort();
    (void)qm::ModelPins::IsWall(name);
    return 0;
}
