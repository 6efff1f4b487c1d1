#pragma once
// The runtime's objects and the rules they keep; the OpenXR entry points (api/) check their
// arguments and call in here. One process-wide lock guards everything: every entry point
// holds it for the whole call (xrWaitFrame lets go of it while it blocks).
//
// Contents: Runtime (handles and lock), EventQueue, Instance (also the script's target),
// Session (state machine, frame loop, compositor), Space, Swapchain.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "simulator/Actions.h"
#include "simulator/Compositor.h"
#include "simulator/Controllers.h"
#include "simulator/Window.h"
#include "simulator/Graphics.h"
#include "simulator/Head.h"
#include "simulator/OpenXr.h"
#include "simulator/Script.h"

namespace simulator {

class Instance;
class Session;

enum class HandleKind { Instance, Session, Space, Swapchain, ActionSet, Action };

// Constants of the simulated headset.
struct Device {
    static constexpr XrSystemId SystemId = 1;
    // The recommended eye size of headless runs, unless QM_SIM_EYE_SIZE asks for another.
    static constexpr uint32_t RecommendedEyePixels = 512;
    static constexpr uint32_t MinEyePixels = 64;
    static constexpr uint32_t MaxImagePixels = 2048;
    static constexpr uint32_t MaxLayerCount = 16;
    static constexpr uint32_t SwapchainImageCount = 3;
    static constexpr XrTime StartTime = 1'000'000'000; // the first frame comes one period later
    static constexpr std::size_t EventQueueCapacity = 64;
    static XrFovf EyeFov(int eye);
};

class Runtime {
public:
    static Runtime& Get();
    std::mutex& Mutex() { return mutex_; }
    std::condition_variable& FrameBegun() { return frameBegun_; }

    uint64_t Add(HandleKind kind, void* object);
    void Remove(uint64_t handle);
    // The object of that kind, or null for a null, unknown, destroyed or other-kind handle.
    void* Find(uint64_t handle, HandleKind kind) const;
    template <class T> T* Find(uint64_t handle, HandleKind kind) const { return static_cast<T*>(Find(handle, kind)); }

    // Instances alive, for the ones that go with the process.
    std::vector<std::unique_ptr<Instance>> instances;

private:
    std::mutex mutex_;
    std::condition_variable frameBegun_;
    std::unordered_map<uint64_t, std::pair<HandleKind, void*>> handles_;
    uint64_t next_ = 0x51000;
};

class EventQueue {
public:
    // A full queue drops its oldest events other than session-state changes and instance
    // loss; an XR_TYPE_EVENT_DATA_EVENTS_LOST event, where the first of them was, counts them.
    void Push(const XrEventDataBuffer& event);
    template <class T> void Push(const T& event) {
        XrEventDataBuffer buffer{};
        static_assert(sizeof(T) <= sizeof(buffer));
        std::memcpy(&buffer, &event, sizeof(T));
        Push(buffer);
    }
    bool Pop(XrEventDataBuffer& out);
    void LoseEvents(uint32_t count);
    void DropSession(XrSession session);

private:
    bool DropOldest();
    std::deque<XrEventDataBuffer> queue_;
};

// A reference space's origin in the room over time: each change takes effect at its time.
class OriginHistory {
public:
    explicit OriginHistory(Pose base = {}) : base_(base) {}
    void Change(XrTime changeTime, const Pose& inPrevious);
    Pose At(XrTime time) const;

private:
    Pose base_;
    std::vector<std::pair<XrTime, Pose>> changes_; // in announcement order
};

class Space {
public:
    Session& session;
    uint64_t handle = 0;
    XrReferenceSpaceType type;
    Pose offset;
    // Action spaces follow a pose action's bound source; none is tracked yet.
    const Action* action = nullptr;
    XrPath subactionPath = XR_NULL_PATH;
    Space(Session& s, XrReferenceSpaceType t, const Pose& o) : session(s), type(t), offset(o) {}
    // The space's pose in the room at that time.
    Pose InRoom(XrTime time) const;
};

class Swapchain {
public:
    Session& session;
    uint64_t handle = 0;
    XrSwapchainCreateInfo info{};
    std::vector<unsigned> textures;
    bool array = false, srgb = false;
    std::deque<uint32_t> acquired; // oldest first
    bool frontWaited = false;
    uint32_t nextIndex = 0;
    int lastReleased = -1;
    bool everAcquired = false;
    explicit Swapchain(Session& s) : session(s) {}
};

class Session {
public:
    Instance& instance;
    uint64_t handle = 0;
    std::unique_ptr<GraphicsContext> graphics;
    std::unique_ptr<Compositor> compositor;
    std::vector<std::unique_ptr<Space>> spaces;
    std::vector<std::unique_ptr<Swapchain>> swapchains;

    bool actionSetsAttached = false;

    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    bool running = false, exitRequested = false, lossPending = false;
    // Whether the running session's frame loop has waited for a frame yet.
    bool synchronized = false;
    // Frame loop: a waited frame not yet begun, a begun frame not yet ended.
    bool waited = false, begun = false;
    XrTime waitedTime = 0, begunTime = 0;
    bool screenshotWritten = false;

    explicit Session(Instance& i) : instance(i) {}
    ~Session();
    XrSession Handle() const { return XrSession(handle); }

    // Queues the state change event.
    void SetState(XrSessionState next);
    // Walks the legal path of states to `target` (a script or the application's request).
    void GoTo(XrSessionState target);
    void Begin();
    void End();

