/*
 * Tests the OBJ reader on short texts held in memory, from index rules and winding to normals,
 * colours, materials and error messages. Most tests append face lines to Square, read the text and
 * compare the mesh with values worked out by hand. Material libraries come from Siblings, which
 * stands in for the model's folder and notes the names requested, so a test can also check what
 * was read and how often. ReadError gives the exception's message, or an empty text when reading
 * succeeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "models/ObjReader.h"

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using qm::MeshData;
using qm::ObjReader;
using Indices = std::vector<std::uint32_t>;

// With no sibling reader, mtllib lines have no effect in tests that use this helper.
MeshData Read(std::string_view text, std::size_t maxTriangles = 2000000) {
    return ObjReader::Read(text, nullptr, "", maxTriangles);
}

// A readSibling over an in-memory folder that records what was asked for.
struct Siblings {
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the Siblings must outlive every
    // read that uses it. A name is recorded before the lookup, so missing files show up in asked
    // too.
    ObjReader::SiblingReader Reader() {
        return [this](const std::string& name) -> std::optional<std::string> {
            asked.push_back(name);
            auto it = files.find(name);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::string ReadError(std::string_view text, std::size_t maxTriangles = 2000000,
                      ObjReader::SiblingReader read = {}) {
    try {
        ObjReader::Read(text, read, "F", maxTriangles);
    } catch (const qm::MeshFormatError& e) {
        return e.what();
    }
    return "";
}

// The corners run counterclockwise seen from +z. The text ends with a line end, so that further
// lines can be appended directly.
const char* Square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ObjReader, FansPolygonsWithReversedWindingAndMirrorsX) {
    MeshData mesh = Read(std::string(Square) + "f 1 2 3 4\n");
    ASSERT_EQ(mesh.Parts.size(), 1u);
    // Corners c0 to c3 are fanned as (c0, c2, c1) and (c0, c3, c2), which gives 0 2 1 and 0 3 2.
    EXPECT_EQ(mesh.Parts[0].Indices, (Indices{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(mesh.Positions, (std::vector<Vec3>{{0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}, {0, 1, 0}}));
    EXPECT_FALSE(mesh.HasUvs());
    EXPECT_FALSE(mesh.HasColors());
    // No file normals: smooth ones are computed. Mirroring x keeps the file's +z, and the
    // reversed winding keeps the face's front (+z in the file) facing +z.
    ASSERT_EQ(mesh.Normals.size(), 4u);
    for (const Vec3& n : mesh.Normals)
        EXPECT_NEAR(n.z, 1.0f, 1e-6);
}

// Negative indices count back from the vertices read so far: with four of them, -3 is 4 - 3 + 1 =
// 2, so the first face is 2 3 4. Vertex 1 is in no face and does not reach the mesh.
TEST(ObjReader, ResolvesNegativeIndicesAndSharesCornersOnly) {
    MeshData mesh =
        Read("v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nvt 0.5 0.25\nf 2/1 3 4\nf 2 3 4 2\n");
    // Corners 2, 3, 4 are shared; 2/1 differs by its texture coordinate.
    EXPECT_EQ(mesh.Positions.size(), 4u);
    // Corners are numbered at first use: 2, 3 and 4 become 0, 1 and 2, and 2/1 becomes 3. The last
    // face, 2 3 4 2, fans into 0 2 1 and 0 0 2, so a triangle without area is kept.
    EXPECT_EQ(mesh.Parts[0].Indices, (Indices{0, 2, 1, 3, 2, 1, 0, 2, 1, 0, 0, 2}));
    // One corner with a texture coordinate is enough for the mesh to have them; the others get (0,
    // 0).
    ASSERT_TRUE(mesh.HasUvs());
    EXPECT_EQ(mesh.Uvs[0], Vec2(0));
    EXPECT_EQ(mesh.Uvs[3], Vec2(0.5f, 0.25f));
}

TEST(ObjReader, ManyCornersOfOnePositionStayShared) {
    // Twenty texture coordinates on one position: past the short per-position chain.
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 20; ++i)
        text += "vt " + std::to_string(i) + " 0\n";
    std::string face = "f";
    for (int i = 1; i <= 20; ++i)
        face += " 1/" + std::to_string(i);
    text += face + "\n" + face + "\nf 2 3 1/20\n";
    MeshData mesh = Read(text);
    // Twenty corners on vertex 1, and one each for vertices 2 and 3.
    EXPECT_EQ(mesh.Positions.size(), 22u);
    const Indices& indices = mesh.Parts[0].Indices;
    // A face of 20 corners makes 18 triangles, so the first two faces hold 54 indices each. The
    // second repeats the first and must find the same corners again, hence the same 54 indices.
    ASSERT_EQ(indices.size(), 3u * (18 + 18 + 1));
    EXPECT_TRUE(std::equal(indices.begin(), indices.begin() + 54, indices.begin() + 54));
    // Each fan triangle (c0, ci, ci-1) of the first face has its corners' own coordinates.
    for (std::size_t k = 0; k < 18; ++k) {
        EXPECT_EQ(mesh.Uvs[indices[3 * k]], Vec2(0, 0));
        EXPECT_EQ(mesh.Uvs[indices[3 * k + 1]], Vec2(float(k + 2), 0));
        EXPECT_EQ(mesh.Uvs[indices[3 * k + 2]], Vec2(float(k + 1), 0));
    }
    // The last face (2, 3, 1/20) is fanned as (c0, c2, c1) and shares 1/20 with the others.
    EXPECT_EQ(indices[indices.size() - 2], indices[3 * 17 + 1]);
    EXPECT_EQ(mesh.Positions[indices[indices.size() - 2]], Vec3(0, 0, 0));
}

TEST(ObjReader, CornerFormsAndInvalidTextureOrNormalIndicesCountAsAbsent) {
    // In 4/7/9 the texture and normal indices lie past the single vt and vn. They are dropped
    // without an error, whereas a position index out of range is refused.
    MeshData mesh = Read(std::string(Square) + "vt 1 1\nvn 0 0 1\nf 1/1/1 2//1 3/1 4/7/9\n");
    EXPECT_EQ(mesh.Positions.size(), 4u);
    EXPECT_EQ(mesh.Uvs[0], Vec2(1, 1));
    EXPECT_EQ(mesh.Uvs[1], Vec2(0));
    EXPECT_EQ(mesh.Uvs[2], Vec2(1, 1));
    EXPECT_EQ(mesh.Uvs[3], Vec2(0));
}

TEST(ObjReader, KeepsFileNormalsOnlyWhenEveryCornerHasOne) {
    std::string text = std::string(Square) + "vn 1 0 0\nf 1//1 2//1 3//1\n";
    MeshData kept = Read(text);
    // Normals are mirrored in x like the positions, so the file's (1, 0, 0) becomes (-1, 0, 0).
    for (const Vec3& n : kept.Normals)
        EXPECT_EQ(n, Vec3(-1, 0, 0));
    // The added face has no normals, so the file's are given up for the whole mesh, even on the
    // corners that had one.
    MeshData recomputed = Read(text + "f 1 3 4\n");
    for (const Vec3& n : recomputed.Normals)
        EXPECT_NEAR(n.z, 1.0f, 1e-6);
}

TEST(ObjReader, VertexColoursAreLinearAndWhiteWhereAbsent) {
    MeshData mesh = Read("v 0 0 0\nv 1 0 0 1 0 0\nv 0 1 0 0.5 0.5 0.5\nv 1 1 0 0 0\nf 1 2 3 4\n");
    ASSERT_TRUE(mesh.HasColors());
    EXPECT_EQ(mesh.Colors[0], Vec4(1));
    EXPECT_EQ(mesh.Colors[1], Vec4(1, 0, 0, 1));
    // Vertex colours are converted from sRGB to linear: ((0.5 + 0.055) / 1.055) ^ 2.4 is about
    // 0.214.
    EXPECT_NEAR(mesh.Colors[2].r, 0.21404f, 1e-4);
    EXPECT_EQ(mesh.Colors[2].a, 1.0f);
    EXPECT_EQ(mesh.Colors[3], Vec4(1)); // five words: no colour
}

TEST(ObjReader, OnePartPerMaterialInFirstUseOrder) {
    Siblings folder;
    // The map_Kd line carries an option with three values before the file name, and a backslash in
    // the path. The reader must skip the first and turn the second into a slash to arrive at
    // F/tex/wood.png.
    folder.files["m.mtl"] = "newmtl a\nKd 0.5 0.5 0.5\nnewmtl b\nKd 1 0 0\nmap_Kd -s 1 1 1 tex\\wood.png\n"
                            "newmtl unused\n";
    std::string text = std::string("mtllib m.mtl\n") + Square + "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n" +
                       "usemtl a\nf 2 3 4\nusemtl empty\n";
    MeshData mesh = ObjReader::Read(text, folder.Reader(), "F", 100);
    // Returning to material a extends its first part instead of starting a third. Neither a
    // material that is defined but not used nor a usemtl without faces makes a part.
    ASSERT_EQ(mesh.Parts.size(), 2u);
    EXPECT_EQ(mesh.Parts[0].Indices.size(), 6u);
    // Kd is taken as it stands, unlike vertex colours, where 0.5 would become about 0.214.
    EXPECT_EQ(mesh.Parts[0].Color, Vec4(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(mesh.Parts[0].TexturePath.empty());
    EXPECT_EQ(mesh.Parts[1].Indices.size(), 3u);
    EXPECT_EQ(mesh.Parts[1].Color, Vec4(1, 0, 0, 1));
    EXPECT_EQ(mesh.Parts[1].TexturePath, "F/tex/wood.png");
}

TEST(ObjReader, MaterialLibraries) {
    Siblings folder;
    folder.files["my lib.mtl"] = "newmtl a\nKd 0 1 0\nnewmtl a\nKd 0 0 1\n";
    // The first Kd comes before any newmtl and must not colour anything, not even the faces under
    // the empty name.
    folder.files["second.mtl"] = "Kd 1 0 0\nnewmtl b\nKd 1 1 0 \n map_Kd  a.png\nKd 1\n";
    std::string text =
        std::string("mtllib  my   lib.mtl\nmtllib second.mtl\nmtllib missing.mtl\nmtllib second.mtl\n") +
        Square + "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\nusemtl\nf 2 3 4\n";
    MeshData mesh = ObjReader::Read(text, folder.Reader(), "/models/", 100);
    // Runs of spaces in a library name shrink to one, a missing library is no error, and the
    // second mention of second.mtl does not read it again.
    EXPECT_EQ(folder.asked, (std::vector<std::string>{"my lib.mtl", "second.mtl", "missing.mtl"}));
    ASSERT_EQ(mesh.Parts.size(), 3u);
    EXPECT_EQ(mesh.Parts[0].Color, Vec4(0, 0, 1, 1)); // the later definition wins
    EXPECT_EQ(mesh.Parts[1].Color, Vec4(1, 1, 0, 1)); // "Kd 1" is too short to count
    // The folder was given with a slash at its end, and the path must not get a second one.
    EXPECT_EQ(mesh.Parts[1].TexturePath, "/models/a.png");
    EXPECT_EQ(mesh.Parts[2].Color, Vec4(1)); // the empty name, not defined

    // Without a readSibling the libraries are ignored.
    MeshData plain = ObjReader::Read(text, nullptr, "/models", 100);
    EXPECT_EQ(plain.Parts[0].Color, Vec4(1));
}

// Using a library again applies its definitions again, so they replace what libraries read in
// between defined under the same name; each library is still read only once.
TEST(ObjReader, ARepeatedLibraryAppliesItsDefinitionsAgain) {
    const Vec4 red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    struct Case {
        const char* libraries;
        Vec4 colour;
        std::vector<std::string> asked;
    } cases[] = {
        {"a b a", red, {"a.mtl", "b.mtl"}},
        {"a b", blue, {"a.mtl", "b.mtl"}},
        {"b a b", blue, {"b.mtl", "a.mtl"}},
        {"a a", red, {"a.mtl"}},
        {"a b c a", red, {"a.mtl", "b.mtl", "c.mtl"}},
        {"a c", green, {"a.mtl", "c.mtl"}},
        {"c a b a c", green, {"c.mtl", "a.mtl", "b.mtl"}},
        // A second name for the same text is read (names are not paths), and applies it too.
        {"b alias-of-a", red, {"b.mtl", "alias-of-a.mtl"}},
    };
    for (const auto& c : cases) {
        Siblings folder;
        folder.files["a.mtl"] = "newmtl m\nKd 1 0 0\n";
        folder.files["alias-of-a.mtl"] = folder.files["a.mtl"];
        folder.files["b.mtl"] = "newmtl m\nKd 0 0 1\n";
        // Here m is not the first material, so applying this library again has to go beyond its
        // first definition.
        folder.files["c.mtl"] = "newmtl other\nKd 1 1 1\nnewmtl m\nKd 0 1 0\n";
        std::string text;
        std::string_view names = c.libraries;
        for (std::size_t at = 0; at < names.size();) {
            // The last name has no space after it, so find returns npos and min cuts that to the
            // length. For "a b" the names end at 1 and 3, and at then becomes 4, which stops the
            // loop.
            std::size_t end = std::min(names.find(' ', at), names.size());
            text += "mtllib " + std::string(names.substr(at, end - at)) + ".mtl\n";
            at = end + 1;
        }
        MeshData mesh = ObjReader::Read(text + Square + "usemtl m\nf 1 2 3\n", folder.Reader(), "F", 100);
        ASSERT_EQ(mesh.Parts.size(), 1u) << c.libraries;
        EXPECT_EQ(mesh.Parts[0].Color, c.colour) << c.libraries;
        EXPECT_EQ(folder.asked, c.asked) << c.libraries;
    }
}

TEST(ObjReader, ReportsTheMessagesUsersSee) {
    Siblings badLibrary;
    // No face uses this material, yet its bad number must fail the read: libraries are parsed when
    // named, not when a material is needed.
    badLibrary.files["m.mtl"] = "newmtl a\nKd 0.5 x 0.5\n";
    std::string square = Square;
    // Faces are resolved as they are read, so a vertex that comes later in the file counts as
    // missing. With four vertices, -5 would be 4 - 5 + 1 = 0, before the first. The limit of 2
    // shows as 0k because thousands are rounded down; the quad alone makes exactly 2 triangles and
    // passes.
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxTriangles;
        std::string message;
        ObjReader::SiblingReader read;
    } cases[] = {
        {"index 0", square + "f 0 1 2\n", 100, "a face uses a missing vertex"},
        {"index past the end", square + "f 1 2 5\n", 100, "a face uses a missing vertex"},
        {"index past the start", square + "f -5 1 2\n", 100, "a face uses a missing vertex"},
        {"vertex used before it is read", "v 0 0 0\nf 1 2 3\nv 1 0 0\nv 0 1 0\n", 100,
         "a face uses a missing vertex"},
        {"empty position index", square + "f /1 2 3\n", 100, "not an integer: \"\""},
        {"non-integer index", square + "f 1 2 3.0\n", 100, "not an integer: \"3.0\""},
        {"index out of range", square + "f 1 2 99999999999\n", 100, "number out of range: \"99999999999\""},
        {"non-integer texture index", square + "f 1/x 2 3\n", 100, "not an integer: \"x\""},
        {"short v", "v 1 2\n", 100, "not a readable OBJ"},
        {"short vn", "vn 1 2\n", 100, "not a readable OBJ"},
        {"bare vt", "vt\n", 100, "not a readable OBJ"},
        {"bad number", "v 1 2 three\n", 100, "not a number: \"three\""},
        {"over the limit", square + "f 1 2 3 4\nf 1 2 3\n", 2, "more than 0k triangles"},
        {"at the limit", square + "f 1 2 3 4\n", 2, ""},
        {"unreadable material number", "mtllib m.mtl\n" + square + "f 1 2 3\n", 100, "not a number: \"x\"",
         badLibrary.Reader()},
        {"comments, other keywords and short faces",
         "# f 9 9 9\no x\ng y\ns 1\nl 1 2\n" + square + "f 1 2\nf\n", 100, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(c.text, c.maxTriangles, c.read), c.message) << c.name;
}

TEST(ObjReader, AFacelessFilePassesTheReaderAndFailsTheCheck) {
    // A face of two corners makes no triangle and therefore no part. The reader accepts that, so a
    // caller has to run Check to refuse a model without faces.
    MeshData mesh = Read(std::string(Square) + "f 1 2\n");
    EXPECT_TRUE(mesh.Parts.empty());
    try {
        mesh.Check(2000000);
        FAIL() << "no faces passed the check";
    } catch (const qm::MeshFormatError& e) {
        EXPECT_STREQ(e.what(), "the model has no faces");
    }
}

TEST(ObjReader, ReadsOnABackgroundTask) {
    Siblings folder;
    folder.files["m.mtl"] = "newmtl a\nKd 0 1 0\n";
    // The material is chosen before the vertices are listed, and still applies to the face that
    // follows them.
    auto task = ObjReader::ReadAsync("mtllib m.mtl\nusemtl a\n" + std::string(Square) + "f 1 2 3\n",
                                     folder.Reader(), "F", 100);
    auto bad = ObjReader::ReadAsync("f 1 2 3\n", nullptr, "F", 100);
    // Wait returns for a failed task as well; the failure is then found through IsFaulted and
    // Error rather than as an exception. Waiting here also keeps folder alive for as long as the
    // reader needs it.
    task->Wait();
    bad->Wait();
    // Asserted, not just expected, so that Result is not asked of a failed task.
    ASSERT_FALSE(task->IsFaulted());
    EXPECT_EQ(task->Result().Parts.at(0).Color, Vec4(0, 1, 0, 1));
    ASSERT_TRUE(bad->IsFaulted());
    EXPECT_EQ(bad->Error(), "a face uses a missing vertex");
}

} // namespace
