#pragma once
// Poses in OpenXR's right-handed frame, on GLM quaternions (handedness plays no part here).
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "simulator/OpenXr.h"

namespace simulator {

struct Pose {
    glm::quat orientation{1, 0, 0, 0};
    glm::vec3 position{0, 0, 0};

    static Pose From(const XrPosef& p) {
        return {glm::quat(p.orientation.w, p.orientation.x, p.orientation.y, p.orientation.z),
                {p.position.x, p.position.y, p.position.z}};
    }
    XrPosef ToXr() const {
        return {{orientation.x, orientation.y, orientation.z, orientation.w}, {position.x, position.y, position.z}};
    }
    // This pose applied after `local`: local's coordinates taken into this pose's parent.
    Pose operator*(const Pose& local) const {
        return {orientation * local.orientation, position + orientation * local.position};
    }
    Pose Inverse() const {
        glm::quat inv = glm::conjugate(orientation);
        return {inv, inv * -position};
    }
};

// Yaw turns left about +y, pitch raises the view about +x, roll turns about the view axis;
// degrees, applied yaw first.
inline glm::quat OrientationFromAngles(float yawDegrees, float pitchDegrees, float rollDegrees) {
    return glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0, 1, 0)) *
           glm::angleAxis(glm::radians(pitchDegrees), glm::vec3(1, 0, 0)) *
           glm::angleAxis(glm::radians(rollDegrees), glm::vec3(0, 0, -1));
}

// A quaternion an application hands over must be of unit length (within a small tolerance).
inline bool IsUnitQuaternion(const XrQuaternionf& q) {
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return n > 0.98f && n < 1.02f;
}

} // namespace simulator
