/*
 * Builds the catalogued sample shapes and calls the raw shape builders, then checks counts,
 * bounds, index ranges and that faces agree with their normals. Fresh supplies the one-part mesh
 * the builders append to, and ExpectWellFormed is the geometry check shared by whole models and a
 * single limb. Several tests rest on the same tessellation, 1225 vertices and 2304 triangles for
 * an ellipsoid. A change of detail in the builders must therefore be carried through the count
 * table, the cap's offsets and the chest's vertex range.
 */
#include <gtest/gtest.h>

#include "models/Primitives.h"

namespace {

using engine::Vec3;
using qm::MeshData;
using qm::Primitives;

// One empty part is added up front because Grid is handed Parts[0] directly, which would be out of
// range on a default mesh.
MeshData Fresh() {
    MeshData mesh;
    mesh.Parts.emplace_back();
    return mesh;
}

// Every triangle's winding agrees with its vertices' normals (faces point outward), every
// index is in range and there is one normal per position.
void ExpectWellFormed(const MeshData& mesh, const std::string& name) {
    // These are ASSERTs because the loop below indexes Parts[0] and looks up normals by position
    // index. A failure returns from this helper only, and the calling test goes on.
    ASSERT_EQ(mesh.Parts.size(), 1u) << name;
    ASSERT_EQ(mesh.Normals.size(), mesh.Positions.size()) << name;
    const auto& indices = mesh.Parts[0].Indices;
    ASSERT_EQ(indices.size() % 3, 0u) << name;
    int against = 0;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        // Checked before the lookups below, which would otherwise read past the end of Positions.
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(indices[i + k], mesh.Positions.size()) << name;
        const Vec3 &a = mesh.Positions[indices[i]], &b = mesh.Positions[indices[i + 1]],
                   &c = mesh.Positions[indices[i + 2]];
        Vec3 face = glm::cross(b - a, c - a);
        Vec3 normals = mesh.Normals[indices[i]] + mesh.Normals[indices[i + 1]] + mesh.Normals[indices[i + 2]];
        // The cross product is as long as twice the triangle's area, so 1e-14 on its square skips
        // triangles below about 5e-8 in area, whose direction is rounding noise.
        if (glm::dot(face, face) > 1e-14f && glm::dot(face, normals) < 0) ++against;
    }
    EXPECT_EQ(against, 0) << name << ": triangles facing inward";
}

TEST(Primitives, CatalogueIdsLabelsAndOrder) {
    const char* expected[][2] = {{"sample3d:cube", "Cube"},          {"sample3d:sphere", "Sphere"},
                                 {"sample3d:cylinder", "Cylinder"},  {"sample3d:cone", "Cone"},
                                 {"sample3d:head", "Head block-in"}, {"sample3d:figure", "Figure (8 heads)"}};
    // Stops the test if the catalogue grows, since the loop would then run past the six rows of
    // expected.
    ASSERT_EQ(Primitives::Count, 6u);
    for (std::size_t i = 0; i < Primitives::Count; ++i) {
        EXPECT_EQ(Primitives::IdAt(i), expected[i][0]);
        EXPECT_EQ(Primitives::LabelAt(i), expected[i][1]);
        std::optional<MeshData> mesh = Primitives::Build(Primitives::IdAt(i));
        ASSERT_TRUE(mesh.has_value()) << expected[i][0];
        ExpectWellFormed(*mesh, expected[i][0]);
        EXPECT_NEAR(mesh->Bounds().Min().y, 0.0f, 1e-6) << expected[i][0] << " stands on y = 0";
        EXPECT_EQ(mesh->Parts[0].Color, engine::Vec4(1));
    }
    ASSERT_EQ(Primitives::SceneCount, 1u);
    EXPECT_EQ(Primitives::SceneIdAt(0), "sample3d:site");
    EXPECT_EQ(Primitives::SceneLabelAt(0), "Construction site");
    // Rejected in turn: no prefix, prefix alone, wrong case in the name, a scene's id, wrong case
    // in the prefix, and nothing at all. Scenes have their own lookup and must not come back as
    // meshes.
    for (const char* id : {"cube", "sample3d:", "sample3d:Cube", "sample3d:site", "SAMPLE3D:cube", ""})
        EXPECT_FALSE(Primitives::Build(id).has_value()) << id;
}

TEST(Primitives, ScenesByPrefixedIdOnly) {
    Primitives::SceneAsset site = Primitives::Scene("sample3d:site");
    EXPECT_EQ(site.AssetPath, "Samples3D/site");
    EXPECT_EQ(site.Look, qm::ModelLook::Textured);
    EXPECT_EQ(site.Scale, 0.1f);
    for (const char* id : {"sample3d:cube", "site", "sample3d:Site"}) {
        Primitives::SceneAsset none = Primitives::Scene(id);
        // A miss is reported as a value, not an exception: no path, the Clay look and a scale of
        // 0.
        EXPECT_FALSE(none.AssetPath.has_value()) << id;
        EXPECT_EQ(none.Look, qm::ModelLook::Clay) << id;
        EXPECT_EQ(none.Scale, 0.0f) << id;
    }
}

