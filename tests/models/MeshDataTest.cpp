/*
 * Tests MeshData on small hand-made meshes: its bounds, triangle count, per-vertex flags, limit
 * check and computed normals. Triangles builds a mesh of a chosen size and CheckMessage turns the
 * exception from Check into text, so the tests can compare the exact message. An empty text stands
 * for a mesh that passed.
 */
#include <gtest/gtest.h>

#include "models/MeshData.h"

namespace {

using engine::Vec3;
using qm::MeshData;

std::string CheckMessage(const MeshData& mesh, std::size_t maxTriangles) {
    try {
        mesh.Check(maxTriangles);
    } catch (const qm::MeshFormatError& e) {
        return e.what();
    }
    return "";
}

// Repeats one triangle on the same three positions; a count of 0 still leaves one part, with no
// indices.
MeshData Triangles(std::size_t count) {
    MeshData mesh;
    mesh.Positions = {Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    auto& part = mesh.Parts.emplace_back();
    for (std::size_t i = 0; i < count; ++i)
        part.Indices.insert(part.Indices.end(), {0, 1, 2});
    return mesh;
}

TEST(MeshData, BoundsStartAtTheFirstPositionAndEmptyIsAZeroBox) {
    MeshData mesh;
    EXPECT_EQ(mesh.Bounds().Center, Vec3(0));
    EXPECT_EQ(mesh.Bounds().Extents, Vec3(0));
    mesh.Positions = {Vec3(5, 5, 5)};
    EXPECT_EQ(mesh.Bounds().Center, Vec3(5, 5, 5));
    EXPECT_EQ(mesh.Bounds().Extents, Vec3(0));
    // If the box started at the origin, its minimum here would be (0, 0, 0).
    mesh.Positions.push_back(Vec3(1, 7, 5));
    EXPECT_EQ(mesh.Bounds().Min(), Vec3(1, 5, 5));
    EXPECT_EQ(mesh.Bounds().Max(), Vec3(5, 7, 5));
}

TEST(MeshData, TriangleCountIgnoresAnIncompleteTriangleAndFlagsNeedOnePerPosition) {
    MeshData mesh = Triangles(2);
    // Four more indices are one whole triangle and one left over, so the total is 2 + 1 = 3.
    mesh.Parts.emplace_back().Indices = {0, 1, 2, 0};
    EXPECT_EQ(mesh.TriangleCount(), 3u);
    EXPECT_FALSE(mesh.HasUvs());
    mesh.Uvs.resize(2);
    EXPECT_FALSE(mesh.HasUvs());
    mesh.Uvs.resize(3);
    EXPECT_TRUE(mesh.HasUvs());
    mesh.Colors.resize(3);
    EXPECT_TRUE(mesh.HasColors());
}

TEST(MeshData, CheckRefusesNoFacesAndTooManyWithThousandsRoundedDown) {
    EXPECT_EQ(CheckMessage(Triangles(0), 2000000), "the model has no faces");
    // 2999 / 1000 gives 2, so the message can name the same figure twice; a count equal to the
    // limit passes.
    EXPECT_EQ(CheckMessage(Triangles(2999), 2000), "2k triangles, more than 2k");
    EXPECT_EQ(CheckMessage(Triangles(2000), 2000), "");
}

TEST(MeshData, SmoothNormalsWeighLargerTrianglesMoreAndDefaultUnusedToUp) {
    MeshData mesh;
    // A large triangle facing +z and a small one facing +x share vertex 0.
    mesh.Positions = {Vec3(0), Vec3(4, 0, 0), Vec3(0, 4, 0), Vec3(0, 0, 1), Vec3(9, 9, 9)};
    mesh.Parts.emplace_back().Indices = {0, 1, 2, 0, 2, 3};
    mesh.ComputeNormals();
    ASSERT_EQ(mesh.Normals.size(), 5u);
    // Vertex 0 sums (0,0,16) and (4,0,0): area-weighted, so mostly +z.
    EXPECT_NEAR(mesh.Normals[0].z, 16 / std::sqrt(16.0f * 16 + 4 * 4), 1e-6);
    EXPECT_NEAR(mesh.Normals[0].x, 4 / std::sqrt(16.0f * 16 + 4 * 4), 1e-6);
    // Vertex 1 belongs to the large triangle alone, so nothing tilts its normal.
    EXPECT_EQ(mesh.Normals[1], Vec3(0, 0, 1));
    EXPECT_EQ(mesh.Normals[4], Vec3(0, 1, 0)); // in no triangle
}

TEST(MeshData, SmoothNormalsOfTinyTrianglesStayUnitLength) {
    // A finely divided mesh in metres: each face's cross product is about 1e-8.
    MeshData mesh;
    mesh.Positions = {Vec3(0), Vec3(1e-4f, 0, 0), Vec3(0, 1e-4f, 0)};
    mesh.Parts.emplace_back().Indices = {0, 1, 2};
    mesh.ComputeNormals();
    for (const Vec3& n : mesh.Normals)
        EXPECT_NEAR(n.z, 1.0f, 1e-6);
}

} // namespace
