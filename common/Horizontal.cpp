/*
 * Projects directions onto the horizontal plane and falls back when too little of one is left
 * there: Away turns to Facing, and Facing ends at world forward, so neither needs a failure
 * result.
 */
#include "common/Horizontal.h"

#include <cmath>

namespace qm {

using engine::Vec3;

bool Horizontal::TryFlatten(Vec3 direction, Vec3& flat) {
    flat = Vec3(direction.x, 0, direction.z);
    float sqr = flat.x * flat.x + flat.z * flat.z;
    // The negated comparison also rejects NaN. For example (0.003, 1, 0.004) gives 0.000025 and
    // fails.
    if (!(sqr >= MinFlatSqrMagnitude)) return false;
    float length = std::sqrt(sqr);
    flat = length > 0.00001f ? flat / length : Vec3(0);
    return true;
}

Vec3 Horizontal::Facing(engine::Quat headRotation) {
    Vec3 flat;
    if (TryFlatten(headRotation * engine::Math::Forward, flat)) return flat;
    if (TryFlatten(headRotation * engine::Math::Up, flat)) return flat;
    return engine::Math::Forward;
}

Vec3 Horizontal::Away(Vec3 head, engine::Quat headRotation, Vec3 point) {
    Vec3 flat;
    if (TryFlatten(point - head, flat)) return flat;
    return Facing(headRotation);
}

} // namespace qm
