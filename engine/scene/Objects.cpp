/*
 * Nodes are handed to their scene to free; other objects wait as shared references in one
 * process-wide list.
 */
#include "engine/scene/Objects.h"

#include <vector>

#include "engine/scene/Scene.h"

namespace engine {

namespace {
std::vector<std::shared_ptr<void>>& Pending() {
    static std::vector<std::shared_ptr<void>> pending;
    return pending;
}
} // namespace

void Objects::Discard(Node* node) {
    if (node && !node->Discarded()) node->GetScene().Discard(*node);
}

void Objects::Discard(std::shared_ptr<void> object) {
    if (object) Pending().push_back(std::move(object));
}

void Objects::ReleaseDiscarded() {
    // Moved out first, so that a destructor calling Discard adds to the next batch, not to the one
    // being cleared.
    auto released = std::move(Pending());
    Pending().clear();
    released.clear();
}

std::size_t Objects::PendingCount() {
    return Pending().size();
}

} // namespace engine
