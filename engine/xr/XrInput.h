#pragma once
// The input devices on OpenXR actions. One action set ("quillmaren") with, per hand, the grip
// and aim poses, the thumbstick and its click, the trigger and grip values and clicks, four face
// buttons, the shoulder button, the menu (right) or view (left) button and a haptic output.
// Bindings are suggested for the simulated headset's own controller profile (exactly these
// controls, extension XR_QM_simulated_controller) and for the common PC profiles: khr/simple,
// oculus/touch and valve/index, mapped as their buttons allow.
//
// Sync (once per frame, before the application's step) syncs the actions and writes the three
// devices of the input layer: the head from the frame's located views, each controller from
// its actions (its grip pose located in the application space at the frame's display time).
// A controller is in the input system's device list while its grip pose action is active.
// One thread: the OpenXR host's.
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/input/Devices.h"
#include "engine/xr/XrFeature.h"
#include "engine/xr/XrHost.h"

namespace engine::xr {

class XrInput : public XrFeature, public input::HapticOutput {
public:
    static constexpr const char* OwnProfileExtension = "XR_QM_simulated_controller";
    static constexpr const char* OwnProfile = "/interaction_profiles/quillmaren/controller";

    XrInput();
    ~XrInput() override;

    const char* FeatureId() const override { return "org.quillmaren.input"; }
    std::vector<std::string> OptionalExtensions() const override { return {OwnProfileExtension}; }
    // Watches xrPollEvent for the interaction-profile change (one hooked input per process).
    PFN_xrGetInstanceProcAddr HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) override;
    void NoteProfileChanged() { profileChanged_.store(true); }
    bool OnInstanceCreate(const XrInstanceInfo& info) override;
    void OnSessionCreate(XrSession session) override;
    void OnAppSpaceChange(XrSpace space) override;
    void OnSessionDestroy(XrSession session) override;
    void OnInstanceDestroy(XrInstance instance) override;

    // Syncs the actions and writes the devices for this frame.
    void Sync(const XrFrame& frame);

    input::HeadDevice& Head() { return head_; }
    input::ControllerDevice& Controller(int hand) { return controllers_[std::size_t(hand)]; }
    // The interaction profile the runtime chose for a hand ("" while none), read when the
    // controller appears.
    const std::string& Profile(int hand) const { return profiles_[std::size_t(hand)]; }
    // Whether the last xrSyncActions succeeded with the session focused.
    bool Synced() const { return synced_; }
    // Profiles the runtime refused suggestions for (as "path: result").
    const std::vector<std::string>& RefusedProfiles() const { return refused_; }
    // Told of each refusal as it happens ("path: result"), so that it reaches the event log: a
    // real runtime may refuse a path, and that profile's controllers then do nothing.
    std::function<void(const std::string&)> Refused;

    void SendImpulse(const input::ControllerDevice& device, float amplitude, float durationSeconds) override;

private:
    enum Act : int {
        GripPose,
        AimPose,
        Thumbstick,
        ThumbstickClick,
        Trigger,
        TriggerClick,
        Grip,
        GripClick,
        FaceBottom,
        FaceTop,
        FaceOutside,
        FaceInside,
        Shoulder,
        Menu,
        Haptic,
        ActCount
    };
    bool CreateActions(std::string& error);
    void Suggest(const char* profile, const std::vector<std::pair<Act, std::string>>& perHand,
                 const std::vector<std::pair<Act, std::string>>& leftOnly,
                 const std::vector<std::pair<Act, std::string>>& rightOnly);
    XrPath Path(const std::string& text) const;
    void ReadController(int hand, const XrFrame& frame);
    void ReadHead(const XrFrame& frame);
    void Forget();
    void ReadProfile(int hand);

    struct Functions;
    std::unique_ptr<Functions> fn_;
    XrInstance instance_ = XR_NULL_HANDLE;
    XrSession session_ = XR_NULL_HANDLE;
    XrSpace appSpace_ = XR_NULL_HANDLE;
    XrActionSet set_ = XR_NULL_HANDLE;
    std::array<XrAction, ActCount> actions_{};
    std::array<XrPath, 2> handPaths_{};
    std::array<std::array<XrSpace, 2>, 2> spaces_{}; // [hand][grip, aim]
    bool attached_ = false;
    bool synced_ = false;
    std::vector<std::string> refused_;

    input::HeadDevice head_{"XR head"};
    std::array<input::ControllerDevice, 2> controllers_{input::ControllerDevice{"XR controller (left)"},
                                                        input::ControllerDevice{"XR controller (right)"}};
    std::array<std::string, 2> profiles_;
    std::atomic<bool> profileChanged_{false};
};

} // namespace engine::xr
