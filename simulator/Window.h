#pragma once
// The simulated headset's window (GLFW): the composed left eye (the room with the application
// over it, as seen from the head) with marks where the controllers' tips are, a status line of
// what is held, and on F1 a guide to the mapping. A person drives the head and both
// controllers with mouse, keyboard and a gamepad (README, "The simulator window"); what they do
// is applied at each new frame and, when recording, written as script lines ("at FRAME ...")
// that replay headless to the same frames.
//
// Runs on the thread that calls the runtime (the application's main thread), under the
// runtime's lock. Its GL context is its own; the caller's is made current again afterwards.
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "engine/assets/Image.h"
#include "simulator/Controllers.h"
#include "simulator/Head.h"

struct GLFWwindow;

namespace simulator {

class Instance;

class SimulatorWindow {
public:
    static constexpr int Size = 768;

    // None when there is no display or no window can be opened (error says why).
    static std::unique_ptr<SimulatorWindow> Open(std::string& error);
    ~SimulatorWindow();
    SimulatorWindow(const SimulatorWindow&) = delete;
    SimulatorWindow& operator=(const SimulatorWindow&) = delete;

    // Shows a composed eye (RGB, rows top first) and handles the window's events.
    void Show(const engine::Image& eye, const Instance& instance);
    // At each new frame, before the script's commands: what the person did since the last one.
    void Apply(Instance& instance);
    bool CloseRequested() const;

    // Writes every change from now on as script lines; an empty path stops.
    bool Record(const std::filesystem::path& file, std::string& error);
    bool Recording() const { return record_.is_open(); }

private:
    SimulatorWindow() = default;
    bool Init(std::string& error);
    void ApplyPointer(Instance& instance, const Pose& eye);
    void RecordChanges(const Instance& instance);
    void DrawOverlay(const Instance& instance);
    unsigned TextTexture(const std::string& text, int& width, int& height);

    // Keys and mouse buttons that went down since the last frame, so that a tap shorter than
    // a frame still counts for one.
    std::set<int> tappedKeys_, tappedButtons_;
    bool Down(int key) const;
    bool ButtonDown(int button) const;

    GLFWwindow* window_ = nullptr;
    unsigned program_ = 0, eyeTexture_ = 0, guideTexture_ = 0, statusTexture_ = 0, vertexArray_ = 0;
    int guideWidth_ = 0, guideHeight_ = 0, statusWidth_ = 0, statusHeight_ = 0;
    std::string statusText_;
    bool guide_ = false, guideKeyDown_ = false, recordKeyDown_ = false;
    double lastX_ = -1, lastY_ = -1;
    bool looking_ = false;
    // The head as the window last left it (its yaw orients the right controller).
    HeadPose head_;
    // What the recording last wrote.
    std::ofstream record_;
    std::filesystem::path recordFile_;
    HeadPose recordedHead_;
    std::array<HeadPose, 2> recordedHands_{};
    std::array<std::array<float, int(Control::Count)>, 2> recordedValues_{};
    bool recordedAny_ = false;
    // What the window held last frame, so that it lets go only of its own presses.
    std::array<std::array<bool, int(Control::Count)>, 2> held_{};
    std::array<std::array<float, 2>, 2> sticks_{};
    std::array<float, 2> gripValues_{};
};

// Where a ray from the eye first meets the room's table top, wall or floor (STAGE, OpenXR
// axes); false when it meets none. normal is that surface's.
bool HitRoom(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit, glm::vec3& normal);
// The grip pose that puts the controller's tip (its aim point) on a surface point, pointing
// along the head's yaw and tilted down onto it.
HeadPose GripForTip(const glm::vec3& tip, const glm::vec3& normal, float headYawDegrees);

} // namespace simulator
