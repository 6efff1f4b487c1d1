#include "hosts/openxr/EyeViews.h"

#include <cmath>

namespace host {

engine::Vec3 ScenePosition(const XrVector3f& p) {
    return {p.x, p.y, -p.z};
}

engine::Quat SceneRotation(const XrQuaternionf& q) {
    // Mirroring z keeps rotations about z and turns those about x and y the other way.
    return engine::Math::Normalized(engine::Math::Q(-q.x, -q.y, q.z, q.w));
}

engine::EyeView EyeFromView(const engine::xr::XrEye& eye, const engine::Node& cameraNode) {
    engine::EyeView view;
    engine::Quat inverse = engine::Math::Inverse(cameraNode.Rotation());
    view.position = inverse * (ScenePosition(eye.pose.position) - cameraNode.Position());
    view.rotation = inverse * SceneRotation(eye.pose.orientation);
    view.tanLeft = std::tan(eye.fov.angleLeft);
    view.tanRight = std::tan(eye.fov.angleRight);
    view.tanDown = std::tan(eye.fov.angleDown);
    view.tanUp = std::tan(eye.fov.angleUp);
    return view;
}

} // namespace host
