#pragma once
// The engine's OpenXR layer: instance, system, session, reference spaces, swapchains and the
// frame loop (wait, begin, locate views, render each eye into its swapchain image, end with one
// projection layer in the application space, straight alpha), with the session's state machine
// and the features told of every lifecycle moment. Every OpenXR function is looked up through
// the xrGetInstanceProcAddr that the features' hooks return, so they see every call.
// The host is also the XR input subsystem: its tracking origin is the application space, Floor
// on the room's STAGE space (or LOCAL lowered by the floor offset while recentring is allowed),
// Device on LOCAL. It starts on Floor, and on Device when the runtime refuses the floor space.
// One thread: the one that calls Start and Step (with the graphics context current).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/xr/XrFeature.h"
#include "engine/xr/XrFunctions.h"
#include "engine/xr/XrGraphics.h"
#include "engine/xr/XrHandle.h"
#include "engine/xr/XrInputSubsystem.h"

namespace engine::xr {

// One eye of a frame: where it is in the application space, its field of view, and the
// swapchain image to draw it into (valid only while the frame callback runs).
struct XrEye {
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrFovf fov{};
    std::uint32_t texture = 0;
    int width = 0;
    int height = 0;
};

struct XrFrame {
    XrTime displayTime = 0;
    XrDuration period = 0;
    // The eyes have images to draw into; false when the runtime asks for no rendering or the
    // views could not be located (the application still takes its step).
    bool render = false;
    XrViewStateFlags viewState = 0;
    std::array<XrEye, 2> eyes;
};

struct XrHostConfig {
    std::string applicationName = "Quillmaren";
    std::uint32_t applicationVersion = 1;
    std::vector<XrFeature*> features;
    XrGraphicsBinding* graphics = nullptr;
    // Swapchain size = the runtime's recommended size times this, clamped to its maximum.
    float eyeScale = 1.0f;
    // The lookup at the bottom of the chain; the Khronos loader's by default.
    PFN_xrGetInstanceProcAddr getInstanceProcAddr = nullptr;
};

class XrHost final : public XrInputSubsystem {
public:
    // Frames in a row whose frame calls failed before the session is given up.
    static constexpr int MaxFailedFrames = 10;
    static constexpr double ExitGraceSeconds = 3.0;

    explicit XrHost(XrHostConfig config);
    // Ends and destroys whatever exists, telling the features.
    ~XrHost();

    // Instance, system, session, application space and swapchains; false with a message.
    bool Start(std::string& error);
    // Handles waiting events, then, while the session runs, one frame: the callback takes the
    // application's step and draws the eyes (when XrFrame::render). A frame call that fails is
    // reported and that frame dropped; the session goes on unless the instance or session is
    // lost or frames keep failing. False once the session has exited or was lost, or on such
    // a failure (LastError). Never spins: frames the runtime does not want drawn, and the
    // time before the session runs, are paced to the display period.
    bool Step(const std::function<void(const XrFrame&)>& onFrame);
    // Asks the runtime to end the session; Step keeps running frames until it has, or until
    // ExitGraceSeconds of wall time have passed without it (a runtime that never ends it).
    void RequestExit();

    XrSettings& Settings() { return settings_; }
    const XrFunctions& Functions() const { return fn_; }
    PFN_xrGetInstanceProcAddr GetInstanceProcAddr() const { return gipa_; }
    XrInstance Instance() const { return instance_.Get(); }
    XrSession Session() const { return session_.Get(); }
    XrSpace AppSpace() const { return appSpace_.Get(); }
    XrSessionState State() const { return state_; }
    bool SessionRunning() const { return running_; }
    const std::vector<XrEnvironmentBlendMode>& BlendModes() const { return blendModes_; }
    const std::string& RuntimeName() const { return runtimeName_; }
    const std::string& LastError() const { return lastError_; }
    std::uint64_t FramesEnded() const { return framesEnded_; }
    // Frames whose predicted display time skipped one or more display periods.
    std::uint64_t DroppedFrames() const { return droppedFrames_; }
    // Frames dropped because a frame call failed, and events the runtime reported lost.
    std::uint64_t FailedFrames() const { return failedFrames_; }
    std::uint64_t LostEvents() const { return lostEvents_; }

