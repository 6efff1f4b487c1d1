#pragma once
// Directions in the horizontal plane (y up), for placing things in front of the user.
#include "engine/core/Math.h"

namespace qm {

class Horizontal {
public:
    static constexpr float MinFlatSqrMagnitude = 0.0001f;

    // flat = (x, 0, z) of the direction, normalised when the result is true. When x² + z² is
    // below MinFlatSqrMagnitude the result is false and flat keeps the unnormalised (x, 0, z).
    static bool TryFlatten(engine::Vec3 direction, engine::Vec3& flat);
    // The flattened forward of the head; its flattened up when looking straight up or down;
    // else world forward.
    static engine::Vec3 Facing(engine::Quat headRotation);
    // The flattened direction from head to point; Facing when the point is straight above or below.
    static engine::Vec3 Away(engine::Vec3 head, engine::Quat headRotation, engine::Vec3 point);
};

} // namespace qm
