/*
 * Maintains the parent and child links of a node tree and derives world poses from local ones.
 * Only local position, rotation and scale are stored; world values are computed by walking up the
 * parents on each call, so moving a parent needs no update of its children. World setters convert
 * back through the parent's current pose, which must therefore be final before they are called.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/scene/Scene.h"

namespace engine {

Node::Node(Scene& scene, std::string name, Node* parent)
    : scene_(scene), name_(std::move(name)), parent_(parent) {
    if (parent_) parent_->children_.push_back(this);
    // A node made under a discarded one goes at the end of the frame with it.
    if (parent_ && parent_->discarded_) scene_.Discard(*this);
}

Node::~Node() = default;

void Node::OnAdded(Component& component) {
    // Only behaviours are registered with the scene; other components need no per-frame calls.
    if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) scene_.Register(*behaviour);
}

void Node::SetParent(Node* parent, bool keepWorld) {
    if (parent == parent_) return;
    // The walk starts at the new parent itself, so parenting a node to itself is refused too,
    // without any change.
    for (Node* p = parent; p; p = p->parent_)
        if (p == this) return; // would make a cycle
    // Read before relinking, because both are derived from the old parent.
    Vec3 worldPos = Position();
    Quat worldRot = Rotation();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (parent_ && parent_->discarded_) scene_.Discard(*this);
    // Only position and rotation are restored; the local scale stays, so the world scale may
    // change. Without keepWorld the local pose is kept and the node moves with its new parent.
    if (keepWorld) {
        SetPosition(worldPos);
        SetRotation(worldRot);
    }
}

bool Node::ActiveInHierarchy() const {
    // One inactive or discarded ancestor is enough to make the whole branch below it inactive.
    for (const Node* n = this; n; n = n->parent_)
        if (!n->active_ || n->discarded_) return false;
    return true;
}

Mat4 Node::LocalToWorld() const {
    Mat4 m = LocalMatrix();
    for (const Node* p = parent_; p; p = p->parent_)
        m = p->LocalMatrix() * m;
    return m;
}

Mat4 Node::WorldToLocal() const {
    return glm::inverse(LocalToWorld());
}

Vec3 Node::Position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

Quat Node::Rotation() const {
    return parent_ ? parent_->Rotation() * localRotation_ : localRotation_;
}

Vec3 Node::LossyScale() const {
    // A per-axis product that ignores rotations, so it is exact only when rotated parents scale
    // uniformly.
    Vec3 s = localScale_;
    for (const Node* p = parent_; p; p = p->parent_)
        s *= p->localScale_;
    return s;
}

void Node::SetPosition(Vec3 world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

void Node::SetRotation(Quat world) {
    // Undoes the parent's rotation on the left, the reverse of the product in Rotation.
    localRotation_ = parent_ ? Math::Inverse(parent_->Rotation()) * world : world;
}

Vec3 Node::TransformPoint(Vec3 local) const {
    return Vec3(LocalToWorld() * Vec4(local, 1));
}

Vec3 Node::InverseTransformPoint(Vec3 world) const {
    return Vec3(WorldToLocal() * Vec4(world, 1));
}

} // namespace engine
