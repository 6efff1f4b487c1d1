#pragma once
// From OpenXR's right-handed space (x right, y up, z backwards) to the scene's left-handed one
// (x right, y up, z forward), and the located views as the tracked camera's eyes.
#include "engine/scene/Camera.h"
#include "engine/xr/XrHost.h"

namespace host {

engine::Vec3 ScenePosition(const XrVector3f& p);
engine::Quat SceneRotation(const XrQuaternionf& q);
// An eye located in the application space, relative to the camera's node (whose parents
// stand at the application space's origin).
engine::EyeView EyeFromView(const engine::xr::XrEye& eye, const engine::Node& cameraNode);

} // namespace host
