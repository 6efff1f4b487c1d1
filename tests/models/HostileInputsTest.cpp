// Files made to cost memory: what reading them needs at its peak, beyond the text itself, stays
// a fraction of the text's size (it was 10 to 15 times the size before the word lists were
// bounded, faces read corner by corner and parts made only by faces).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "models/ObjReader.h"
#include "models/StlReader.h"
#include "tests/models/HeapCounter.h"

namespace {

using qm::MeshData;
using qm::ObjReader;

constexpr std::size_t Size = 2 << 20;

std::string Repeat(std::string_view prefix, std::string_view unit, std::string_view suffix = "") {
    std::string text(prefix);
    text.reserve(Size + 64);
    while (text.size() < Size)
        text += unit;
    return text + std::string(suffix);
}

TEST(HostileInputs, ReadingNeedsLittleBeyondTheText) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    std::string manyMaterials = square;
    for (int i = 0; manyMaterials.size() < Size; ++i)
        manyMaterials += "usemtl material-" + std::to_string(i) + "\n";
    manyMaterials += "f 1 2 3\n";
    const std::string longMtlLine = Repeat("newmtl m\nKd ", "1 ", "\n");
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const std::string&)> read;
        std::string message; // the refusal expected, empty when it reads
    } cases[] = {
        {"unique usemtl lines without faces", manyMaterials,
         [](const std::string& text) {
             MeshData mesh = ObjReader::Read(text, nullptr, "", 2000000);
             EXPECT_EQ(mesh.Parts.size(), 1u);
         },
         ""},
        {"one face of a million corners", Repeat(square + "f", " 1", "\n"),
         [](const std::string& text) { ObjReader::Read(text, nullptr, "", 50000); }, "more than 50k triangles"},
        {"one OBJ line of words", Repeat(square + "vn 1 2 3", " 4", "\nf 1//1 2//1 3//1\n"),
         [](const std::string& text) { ObjReader::Read(text, nullptr, "", 100); }, ""},
        {"one MTL line of words", longMtlLine,
         [](const std::string& text) {
             auto read = [&text](const std::string&) -> std::optional<std::string> { return text; };
             MeshData mesh =
                 ObjReader::Read("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n", read, "", 100);
             EXPECT_EQ(mesh.Parts.at(0).Color, engine::Vec4(1, 1, 1, 1));
         },
         ""},
        // A fourth vertex line leaves the fast road for the word rules (and drops the facet).
        {"one STL line of words",
         Repeat("solid x\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 0", " 0",
                "\nendfacet\n"),
         [](const std::string& text) { qm::StlReader::Read(text, 100); }, "not a readable STL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        qmtest::HeapPeak peak;
        try {
            c.read(c.text);
        } catch (const qm::MeshFormatError& e) {
            message = e.what();
        }
        const std::size_t used = peak.Bytes();
        EXPECT_EQ(message, c.message);
        // The long face holds its triangles up to the limit (600 KB); the library's text is
        // copied once by the sibling reader.
        const bool library = c.name == std::string("one MTL line of words");
        const std::size_t allowed = c.text.size() / 2 + (library ? c.text.size() : 0);
        EXPECT_LE(used, allowed) << used / 1024 << " KiB for " << c.text.size() / 1024 << " KiB of text";
    }
}

} // namespace

namespace {

// A coordinate that is not a finite number (written as one, or beyond the float range) refuses
// the model with the reader's own error, so no NaN size reaches the layer or the project file.
TEST(HostileInputs, CoordinatesThatAreNotFiniteRefuseTheModel) {
    const std::string facet = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex ";
    const std::string facetEnd = "\nendloop\nendfacet\nendsolid x\n";
    std::string binary(84, '\0');
    binary[80] = 1;
    float corners[12] = {0, 0, 1, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0};
    binary.append(reinterpret_cast<const char*>(corners), sizeof corners);
    binary.append(2, '\0');
    for (const std::string& stl : {facet + "1e39 1 0" + facetEnd, facet + "0 -inf 0" + facetEnd, binary})
        EXPECT_THROW(
            {
                try {
                    qm::StlReader::Read(stl, 2000000);
                } catch (const qm::MeshFormatError& e) {
                    EXPECT_STREQ(e.what(), "not a readable STL");
                    throw;
                }
            },
            qm::MeshFormatError);
    for (const char* bad : {"1e39", "nan", "-inf"}) {
        std::string obj = std::string("v 0 0 0\nv 1 0 0\nv 0 ") + bad + " 0\nf 1 2 3\n";
        try {
            ObjReader::Read(obj, {}, "", 2000000);
            ADD_FAILURE() << bad;
        } catch (const qm::MeshFormatError& e) {
            EXPECT_STREQ(e.what(), "not a readable OBJ") << bad;
        }
    }
}

} // namespace
