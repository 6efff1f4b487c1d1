// Reading a model file a piece at a time gives exactly what reading its whole text gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <string>

#include "models/FilePieces.h"
#include "models/ObjReader.h"
#include "models/StlReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qm::FilePieces;
using qm::MeshData;

// Compares with exact equality, floats included, since both ways of reading must give the same
// values. The part count is asserted so that a mismatch returns before b.Parts is indexed past its
// end. Colours and texture paths of the parts are not compared.
void ExpectSameMesh(const MeshData& a, const MeshData& b) {
    EXPECT_EQ(a.Positions, b.Positions);
    EXPECT_EQ(a.Normals, b.Normals);
    EXPECT_EQ(a.Uvs, b.Uvs);
    EXPECT_EQ(a.Colors, b.Colors);
    ASSERT_EQ(a.Parts.size(), b.Parts.size());
    for (std::size_t i = 0; i < a.Parts.size(); ++i)
        EXPECT_EQ(a.Parts[i].Indices, b.Parts[i].Indices) << "part " << i;
}

TEST(FilePieces, PiecesEndAtLineEndsAndAddUpToTheFile) {
    qmtest::TempDir dir("qm-pieces");
    std::string text = "short\r\nlines\rand\n";
    text += std::string(300, 'x') + "\n"; // longer than a piece
    for (int i = 0; i < 50; ++i)
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    text += "no line end at the end";
    qmtest::WriteFile(dir.Path() / "t.txt", text);
    FilePieces file(dir.Path() / "t.txt", 64);
    EXPECT_EQ(file.Size(), text.size());
    EXPECT_EQ(file.Head(5), "short");
    std::string joined;
    int pieces = 0;
    file.Lines([&](std::string_view piece) {
        ++pieces;
        ASSERT_FALSE(piece.empty());
        // True for every piece but the last, which is exempt because the text has no final line
        // end. A lone carriage return counts as a line end too.
        if (joined.size() + piece.size() < text.size()) {
            EXPECT_TRUE(piece.back() == '\n' || piece.back() == '\r') << piece;
        }
        joined += piece;
    });
    EXPECT_EQ(joined, text);
    EXPECT_GT(pieces, 3);

    joined.clear();
    // With offset 3 and record size 10 the pieces cover 747 - 3 = 744 bytes, which is 74 records
    // and 4 bytes over. That incomplete record is still handed out, so the last piece is exempt
    // from the multiple-of-ten check.
    file.Records(3, 10, [&](std::string_view piece) {
        if (joined.size() + piece.size() + 3 < text.size()) {
            EXPECT_EQ(piece.size() % 10, 0u);
        }
        joined += piece;
    });
    EXPECT_EQ(joined, text.substr(3));

    try {
        // One statement opens and reads, so the test holds whichever of the two throws. The end of
        // the message is the system's own text for a missing file.
        FilePieces(dir.Path() / "missing.obj").Lines([](std::string_view) {});
        FAIL() << "a missing file was read";
    } catch (const qm::MeshFormatError& e) {
        EXPECT_STREQ(e.what(), "the file could not be read: No such file or directory");
    }
}

// Files of a few pieces (a piece is 1 MiB) in each format.
TEST(FilePieces, ReadingAFileEqualsReadingItsText) {
    qmtest::TempDir dir("qm-pieces");
    constexpr int Side = 110;
    auto height = [](int i, int j) { return 0.01f * std::sin(float(i)) * std::cos(float(j)); };
    std::string obj = "mtllib m.mtl\n", ascii = "solid grid\n", binary(80, ' ');
    const std::uint32_t count = 2 * Side * Side;
    // A binary STL is an 80-byte header, a 32-bit triangle count and 50 bytes a triangle. Here
    // that is 84 + 24200 * 50 = 1210084 bytes, just over one piece. Copying the raw bytes gives
    // the format's little-endian order only on a little-endian machine.
    binary.append(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i <= Side; ++i)
        for (int j = 0; j <= Side; ++j)
            obj += fmt::format("v {} {} {}\nvt {} {}\nvn 0 0 1\n", i, j, height(i, j), i * 0.01, j * 0.01);
    for (int i = 0; i < Side; ++i) {
        obj += i % 2 ? "usemtl a\n" : "usemtl b\n";
        for (int j = 0; j < Side; ++j) {
            // OBJ indices start at 1 and a row holds Side + 1 = 111 vertices: for i = 1, j = 2, a
            // is 114 and b, the same column in the next row, is 225.
            int a = i * (Side + 1) + j + 1, b = a + Side + 1;
            obj += fmt::format("f {0}/{0}/{0} {1}/{1} {2}//{2} {3}\n", a, b, b + 1, a + 1);
            auto emit = [&](std::array<float, 3> p, std::array<float, 3> q, std::array<float, 3> r) {
                ascii += "facet normal 0 0 1\nouter loop\n";
                const float normal[3] = {0, 0, 1};
                binary.append(reinterpret_cast<const char*>(normal), 12);
                for (const auto& v : {p, q, r}) {
                    ascii += fmt::format("vertex {} {} {}\n", v[0], v[1], v[2]);
                    binary.append(reinterpret_cast<const char*>(v.data()), 12);
                }
                binary.append(2, '\0');
                ascii += "endloop\nendfacet\n";
            };
            auto at = [&](int x, int y) { return std::array<float, 3>{float(x), float(y), height(x, y)}; };
            emit(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            emit(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    ascii += "endsolid grid\n";
    // Smaller files could fit in one piece, and the comparisons below would then prove nothing
    // about joining pieces.
    ASSERT_GT(obj.size(), 1u << 20);
    ASSERT_GT(ascii.size(), 2u << 20);
    const std::string files[][2] = {{"grid.obj", obj}, {"grid.ascii.stl", ascii}, {"grid.bin.stl", binary}};
    for (const auto& [name, text] : files)
        qmtest::WriteFile(dir.Path() / name, text);
    auto siblings = [](const std::string&) -> std::optional<std::string> { return "newmtl a\nKd 1 0 0\n"; };

    ExpectSameMesh(qm::ObjReader::ReadFile(dir.Path() / "grid.obj", siblings, "F", 1000000),
                   qm::ObjReader::Read(obj, siblings, "F", 1000000));
    ExpectSameMesh(qm::StlReader::ReadFile(dir.Path() / "grid.ascii.stl", 1000000),
                   qm::StlReader::Read(ascii, 1000000));
    ExpectSameMesh(qm::StlReader::ReadFile(dir.Path() / "grid.bin.stl", 1000000),
                   qm::StlReader::Read(binary, 1000000));
    // Two equal meshes could both be empty, so the count, 24200, is checked as well.
    EXPECT_EQ(qm::StlReader::ReadFile(dir.Path() / "grid.bin.stl", 1000000).TriangleCount(), count);
}

} // namespace