    // Just before xrEndFrame, with the layers about to be submitted (the projection layer, when
    // the eyes were drawn): more layers may be added, or these changed. What is added must
    // live until the call returns.
    std::function<void(std::vector<const XrCompositionLayerBaseHeader*>& layers)> OnSubmit;
    // XrInputSubsystem: running from Start until the session has exited or failed. A change of
    // mode makes a new application space at once (the frame under way still ends in the one
    // its views were located in); TrackingOriginUpdated is raised at the next Step, and also
    // when the runtime announces a change of the space the origin is on.
    bool Running() const override;
    TrackingOriginMode GetTrackingOriginMode() const override { return originMode_; }
    std::vector<TrackingOriginMode> GetSupportedTrackingOriginModes() const override;
    bool TrySetTrackingOriginMode(TrackingOriginMode mode) override;

    // Session state transitions as they are handled (old, new), after the features heard.
    std::function<void(XrSessionState, XrSessionState)> OnStateChanged;

private:
    bool CreateInstance(std::string& error);
    bool ChooseSystem(std::string& error);
    bool CreateSession(std::string& error);
    bool CreateAppSpace(std::string& error);
    // The reference space of an origin mode, or a failure.
    XrResult CreateOriginSpace(TrackingOriginMode mode, XrSpace& space, XrReferenceSpaceType& type);
    bool CreateSwapchains(std::string& error);
    void PollEvents();
    // The whole session state machine.
    void HandleStateChange(const XrEventDataSessionStateChanged& event);
    // False when the frame failed (lastError_ says why); fatal_ when the session cannot go on.
    bool RunFrame(const std::function<void(const XrFrame&)>& onFrame);
    // A frame call's failure: fatal for a lost instance or session, otherwise reported.
    bool FrameFailed(const char* call, XrResult r);
    // Sleeps what is left of one display period since the last paced moment.
    void Pace(XrDuration period);
    void DestroySession();
    void DestroyInstance();
    bool Check(XrResult r, const char* what, std::string& error);
    template <typename F> void Tell(F&& f) {
        for (XrFeature* feature : config_.features)
            f(*feature);
    }

    XrHostConfig config_;
    XrSettings settings_;
    PFN_xrGetInstanceProcAddr gipa_ = nullptr;
    XrFunctions fn_;
    XrHandle<XrInstance> instance_;
    XrSystemId system_ = XR_NULL_SYSTEM_ID;
    XrHandle<XrSession> session_;
    XrHandle<XrSpace> appSpace_;
    XrReferenceSpaceType appSpaceType_ = XR_REFERENCE_SPACE_TYPE_STAGE;
    TrackingOriginMode originMode_ = TrackingOriginMode::NotSpecified;
    bool originUpdated_ = false;
    bool inFrame_ = false;
    // Application spaces replaced during a frame: destroyed once that frame has ended.
    std::vector<XrHandle<XrSpace>> retiredSpaces_;
    struct Swapchain {
        XrHandle<XrSwapchain> handle;
        int width = 0, height = 0;
        std::vector<std::uint32_t> textures;
    };
    std::array<Swapchain, 2> swapchains_;
    std::vector<XrEnvironmentBlendMode> blendModes_;
    std::vector<XrReferenceSpaceType> spaceTypes_;
    std::vector<std::string> enabledExtensions_;
    std::string runtimeName_;
    XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
    bool running_ = false;
    bool exitRequested_ = false;
    bool done_ = false;
    std::string lastError_;
    std::uint64_t framesEnded_ = 0;
    std::uint64_t droppedFrames_ = 0;
    std::uint64_t failedFrames_ = 0, lostEvents_ = 0;
    int failuresInARow_ = 0;
    bool fatal_ = false;
    std::string frameError_;
    XrDuration lastPeriod_ = 0;
    // A frame waited for whose xrBeginFrame failed: begun before any new wait.
    std::optional<XrFrameState> waitedFrame_;
    std::chrono::steady_clock::time_point exitRequestedAt_{}, lastPaced_{};
    XrTime lastDisplayTime_ = 0;
    std::vector<const XrCompositionLayerBaseHeader*> layers_; // reused each frame
};

} // namespace engine::xr
