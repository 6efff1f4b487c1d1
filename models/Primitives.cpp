/*
 * Turns a prefixed id into a freshly generated mesh, or into the asset path, look and scale of a
 * scene. Build finds the key in Catalog, gives the mesh one empty part and runs the entry's
 * builder, which puts the model together from the shape functions. A shape notes the next free
 * index, appends its vertices, then adds triangles counted from that index, so shapes can follow
 * one another in one mesh. Triangles wind clockwise seen from outside, and normals point outwards.
 */
#include "models/Primitives.h"

#include <array>
#include <cmath>

namespace qm {

namespace {

using engine::Vec3;

struct Entry {
    std::string_view key;
    std::string_view label;
    void (*build)(MeshData&);
};

// Head unit of the eight-heads figure, and heights measured down from its top.
constexpr float H = 0.0375f;
// Converts a distance in heads below the crown to a height: Down(0) is 0.3, the crown, and Down(8)
// is 0.3 - 0.0375 * 8 = 0, the ground.
float Down(float heads) {
    return 0.3f - H * heads;
}

// Box and Ellipsoid take a centre, so it sits at half the height to rest the solid on y = 0; Lathe
// takes the bottom instead.
void Cube(MeshData& m) {
    Primitives::Box(m, {0, 0.05f, 0}, {0.1f, 0.1f, 0.1f});
}
void Sphere(MeshData& m) {
    Primitives::Ellipsoid(m, {0, 0.05f, 0}, {0.05f, 0.05f, 0.05f});
}
void Cylinder(MeshData& m) {
    Primitives::Lathe(m, {0, 0, 0}, 0.12f, 0.04f, 0.04f);
}
void Cone(MeshData& m) {
    Primitives::Lathe(m, {0, 0, 0}, 0.12f, 0.05f, 0);
}

void Head(MeshData& m) {
    Primitives::Lathe(m, {0, 0, 0}, 0.07f, 0.045f, 0.045f);
    Primitives::Ellipsoid(m, {0, 0.17f, -0.005f}, {0.07f, 0.08f, 0.085f});
    // Spans y 0.07 to 0.14, bridging the gap between the neck's top at 0.07 and the skull's lowest
    // point at 0.09.
    Primitives::Box(m, {0, 0.105f, 0.03f}, {0.08f, 0.07f, 0.07f});
}

void Figure(MeshData& m) {
    Primitives::Ellipsoid(m, {0, Down(0.5f), 0}, {0.36f * H, 0.5f * H, 0.42f * H});
    Primitives::Lathe(m, {0, Down(1.25f), 0}, 0.35f * H, 0.17f * H, 0.17f * H);
    Primitives::Box(m, {0, Down(2.1f), 0}, {1.5f * H, 1.7f * H, 0.8f * H});
    Primitives::Box(m, {0, Down(3.4f), 0}, {1.15f * H, 0.9f * H, 0.65f * H});
    // hip and shoulder carry the sign of s, so factors such as 1.1f move a joint outwards on both
    // sides. Consecutive limbs must share an end point, or the knee or elbow comes apart.
    for (float s : {-1.0f, 1.0f}) {
        float hip = s * 0.38f * H, shoulder = s * 0.95f * H;
        Primitives::Limb(m, {hip, Down(4), 0}, {1.1f * hip, Down(6), 0}, 0.26f * H);
        Primitives::Limb(m, {1.1f * hip, Down(6), 0}, {1.15f * hip, Down(7.8f), 0}, 0.2f * H);
        // Centred at 7.9 heads and 0.2 high, so the sole is at 8 heads, y = 0; the z offset makes
        // the foot point to +z.
        Primitives::Box(m, {1.15f * hip, Down(7.9f), 0.2f * H}, {0.3f * H, 0.2f * H, 0.8f * H});
        Primitives::Limb(m, {shoulder, Down(1.5f), 0}, {1.15f * shoulder, Down(3), 0}, 0.19f * H);
        Primitives::Limb(m, {1.15f * shoulder, Down(3), 0}, {1.2f * shoulder, Down(4.2f), 0}, 0.15f * H);
        Primitives::Ellipsoid(m, {1.2f * shoulder, Down(4.55f), 0}, {0.12f * H, 0.35f * H, 0.2f * H});
    }
}

// Order here is the index order of IdAt and LabelAt. Count must match the rows: too many fail to
// compile, too few leave an entry with an empty key and a null builder.
constexpr std::array<Entry, Primitives::Count> Catalog{{
    {"cube", "Cube", Cube},
    {"sphere", "Sphere", Sphere},
    {"cylinder", "Cylinder", Cylinder},
    {"cone", "Cone", Cone},
    {"head", "Head block-in", Head},
    {"figure", "Figure (8 heads)", Figure},
}};

struct SceneEntry {
    std::string_view key;
    std::string_view label;
    std::string_view assetPath;
    ModelLook look;
    float scale;
};

constexpr std::array<SceneEntry, Primitives::SceneCount> Scenes{{
    {"site", "Construction site", "Samples3D/site", ModelLook::Textured, 0.1f},
}};

// Angle(0) and Angle(Segments) are the same direction, so loops running to j <= Segments place a
// second vertex on the seam, which Grid needs to close the surface.
float Angle(int i) {
    return static_cast<float>(i * 2.0 * 3.14159265358979323846 / Primitives::Segments);
}

Vec3 Normalized(Vec3 v) {
    float length = glm::length(v);
    return length > 0.00001f ? v / length : Vec3(0);
}

std::uint32_t NextIndex(const MeshData& mesh) {
    return static_cast<std::uint32_t>(mesh.Positions.size());
}

// Positions and Normals must stay equally long, as one index addresses both.
void AddVertex(MeshData& mesh, Vec3 position, Vec3 normal) {
    mesh.Positions.push_back(position);
    mesh.Normals.push_back(normal);
}

} // namespace

// An index past the end throws std::out_of_range, here and in the three functions below.
std::string Primitives::IdAt(std::size_t i) {
    return std::string(Prefix) + std::string(Catalog.at(i).key);
}
std::string Primitives::LabelAt(std::size_t i) {
    return std::string(Catalog.at(i).label);
}
std::string Primitives::SceneIdAt(std::size_t i) {
    return std::string(Prefix) + std::string(Scenes.at(i).key);
}
std::string Primitives::SceneLabelAt(std::size_t i) {
    return std::string(Scenes.at(i).label);
}

Primitives::SceneAsset Primitives::Scene(std::string_view id) {
    if (id.starts_with(Prefix)) {
        for (const SceneEntry& scene : Scenes)
            if (id.substr(Prefix.size()) == scene.key)
                return {std::string(scene.assetPath), scene.look, scene.scale};
    }
    return {std::nullopt, ModelLook::Clay, 0};
}

std::optional<MeshData> Primitives::Build(std::string_view id) {
    if (!id.starts_with(Prefix)) return std::nullopt;
    for (const Entry& entry : Catalog) {
        if (id.substr(Prefix.size()) != entry.key) continue;
        MeshData mesh;
        // The shape functions write to Parts[0], so the part must exist before the builder runs.
        mesh.Parts.emplace_back();
        entry.build(mesh);
        return mesh;
    }
    return std::nullopt;
}

// Expects (rows + 1) * (columns + 1) vertices from first on, row by row with the upper row first;
// the reverse order would turn the faces inwards. With first 0 and 48 columns, the first cell has
// a = 0 and b = 49, giving triangles 0, 1, 49 and 1, 50, 49.
void Primitives::Grid(MeshData::Part& part, std::uint32_t first, int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < columns; ++j) {
            std::uint32_t a = first + static_cast<std::uint32_t>(r * (columns + 1) + j);
            std::uint32_t b = a + static_cast<std::uint32_t>(columns) + 1;
            part.Indices.insert(part.Indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
}

void Primitives::Box(MeshData& mesh, Vec3 centre, Vec3 size) {
    // (normal, first axis, second axis) per face.
    static constexpr std::array<std::array<Vec3, 3>, 6> Faces{{
        {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)},
        {Vec3(-1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)},
        {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1)},
        {Vec3(0, 0, 1), Vec3(-1, 0, 0), Vec3(0, 1, 0)},
        {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0)},
    }};
    Vec3 half = size * 0.5f;
    // Corners are not shared between faces, so each face keeps its flat normal: 24 vertices and 12
    // triangles. In every row of the table v cross u equals n, which makes the index order below
    // face outwards.
    for (const auto& [n, u, v] : Faces) {
        std::uint32_t k = NextIndex(mesh);
        AddVertex(mesh, centre + half * (n - u - v), n);
        AddVertex(mesh, centre + half * (n + u - v), n);
        AddVertex(mesh, centre + half * (n + u + v), n);
        AddVertex(mesh, centre + half * (n - u + v), n);
        mesh.Parts[0].Indices.insert(mesh.Parts[0].Indices.end(), {k, k + 2, k + 1, k, k + 3, k + 2});
    }
}

