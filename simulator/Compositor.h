#pragma once
// The headless compositor: for each eye it draws the simulated room from the eye (it stands
// for passthrough), then blends the submitted layers over it in order: projection layers
// reprojected from the pose and field of view each was rendered with, quad layers as
// rectangles in the room. Runs on the runtime's GL context; every
// method expects that context to be current.
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Image.h"
#include "simulator/Pose.h"

namespace simulator {

class RoomRenderer;

class Compositor {
public:
    enum class Alpha { Opaque, Straight, Premultiplied };
    struct LayerView {
        unsigned texture = 0;
        bool array = false;
        int arrayIndex = 0;
        int width = 0, height = 0; // of the swapchain image
        XrRect2Di rect{};
        glm::quat orientation{1, 0, 0, 0}; // the view the layer was rendered from, in the room
        XrFovf fov{};
        Alpha alpha = Alpha::Straight;
        bool srgb = false;
        // A quad layer: the unit square (-0.5..0.5 in x and y, facing +z) taken into the room.
        bool quad = false;
        glm::mat4 model{1.0f};
    };
    struct Eye {
        Pose pose; // in the room
        XrFovf fov{};
        std::vector<LayerView> layers;
    };

    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool Init(int eyeWidth, int eyeHeight, std::string& error);
    // showRoom: the environment shows through (ALPHA_BLEND); otherwise the eye starts black.
    // The room is drawn again only when the eye's pose or field of view changed.
    void Compose(int eye, const Eye& frame, bool showRoom);
    // The composed eye as RGB, rows top first.
    bool ReadEye(int eye, engine::Image& out, std::string& error);
    // Frees the GL objects (the context must be current).
    void Release();

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void DrawRoom(int eye, const Eye& frame);

    std::unique_ptr<RoomRenderer> room_;
    int width_ = 0, height_ = 0;
    unsigned framebuffers_[2] = {}, colours_[2] = {};
    // The room as each eye last saw it: drawn again only when the eye moves.
    unsigned roomFramebuffers_[2] = {}, roomColours_[2] = {}, roomDepths_[2] = {};
    struct RoomKey {
        Pose pose;
        XrFovf fov{};
        bool valid = false;
    } roomKeys_[2];
    unsigned programs_[8] = {}; // by quad (4), array image (2), sRGB image (1)
    unsigned sampler_ = 0, vertexArray_ = 0;
    bool composed_[2] = {};
};

// The GL projection of an OpenXR field of view (clip depth -1 to 1).
glm::mat4 ProjectionFromFov(const XrFovf& fov, float nearZ, float farZ);
// The view matrix of a pose: the room into the pose's frame.
glm::mat4 ViewFromPose(const Pose& pose);

} // namespace simulator
