#pragma once
// Marks a node whose renderers draw as one piece among the see-through ones (queues above
// 2500): the group takes its place by its own queue and the distance of its node from the eye,
// and inside it the renderers keep their queue and distance order. A panel made of quads and
// labels in several queues then draws wholly over a farther panel instead of interleaving with
// it. An inner group inside a group counts as part of the outer one.
#include "engine/scene/Node.h"

namespace engine {

class SortingGroup : public Component {
public:
    explicit SortingGroup(Node& node) : Component(node) { SetRole(Role::SortingGroup); }

    // Where the group sits among the see-through queues.
    int queue = 3000;
    // The group lies in one plane and its renderers of one queue do not overlap (a panel): inside
    // a queue they are not sorted by distance but put alike draws together (material, mesh,
    // texture), then keep the order they are met in, so that more of them draw as one.
    bool flat = false;
};

} // namespace engine
