#pragma once
// Releasing engine objects at the end of the frame, so that nothing drawn or referenced this
// frame disappears half way through it.
#include <memory>

namespace engine {

class Node;

class Objects {
public:
    // The node and its subtree are freed at the end of the frame.
    static void Discard(Node* node);
    // The reference is dropped at the end of the frame (the object goes when its last
    // reference does).
    static void Discard(std::shared_ptr<void> object);
    // Called by the frame loop at the end of every frame.
    static void ReleaseDiscarded();
    static std::size_t PendingCount();
};

} // namespace engine
