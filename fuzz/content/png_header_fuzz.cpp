// The PNG header reader on arbitrary bytes, checked against the decoder.
#include <cstddef>
#include <cstdint>

#include "fuzz/content/HeaderInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0; // the loader reads at most the first 1 MiB for the header
    fuzzcontent::Check(std::string_view(reinterpret_cast<const char*>(data), size), engine::ImageHeader::TryReadPngSize);
    return 0;
}
