// Reading a million-triangle binary STL, ASCII STL and OBJ with our readers, and the same files
// with assimp and tinyobjloader, from files the benchmark writes into a temporary folder.
// Each run also reports the peak heap in use during the read ("peak_MB") and, for ours, that
// peak against the size of the resulting mesh ("peak_per_mesh"; ours read the file a piece at
// a time, the others hold all of it). The hostile files report their peak beside their size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include "engine/core/Files.h"
#include "models/ObjReader.h"
#include "models/SiblingFiles.h"
#include "models/StlReader.h"
#include "tests/models/HeapCounter.h"

namespace {

namespace fs = std::filesystem;
// Writes generated meshes to disk on demand, has each reader load them, and turns time and heap
// peaks into counters. Inputs makes one grid file per format and Hostile adds its own files to the
// same folder, so the destructor of Inputs clears away both. Ours, Assimp and HostileRead start a
// HeapPeak just before the read and take its value before any counter is set. The grid stays below
// MaxTriangles, while two of the hostile files ask for more triangles than that.
constexpr std::size_t MaxTriangles = 2000000;
constexpr int GridSide = 708; // 708 x 708 quads: 1,002,528 triangles

// A wavy height field: every triangle distinct, like a scanned surface.
float Height(int i, int j) {
    // i and j are grid steps, not lengths. The product of sine and cosine keeps z within 0.05
    // either way, on a sheet 0.708 wide.
    return 0.05f * std::sin(i * 0.05f) * std::cos(j * 0.07f);
}

// Owns the temporary folder and remembers which files are already in it. Nothing is written until
// a benchmark asks for a file, so a filtered run makes just the inputs it uses.
class Inputs {
public:
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from inside a destructor. An empty folder_ means no file was ever asked for.
    ~Inputs() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    // A function-local static is built at the first call and destroyed at normal exit, so the
    // files outlive every benchmark and are shared between them.
    static Inputs& Shared() {
        static Inputs inputs;
        return inputs;
    }
    const fs::path& BinaryStl() { return Make("grid.bin.stl", &Inputs::WriteBinaryStl); }
    const fs::path& AsciiStl() { return Make("grid.ascii.stl", &Inputs::WriteAsciiStl); }
    const fs::path& Obj() { return Make("grid.obj", &Inputs::WriteObj); }

private:
    using Writer = std::string (*)();
    // Returns a reference into made_. A std::map does not move its entries when others are
    // inserted, so a path held by one benchmark stays valid while further files are made.
    const fs::path& Make(const std::string& name, Writer write) {
        auto it = made_.find(name);
        if (it != made_.end()) return it->second;
        if (folder_.empty()) {
            // The process id keeps two runs at the same time out of each other's folder, which
            // matters because the destructor removes the whole of it.
            folder_ = fs::temp_directory_path() / fmt::format("qm-bench-models-{}", ::getpid());
            fs::create_directories(folder_);
        }
        fs::path path = folder_ / name;
        std::string error;
        // The generated text is a temporary that is freed at the end of this statement, so it is
        // no longer on the heap when a read is measured.
        if (!engine::Files::WriteAll(path, write(), error))
            std::fprintf(stderr, "cannot write %s\n", error.c_str());
        return made_.emplace(name, path).first->second;
    }

    // Calls emit with three corners, twice per cell. Both triangles share the diagonal from (i, j)
    // to (i + 1, j + 1) and run counter-clockwise seen from +z, in line with the 0 0 1 normal the
    // STL writers store. Neighbouring cells compute a shared corner from the same indices, so its
    // coordinates are identical in both.
    template <class Emit> static void EachTriangle(Emit emit) {
        for (int i = 0; i < GridSide; ++i)
            for (int j = 0; j < GridSide; ++j) {
                auto p = [](int a, int b) {
                    return std::array<float, 3>{a * 0.001f, b * 0.001f, Height(a, b)};
                };
                emit(p(i, j), p(i + 1, j), p(i + 1, j + 1));
                emit(p(i, j), p(i + 1, j + 1), p(i, j + 1));
            }
    }

