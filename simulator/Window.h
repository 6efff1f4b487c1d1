#pragma once
// The simulated headset's window (GLFW): the composed left eye (the room with the application
// over it, as seen from the head), square and as large as the window allows, with a mark where
// each controller would place a picture; below it a line of what is held and the recording,
// and a line with the application's status text (its status card); on F1 a guide to the
// mapping. A person drives the head and both controllers with mouse, keyboard and a gamepad
// (README, "The simulator window"); what they do is applied at each new frame and, when
// recording, written as script lines ("at FRAME ...") that replay headless to the same frames.
// Each F2 take goes to a file of its own (recording.txt, recording-2.txt, ...).
//
// Runs on the thread that calls the runtime (the application's main thread), under the
// runtime's lock. Its GL context is its own; the caller's is made current again afterwards.
#include <array>
#include <chrono>
#include <cstdint>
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

// Where the eye is drawn in a window's framebuffer (GL's origin, bottom left): the largest
// square above the two text lines, centred.
struct EyeArea {
    int x = 0, y = 0, size = 1;
    static constexpr int StripPixels = 48; // the two text lines below the eye
    static EyeArea For(int width, int height);
};

class SimulatorWindow {
public:
    // The eye's size when the window is open: its status text is legible at this size.
    static constexpr std::uint32_t EyePixels = 1024;
    // The application places a picture this far below the grip (its default rest height): the
    // window holds the grip this far off the surface under the mouse.
    static constexpr float RestHeightMetres = 0.02f;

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

    // Writes every change from now on as script lines into `file`, or, when a recording is
    // there already, the next free take (file-2.txt, file-3.txt); frames count from the take's
    // start. An empty path stops: the take ends with "at N end", its last frame.
    bool Record(const std::filesystem::path& file, std::string& error);
    bool Recording() const { return record_.is_open(); }
    // The file of the take being written, or of the last one.
    const std::filesystem::path& RecordFile() const { return recordFile_; }

private:
    SimulatorWindow() = default;
    bool Init(std::string& error);
    void ApplyPointer(Instance& instance, const Pose& eye);
    void RecordChanges(const Instance& instance);
    // Frames of the take: 1 is its first.
    std::uint64_t TakeFrame(std::uint64_t frame) const { return frame - takeStart_ + 1; }
    void EndTake();
    void DrawOverlay(const Instance& instance);
    unsigned TextTexture(const std::string& text, int width, int& height);
    EyeArea Area() const;

    // Keys and mouse buttons that went down since the last frame, so that a tap shorter than
    // a frame still counts for one.
    std::set<int> tappedKeys_, tappedButtons_;
    bool Down(int key) const;
    bool ButtonDown(int button) const;

    GLFWwindow* window_ = nullptr;
    unsigned program_ = 0, eyeTexture_ = 0, guideTexture_ = 0, statusTexture_ = 0, vertexArray_ = 0;
    int guideWidth_ = 0, guideHeight_ = 0, statusWidth_ = 0, statusHeight_ = 0;
    std::string statusText_;
    // Each hand's surface the window last laid it on (the placing mark goes down onto it).
    std::array<glm::vec3, 2> surfaceNormals_{glm::vec3(0, 1, 0), glm::vec3(0, 1, 0)};
    bool guide_ = false, guideKeyDown_ = false, recordKeyDown_ = false;
    double lastX_ = -1, lastY_ = -1;
    bool looking_ = false;
    // The head as the window last left it (its yaw orients the right controller).
    HeadPose head_;
    // What the recording last wrote.
    std::ofstream record_;
    std::filesystem::path recordFile_, recordBase_;
    std::uint64_t takeStart_ = 1, lastFrame_ = 0;
    bool exitRecorded_ = false;
    // The display keeps to the wall clock: the last frame's moment, and the periods this frame
    // skipped (recorded before the frame's changes).
    std::chrono::steady_clock::time_point lastApply_{};
    std::uint32_t skipped_ = 0;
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
// The grip pose from which the application places a picture at a surface point: the grip
// RestHeightMetres off the surface along its normal, pointing along the head's yaw; lying on
// the table nearly flat (its tip just above the paper), at the wall pointing into it.
HeadPose GripForPlacing(const glm::vec3& point, const glm::vec3& normal, float headYawDegrees);
// Where the application places from that grip: RestHeightMetres from it, down onto the surface.
glm::vec3 PlacingPoint(const HeadPose& grip, const glm::vec3& normal);
// `file` when there is no such file yet, else the first free "stem-N.ext" beside it (N from 2).
std::filesystem::path NextTake(const std::filesystem::path& file);

} // namespace simulator
