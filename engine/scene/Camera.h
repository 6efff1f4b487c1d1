#pragma once
// A camera on a node: it draws its node's scene from the node's pose into its eye images
// (one, or two for stereo) or into a target, then runs its full-screen post pass.
// Eye images are (EyeResolution × EyeTextureScale) pixels; drawing is multisampled with
// MsaaSamples when AllowMsaa is on, then resolved before the post pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Node.h"

namespace engine {

class Material;
class RenderTarget;

// One eye: pose relative to the camera's node and the field of view as tangents of the
// half-angles (left and down are negative).
struct EyeView {
    Vec3 position{0, 0, 0};
    Quat rotation = Math::Identity();
    float tanLeft = -1;
    float tanRight = 1;
    float tanDown = -1;
    float tanUp = 1;
};

class Camera : public Component {
public:
    explicit Camera(Node& node);
    ~Camera() override;

    // The enabled camera marked main that was marked last, or null.
    static Camera* Main();
    bool IsMain() const { return main_; }
    void SetMain(bool main);

    Vec4 ClearColor() const { return clearColor_; }
    void SetClearColor(Vec4 colour) { clearColor_ = colour; }
    float NearPlane() const { return near_; }
    float FarPlane() const { return far_; }
    void SetClipPlanes(float nearPlane, float farPlane) {
        near_ = nearPlane;
        far_ = farPlane;
    }
    // Vertical field of view of the default eyes, degrees; the width follows the aspect of the
    // image drawn into (ImageWidth / ImageHeight).
    float FieldOfView() const { return fov_; }
    void SetFieldOfView(float degrees) { fov_ = degrees; }
    bool AllowHdr() const { return false; }

    // Stereo draws two eyes EyeSeparation apart (left first).
    bool Stereo() const { return stereo_; }
    void SetStereo(bool stereo) { stereo_ = stereo; }
    float EyeSeparation() const { return separation_; }
    void SetEyeSeparation(float metres) { separation_ = metres; }
    // Eyes given by the XR runtime each frame replace the default ones until cleared.
    void SetEyes(std::vector<EyeView> eyes) { eyes_ = std::move(eyes); }
    void ClearEyes() { eyes_.clear(); }
    std::vector<EyeView> Eyes() const;
    int EyeCount() const { return !eyes_.empty() ? int(eyes_.size()) : (stereo_ ? 2 : 1); }

    // The device's recommended per-eye size, before EyeTextureScale.
    void SetEyeResolution(int width, int height) {
        eyeWidth_ = width;
        eyeHeight_ = height;
    }
    int EyeWidth() const;  // scaled
    int EyeHeight() const; // scaled
    // The size of what the camera draws into: the first eye target's or the target's when one
    // is set, else the scaled eye size. The default eyes take their aspect from it.
    int ImageWidth() const;
    int ImageHeight() const;
    float EyeTextureScale() const { return eyeScale_; }
    void SetEyeTextureScale(float scale) { eyeScale_ = scale; }
    int MsaaSamples() const { return allowMsaa_ ? samples_ : 1; }
    void SetMsaaSamples(int samples) { samples_ = samples < 1 ? 1 : samples; }
    bool AllowMsaa() const { return allowMsaa_; }
    void SetAllowMsaa(bool allow) { allowMsaa_ = allow; }

    // Bits of renderer layers this camera draws (all by default).
    std::uint32_t CullingMask() const { return mask_; }
    void SetCullingMask(std::uint32_t mask) { mask_ = mask; }

    // The full-screen pass run on each eye image after the scene: its material samples
    // the image as "_MainTex". Null: the image is copied as it is.
    const std::shared_ptr<Material>& PostPass() const { return post_; }
    void SetPostPass(std::shared_ptr<Material> material) { post_ = std::move(material); }

    // When set, the camera draws (eye 0) into this target instead of its eye images.
    const std::shared_ptr<RenderTarget>& Target() const { return target_; }
    void SetTarget(std::shared_ptr<RenderTarget> target) { target_ = std::move(target); }

    // When set, eye i draws its final image into EyeTargets()[i] (an XR swapchain image, say)
    // instead of an image of the camera's own; the eyes take their size from the first.
    const std::vector<std::shared_ptr<RenderTarget>>& EyeTargets() const { return eyeTargets_; }
    void SetEyeTargets(std::vector<std::shared_ptr<RenderTarget>> targets) { eyeTargets_ = std::move(targets); }

    // The camera's own images, made and sized by the renderer: per eye, the (multisampled)
    // scene image and the final image after the post pass.
    struct EyeImages {
        std::shared_ptr<RenderTarget> scene;
        std::shared_ptr<RenderTarget> final;
    };
    std::vector<EyeImages>& Images() const { return images_; }
    // The final image of an eye as last drawn (the target when one is set); null before the
    // camera was first drawn.
    std::shared_ptr<RenderTarget> EyeImage(int eye) const;

    // Projection of an eye for GL clip space (depth -1..1), left-handed view space (z forward).
    Mat4 Projection(const EyeView& eye) const;
    // World to view of an eye.
    Mat4 View(const EyeView& eye) const;
    Vec3 EyePosition(const EyeView& eye) const;

private:
    Vec4 clearColor_{0, 0, 0, 0};
    float near_ = 0.05f;
    float far_ = 10000.f;
    float fov_ = 90.f;
    bool stereo_ = false;
    float separation_ = 0.064f;
    std::vector<EyeView> eyes_;
    int eyeWidth_ = 1024;
    int eyeHeight_ = 1024;
    float eyeScale_ = 1.f;
    int samples_ = 1;
    bool allowMsaa_ = true;
    bool main_ = false;
    std::uint32_t mask_ = 0xffffffffu;
    std::shared_ptr<Material> post_;
    std::shared_ptr<RenderTarget> target_;
    std::vector<std::shared_ptr<RenderTarget>> eyeTargets_;
    mutable std::vector<EyeImages> images_;
};

} // namespace engine
