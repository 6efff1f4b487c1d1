// MTL text as the material library of a small fixed OBJ, and on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MeshInvariants.h"
#include "models/ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string library(reinterpret_cast<const char*>(data), size);
    // Any library name gets the fuzzed text; it is captured by reference, so library must outlive
    // the read.
    qm::ObjReader::SiblingReader read = [&library](const std::string&) -> std::optional<std::string> {
        return library;
    };
    // Three faces, with texture coordinates, without them, and after a usemtl without a name:
    // three triangles whatever the MTL says.
    static constexpr std::string_view Obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                            "usemtl a\nf 1/1 2/1 3/1\nusemtl b\nf 1 3 2\nusemtl\nf 3 2 1\n";
    try {
        qm::MeshData mesh = qm::ObjReader::Read(Obj, read, "models", 2000000);
        CheckMeshInvariants(mesh);
        if (mesh.TriangleCount() != 3) std::abort();
    } catch (const qm::MeshFormatError&) {
    }
    // Parsed again directly, so this runs even when the OBJ read threw.
    try {
        qm::ObjReader::Materials materials;
        qm::ObjReader::ReadMaterials(library, "", materials);
    } catch (const qm::MeshFormatError&) {
    }
    return 0;
}
