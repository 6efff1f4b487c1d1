#pragma once
// Draws the meshes of many renderers (its members) as one: a merged mesh with one sub-mesh per
// material, in the coordinates of the batch's node, drawn by the MeshRenderer of that node
// (added when the node has none). A member must lie under the batch's node; while it belongs to
// the batch it is not drawn on its own, and whether it shows still follows its own enabled flag
// and its nodes' active flags. The merged mesh is rebuilt only when a member changes: its mesh
// (a new version), its materials, whether it shows, or its place relative to the batch's node;
// only the members that changed are transformed again. Members draw in the order they were
// added, sub-meshes in the order their materials first appear; members should not overlap one
// another, since inside one sub-mesh there is no sorting by distance.
//
// The renderer brings the batch up to date while it collects a camera's draws: BeginPass when it
// reaches the batch's node, Note for every member it meets below it (enabled, on active nodes),
// and EndPass before it draws the batch. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Node.h"

namespace engine {

class Material;
class Mesh;
class MeshRenderer;

class MeshBatch : public Component {
public:
    explicit MeshBatch(Node& node);
    ~MeshBatch() override;

    // The member's meshes draw as part of the batch from now on. False (nothing changes) when the
    // renderer is not below the batch's node (or is below another batch's on the way there), is
    // the batch's own or is in a batch already. A member stays below the batch's node.
    bool Add(MeshRenderer& member);
    // The member draws on its own again.
    void Remove(MeshRenderer& member);
    std::size_t MemberCount() const { return members_.size() - removed_; }

    // Draws the merged mesh.
    MeshRenderer& Renderer() const { return *renderer_; }
    const std::shared_ptr<Mesh>& GetMesh() const { return mesh_; }
    // How many times the merged mesh was built.
    std::uint64_t Rebuilds() const { return rebuilds_; }

    // The renderer's side (see above): `local` is the member node's matrix relative to the
    // batch's node.
    void BeginPass();
    void Note(const MeshRenderer& member, const Mat4& local);
    void EndPass();

private:
    friend class MeshRenderer;
    struct Member {
        MeshRenderer* renderer = nullptr; // none once removed
        std::uint64_t seen = 0;           // the pass that last noted it
        bool shown = false;
        bool dirty = true;
        Mat4 local{1};
        const Mesh* mesh = nullptr;
        std::uint64_t meshVersion = 0;
        std::vector<const Material*> materials;
        // The member's vertices in the batch's coordinates.
        std::vector<Vec3> positions;
        std::vector<Vec2> uvs;
        std::vector<Vec4> colours;
    };
    void Forget(MeshRenderer& member);
    void Rebuild();

    MeshRenderer* renderer_ = nullptr;
    std::shared_ptr<Mesh> mesh_;
    std::vector<Member> members_;
    std::size_t removed_ = 0;
    std::uint64_t pass_ = 0;
    bool changed_ = true;
    std::uint64_t rebuilds_ = 0;
};

} // namespace engine
