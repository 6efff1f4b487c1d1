#pragma once
// Owns every node. Nodes without a parent are the scene's roots.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Node.h"

namespace engine {

class Scene {
public:
    Scene() = default;
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new node with an identity local pose under parent (or at the top when none).
    Node& Create(std::string name, Node* parent = nullptr);
    // Marks the node and its subtree; they are freed by EndFrame.
    void Discard(Node& node);
    // Frees discarded nodes (their behaviours get OnDestroy first).
    void EndFrame();
    // Frees everything, as when the application closes.
    void Clear();

    std::vector<Node*> Roots() const;
    std::size_t NodeCount() const { return nodes_.size(); }
    // Every behaviour in the scene, in the order they were added.
    const std::vector<Behaviour*>& Behaviours() const { return behaviours_; }
    // Visits every node depth first, inactive ones included.
    void Walk(const std::function<void(Node&)>& visit) const;

    template <class C> C* FindFirst() const {
        for (const auto& n : nodes_)
            if (!n->Discarded())
                if (auto* c = n->Get<C>()) return c;
        return nullptr;
    }

private:
    friend class Node;
    void Register(Behaviour& behaviour) { behaviours_.push_back(&behaviour); }
    void Free(std::vector<Node*> doomed);

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Behaviour*> behaviours_;
    bool hasDiscarded_ = false;
};

} // namespace engine