    static std::string WriteBinaryStl() {
        // The 80-byte header is all spaces, so it cannot be taken for the "solid" that opens an
        // ASCII STL.
        std::string out(80, ' ');
        std::uint32_t n = 2u * GridSide * GridSide;
        out.append(reinterpret_cast<const char*>(&n), 4);
        // Header and count take 84 bytes, and a triangle takes 50: 12 for the normal, 36 for three
        // corners, 2 for the attribute field. For 1,002,528 triangles that is 50,126,484 bytes,
        // reserved at once so that the string does not regrow.
        out.reserve(84 + 50ull * n);
        EachTriangle([&](auto a, auto b, auto c) {
            float normal[3] = {0, 0, 1};
            out.append(reinterpret_cast<const char*>(normal), 12);
            for (const auto& v : {a, b, c})
                out.append(reinterpret_cast<const char*>(v.data()), 12);
            out.append(2, '\0');
        });
        return out;
    }

    static std::string WriteAsciiStl() {
        std::string out = "solid grid\n";
        EachTriangle([&](auto a, auto b, auto c) {
            fmt::format_to(std::back_inserter(out), "  facet normal 0 0 1\n    outer loop\n");
            for (const auto& v : {a, b, c})
                fmt::format_to(std::back_inserter(out), "      vertex {:.6e} {:.6e} {:.6e}\n", v[0], v[1],
                               v[2]);
            out += "    endloop\n  endfacet\n";
        });
        return out + "endsolid grid\n";
    }

    static std::string WriteObj() {
        std::string out = "# grid\nmtllib grid.mtl\n";
        // 708 cells need 709 points along a side, which makes 502,681 entries in each of the v, vt
        // and vn lists. All three loops must run in the same order, because a face uses one index
        // for all three.
        int side = GridSide + 1;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                fmt::format_to(std::back_inserter(out), "v {:.6f} {:.6f} {:.6f}\n", i * 0.001f, j * 0.001f,
                               Height(i, j));
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                fmt::format_to(std::back_inserter(out), "vt {:.6f} {:.6f}\n", float(i) / GridSide,
                               float(j) / GridSide);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                fmt::format_to(std::back_inserter(out), "vn 0 0 1\n");
        out += "usemtl ground\n";
        for (int i = 0; i < GridSide; ++i)
            for (int j = 0; j < GridSide; ++j) {
                // OBJ indices start at 1, and a step in i skips a full row of points. Cell (0, 0)
                // gives a = 1 and b = 710, so its face runs 1, 710, 711, 2 around the cell.
                int a = i * side + j + 1, b = a + side;
                // A quad per cell, as exporters write them: fanned into two triangles.
                fmt::format_to(std::back_inserter(out), "f {0}/{0}/{0} {1}/{1}/{1} {2}/{2}/{2} {3}/{3}/{3}\n",
                               a, b, b + 1, a + 1);
            }
        return out;
    }

    fs::path folder_;
    std::map<std::string, fs::path> made_;
};

// Counts the elements in use, not the vectors' spare capacity, so over-allocation by a reader
// shows up as a higher peak_per_mesh.
std::size_t MeshBytes(const qm::MeshData& mesh) {
    std::size_t bytes = mesh.Positions.size() * sizeof(engine::Vec3) +
                        mesh.Normals.size() * sizeof(engine::Vec3) + mesh.Uvs.size() * sizeof(engine::Vec2) +
                        mesh.Colors.size() * sizeof(engine::Vec4);
    for (const auto& part : mesh.Parts)
        bytes += part.Indices.size() * sizeof(std::uint32_t);
    return bytes;
}

std::string ReadWhole(const fs::path& path) {
    std::string bytes, error;
    engine::Files::ReadAll(path, bytes, error);
    return bytes;
}

// The peak is passed in: the counters themselves allocate, which moves the running peak.
void Report(benchmark::State& state, std::size_t triangles, std::size_t meshBytes, std::size_t peak) {
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    if (meshBytes) {
        state.counters["mesh_MB"] = static_cast<double>(meshBytes) / (1 << 20);
        state.counters["peak_per_mesh"] = static_cast<double>(peak) / static_cast<double>(meshBytes);
    }
}

template <class ReadOurs> void Ours(benchmark::State& state, const fs::path& path, ReadOurs read) {
    std::size_t triangles = 0, meshBytes = 0, peak = 0;
    // The mesh dies at the end of each pass, before the next HeapPeak takes its starting point, so
    // passes do not add up. The values kept are those of the last pass.
    for (auto _ : state) {
        qmtest::HeapPeak heap; // from what is in use just before the read
        // Everything the read holds counts, its pieces of the file included.
        qm::MeshData mesh = read(path);
        peak = heap.Bytes();
        triangles = mesh.TriangleCount();
        meshBytes = MeshBytes(mesh);
        benchmark::DoNotOptimize(mesh);
    }
    Report(state, triangles, meshBytes, peak);
    double fileBytes = static_cast<double>(fs::file_size(path));
    state.counters["file_MB"] = fileBytes / (1 << 20);
}

void Assimp(benchmark::State& state, const fs::path& path) {
    std::size_t triangles = 0, peak = 0;
    for (auto _ : state) {
        qmtest::HeapPeak heap; // from what is in use just before the read
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, so the import alone is timed.
        const aiScene* scene = importer.ReadFile(path.string(), 0);
        peak = heap.Bytes();
        triangles = 0;
        // ReadFile returns null when the import fails, and the loop then leaves the count at 0.
        for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m)
            triangles += scene->mMeshes[m]->mNumFaces;
    }
    // A mesh size of 0 makes Report leave out mesh_MB and peak_per_mesh.
    Report(state, triangles, 0, peak);
}

