/*
 * Stamps the time of each hit on a member and compares it with the current time.
 */
#include "ui/HoverZone.h"

#include "engine/core/Time.h"
#include "ui/UiPanel.h"

namespace qm {

UiElement& HoverZone::Add(UiElement& element) {
    members_.push_back(&element);
    return element;
}

bool HoverZone::Active() {
    double now = engine::Time::UnscaledTime();
    for (UiElement* m : members_) {
        bool shownGroup = m->InShownGroup();
        if ((m->Hovered() && m->Revealed && shownGroup) || (shownGroup && m->Panel().PointedWithin(m->Box))) {
            lastHovered_ = now;
            return true;
        }
    }
    // Before the first hit the difference is infinite, so the zone starts inactive.
    return now - lastHovered_ < LingerSeconds;
}

} // namespace qm
