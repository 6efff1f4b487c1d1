#pragma once
// The simulated headset's two hand controllers and what the action system reads from them.
//
// Each hand has a grip pose that is set or moves over display time (as the head does), a
// tracked flag, and the physical controls of the headset's own controller: trigger and grip
// (squeeze) with their values and clicks, a thumbstick with its click, four face buttons
// (bottom, top, outside, inside), a shoulder button and the menu button (the view button on the
// left). Its own interaction profile, "/interaction_profiles/quillmaren/controller" (extension
// XR_QM_simulated_controller), offers exactly these; the common PC profiles (khr/simple,
// oculus/touch, valve/index) are emulated on the same controls.
//
// Binding: at xrAttachSessionActionSets the current interaction profile becomes the first the
// application suggested bindings for, in the order: the script's choice, our own, index,
// touch, simple. Action states are taken at xrSyncActions (so reads between two syncs agree)
// for the actions of the active sets. Everything runs under the runtime's lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulator/Actions.h"
#include "simulator/Head.h"
#include "simulator/OpenXr.h"

namespace simulator {

class Instance;

namespace profiles {
inline constexpr const char* Extension = "XR_QM_simulated_controller";
inline constexpr const char* Own = "/interaction_profiles/quillmaren/controller";
inline constexpr const char* Simple = "/interaction_profiles/khr/simple_controller";
inline constexpr const char* Touch = "/interaction_profiles/oculus/touch_controller";
inline constexpr const char* Index = "/interaction_profiles/valve/index_controller";
} // namespace profiles

// A physical control of one simulated controller.
enum class Control : int {
    Trigger,
    TriggerClick,
    Squeeze,
    SqueezeClick,
    StickX,
    StickY,
    StickClick,
    FaceBottom,
    FaceTop,
    FaceOutside,
    FaceInside,
    Shoulder,
    Menu, // the view button on the left
    Count
};

// What a binding path reaches on a hand.
struct Source {
    enum Kind { Value, Stick, GripPose, AimPose, Haptic } kind = Value;
    int hand = 0; // 0 left, 1 right
    Control control = Control::Trigger;
};

// One haptic impulse as the runtime received it.
struct HapticImpulse {
    int hand = 0;
    float amplitude = 0;
    XrDuration duration = 0;
    float frequency = 0;
    uint64_t frame = 0;
};

struct SimulatedHand {
    SimulatedHead pose; // the grip pose over display time
    bool tracked = true;
    std::array<float, int(Control::Count)> values{};
    // Frame at which a press made with `press ... frames N` lets go; 0 none.
    std::array<uint64_t, int(Control::Count)> releaseAt{};
};

class SimulatedControllers {
public:
    // The aim pose in the grip pose: a little ahead of the hand, tilted down with the wrist.
    static Pose AimInGrip();

    SimulatedControllers();

    std::array<SimulatedHand, 2> hands;
    // The profile the script asks for ("interaction-profile"); null: the usual order.
    XrPath wantedProfile = XR_NULL_PATH;
    std::vector<HapticImpulse> impulses; // every impulse received, oldest first (at most 256)
    // QM_SIM_HAPTICS: each impulse is appended there as a line
    // "frame=N hand=right amplitude=0.70 duration=0.030".
    std::filesystem::path hapticsLog;

    // Whether the runtime knows the profile: every profile of OpenXR 1.0, and ours with its
    // extension enabled.
    static bool KnownProfile(const std::string& profile, bool ownEnabled);
    // Whether a binding path is one the profile allows (those of a known profile that no
    // simulated control serves are accepted and stay unbound).
    static bool AcceptsBinding(const std::string& profile, const std::string& path);
    // The binding path ("/user/hand/right/input/a/click") of a profile, or none.
    static std::optional<Source> Resolve(const std::string& profile, const std::string& path);

    // Presses (1), releases (0) or sets a value; `press for N frames` lets go at frame + N.
    void Set(int hand, Control control, float value);
    void PressFor(int hand, Control control, uint64_t frame, uint64_t frames);
    // At each new frame, before the script's commands: presses whose time is up let go.
    void Tick(uint64_t frame);

    // Chooses the profile and binds the attached actions; queues the profile-change event.
    void Attach(Instance& instance);
    // Changes the profile the script asks for; rebinds and tells the application when attached.
    void ChangeProfile(Instance& instance, XrPath profile);
    XrPath CurrentProfile() const { return current_; }
    // The session went: nothing is bound and no change is left to tell.
    void Detach();
    // The current profile for a top-level user path (null for one no controller has).
    XrPath CurrentProfileFor(const Instance& instance, XrPath topLevel) const;

    // Takes the states of the active sets' actions at `time` (focused: real states; else
    // inactive).
    void Sync(Instance& instance, const std::vector<const ActionSet*>& active, const std::vector<XrPath>& subaction,
              XrTime time, bool focused);
    struct State {
        bool active = false;
        float value = 0;
        XrVector2f vector{0, 0};
        bool changed = false;
        XrTime lastChange = 0;
        uint64_t sync = 0; // the sync that took it
    };
    State StateOf(const Action& action, XrPath subactionPath) const;
    // The sources bound to the action (for subactionPath, or all).
    const std::vector<Source>& SourcesOf(const Instance& instance, const Action& action, XrPath subactionPath) const;
    // Bound source paths of an action for xrEnumerateBoundSourcesForAction.
    std::vector<XrPath> BoundPaths(const Action& action) const;
    // The grip or aim pose of a pose action's source in the room at `time`; none while the
    // action is inactive. `tracked` tells whether the hand is tracked.
    std::optional<Pose> PoseOf(const Instance& instance, const Action& action, XrPath subactionPath, XrTime time,
                               bool& tracked) const;
    // An impulse on the haptic action's bound hands; false when nothing is bound.
    bool Vibrate(const Instance& instance, const Action& action, XrPath subactionPath, const XrHapticVibration& v,
                 uint64_t frame);
    void Forget(const Action& action);

private:
    struct Binding {
        Source source;
        XrPath path;
    };
    void Bind(Instance& instance);
    float ValueOf(const Source& s) const;
    int HandOfPath(const Instance& instance, XrPath topLevel) const;

    XrPath current_ = XR_NULL_PATH;
    // The profile changed since the last xrSyncActions (which queues the event).
    bool profileChanged_ = false;
    uint64_t syncs_ = 0;
    std::map<uint64_t, std::vector<Binding>> bindings_;            // by action handle
    std::map<std::pair<uint64_t, XrPath>, State> states_;          // by action handle, subaction path
    // SourcesOf's answers until the bindings change.
    mutable std::map<std::pair<uint64_t, XrPath>, std::vector<Source>> sources_;
};

// The control named in a script, for that hand ("a", "x", "dpad-left", "trigger", "menu"...).
bool ParseControlName(const std::string& name, int hand, Control& out);

} // namespace simulator
