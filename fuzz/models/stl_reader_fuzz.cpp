// STL bytes straight into the reader, with the loader's triangle limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MeshInvariants.h"
#include "models/StlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        qm::MeshData mesh = qm::StlReader::Read(bytes, 2000000);
        if (mesh.Parts.size() != 1) std::abort();
        CheckMeshInvariants(mesh, true);
    } catch (const qm::MeshFormatError&) {
    }
    return 0;
}
