// Our readers against reference readers (assimp for STL, tinyobjloader for OBJ) on real files
// that nobody here wrote: the npm package stl-models and Debian's assimp-testmodels, both
// fetched by tools/test-data/models.sh. Skipped, with a message, when they are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "models/ObjReader.h"
#include "models/SiblingFiles.h"
#include "models/StlReader.h"
#include "tests/support/TestSupport.h"

#if QM_REFERENCE_READERS
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>
#endif

namespace {

namespace fs = std::filesystem;
using engine::Vec3;
using qm::MeshData;

// The box starts inside out, so the first point added sets both corners, and a summary without
// points keeps those extreme values.
struct Summary {
    std::size_t triangles = 0;
    Vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
    void Add(Vec3 p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
};

// Triangles and the box of the positions that triangles use.
Summary Summarise(const MeshData& mesh) {
    Summary s;
    for (const auto& part : mesh.Parts) {
        // Relies on the indices being plain triples. The box below is grown through the indices,
        // so a vertex that no face uses has no effect on it.
        s.triangles += part.Indices.size() / 3;
        for (std::uint32_t i : part.Indices)
            s.Add(mesh.Positions[i]);
    }
    return s;
}

// Compares counts and boxes, not vertices one by one, because the two readers may order or share
// vertices differently. The checks are EXPECTs, so one run reports each axis that disagrees.
void ExpectSame(const Summary& ours, const Summary& reference, const std::string& name) {
    EXPECT_EQ(ours.triangles, reference.triangles) << name;
    // The tolerance follows the model's size: a reference box with a diagonal of 200 allows a
    // difference of 0.002, where a fixed tolerance would be too strict for large models or too
    // loose for small ones.
    float size = glm::length(reference.hi - reference.lo);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ours.lo[k], reference.lo[k], 1e-5f * size) << name << " axis " << k;
        EXPECT_NEAR(ours.hi[k], reference.hi[k], 1e-5f * size) << name << " axis " << k;
    }
}

// Names that are not present are dropped without a message and the rest keep their order, so a
// partial set of test data is still used. The callers skip only when nothing at all was found.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<fs::path> found;
    for (const std::string& name : names)
        if (fs::is_regular_file(folder / name)) found.push_back(folder / name);
    return found;
}

const fs::path AssimpModels = "/usr/share/assimp/models";

// A function and not a constant like the path above, so SourceDir is called when a test runs and
// not during static initialisation.
fs::path StlModels() {
    return qmtest::SourceDir() / ".cache/test-data/npm/node_modules/stl-models";
}

#if QM_REFERENCE_READERS

// The scene belongs to the importer and is freed with it, so the result has to be plain values
// copied out before returning.
Summary AssimpStl(const fs::path& file) {
    Assimp::Importer importer;
    // Flags of 0 ask for no post-processing, so the faces are counted as they were read.
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    Summary s;
    // A file the reference cannot read gives zero triangles, which then shows up as a mismatch in
    // ExpectSame if our reader found some.
    if (!scene) return s;
    // One file can yield several meshes, so triangles and box are gathered over all of them.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        s.triangles += mesh->mNumFaces;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
                const aiVector3D& v = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                s.Add(Vec3(v.x, v.z, v.y)); // the same z-up to y-up change as ours
            }
    }
    return s;
}

Summary TinyObj(const fs::path& file) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Its own triangulation of concave polygons drops corners; the faces as read are the
    // reference, counted as a fan of corners - 2 triangles.
    config.triangulate = false;
    // Lets the mtllib lines in the file be resolved beside the model and not against the working
    // folder.
    config.mtl_search_path = file.parent_path().string();
    Summary s;
    if (!reader.ParseFromFile(file.string(), config)) return s;
    const auto& positions = reader.GetAttrib().vertices;
    for (const auto& shape : reader.GetShapes()) {
        // The test for three corners also guards the subtraction, since corners is unsigned and 1
        // - 2 would wrap to a huge count. A quad adds 2, a point or line adds 0.
        for (unsigned corners : shape.mesh.num_face_vertices)
            s.triangles += corners >= 3 ? corners - 2 : 0;
        for (const auto& index : shape.mesh.indices) {
            // Positions are one flat array of floats, three to a vertex, so vertex 4 starts at
            // element 12.
            std::size_t p = static_cast<std::size_t>(index.vertex_index) * 3;
            // Negating x also swaps the ends of the box: a file spanning 1 to 3 in x is expected
            // at -3 to -1.
            s.Add(Vec3(-positions[p], positions[p + 1], positions[p + 2])); // mirrored as ours
        }
    }
    return s;
}

