#pragma once
// Vectors and rotations for a left-handed scene: x right, y up, z forward. Angles in degrees.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;

// A half-line: origin and unit direction.
struct Ray {
    Vec3 origin{0, 0, 0};
    Vec3 direction{0, 0, 1};
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

namespace Math {

inline constexpr Vec3 Right{1, 0, 0};
inline constexpr Vec3 Up{0, 1, 0};
inline constexpr Vec3 Forward{0, 0, 1};
inline constexpr float Epsilon = 1e-6f;

// Quaternion from components in x, y, z, w order (glm's constructor takes w first).
inline Quat Q(float x, float y, float z, float w) {
    return Quat(w, x, y, z);
}
inline Quat Identity() {
    return Quat(1, 0, 0, 0);
}

// Rotation whose forward (+z) is `forward` and whose up lies in the plane of forward and `up`.
// A zero forward gives identity; an up parallel to forward picks another up.
Quat LookRotation(Vec3 forward, Vec3 up = Up);
// Shortest rotation taking direction `from` to `to`; stable when they are opposite.
Quat FromToRotation(Vec3 from, Vec3 to);
Quat AngleAxis(float degrees, Vec3 axis);
// Angle in degrees between two rotations (0..180).
float Angle(Quat a, Quat b);
// Angle in degrees between two directions (0..180); 0 when either has no length.
float Angle(Vec3 a, Vec3 b);
Quat Inverse(Quat q);
// Euler angles applied z first, then x, then y.
Quat Euler(Vec3 degrees);
Vec3 EulerAngles(Quat q);
Quat Slerp(Quat a, Quat b, float t);
// Does not clamp t: t > 1 carries on past b.
Quat SlerpUnclamped(Quat a, Quat b, float t);
Quat Normalized(Quat q);
Mat4 TRS(Vec3 position, Quat rotation, Vec3 scale);

inline float Clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline float SqrMagnitude(Vec3 v) {
    return glm::dot(v, v);
}

} // namespace Math
} // namespace engine
