// The importer on real files that nobody here wrote: Debian's assimp-testmodels glTF2 folder
// (the Khronos sample models among them, and its files made to be broken). Every file either
// loads with assimp's triangle count and bounds, or is refused with a message; none crashes.
// assimp is the reference only; it is never linked into the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "engine/gltf/GltfImporter.h"

#if QM_REFERENCE_READERS
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

namespace fs = std::filesystem;
using engine::Mat4;
using engine::Vec3;

// The folder may be missing; Models() then finds nothing and the test is skipped.
const fs::path Folder = "/usr/share/assimp/models/glTF2";

struct Summary {
    std::uint64_t triangles = 0;
    // The box starts inside out, so the first Add() sets both corners. If nothing is added, lo
    // stays above hi and the box means nothing.
    Vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
    void Add(Vec3 p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
};

// Walks down from the scene's roots, multiplying transforms on the way, and adds a mesh again for
// each node that uses it. Nodes no root leads to are left out, and skins are not applied.
Summary Summarise(const engine::gltf::Parsed& model) {
    Summary s;
    std::vector<bool> seen(model.nodes.size());
    std::function<void(int, const Mat4&)> visit = [&](int index, const Mat4& parent) {
        // Keeps a node reached twice from counting twice, and a loop among the children from
        // recursing without end.
        if (seen[index]) return;
        seen[index] = true;
        const auto& node = model.nodes[index];
        Mat4 world = parent * engine::Math::TRS(node.translation, node.rotation, node.scale);
        if (node.mesh >= 0) {
            const auto& mesh = model.meshes[node.mesh];
            for (const auto& part : mesh.parts) {
                s.triangles += part.indices.size() / 3;
                // Goes through the indices, not the positions, so a vertex no index uses cannot
                // widen the box; Reference() does the same.
                for (auto i : part.indices) s.Add(Vec3(world * engine::Vec4(mesh.positions[i], 1)));
            }
        }
        for (int child : node.children) visit(child, world);
    };
    for (int root : model.sceneRoots) visit(root, Mat4(1.0f));
    return s;
}

std::vector<fs::path> Models() {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(Folder, ec)) return found;
    // If the folder cannot be opened, the iterator equals the end one and the loop does not run.
    for (auto it = fs::recursive_directory_iterator(Folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string ext = it->path().extension().string();
        if (ext == ".gltf" || ext == ".glb") found.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the printed list in the same order from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

#if QM_REFERENCE_READERS
// assimp's scene as the importer would show it: triangles of every mesh instance, the box of
// the positions they use, mirrored in x like the scene's left-handed axes.
bool Reference(const fs::path& file, Summary& s) {
    // The importer owns the scene and frees it on return, so only the numbers in s may leave this
    // function.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), aiProcess_Triangulate);
    if (!scene || !scene->mRootNode) return false;
    std::function<void(const aiNode*, const aiMatrix4x4&)> visit = [&](const aiNode* node, const aiMatrix4x4& parent) {
        aiMatrix4x4 world = parent * node->mTransformation;
        for (unsigned m = 0; m < node->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[m]];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                // Triangulation splits larger polygons but leaves points and lines as faces of one
                // or two indices.
                if (face.mNumIndices != 3) continue;
                ++s.triangles;
                for (unsigned k = 0; k < 3; ++k) {
                    aiVector3D p = world * mesh->mVertices[face.mIndices[k]];
                    s.Add(Vec3(-p.x, p.y, p.z));
                }
            }
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) visit(node->mChildren[c], world);
    };
    visit(scene->mRootNode, aiMatrix4x4());
    return true;
}
#endif

TEST(GltfRealFiles, LoadLikeAssimpOrAreRefusedWithAMessage) {
    std::vector<fs::path> models = Models();
    if (models.empty()) GTEST_SKIP() << "no " << Folder << " (Debian's assimp-testmodels)";
    int loaded = 0, refused = 0, compared = 0;
    for (const fs::path& file : models) {
        auto result = engine::gltf::ParseFile(file, {});
        std::string name = fs::relative(file, Folder).string();
        if (!result.model) {
            ++refused;
            EXPECT_FALSE(result.error.empty()) << name;
            std::printf("refused  %s: %s\n", name.c_str(), result.error.c_str());
            continue;
        }
        ++loaded;
        Summary ours = Summarise(*result.model);
#if QM_REFERENCE_READERS
        Summary reference;
        // With no triangles on one side there is no box to compare, and a file assimp cannot read
        // has no reference. Such files still count as loaded, but not as compared.
        if (!Reference(file, reference) || reference.triangles == 0 || ours.triangles == 0) continue;
        ++compared;
        EXPECT_EQ(ours.triangles, reference.triangles) << name;
        // The tolerance grows with the model: a box diagonal of 2 allows 2e-4 on each axis. The
        // floor keeps it above zero when all points coincide.
        float size = std::max(glm::length(reference.hi - reference.lo), 1e-6f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ours.lo[k], reference.lo[k], 1e-4f * size) << name << " axis " << k;
            EXPECT_NEAR(ours.hi[k], reference.hi[k], 1e-4f * size) << name << " axis " << k;
        }
#endif
    }
    std::printf("%d loaded, %d refused, %d compared with assimp\n", loaded, refused, compared);
    // A refusal with a message passes the loop, so without this an importer that refused
    // everything would pass too.
    EXPECT_GT(loaded, 20);
}

} // namespace
