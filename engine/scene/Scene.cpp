#include "engine/scene/Scene.h"

#include <algorithm>
#include <unordered_set>

namespace engine {

Scene::~Scene() {
    Clear();
}

Node& Scene::Create(std::string name, Node* parent) {
    nodes_.push_back(std::make_unique<Node>(*this, std::move(name), parent));
    return *nodes_.back();
}

void Scene::Discard(Node& node) {
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->discarded_ = true;
        for (Node* c : n->children_)
            stack.push_back(c);
    }
    hasDiscarded_ = true;
}

void Scene::EndFrame() {
    if (!hasDiscarded_) return;
    hasDiscarded_ = false;
    std::vector<Node*> doomed;
    for (const auto& n : nodes_)
        if (n->discarded_) doomed.push_back(n.get());
    Free(std::move(doomed));
}

void Scene::Clear() {
    std::vector<Node*> all;
    for (const auto& n : nodes_)
        all.push_back(n.get());
    Free(std::move(all));
}

void Scene::Free(std::vector<Node*> doomed) {
    if (doomed.empty()) return;
    std::unordered_set<Node*> set(doomed.begin(), doomed.end());
    // Behaviours hear of their end while the scene is still whole.
    for (Node* n : doomed)
        for (const auto& c : n->components_)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                std::erase(behaviours_, b);
                b->OnDestroy();
            }
    for (Node* n : doomed) {
        if (n->parent_ && !set.count(n->parent_)) std::erase(n->parent_->children_, n);
    }
    std::erase_if(nodes_, [&](const std::unique_ptr<Node>& n) { return set.count(n.get()) > 0; });
}

std::vector<Node*> Scene::Roots() const {
    std::vector<Node*> roots;
    for (const auto& n : nodes_)
        if (!n->parent_) roots.push_back(n.get());
    return roots;
}

void Scene::Walk(const std::function<void(Node&)>& visit) const {
    std::vector<Node*> stack;
    auto roots = Roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        visit(*n);
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it)
            stack.push_back(*it);
    }
}

} // namespace engine
