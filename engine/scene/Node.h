#pragma once
// Scene nodes: a name, a parent, children, an active flag, a local pose and components.
// Nodes are created and owned by a Scene; release one with Objects::Discard (the end of the
// frame frees it and its subtree). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Scene;
class Node;

class Component {
public:
    explicit Component(Node& node) : node_(node) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Node& GetNode() const { return node_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // What the renderer looks for in every node it walks, told without asking each component's
    // type: a MeshRenderer (or one derived from it), a SortingGroup or a MeshBatch.
    enum class Role : std::uint8_t { Other, Renderer, SortingGroup, MeshBatch };
    Role GetRole() const { return role_; }

protected:
    void SetRole(Role role) { role_ = role; }

private:
    Node& node_;
    bool enabled_ = true;
    Role role_ = Role::Other;
};

// A component the frame loop calls: Update once per frame while it is enabled and its node
// is active in the hierarchy; the notifications whenever they happen.
class Behaviour : public Component {
public:
    using Component::Component;
    virtual void Update() {}
    // After every behaviour's Update, just before the frame is rendered.
    virtual void OnBeforeRender() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    // Called once when the node is freed, including when the application closes.
    virtual void OnDestroy() {}
};

class Node {
public:
    Node(Scene& scene, std::string name, Node* parent);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Scene& GetScene() const { return scene_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    Node* Parent() const { return parent_; }
    // Re-parents; keepWorld keeps the world pose, else the local pose is kept.
    void SetParent(Node* parent, bool keepWorld = false);
    const std::vector<Node*>& Children() const { return children_; }

    bool ActiveSelf() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    bool ActiveInHierarchy() const;
    bool Discarded() const { return discarded_; }

    Vec3 LocalPosition() const { return localPosition_; }
    Quat LocalRotation() const { return localRotation_; }
    Vec3 LocalScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p) { localPosition_ = p; }
    void SetLocalRotation(Quat q) { localRotation_ = q; }
    void SetLocalScale(Vec3 s) { localScale_ = s; }
    void SetLocalScale(float s) { localScale_ = Vec3(s); }
    void SetLocalPose(Vec3 p, Quat q) {
        localPosition_ = p;
        localRotation_ = q;
    }

    Mat4 LocalMatrix() const { return Math::TRS(localPosition_, localRotation_, localScale_); }
    Mat4 LocalToWorld() const;
    Mat4 WorldToLocal() const;
    Vec3 Position() const;
    Quat Rotation() const;
    Vec3 LossyScale() const;
    void SetPosition(Vec3 world);
    void SetRotation(Quat world);
    Vec3 Forward() const { return Rotation() * Math::Forward; }
    Vec3 Up() const { return Rotation() * Math::Up; }
    Vec3 Right() const { return Rotation() * Math::Right; }
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return Math::Inverse(Rotation()) * world; }

    template <class C, class... Args> C& Add(Args&&... args) {
        static_assert(std::is_base_of_v<Component, C>);
        auto component = std::make_unique<C>(*this, std::forward<Args>(args)...);
        C& ref = *component;
        components_.push_back(std::move(component));
        OnAdded(ref);
        return ref;
    }
    template <class C> C* Get() const {
        for (const auto& c : components_)
            if (auto* typed = dynamic_cast<C*>(c.get())) return typed;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class Scene;
    void OnAdded(Component& component);

    Scene& scene_;
    std::string name_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{0, 0, 0};
    Quat localRotation_ = Math::Identity();
    Vec3 localScale_{1, 1, 1};
    bool active_ = true;
    bool discarded_ = false;
};

} // namespace engine
