/*
 * Builds, converts and blends rotations on glm quaternions and matrices. A forward, from, to or
 * axis vector too short to normalise gives the identity rotation instead of a division by zero.
 * Euler and EulerAngles rely on the same order, Ry * Rx * Rz, and must change together.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cmath>

namespace engine::Math {

namespace {
constexpr float RadToDeg = 57.29577951308232f;
constexpr float DegToRad = 0.017453292519943295f;
} // namespace

Quat LookRotation(Vec3 forward, Vec3 up) {
    float len = glm::length(forward);
    if (!(len > Epsilon)) return Identity();
    Vec3 f = forward / len;
    Vec3 r = glm::cross(up, f);
    if (glm::dot(r, r) < 1e-12f) {
        // Up is parallel to forward: any perpendicular up will do, keep it deterministic.
        r = glm::cross(std::abs(f.y) < 0.99f ? Up : Vec3(0, 0, -1), f);
    }
    r = glm::normalize(r);
    // f and r are perpendicular unit vectors, so u needs no scaling. With forward +z and up +y, r
    // is +x and u is +y: the identity.
    Vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(Mat3(r, u, f)));
}

Quat FromToRotation(Vec3 from, Vec3 to) {
    float lf = glm::length(from), lt = glm::length(to);
    if (!(lf > Epsilon) || !(lt > Epsilon)) return Identity();
    Vec3 a = from / lf, b = to / lt;
    float d = glm::dot(a, b);
    if (d < -0.999999f) {
        // Opposite: turn half way round any axis perpendicular to a.
        Vec3 axis = glm::cross(Right, a);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(Up, a);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    Vec3 c = glm::cross(a, b);
    // Normalising (1 + cos, cross) gives the half-angle quaternion without trigonometry: at 90
    // degrees d = 0 and |c| = 1, so w becomes 0.707. Near d = -1 all four components vanish, hence
    // the separate branch above.
    return glm::normalize(Quat(1 + d, c.x, c.y, c.z));
}

Quat AngleAxis(float degrees, Vec3 axis) {
    float len = glm::length(axis);
    if (!(len > Epsilon)) return Identity();
    return glm::angleAxis(degrees * DegToRad, axis / len);
}

float Angle(Quat a, Quat b) {
    // q and -q are the same rotation, hence abs. Angles below about 0.16 degrees come out as 0.
    float d = std::min(std::abs(glm::dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * RadToDeg;
}

float Angle(Vec3 a, Vec3 b) {
    const float la = glm::length(a), lb = glm::length(b);
    if (la <= 0 || lb <= 0) return 0;
    // Rounding can push the cosine slightly past 1, where acos gives NaN.
    return std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f)) * RadToDeg;
}

Quat Inverse(Quat q) {
    return glm::inverse(q);
}

Quat Euler(Vec3 degrees) {
    Quat qx = glm::angleAxis(degrees.x * DegToRad, Right);
    Quat qy = glm::angleAxis(degrees.y * DegToRad, Up);
    Quat qz = glm::angleAxis(degrees.z * DegToRad, Forward);
    return qy * qx * qz;
}

Vec3 EulerAngles(Quat q) {
    // R = Ry * Rx * Rz; glm matrices are indexed [column][row].
    Mat3 m = glm::mat3_cast(glm::normalize(q));
    float sx = -m[2][1];
    float x, y, z;
    if (std::abs(sx) < 0.999999f) {
        x = std::asin(sx);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: fold z into y.
        x = sx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
        // Only a combined turn can be read here: y - z at x = 90, y + z at x = -90.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    // Maps into 0..360: -30 becomes 330, and -0.00001, which would round up to 360, becomes 0.
    auto wrap = [](float rad) {
        float d = rad * RadToDeg;
        d = std::fmod(d, 360.0f);
        if (d < 0) d += 360.0f;
        return d >= 359.9999f ? 0.0f : d;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

Quat SlerpUnclamped(Quat a, Quat b, float t) {
    float d = glm::dot(a, b);
    // b and -b are the same rotation; flipping the sign takes the shorter arc.
    if (d < 0) {
        b = -b;
        d = -d;
    }
    // For nearly equal rotations the sine below is close to 0, so a normalised straight blend
    // replaces the division.
    if (d > 0.9995f) return glm::normalize(a + (b - a) * t);
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    return glm::normalize(a * (std::sin((1 - t) * theta) / s) + b * (std::sin(t * theta) / s));
}

Quat Slerp(Quat a, Quat b, float t) {
    return SlerpUnclamped(a, b, Clamp01(t));
}

Quat Normalized(Quat q) {
    float l = glm::length(q);
    return l > Epsilon ? q / l : Identity();
}

Mat4 TRS(Vec3 position, Quat rotation, Vec3 scale) {
    Mat4 m = glm::mat4_cast(rotation);
    // Scaling the rotation's columns means a point is scaled along its own axes first, then
    // rotated, then moved.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1);
    return m;
}

} // namespace engine::Math
