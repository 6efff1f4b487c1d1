#pragma once
// The simulated head: a pose that is set, or moves linearly from one pose to another over a
// stretch of simulated time. Deterministic: the pose is a function of the display time only.
#include <cstdint>

#include "simulator/Pose.h"

namespace simulator {

struct HeadPose {
    glm::vec3 position{0, 0, 0};
    float yawDegrees = 0, pitchDegrees = 0, rollDegrees = 0;
};

class SimulatedHead {
public:
    SimulatedHead();
    void Set(const HeadPose& pose);
    // From the pose at `now` to `target`, reached `seconds` later.
    void Move(const HeadPose& target, XrTime now, double seconds);
    HeadPose At(XrTime time) const;
    // With the noise.
    Pose PoseAt(XrTime time) const;
    // Jitter that is a function of the display time only: up to mm on each axis and degrees
    // about each axis.
    void SetNoise(float mm, float degrees) {
        noiseMetres_ = mm * 0.001f;
        noiseDegrees_ = degrees;
    }

private:
    float noiseMetres_ = 0, noiseDegrees_ = 0;
    HeadPose from_, to_;
    XrTime start_ = 0, end_ = 0;
};

} // namespace simulator
