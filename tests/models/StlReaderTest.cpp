/*
 * Assembles STL files in memory and checks how StlReader tells the two forms apart, what geometry
 * it returns and which messages it gives. Binary input comes from Binary, which takes the declared
 * count separately so that a header can disagree with its data, and text input is written out as
 * literals. ReadError turns an exception into its message so that tables can compare it, with an
 * empty string for success. Expected positions are y-up, with the second and third corners of each
 * triangle swapped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "models/StlReader.h"

namespace {

using engine::Vec3;
using qm::MeshData;
using qm::StlReader;

// The members follow the order of a binary record: normal first, then the three corners.
struct Tri {
    Vec3 normal, a, b, c;
};

// Copies the float's bytes in the machine's own order, which matches the format on a little-endian
// host.
void PutF32(std::string& out, float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// The layout is 80 bytes of header, 4 of count and 50 per triangle, that is 12 floats and 2 spare
// bytes. Two triangles make 84 + 100 = 184 bytes.
std::string Binary(const std::string& header, const std::vector<Tri>& tris, std::uint32_t declared) {
    // Cut first, then padded with blanks, so the header is 80 bytes for a text of any length.
    std::string out = header.substr(0, 80);
    out.resize(80, ' ');
    // Lowest byte first: 1001 is 0x3E9 and is written as E9 03 00 00.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((declared >> (8 * i)) & 0xff);
    for (const Tri& t : tris) {
        for (Vec3 v : {t.normal, t.a, t.b, t.c})
            for (int k = 0; k < 3; ++k)
                PutF32(out, v[k]);
        out += std::string(2, '\0');
    }
    return out;
}

std::string Binary(const std::string& header, const std::vector<Tri>& tris) {
    return Binary(header, tris, static_cast<std::uint32_t>(tris.size()));
}

std::string ReadError(std::string_view bytes, std::size_t maxTriangles = 2000000) {
    try {
        StlReader::Read(bytes, maxTriangles);
    } catch (const qm::MeshFormatError& e) {
        return e.what();
    }
    return "";
}

const Tri Unit{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(StlReader, DetectsBinaryOrAsciiByLengthAndSolidHeader) {
    std::vector<Tri> two{Unit, Unit};
    // An exact length means binary even after a solid header, since binary files may begin with
    // that word. With bytes left over the header decides, ignoring leading blanks and case, and a
    // declared count of zero is not taken as binary. A file shorter than its count needs is not
    // binary: 3 triangles need 234 bytes and these are 184.
    struct Case {
        const char* name;
        std::string bytes;
        bool binary;
    } cases[] = {
        {"solid header, exact length", Binary("solid part", two), true},
        {"solid header, one byte more", Binary("solid part", two) + " ", false},
        {"plain header, exact length", Binary("made by a tool", two), true},
        {"plain header, one byte more", Binary("made by a tool", two) + " ", true},
        {"plain header, 100 bytes more", Binary("made by a tool", two) + std::string(100, 'x'), true},
        {"blanks then SOLID, one byte more", Binary(" \t SOLID", two) + " ", false},
        {"solid too short to spell", Binary("  soli", two) + " ", true},
        {"declared count longer than the file", Binary("made by a tool", two, 3), false},
        {"declared zero, longer file", Binary("made by a tool", {}) + "x", false},
        {"declared zero, exact", Binary("made by a tool", {}), true},
        {"83 bytes", std::string(83, '\0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StlReader::IsBinary(c.bytes), c.binary) << c.name;

    // The 64-bit product: a count whose 50-fold wraps 32 bits must not look like the length.
    std::uint32_t wraps = static_cast<std::uint32_t>((std::uint64_t(1) << 32) / 50 + 1);
    // Here wraps is 85899346, and 50 times that is 4294967300, which leaves 4 in 32 bits. The
    // needed length would seem to be 88 and the 184 bytes given would pass as a binary file with
    // some excess.
    EXPECT_FALSE(StlReader::IsBinary(Binary("x", {}, wraps) + std::string(100, 'x')));
}

TEST(StlReader, ReadsBothFormsOfTheSameTriangleAlike) {
    std::string ascii = "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                        "   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n";
    // The binary form also starts with "solid", so it is recognised by its length alone.
    for (const std::string& bytes : {Binary("solid t", {Unit}), ascii}) {
        MeshData mesh = StlReader::Read(bytes, 10);
        ASSERT_EQ(mesh.Parts.size(), 1u);
        EXPECT_EQ(mesh.Parts[0].Color, engine::Vec4(1));
        EXPECT_TRUE(mesh.Parts[0].TexturePath.empty());
        EXPECT_EQ(mesh.Parts[0].Indices, (std::vector<std::uint32_t>{0, 1, 2}));
        // z-up becomes y-up: (x, y, z) -> (x, z, y), and the order a, c, b keeps faces outward.
        EXPECT_EQ(mesh.Positions, (std::vector<Vec3>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
        EXPECT_EQ(mesh.Normals, (std::vector<Vec3>(3, Vec3(0, 1, 0))));
        // With the corners in the order a, c, b this is (0, 0, 1) x (1, 0, 0) = (0, 1, 0), along
        // the normal. Changing the axes without swapping the corners would turn the face inside
        // out.
        Vec3 winding =
            glm::cross(mesh.Positions[1] - mesh.Positions[0], mesh.Positions[2] - mesh.Positions[0]);
        EXPECT_GT(glm::dot(winding, mesh.Normals[0]), 0);
    }
}

TEST(StlReader, DegenerateTrianglesTakeTheFacetNormal) {
    // Three points on a line have no normal of their own, so the stored one is used: (0, 0, 2) is
    // scaled to unit length and turned to (0, 1, 0). A stored normal of 1e-6 is too short to give
    // a direction and becomes zero.
    Tri line{{0, 0, 2}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    Tri lineTinyNormal{{0, 0, 1e-6f}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    MeshData mesh = StlReader::Read(Binary("x", {line, lineTinyNormal}), 10);
    EXPECT_EQ(mesh.Normals[0], Vec3(0, 1, 0));
    EXPECT_EQ(mesh.Normals[3], Vec3(0));
    // A real but tiny triangle keeps its own unit normal.
    Tri tiny{{0, 0, 0}, {0, 0, 0}, {1e-5f, 0, 0}, {0, 1e-5f, 0}};
    // The stored normal is zero here, so a y of 1 can only have come from the corners, although
    // their cross product is just 1e-10 long.
    EXPECT_NEAR(StlReader::Read(Binary("x", {tiny}), 10).Normals[0].y, 1.0f, 1e-6);
}

TEST(StlReader, AsciiLinesWordsAndFacets) {
    // CR, CR LF and LF line ends, tabs, a facet without a normal, a fourth vertex that drops
    // its facet, and a facet that is never closed.
    std::string text =
        "solid\r facet normal 0 0 1\r\n outer loop\n\tvertex  0 0 0\r\n vertex 1e0 0 0\r"
        " vertex 0 +1 0\n endloop\n endfacet\n"
        "facet\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendfacet\n"
        "facet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\nendfacet\n"
        "facet normal 0 0 1\nvertex 5 5 5\nvertex 6 5 5\nvertex 5 6 5\n";
    MeshData mesh = StlReader::Read(text, 10);
    // The first two facets survive. The one with four vertices is dropped whole and not cut to
    // three, and the unclosed one at the end adds nothing.
    EXPECT_EQ(mesh.TriangleCount(), 2u);
    EXPECT_EQ(mesh.Positions.size(), 6u);
    EXPECT_EQ(mesh.Positions[3], Vec3(0, 0, 0));
    // The third corner comes second after the swap; unswapped, this would be (0, 1, 0).
    EXPECT_EQ(mesh.Positions[4], Vec3(0, 0, 1)); // S(0, 1, 0)
}

TEST(StlReader, ReportsTheMessagesUsersSee) {
    std::string facet = "facet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n";
    std::string three = facet + facet + facet;
    // An empty message means the read succeeds, so the limit is inclusive: three triangles pass at
    // 3 and fail at 2. The message gives the limit in whole thousands, so 2 reads as 0k and 1000
    // as 1k. Keywords in the text form must be lower case, unlike the solid that detection looks
    // for.
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t maxTriangles;
        std::string message;
    } cases[] = {
        {"upper-case keywords",
         "SOLID X\nFACET NORMAL 0 0 1\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\nENDFACET\n", 10,
         "not a readable STL"},
        {"vertex with two numbers", "facet\nvertex 0 0\n", 10, "not a readable STL"},
        {"empty file", "", 10, "not a readable STL"},
        {"vertices but no endfacet", "vertex 1 2 3\n", 10, "not a readable STL"},
        {"comma decimal mark", "facet\nvertex 0,5 0 0\n", 10, "not a number: \"0,5\""},
        {"ascii over the limit", three, 2, "more than 0k triangles"},
        {"ascii at the limit", three, 3, ""},
        {"binary over the limit", Binary("x", std::vector<Tri>(3, Unit)), 2, "more than 0k triangles"},
        {"binary declared above the limit", Binary("x", std::vector<Tri>(1001, Unit)), 1000,
         "more than 1k triangles"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(c.bytes, c.maxTriangles), c.message) << c.name;
}

TEST(StlReader, ZeroTrianglesBinaryPassesTheReaderAndFailsTheCheck) {
    MeshData mesh = StlReader::Read(Binary("x", {}), 10);
    EXPECT_EQ(mesh.TriangleCount(), 0u);
    // A successful Read does not promise any triangles; an empty mesh is turned away by Check.
    EXPECT_THROW(mesh.Check(10), qm::MeshFormatError);
}

TEST(StlReader, ReadsOnABackgroundTaskAndFaultsWithTheMessage) {
    auto good = StlReader::ReadAsync(Binary("x", {Unit, Unit}), 10);
    auto bad = StlReader::ReadAsync("solid nothing\nendsolid\n", 10);
    // Wait returns normally for the failed task too. The error is kept in the task and read with
    // IsFaulted and Error, not thrown here.
    good->Wait();
    bad->Wait();
    // Asserted before Result is used, which has a mesh to give only if the read succeeded.
    ASSERT_FALSE(good->IsFaulted());
    EXPECT_EQ(good->Result().TriangleCount(), 2u);
    ASSERT_TRUE(bad->IsFaulted());
    EXPECT_EQ(bad->Error(), "not a readable STL");
}

} // namespace
