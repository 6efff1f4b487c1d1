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
    // The subtree is marked now so that it stops updating this frame; what joins it before the
    // end of the frame is found by EndFrame.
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
    // Everything under a doomed node goes with it, including nodes created or re-parented under
    // it since it was discarded, and those its behaviours' OnDestroy put there.
    auto takeChildren = [&](std::size_t from) {
        for (std::size_t i = from; i < doomed.size(); ++i)
            for (Node* c : doomed[i]->children_)
                if (set.insert(c).second) {
                    c->discarded_ = true;
                    doomed.push_back(c);
                }
    };
    takeChildren(0);
    // Behaviours hear of their end while the scene is still whole.
    for (std::size_t heard = 0; heard < doomed.size();) {
        const std::size_t end = doomed.size();
        for (; heard < end; ++heard)
            for (const auto& c : doomed[heard]->components_)
                if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                    std::erase(behaviours_, b);
                    b->OnDestroy();
                }
        takeChildren(0);
    }
    // A behaviour added to a doomed node during OnDestroy is not left listed.
    std::erase_if(behaviours_, [&](Behaviour* b) { return set.count(&b->GetNode()) > 0; });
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