// Rings run from the top pole down. Normals divide by the radii, because on a stretched ellipsoid
// the direction from the centre is not perpendicular to the surface; no radius may be zero.
void Primitives::Ellipsoid(MeshData& mesh, Vec3 centre, Vec3 radii) {
    std::uint32_t first = NextIndex(mesh);
    for (int i = 0; i <= Rings; ++i) {
        float theta = static_cast<float>(i * 3.14159265358979323846 / Rings);
        float sinT = std::sin(theta), cosT = std::cos(theta);
        for (int j = 0; j <= Segments; ++j) {
            float phi = Angle(j);
            float cosP = std::cos(phi), sinP = std::sin(phi);
            Vec3 position = centre + Vec3(radii.x * sinT * cosP, radii.y * cosT, radii.z * sinT * sinP);
            AddVertex(mesh, position,
                      Normalized(Vec3(sinT * cosP / radii.x, cosT / radii.y, sinT * sinP / radii.z)));
        }
    }
    Grid(mesh.Parts[0], first, Rings, Segments);
}

void Primitives::Lathe(MeshData& mesh, Vec3 bottom, float height, float bottomRadius, float topRadius) {
    std::uint32_t first = NextIndex(mesh);
    Vec3 top = bottom + Vec3(0, height, 0);
    // Upward tilt of the side normal: 0 for a cylinder, 0.05 / 0.12, about 0.42, for the cone.
    // height must not be zero.
    float slant = (bottomRadius - topRadius) / height;
    for (auto [centre, radius] : {std::pair{top, topRadius}, std::pair{bottom, bottomRadius}}) {
        for (int j = 0; j <= Segments; ++j) {
            float phi = Angle(j);
            Vec3 around(std::cos(phi), 0, std::sin(phi));
            AddVertex(mesh, centre + radius * around, Normalized(Vec3(around.x, slant, around.z)));
        }
    }
    Grid(mesh.Parts[0], first, 1, Segments);
    Cap(mesh, bottom, bottomRadius, Vec3(0, -1, 0));
    // A cone's top row shrinks to one point, so there is no disc to close. Caps have their own rim
    // vertices because their normals differ from the side's.
    if (topRadius > 0) Cap(mesh, top, topRadius, Vec3(0, 1, 0));
}

