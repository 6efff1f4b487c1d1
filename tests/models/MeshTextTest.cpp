#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "models/MeshText.h"
#include "models/StlReader.h"

namespace {

using qm::MeshText::ParseFloat;

// What the standard library's correctly rounded parser gives for the same text.
float Reference(const std::string& text) {
    float value = 0;
    std::string_view digits = text[0] == '+' ? std::string_view(text).substr(1) : std::string_view(text);
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

TEST(MeshText, FloatsMatchTheCorrectlyRoundedParserBitForBit) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    const char* formats[] = {"%.9g", "%.6e", "%.17g", "%f", "%.3f", "%+.8E", "%.12g"};
    for (int i = 0; i < 200000; ++i) {
        float f = std::bit_cast<float>(bits(random));
        if (!std::isfinite(f) || std::fabs(f) > 1e30f || (std::fabs(f) < 1e-30f && f != 0)) continue;
        char text[80];
        std::snprintf(text, sizeof text, formats[i % 7], static_cast<double>(f));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(ParseFloat(text)),
                  std::bit_cast<std::uint32_t>(Reference(text)))
            << text;
    }
}

TEST(MeshText, FloatEdgeCases) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"0", 0.0f},
        {"-0", -0.0f},
        {"+1", 1.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-.25e1", -2.5f},
        {"1E+2", 100.0f},
        {"16777217", 16777216.0f}, // halfway between two floats: to even
        {"16777219", 16777220.0f},
        {"0.1", 0.1f},
        {"1.00000005960464477539062500001", 1.00000012f}, // just past halfway
        {"1.5e-45", 1.4e-45f},                            // subnormal
        {"1e-50", 0.0f},
        {"-1e-50", -0.0f},
        {"3.5e38", INFINITY},
        {"-1e400", -INFINITY},
        {"00000000000000000000001.5", 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ParseFloat(c.text)), std::bit_cast<std::uint32_t>(c.value))
            << c.text;
    EXPECT_TRUE(std::isnan(ParseFloat("nan")));
    for (const char* bad :
         {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "+-1", "--1", "1f", "0x10", "1e5x"})
        EXPECT_THROW(ParseFloat(bad), qm::MeshFormatError) << bad;
}

TEST(MeshText, IntegersTakeASignAndNothingElse) {
    EXPECT_EQ(qm::MeshText::ParseInt("+12"), 12);
    EXPECT_EQ(qm::MeshText::ParseInt("-2147483648"), INT32_MIN);
    for (const char* bad : {"", "+", "1.0", "1e2", "+-1", "2147483648", " 1"})
        EXPECT_THROW(qm::MeshText::ParseInt(bad), qm::MeshFormatError) << bad;
}

TEST(MeshText, AsciiStlOddLinesReadAsTheWordRulesSay) {
    // Lines that leave the fast road: extra words, numbers in rare forms, a fourth vertex
    // whose words are not numbers (ignored), keywords glued to other text.
    std::string text = "facet normal 0 0 1 extra\nvertex 1 2 3 extra\nvertex 1e400 -0 0x\n";
    EXPECT_THROW(qm::StlReader::Read(text, 10), qm::MeshFormatError);
    text = "facet normal 0 0 1 extra\nvertex 1 2 3 extra\nvertex inf -0 5\nvertex 00.5 1.5e+0 +2\n"
           "vertex not numbers here\nendfacet\n"
           "facet normal\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"
           "vertex0 1 2 3\nfacetnormal 1 1 1\nendfacet\n";
    qm::MeshData mesh = qm::StlReader::Read(text, 10);
    // The first facet has four vertex lines and is dropped; the second is added, and the stray
    // "endfacet" at the end adds it once more, its three vertices still counted.
    EXPECT_EQ(mesh.TriangleCount(), 2u);
    EXPECT_EQ(mesh.Positions[0], engine::Vec3(0, 0, 0));
}

} // namespace
