// Binary glTF bytes (header, JSON and BIN chunks) through the importer and into a scene.
#include <cstddef>
#include <cstdint>

#include "GltfFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzGltf(std::string_view(reinterpret_cast<const char*>(data), size), true);
    return 0;
}
