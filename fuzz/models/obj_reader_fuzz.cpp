// OBJ text into the reader; every material library it names reads as one small fixed MTL,
// except names starting with "x", which are absent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MeshInvariants.h"
#include "models/ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::ObjReader::SiblingReader read = [](const std::string& name) -> std::optional<std::string> {
        if (name.starts_with("x")) return std::nullopt;
        return "newmtl a\nKd 1 0 0\nmap_Kd a.png\nnewmtl b\nKd 0 0 1\n";
    };
    try {
        CheckMeshInvariants(qm::ObjReader::Read(text, read, "models", 2000000));
    } catch (const qm::MeshFormatError&) {
    }
    return 0;
}