void BM_StlBinary_Ours(benchmark::State& state) {
    Ours(state, Inputs::Shared().BinaryStl(),
         [](const fs::path& path) { return qm::StlReader::ReadFile(path, MaxTriangles); });
}
// The parse alone, the file already in memory: what the reading adds on top of the file read.
void BM_StlAscii_OursParseOnly(benchmark::State& state) {
    std::string bytes = ReadWhole(Inputs::Shared().AsciiStl());
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::StlReader::Read(bytes, MaxTriangles));
}
void BM_FileReadOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWhole(Inputs::Shared().AsciiStl()));
}

void BM_StlBinary_Assimp(benchmark::State& state) {
    Assimp(state, Inputs::Shared().BinaryStl());
}

void BM_StlAscii_Ours(benchmark::State& state) {
    Ours(state, Inputs::Shared().AsciiStl(),
         [](const fs::path& path) { return qm::StlReader::ReadFile(path, MaxTriangles); });
}
void BM_StlAscii_Assimp(benchmark::State& state) {
    Assimp(state, Inputs::Shared().AsciiStl());
}

void BM_Obj_Ours(benchmark::State& state) {
    Ours(state, Inputs::Shared().Obj(), [](const fs::path& path) {
        fs::path folder = path.parent_path();
        return qm::ObjReader::ReadFile(path, qm::SiblingFiles::ReaderFor(folder), folder.string(), MaxTriangles);
    });
}
// The same from the whole text already in memory (held by the caller, so not counted).
void BM_Obj_OursFromText(benchmark::State& state) {
    const fs::path& path = Inputs::Shared().Obj();
    const std::string text = ReadWhole(path);
    // The path still goes in, for the sibling folder and for file_MB, although the geometry comes
    // from text. Capturing by reference is fine because Ours finishes before text goes out of
    // scope.
    Ours(state, path, [&text](const fs::path& p) {
        fs::path folder = p.parent_path();
        return qm::ObjReader::Read(text, qm::SiblingFiles::ReaderFor(folder), folder.string(), MaxTriangles);
    });
}

// Files made to cost memory, 64 MB each (the loader's limit), read from the file: peak heap
// beside the file's size.
const fs::path& Hostile(const std::string& name) {
    static std::map<std::string, fs::path> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    constexpr std::size_t Size = 64u << 20;
    std::string text;
    text.reserve(Size + 64);
    // About 2.84 million different material names with a single face at the end, so nearly all of
    // them are never used by any geometry.
    if (name == "usemtl.obj") {
        text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int i = 0; text.size() < Size; ++i)
            text += fmt::format("usemtl material-{}\n", i);
        text += "f 1 2 3\n";
    } else if (name == "usemtl-per-face.obj") {
        // At 18 to 24 bytes per pair of lines this comes to about 2.84 million faces, more than
        // the 2,000,000 of MaxTriangles.
        text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int i = 0; text.size() < Size; ++i)
            text += fmt::format("usemtl m{}\nf 1 2 3\n", i);
    } else if (name == "face.obj") {
        // One face line with about 33.5 million corners, all naming vertex 1. A fan of n corners
        // has n - 2 triangles, so this too lies far beyond MaxTriangles.
        text = "v 0 0 0\nf";
        while (text.size() < Size)
            text += " 1";
        text += "\n";
    } else if (name == "words.mtl") {
        // Just under the limit for a material library.
        text = "newmtl m\nKd";
        // Stopping 16 bytes early leaves room for the last " 1" and the newline: the file ends at
        // 67,108,850 bytes, 14 below 64 MiB.
        while (text.size() < Size - 16)
            text += " 1";
        text += "\n";
    } else if (name == "words.obj") {
        text = "mtllib words.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n";
    }
    // Asking for the grid OBJ makes sure the shared folder exists, at the price of writing the
    // grid if no benchmark has done so yet.
    fs::path path = Inputs::Shared().Obj().parent_path() / name;
    std::string error;
    engine::Files::WriteAll(path, text, error);
    return made.emplace(name, path).first->second;
}

