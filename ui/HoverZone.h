#pragma once
// Elements that appear only while a pointer is near any of them: each member's Reveal asks
// Active(), which holds while a member is hovered or pointed within (hidden members count, so
// pointing where one would be brings the zone up) and for LingerSeconds after. Main thread.
#include <limits>
#include <vector>

namespace qm {

class UiElement;

class HoverZone {
public:
    static constexpr double LingerSeconds = 0.6;

    // Adds a member; returns it for chaining.
    UiElement& Add(UiElement& element);
    bool Active();
    const std::vector<UiElement*>& Members() const { return members_; }

private:
    std::vector<UiElement*> members_;
    double lastHovered_ = -std::numeric_limits<double>::infinity();
};

} // namespace qm
