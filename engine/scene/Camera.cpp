/*
 * Turns a camera's settings into the eye views, image sizes and matrices that drawing needs. Eyes
 * yields the views, and each is then passed to Projection, View and EyePosition, which add the
 * clip planes and the node's current pose. The default views depend on the image size, so changing
 * a target can change their width. Cameras marked main share one static list, which SetMain edits
 * and Main searches.
 */
#include "engine/scene/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/RenderTarget.h"

namespace engine {

namespace {
// Cameras marked main, oldest first; the newest enabled one is the main camera.
std::vector<Camera*>& MainCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
} // namespace

Camera::Camera(Node& node) : Component(node) {}

Camera::~Camera() {
    // Takes the raw pointer out of the shared list, so Main cannot return a destroyed camera.
    SetMain(false);
}

Camera* Camera::Main() {
    auto& cameras = MainCameras();
    // Walks from the newest mark back, so disabling the newest main camera hands the role to the
    // one marked before it.
    for (auto it = cameras.rbegin(); it != cameras.rend(); ++it)
        if ((*it)->Enabled() && !(*it)->GetNode().Discarded()) return *it;
    return nullptr;
}

void Camera::SetMain(bool main) {
    auto& cameras = MainCameras();
    // Erasing first keeps a camera from being listed twice and makes marking it again move it to
    // the newest place.
    std::erase(cameras, this);
    main_ = main;
    if (main) cameras.push_back(this);
}

std::vector<EyeView> Camera::Eyes() const {
    if (!eyes_.empty()) return eyes_;
    EyeView eye;
    // With 90 degrees tanUp is tan(45°) = 1; a 2048 × 1024 image then gives tanRight = 2.
    eye.tanUp = std::tan(glm::radians(fov_) * 0.5f);
    eye.tanDown = -eye.tanUp;
    eye.tanRight = eye.tanUp * float(ImageWidth()) / float(ImageHeight());
    eye.tanLeft = -eye.tanRight;
    if (!stereo_) return {eye};
    EyeView left = eye, right = eye;
    // Each eye moves half the separation along the node's x axis: 0.064 gives -0.032 and +0.032.
    left.position = Vec3(-separation_ * 0.5f, 0, 0);
    right.position = Vec3(separation_ * 0.5f, 0, 0);
    return {left, right};
}

int Camera::EyeWidth() const {
    return std::max(1, int(std::lround(eyeWidth_ * eyeScale_)));
}
int Camera::EyeHeight() const {
    return std::max(1, int(std::lround(eyeHeight_ * eyeScale_)));
}

int Camera::ImageWidth() const {
    // The lower bound of 1 also keeps the aspect division in Eyes from dividing by zero.
    if (!eyeTargets_.empty() && eyeTargets_[0]) return std::max(1, eyeTargets_[0]->Width());
    return target_ ? std::max(1, target_->Width()) : EyeWidth();
}
int Camera::ImageHeight() const {
    if (!eyeTargets_.empty() && eyeTargets_[0]) return std::max(1, eyeTargets_[0]->Height());
    return target_ ? std::max(1, target_->Height()) : EyeHeight();
}

std::shared_ptr<RenderTarget> Camera::EyeImage(int eye) const {
    if (eye >= 0 && std::size_t(eye) < eyeTargets_.size() && eyeTargets_[std::size_t(eye)])
        return eyeTargets_[std::size_t(eye)];
    if (eye == 0 && target_) return target_;
    return eye >= 0 && eye < int(images_.size()) ? images_[eye].final : nullptr;
}

Mat4 Camera::Projection(const EyeView& eye) const {
    // View space is left-handed with z forward, so clip w = +z; GL clip depth runs -1..1.
    float l = eye.tanLeft, r = eye.tanRight, d = eye.tanDown, u = eye.tanUp;
    float n = near_, f = far_;
    Mat4 m(0.f);
    m[0][0] = 2.f / (r - l);
    m[2][0] = -(r + l) / (r - l);
    m[1][1] = 2.f / (u - d);
    m[2][1] = -(u + d) / (u - d);
    m[2][2] = (f + n) / (f - n);
    // With the entry above this maps z = near to clip z = -near and z = far to +far; divided by w
    // = z, that is -1 and 1.
    m[3][2] = -2.f * f * n / (f - n);
    m[2][3] = 1.f;
    return m;
}

Vec3 Camera::EyePosition(const EyeView& eye) const {
    const Node& node = GetNode();
    return node.Position() + node.Rotation() * eye.position;
}

Mat4 Camera::View(const EyeView& eye) const {
    Quat rotation = GetNode().Rotation() * eye.rotation;
    // The unit scale keeps the node's own scale from stretching the view.
    return glm::inverse(Math::TRS(EyePosition(eye), rotation, Vec3(1)));
}

} // namespace engine