TEST(Primitives, VertexAndTriangleCounts) {
    // The numbers fit a grid of 24 by 48 cells for a sphere: 25 * 49 = 1225 vertices and 24 * 48 *
    // 2 = 2304 triangles. A cylinder is a tube of 98 vertices plus two caps of 50, and a cone has
    // one such cap. The figure's sums come to 24353 vertices and 44784 triangles.
    struct Case {
        const char* id;
        std::size_t vertices, triangles;
    } cases[] = {
        {"sample3d:cube", 24, 12},
        {"sample3d:sphere", 1225, 2304},
        {"sample3d:cylinder", 198, 192},
        {"sample3d:cone", 148, 144},
        {"sample3d:head", 198 + 1225 + 24, 192 + 2304 + 12},
        // head, neck, chest, pelvis, and per side two limbs for the leg, a foot box, two arm
        // limbs and a hand; a limb is a tube of 98 vertices and 96 triangles and two spheres.
        {"sample3d:figure", 1225 + 198 + 24 + 24 + 2 * (4 * (98 + 2 * 1225) + 24 + 1225),
         2304 + 192 + 12 + 12 + 2 * (4 * (96 + 2 * 2304) + 12 + 2304)},
    };
    for (const Case& c : cases) {
        MeshData mesh = *Primitives::Build(c.id);
        EXPECT_EQ(mesh.Positions.size(), c.vertices) << c.id;
        EXPECT_EQ(mesh.TriangleCount(), c.triangles) << c.id;
    }
}

TEST(Primitives, CubeIsATenCentimetreBoxOnTheFloor) {
    MeshData cube = *Primitives::Build("sample3d:cube");
    EXPECT_EQ(cube.Bounds().Min(), Vec3(-0.05f, 0, -0.05f));
    EXPECT_EQ(cube.Bounds().Max(), Vec3(0.05f, 0.1f, 0.05f));
    // The bottom face: four vertices at y = 0 with the normal straight down.
    int bottom = 0;
    // Corners are not shared between faces, as each face needs its own normal, so the cube has 6 *
    // 4 vertices and exactly four of them point down.
    for (std::size_t i = 0; i < cube.Positions.size(); ++i)
        if (cube.Normals[i] == Vec3(0, -1, 0)) {
            EXPECT_EQ(cube.Positions[i].y, 0.0f);
            ++bottom;
        }
    EXPECT_EQ(bottom, 4);
}

TEST(Primitives, ShapeBuildersAddTheirOwnVertices) {
    MeshData mesh = Fresh();
    // Centre plus radius gives the upper bounds: 2 + 0.2 in y and 3 + 0.3 in z.
    Primitives::Ellipsoid(mesh, {1, 2, 3}, {0.1f, 0.2f, 0.3f});
    EXPECT_EQ(mesh.Positions.size(), 1225u);
    EXPECT_EQ(mesh.TriangleCount(), 2304u);
    EXPECT_NEAR(mesh.Bounds().Max().y, 2.2f, 1e-6);
    EXPECT_NEAR(mesh.Bounds().Max().z, 3.3f, 1e-6);
    // Added to a mesh that already holds the ellipsoid, so the cap's indices must be offset by
    // 1225. Its 50 vertices are a centre and 49 rim points, which make 48 triangles.
    Primitives::Cap(mesh, {0, 0, 0}, 1, {0, 1, 0});
    EXPECT_EQ(mesh.Positions.size(), 1225u + 50);
    EXPECT_EQ(mesh.TriangleCount(), 2304u + 48);
    // The cap's first triangle starts at its own centre vertex.
    EXPECT_EQ(mesh.Parts[0].Indices[2304 * 3], 1225u);

    MeshData grid = Fresh();
    // Base vertex 10, one row, two columns: the vertex rows are 10 11 12 and 13 14 15. The first
    // cell gives 10 11 13 and 11 14 13. Grid writes indices only, so no positions are needed.
    Primitives::Grid(grid.Parts[0], 10, 1, 2);
    EXPECT_EQ(grid.Parts[0].Indices,
              (std::vector<std::uint32_t>{10, 11, 13, 11, 14, 13, 11, 12, 14, 12, 15, 14}));

    MeshData limb = Fresh();
    Primitives::Limb(limb, {0, 0, 0}, {0, 0, 1}, 0.1f);
    ExpectWellFormed(limb, "limb");
    // The end spheres reach one radius past each end point, so a limb from 0 to 1 spans -0.1 to
    // 1.1.
    EXPECT_NEAR(limb.Bounds().Min().z, -0.1f, 1e-6);
    EXPECT_NEAR(limb.Bounds().Max().z, 1.1f, 1e-6);
}

TEST(Primitives, FigureSpansNoughtToThirtyCentimetres) {
    MeshData figure = *Primitives::Build("sample3d:figure");
    EXPECT_NEAR(figure.Bounds().Min().y, 0.0f, 1e-6);
    EXPECT_NEAR(figure.Bounds().Max().y, 0.3f, 1e-6);
    // The chest box: 0.05625 x 0.06375 x 0.03 centred at 0.22125 (vertices 1225 + 198 on).
    MeshData::Box chest;
    {
        MeshData only;
        // Head and neck come first, 1225 + 198 = 1423 vertices, and the chest box takes the next
        // 24. Reordering the figure's parts would make this range pick other vertices.
        only.Positions.assign(figure.Positions.begin() + 1423, figure.Positions.begin() + 1447);
        chest = only.Bounds();
    }
    EXPECT_NEAR(chest.Center.y, 0.22125f, 1e-6);
    // Extents are half sizes, hence the doubling.
    EXPECT_NEAR(chest.Extents.x * 2, 0.05625f, 1e-6);
    EXPECT_NEAR(chest.Extents.y * 2, 0.06375f, 1e-6);
    EXPECT_NEAR(chest.Extents.z * 2, 0.03f, 1e-6);
}

} // namespace
