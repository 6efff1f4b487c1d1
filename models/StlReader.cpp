#include "models/StlReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <string.h>
#include <vector>

#include "models/FilePieces.h"
#include "models/MeshText.h"

namespace qm {

namespace {

using engine::Vec3;

std::uint32_t ReadU32(const char* p) {
    unsigned char b[4];
    std::memcpy(b, p, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

float ReadF32(const char* p) {
    std::uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

Vec3 ReadVec3(const char* p) {
    return {ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)};
}

// The file's z-up space to the scene's y-up space; this mirrors, so winding is reversed too.
Vec3 Swap(Vec3 v) {
    return {v.x, v.z, v.y};
}

Vec3 Normalized(Vec3 v) {
    float squared = glm::dot(v, v);
    if (squared > 1e-30f && squared < 1e30f) return v * (1.0f / std::sqrt(squared));
    // Tiny or huge: in double, so that a real triangle far below 1e-5 still gets its normal.
    glm::dvec3 d(v);
    double length = glm::length(d);
    return length > 0 && std::isfinite(length) ? Vec3(d / length) : Vec3(0);
}

[[noreturn]] void TooMany(std::size_t maxTriangles) {
    throw MeshFormatError(fmt::format("more than {}k triangles", maxTriangles / 1000));
}

// Appends flat-shaded triangles to the mesh's one part. Sized once for the expected count and
// written through plain pointers: a million triangles make push_back's checks show.
class TriangleSink {
public:
    TriangleSink(MeshData& mesh, std::size_t expected) : mesh_(mesh) { Resize(expected); }

    void Add(Vec3 a, Vec3 b, Vec3 c, Vec3 facetNormal) {
        Vec3 cross = glm::cross(b - a, c - a);
        Vec3 normal;
        if (cross == Vec3(0)) {
            // Degenerate: fall back on the file's facet normal.
            normal = glm::length(facetNormal) < 0.00001f ? Vec3(0) : Normalized(Swap(facetNormal));
        } else {
            normal = Normalized(Swap(cross));
        }
        if (count_ == capacity_) Resize(capacity_ * 2 + 16);
        std::size_t k = count_ * 3;
        positions_[k] = Swap(a);
        positions_[k + 1] = Swap(c);
        positions_[k + 2] = Swap(b);
        normals_[k] = normals_[k + 1] = normals_[k + 2] = normal;
        auto first = static_cast<std::uint32_t>(k);
        indices_[k] = first;
        indices_[k + 1] = first + 1;
        indices_[k + 2] = first + 2;
        ++count_;
    }
    std::size_t Count() const { return count_; }
    // Trims the lists to what was added.
    void Finish() { Resize(count_); }

private:
    void Resize(std::size_t triangles) {
        mesh_.Positions.resize(triangles * 3);
        mesh_.Normals.resize(triangles * 3);
        mesh_.Parts[0].Indices.resize(triangles * 3);
        positions_ = mesh_.Positions.data();
        normals_ = mesh_.Normals.data();
        indices_ = mesh_.Parts[0].Indices.data();
        capacity_ = triangles;
    }
    MeshData& mesh_;
    Vec3* positions_ = nullptr;
    Vec3* normals_ = nullptr;
    std::uint32_t* indices_ = nullptr;
    std::size_t count_ = 0, capacity_ = 0;
};

bool StartsWithSolid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'))
        ++i;
    if (bytes.size() - i < 5) return false;
    static constexpr char Solid[] = "solid";
    for (std::size_t k = 0; k < 5; ++k) {
        char c = bytes[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Solid[k]) return false;
    }
    return true;
}

MeshData NewMesh() {
    MeshData mesh;
    mesh.Parts.emplace_back();
    return mesh;
}

MeshData ReadBinary(const FilePieces& file, std::uint32_t n, std::size_t maxTriangles) {
    if (n > maxTriangles) TooMany(maxTriangles);
    MeshData mesh = NewMesh();
    TriangleSink sink(mesh, n);
    std::uint32_t left = n;
    file.Records(StlReader::HeaderBytes + 4, StlReader::TriangleBytes, [&](std::string_view piece) {
        const char* p = piece.data();
        for (std::size_t k = piece.size() / StlReader::TriangleBytes; k > 0 && left > 0;
             --k, --left, p += StlReader::TriangleBytes)
            sink.Add(ReadVec3(p + 12), ReadVec3(p + 24), ReadVec3(p + 36), ReadVec3(p));
    });
    // Only a file that shrank while it was read has fewer.
    if (left > 0) sink.Finish();
    return mesh;
}

std::size_t CountFacetEnds(std::string_view text, std::size_t cap) {
    static constexpr std::string_view EndFacet = "endfacet";
    std::size_t count = 0;
    if (text.empty()) return 0; // memmem takes no null pointer, even for no bytes
    const char* p = text.data();
    const char* end = p + text.size();
    // memmem rather than string_view::find, which stops at every "e" of every number.
    while (count <= cap) {
        const void* at = ::memmem(p, static_cast<std::size_t>(end - p), EndFacet.data(), EndFacet.size());
        if (!at) break;
        ++count;
        p = static_cast<const char*>(at) + EndFacet.size();
    }
    return count;
}

MeshData ReadAscii(const FilePieces& file, std::uint64_t size, std::size_t maxTriangles) {
    MeshData mesh = NewMesh();
    // Every triangle ends with "endfacet", so counting them (a pass of its own) sizes the lists
    // once.
    std::size_t expected = 0;
    file.Lines([&](std::string_view piece) {
        if (expected <= maxTriangles) expected += CountFacetEnds(piece, maxTriangles - expected);
    });
    // A plain facet takes at least 48 bytes; a file of bare "endfacet" words must not make the
    // lists far larger than the file (they still grow if such a file really adds triangles).
    TriangleSink sink(mesh, static_cast<std::size_t>(std::min<std::uint64_t>(expected, size / 48 + 1)));

    std::vector<std::string_view> words;
    Vec3 facetNormal(0), corners[3];
    std::size_t vertexCount = 0, triangles = 0;
    // The rules, on one line's words.
    auto handle = [&](const std::vector<std::string_view>& words) {
        if (words.empty()) return;
        std::string_view keyword = words[0];
        if (keyword == "vertex") {
            if (words.size() < 4) throw MeshFormatError("not a readable STL");
            if (vertexCount < 3)
                corners[vertexCount] = {MeshText::ParseFloat(words[1]), MeshText::ParseFloat(words[2]),
                                        MeshText::ParseFloat(words[3])};
            ++vertexCount;
        } else if (keyword == "facet") {
            facetNormal = words.size() >= 5
                              ? Vec3(MeshText::ParseFloat(words[2]), MeshText::ParseFloat(words[3]),
                                     MeshText::ParseFloat(words[4]))
                              : Vec3(0);
            vertexCount = 0;
        } else if (keyword == "endfacet") {
            if (vertexCount == 3) {
                sink.Add(corners[0], corners[1], corners[2], facetNormal);
                ++triangles;
            }
            if (triangles > maxTriangles) TooMany(maxTriangles);
        }
    };
    // The same rules for the lines of a well-formed file, read straight from the bytes; any
    // line they do not fit goes through `handle` word by word.
    file.Lines([&](std::string_view piece) {
    MeshText::Lines lines(piece);
    while (!lines.AtEnd()) {
        const char* lineStart = lines.Mark();
        std::string_view keyword;
        bool done = false;
        if (!lines.NextWord(keyword)) {
            done = true;
        } else if (keyword == "vertex") {
            float v[3];
            if (vertexCount < 3 && lines.TryFloats(v, 3)) {
                corners[vertexCount++] = {v[0], v[1], v[2]};
                done = true;
            }
        } else if (keyword == "facet") {
            std::string_view normalWord;
            float n[3];
            if (lines.NextWord(normalWord) && lines.TryFloats(n, 3)) {
                facetNormal = {n[0], n[1], n[2]};
                vertexCount = 0;
                done = true;
            }
        } else if (keyword != "endfacet") {
            done = true; // solid, outer loop, endloop, endsolid and anything else
        }
        if (done) {
            lines.NextLine();
            continue;
        }
        lines.Reset(lineStart);
        lines.Next(words, 8);
        handle(words);
    }
    });
    sink.Finish();
    if (mesh.Positions.empty()) throw MeshFormatError("not a readable STL");
    return mesh;
}

// The detection rule on the first bytes (at least the header and count) and the total size.
bool IsBinaryHead(std::string_view head, std::uint64_t size) {
    if (size < StlReader::HeaderBytes + 4 || head.size() < StlReader::HeaderBytes + 4) return false;
    std::uint64_t n = ReadU32(head.data() + StlReader::HeaderBytes);
    std::uint64_t expected = StlReader::HeaderBytes + 4 + StlReader::TriangleBytes * n;
    if (expected == size) return true;
    if (n > 0 && expected < size) return !StartsWithSolid(head);
    return false;
}

MeshData ReadPieces(const FilePieces& file, std::size_t maxTriangles) {
    const std::uint64_t size = file.Size();
    const std::string head = file.Head(StlReader::HeaderBytes + 4);
    MeshData mesh = IsBinaryHead(head, size)
                        ? ReadBinary(file, ReadU32(head.data() + StlReader::HeaderBytes), maxTriangles)
                        : ReadAscii(file, size, maxTriangles);
    if (!mesh.Finite()) throw MeshFormatError("not a readable STL");
    return mesh;
}

} // namespace

bool StlReader::IsBinary(std::string_view bytes) {
    return IsBinaryHead(bytes.substr(0, HeaderBytes + 4), bytes.size());
}

MeshData StlReader::Read(std::string_view bytes, std::size_t maxTriangles) {
    return ReadPieces(FilePieces(bytes), maxTriangles);
}

MeshData StlReader::ReadFile(const std::filesystem::path& path, std::size_t maxTriangles,
                             const engine::CancelToken* cancel) {
    return ReadPieces(FilePieces(path, FilePieces::DefaultPieceBytes, cancel), maxTriangles);
}

std::shared_ptr<engine::Task<MeshData>> StlReader::ReadAsync(std::string bytes, std::size_t maxTriangles) {
    return engine::TaskPool::Shared().Run(
        [bytes = std::move(bytes), maxTriangles] { return Read(bytes, maxTriangles); });
}

} // namespace qm