// The rim lies level whatever the normal, so normal should be straight up or down; its y sign
// picks the winding.
void Primitives::Cap(MeshData& mesh, Vec3 centre, float radius, Vec3 normal) {
    std::uint32_t c = NextIndex(mesh);
    AddVertex(mesh, centre, normal);
    for (int j = 0; j <= Segments; ++j) {
        float phi = Angle(j);
        AddVertex(mesh, centre + radius * Vec3(std::cos(phi), 0, std::sin(phi)), normal);
    }
    auto& indices = mesh.Parts[0].Indices;
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(Segments); ++k) {
        std::uint32_t rim = c + 1 + k;
        // Clockwise seen from the side the cap faces.
        if (normal.y > 0)
            indices.insert(indices.end(), {c, rim + 1, rim});
        else
            indices.insert(indices.end(), {c, rim, rim + 1});
    }
}

void Primitives::Limb(MeshData& mesh, Vec3 from, Vec3 to, float radius) {
    engine::Quat q = engine::Math::FromToRotation(engine::Math::Up, to - from);
    std::uint32_t first = NextIndex(mesh);
    // The far end comes first because q turns up towards it, making it the upper row for Grid.
    for (Vec3 end : {to, from}) {
        for (int j = 0; j <= Segments; ++j) {
            float phi = Angle(j);
            Vec3 around = q * Vec3(std::cos(phi), 0, std::sin(phi));
            AddVertex(mesh, end + radius * around, around);
        }
    }
    Grid(mesh.Parts[0], first, 1, Segments);
    // The spheres close the open tube and round the joint where two limbs meet at an angle.
    Ellipsoid(mesh, from, Vec3(radius));
    Ellipsoid(mesh, to, Vec3(radius));
}

} // namespace qm
