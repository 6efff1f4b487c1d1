/*
 * Turns an 8-bit picture into a PNG in memory and writes it to disk in one go. WritePng checks the
 * picture, loads zlib, has FilteredRows put the pixels into filtered scanlines, compresses them
 * and wraps header and data in chunks. The zlib names here are function pointers that stay null
 * until LoadZlib has succeeded, so PutChunk, which needs crc32, may run only after it.
 */
#include "simulator/PngFile.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "simulator/Libraries.h"

// decltype does not evaluate its operand, so zlib.h supplies the signatures without the program
// linking to the functions.
#define QM_SIM_ZLIB_FUNCTIONS(X)            \
    X(decltype(&::compress2), compress2)    \
    X(decltype(&::compressBound), compressBound) \
    X(decltype(&::crc32), crc32)

namespace simulator {

namespace {

QM_SIM_ZLIB_FUNCTIONS(QM_SIM_DEFINE_FUNCTION)

bool LoadZlib(std::string& error) {
    static TableLoad load;
    return load.Run({"libz.so.1", "libz.so"}, "zlib", QM_SIM_FILL_TABLE(QM_SIM_ZLIB_FUNCTIONS), error);
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data; start is therefore taken
// after the length is written. IEND has no data and so gets length 0.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, std::uint32_t(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Picks the neighbour nearest to a + b - c. For a=10, b=20, c=12 the estimate is 18, the distances
// are 8, 2 and 6, and b wins. Ties must go to a, then b, or decoders would rebuild other bytes.
int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each row with the filter whose output has the smallest sum of magnitudes (as libpng's
// adaptive filtering chooses), which keeps rendered pictures small.
std::vector<std::uint8_t> FilteredRows(const engine::Image& image) {
    const std::size_t stride = std::size_t(image.width) * std::size_t(image.channels);
    const int bpp = image.channels;
    std::vector<std::uint8_t> out;
    out.reserve((stride + 1) * std::size_t(image.height));
    std::vector<std::uint8_t> zero(stride, 0), candidate(stride);
    std::vector<std::uint8_t> best(stride);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * stride;
        const std::uint8_t* up = y > 0 ? row - stride : zero.data();
        std::uint64_t bestSum = UINT64_MAX;
        std::uint8_t bestType = 0;
        for (std::uint8_t type = 0; type < 5; ++type) {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < stride; ++i) {
                int a = i >= std::size_t(bpp) ? row[i - bpp] : 0, b = up[i];
                int c = i >= std::size_t(bpp) ? up[i - bpp] : 0;
                int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
                std::uint8_t v = std::uint8_t(row[i] - predicted);
                candidate[i] = v;
                // Differences wrap modulo 256: 5 predicted as 10 gives 251, which counts as
                // magnitude 5.
                sum += v < 128 ? v : 256 - v;
            }
            if (sum < bestSum) {
                bestSum = sum;
                bestType = type;
                // Type 0 is sure to beat the initial maximum, so best is filled for every row; the
                // next type overwrites the buffer swapped out here.
                best.swap(candidate);
            }
        }
        out.push_back(bestType);
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

} // namespace

bool WritePng(const engine::Image& image, const std::filesystem::path& file, std::string& error) {
    // Indexed by channel count; entry 0 is filler that the check below keeps out of reach.
    static constexpr std::uint8_t ColourTypes[] = {0, 0, 4, 2, 6};
    if (image.Empty() || image.channels < 1 || image.channels > 4 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels)) {
        error = "no picture to write";
        return false;
    }
    if (!LoadZlib(error)) return false;
    std::vector<std::uint8_t> raw = FilteredRows(image);
    // packedSize goes in as the capacity, the worst case for this input, and comes back as the
    // length really used.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) {
        error = "cannot compress the picture";
        return false;
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, std::uint32_t(image.width));
    PutBigEndian(header, std::uint32_t(image.height));
    header.insert(header.end(), {8, ColourTypes[image.channels], 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()))) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

} // namespace simulator
