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
    using Component::Component;

    // Where the group sits among the see-through queues.
    int queue = 3000;
};

} // namespace engine