TEST(RealFiles, StlAgreesWithAssimp) {
    // Many objects are listed in both text and binary form, so both paths of the reader meet the
    // same shapes. Each file is compared with the reference's reading of that same file.
    std::vector<fs::path> files = FilesIn(StlModels(), {
                                                           "objects/bunny.bin.stl",
                                                           "objects/bunny.ascii.stl",
                                                           "objects/gearwheel.bin.stl",
                                                           "objects/gearwheel.ascii.stl",
                                                           "polytopes/unitCube.ascii.stl",
                                                           "polytopes/unitCube.binary.stl",
                                                           "polytopes/cube.ascii.stl",
                                                           "polytopes/cube.bin.stl",
                                                           "polytopes/cubeLarge.ascii.stl",
                                                           "polytopes/tetrahedron.ascii.stl",
                                                           "polytopes/tetrahedron.bin.stl",
                                                           "polytopes/tetrahedron.min.ascii.stl",
                                                           "polytopes/tetrahedronIrregular.ascii.stl",
                                                           "polytopes/tetrahedronIrregular.bin.stl",
                                                           "polytopes/tetrahedronMinusZero.bin.stl",
                                                           "polytopes/triangle.ascii.stl",
                                                           "polytopes/triangle.bin.stl",
                                                           "misc/multiWordName.ascii.stl",
                                                           "misc/namelessSolid.ascii.stl",
                                                       });
    std::vector<fs::path> assimp = FilesIn(
        AssimpModels / "STL", {"3DSMaxExport.STL", "Spider_ascii.stl", "Spider_binary.stl", "Wuson.stl",
                               "sphereWithHole.stl", "triangle.stl", "triangle_with_two_solids.stl"});
    files.insert(files.end(), assimp.begin(), assimp.end());
    // Reached with an empty list only when both sources are absent; having either one is enough to
    // run.
    if (files.empty()) GTEST_SKIP() << "no real STL files: run tools/test-data/models.sh";
    for (const fs::path& file : files) {
        // Adds the path to failures reported inside ExpectSame, which would otherwise point at the
        // helper's lines alone.
        SCOPED_TRACE(file.string());
        MeshData mesh = qm::StlReader::Read(qmtest::ReadFile(file), 2000000);
        ExpectSame(Summarise(mesh), AssimpStl(file), file.filename().string());
    }
}

TEST(RealFiles, ObjAgreesWithTinyObjLoader) {
    std::vector<fs::path> files =
        FilesIn(AssimpModels / "OBJ",
                {"box.obj", "WusonOBJ.obj", "spider.obj", "concave_polygon.obj", "cube_usemtl.obj",
                 "cube_with_vertexcolors.obj", "cube_mtllib_after_g.obj", "regr01.obj", "regr_3429812.obj",
                 "multiple_spaces.obj", "box_mat_with_spaces.obj", "space_in_material_name.obj",
                 "empty_mat.obj", "box_without_lineending.obj"});
    if (files.empty()) GTEST_SKIP() << "no real OBJ files: install assimp-testmodels (tools/setup.sh)";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        fs::path folder = file.parent_path();
        // An exception from the reader is not caught, so it fails the test: these files are all
        // expected to load.
        MeshData mesh = qm::ObjReader::Read(qmtest::ReadFile(file), qm::SiblingFiles::ReaderFor(folder),
                                            folder.string(), 2000000);
        ExpectSame(Summarise(mesh), TinyObj(file), file.filename().string());
    }
}

#endif

// Placed outside the reference-reader condition, so this test and those after it also run in
// builds without assimp and tinyobjloader.
TEST(RealFiles, ALongFaceIsFannedWhole) {
    // 936 corners on one line, then five quads; tinyobjloader cuts the long line short.
    fs::path file = AssimpModels / "OBJ/box_longline.obj";
    if (!fs::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed (tools/setup.sh)";
    // A fan of n corners gives n - 2 triangles: 936 corners make 934, five quads make 10, so 944
    // in all. No sibling reader is passed, as the count does not depend on materials.
    EXPECT_EQ(qm::ObjReader::Read(qmtest::ReadFile(file), nullptr, "", 2000000).TriangleCount(),
              934u + 5 * 2);
}

TEST(RealFiles, MaterialsAndTexturesOfARealObj) {
    fs::path file = AssimpModels / "OBJ/spider.obj";
    if (!fs::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed (tools/setup.sh)";
    fs::path folder = file.parent_path();
    MeshData mesh = qm::ObjReader::Read(qmtest::ReadFile(file), qm::SiblingFiles::ReaderFor(folder),
                                        folder.string(), 2000000);
    // Throws on a mesh it rejects, which ends the test here before the finer checks.
    mesh.Check(2000000);
    EXPECT_GT(mesh.Parts.size(), 1u);
    // One textured part is enough, as other materials may have no image. The slash after the
    // folder keeps a neighbour whose name merely begins the same from matching, and the exists
    // test shows that the joined path leads to a real file.
    bool textured = std::any_of(mesh.Parts.begin(), mesh.Parts.end(), [&](const MeshData::Part& part) {
        return part.TexturePath.starts_with(folder.string() + "/") && fs::exists(part.TexturePath);
    });
    EXPECT_TRUE(textured) << "a part's map_Kd names a texture beside the model";
    EXPECT_TRUE(mesh.HasUvs());
    EXPECT_EQ(mesh.Normals.size(), mesh.Positions.size());
}

// A damaged file may end in either of two ways: a MeshFormatError with some text, or a mesh that
// still has one normal per position. No particular result is demanded of any one file.
TEST(RealFiles, BrokenStlFilesFailWithAMessageOrReadWhatIsThere) {
    fs::path broken = StlModels() / "broken";
    if (!fs::is_directory(broken)) GTEST_SKIP() << "stl-models is missing: run tools/test-data/models.sh";
    // Takes whatever the folder holds, so files added to the package are covered without a list
    // here.
    for (const auto& entry : fs::directory_iterator(broken)) {
        SCOPED_TRACE(entry.path().string());
        try {
            MeshData mesh = qm::StlReader::Read(qmtest::ReadFile(entry.path()), 2000000);
            EXPECT_EQ(mesh.Normals.size(), mesh.Positions.size());
        } catch (const qm::MeshFormatError& e) {
            // Only MeshFormatError is accepted; an exception of another type leaves the loop and
            // fails the test.
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

} // namespace