    XrResult WaitFrame(std::unique_lock<std::mutex>& lock, XrFrameState& out);
    XrResult BeginFrame();
    // Layers are checked by the caller; this composes them.
    XrResult EndFrame(const XrFrameEndInfo& info);
    bool ShouldRender() const { return state == XR_SESSION_STATE_VISIBLE || state == XR_SESSION_STATE_FOCUSED; }

    // Composes the last ended frame if that has not been done yet. Without a window nothing
    // shows a frame but a screenshot, so a frame is composed only when a screenshot needs it,
    // or before the application may draw into one of its images again (acquire, destroy).
    void ComposePending();
    // Composes now if the pending frame shows this image.
    void ComposeBeforeReuse(const Swapchain& swapchain, int image);

    // Writes the composed left eye; false with error when there is none.
    bool WriteScreenshot(const std::filesystem::path& file, std::string& error);
    void DestroySpace(Space* space);
    void DestroySwapchain(Swapchain* swapchain);
    // The success code of a call on the session: while loss is pending no other one.
    XrResult SessionResult(XrResult otherwise = XR_SUCCESS) const {
        return lossPending ? XR_SESSION_LOSS_PENDING : otherwise;
    }

private:
    struct PendingFrame {
        Compositor::Eye eyes[2];
        bool showRoom = false;
        std::vector<std::pair<const Swapchain*, int>> images; // swapchain, image index
    };
    // The frame as the compositor needs it: image names, poses in the room, alpha modes.
    PendingFrame Describe(const XrFrameEndInfo& info) const;
    std::optional<PendingFrame> pending_;
};

class Instance final : public ScriptTarget {
public:
    uint64_t handle = 0;
    std::set<std::string> extensions;
    std::string applicationName;

    std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND,
                                                   XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    std::vector<XrReferenceSpaceType> referenceSpaces{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                      XR_REFERENCE_SPACE_TYPE_STAGE};
    std::vector<float> refreshRates{72.f, 90.f, 120.f};
    float refreshRate = 90.f;
    // The recommended size of each eye's image and of the composed eye.
    uint32_t eyePixels = Device::RecommendedEyePixels;
    XrViewStateFlags viewFlags = 15;
    SimulatedHead head;
    OriginHistory local, stage;
    bool graphicsRequirementsQueried = false;
    EventQueue events;
    PathTable paths;
    ActionSystem actions;
    SimulatedControllers controllers;
    // The window a person watches and drives the headset from (runs that are not headless,
    // with a display); none otherwise.
    std::unique_ptr<SimulatorWindow> window;
    // What the application last said of itself (XR_QM_simulator_window), for the window.
    std::string statusText;
    bool windowClosed = false;
    std::unique_ptr<Session> session;

    // The simulated display clock: advanced by xrWaitFrame only.
    uint64_t frame = 0;
    XrTime displayTime = Device::StartTime;
    XrDuration Period() const { return XrDuration(1e9 / double(refreshRate) + 0.5); }

    XrTime lossTime = 0; // announced by instance-loss-pending; 0: none
    bool headless = true;
    std::filesystem::path endScreenshot; // QM_SIM_SCREENSHOT
    Script script;
    std::vector<std::filesystem::path> screenshotsDue; // written at the next xrEndFrame

    Instance();
    XrInstance Handle() const { return XrInstance(handle); }
    bool Enabled(const char* extension) const { return extensions.count(extension) != 0; }
    bool Offers(XrEnvironmentBlendMode mode) const;
    bool Offers(XrReferenceSpaceType type) const;

    // A result the script forces on the named call: taken once per call.
    std::optional<XrResult> TakeForced(const std::string& call);
    // Advances the clock by one period and runs the script's commands for the new frame.
    void AdvanceFrame();
    Pose OriginAt(XrReferenceSpaceType type, XrTime time) const;

    // ScriptTarget
    void SetBlendModes(std::vector<XrEnvironmentBlendMode> modes) override;
    void SetReferenceSpaces(std::vector<XrReferenceSpaceType> types) override;
    void SetRefreshRates(std::vector<float> ratesHz) override;
    void SetRefreshRate(float hz) override;
    void ChangeSessionState(XrSessionState state) override;
    void ChangeReferenceSpace(const SpaceChange& change) override;
    void SetViewStateFlags(XrViewStateFlags flags) override;
    void ForceResult(const std::string& call, XrResult result, int times) override;
    void LoseEvents(uint32_t count) override;
    void InstanceLossPending(double inSeconds) override;
    void SetHead(const HeadPose& pose) override;
    void MoveHead(const HeadPose& pose, double seconds) override;
    void Screenshot(const std::filesystem::path& file) override;
    void SetController(int hand, const HeadPose& pose) override;
    void MoveController(int hand, const HeadPose& pose, double seconds) override;
    void Press(int hand, int control, uint64_t frames) override;
    void Release(int hand, int control) override;
    void SetValue(int hand, int control, float value) override;
    void SetStick(int hand, float x, float y) override;
    void SetTracking(int who, bool tracked) override;
    void SetInteractionProfile(const std::string& profile) override;
    void RefuseSpace(XrReferenceSpaceType type, double seconds) override;
    void SetHeadNoise(float mm, float degrees) override;
    void SkipPeriods(uint32_t periods) override;

    bool Refused(XrReferenceSpaceType type) const;
    std::map<XrReferenceSpaceType, XrTime> refusedUntil;

    // Switches the display to `hz` (one of the offered rates) and tells the application.
    void ApplyRefreshRate(float hz);

private:
    struct Forced {
        XrResult result;
        int times; // < 0: always
    };
    std::map<std::string, Forced> forced_;
};

// Messages for whoever runs the program: "[quillmaren-simulator] ..." on stderr.
void Log(const std::string& message);

} // namespace simulator