void HostileRead(benchmark::State& state, const std::string& name) {
    const fs::path& path = Hostile(name);
    // words.obj names this library, so it has to be on disk before the read. The path reference
    // above survives the insertion because the map is node-based.
    if (name == "words.obj") Hostile("words.mtl");
    std::size_t peak = 0;
    std::string outcome;
    for (auto _ : state) {
        qmtest::HeapPeak heap; // from what is in use just before the read
        // A refusal is a valid result here: its message becomes the label, in place of the part
        // count. Other exception types are not caught.
        try {
            fs::path folder = path.parent_path();
            qm::MeshData mesh =
                qm::ObjReader::ReadFile(path, qm::SiblingFiles::ReaderFor(folder), folder.string(), MaxTriangles);
            outcome = fmt::format("{} parts", mesh.Parts.size());
        } catch (const qm::MeshFormatError& e) {
            outcome = e.what();
        }
        // Read outside the try, so a refused file reports its peak as well. The mesh is already
        // gone, but a peak does not fall when memory is freed.
        peak = heap.Bytes();
    }
    std::uintmax_t fileBytes = fs::file_size(path);
    // words.obj itself is 58 bytes, and the cost lies in its library. Without adding that size,
    // peak_per_file would divide by almost nothing.
    if (name == "words.obj") fileBytes += fs::file_size(Hostile("words.mtl"));
    state.counters["file_MB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(fileBytes);
    state.SetLabel(outcome);
}
void BM_Hostile_UniqueUsemtl(benchmark::State& state) {
    HostileRead(state, "usemtl.obj");
}
// Not bounded beyond the triangle limit: every part here is a real one.
void BM_Hostile_UsemtlPerFace(benchmark::State& state) {
    HostileRead(state, "usemtl-per-face.obj");
}
void BM_Hostile_OneLongFace(benchmark::State& state) {
    HostileRead(state, "face.obj");
}
void BM_Hostile_OneLongMtlLine(benchmark::State& state) {
    HostileRead(state, "words.obj");
}
void BM_Obj_Assimp(benchmark::State& state) {
    Assimp(state, Inputs::Shared().Obj());
}

void BM_Obj_TinyObjLoader(benchmark::State& state) {
    const fs::path& path = Inputs::Shared().Obj();
    std::size_t triangles = 0, peak = 0;
    for (auto _ : state) {
        qmtest::HeapPeak heap; // from what is in use just before the read
        tinyobj::ObjReader reader;
        reader.ParseFromFile(path.string());
        peak = heap.Bytes();
        triangles = 0;
        // The default reader configuration triangulates, so the quads arrive as two triangles each
        // and three indices make one triangle.
        for (const auto& shape : reader.GetShapes())
            triangles += shape.mesh.indices.size() / 3;
    }
    Report(state, triangles, 0, peak);
}

// A fixed count of three passes keeps the run short on inputs this large. Wall time is the one
// reported against, so waiting for the disk counts too.
#define QM_READ_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
QM_READ_BENCH(BM_StlBinary_Ours);
QM_READ_BENCH(BM_StlBinary_Assimp);
QM_READ_BENCH(BM_StlAscii_Ours);
QM_READ_BENCH(BM_StlAscii_Assimp);
QM_READ_BENCH(BM_StlAscii_OursParseOnly);
QM_READ_BENCH(BM_FileReadOnly);
QM_READ_BENCH(BM_Obj_Ours);
QM_READ_BENCH(BM_Obj_OursFromText);
QM_READ_BENCH(BM_Obj_Assimp);
QM_READ_BENCH(BM_Obj_TinyObjLoader);
BENCHMARK(BM_Hostile_UniqueUsemtl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Hostile_UsemtlPerFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Hostile_OneLongFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Hostile_OneLongMtlLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
