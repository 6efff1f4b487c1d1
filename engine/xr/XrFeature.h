#pragma once
// Application features of the engine's OpenXR layer. A feature is told of every moment of the
// OpenXR lifecycle and may put its own xrGetInstanceProcAddr in front of the runtime's, so that
// it sees every call the layer makes (the layer looks each function up through the hooked
// xrGetInstanceProcAddr). Features are called on the thread that runs the OpenXR host; a hooked
// function may be called from whatever thread the runtime or the engine uses.
#include <atomic>
#include <string>
#include <vector>

#include "engine/xr/OpenXr.h"

namespace engine::xr {

// What the OpenXR layer lets features change: the environment blend mode of submitted frames
// and whether the tracking origin may follow the user's recentring. Every member may be called
// from any thread. Virtual so that a layer may keep them its own way.
class XrSettings {
public:
    virtual ~XrSettings() = default;
    // Used for every submitted frame. A mode the system does not list (once its list is known) is
    // refused: the selection stays as it was.
    virtual void SetEnvironmentBlendMode(XrEnvironmentBlendMode mode);
    virtual XrEnvironmentBlendMode EnvironmentBlendMode() const { return blend_.load(std::memory_order_acquire); }

    // With recentring allowed the application space is LOCAL lowered by the floor offset, so the
    // origin moves when the user recentres; forbidden, it is STAGE, the room's own floor origin.
    virtual void SetAllowRecentering(bool allow, float floorOffsetMetres);
    virtual bool AllowRecentering() const { return allowRecentering_.load(std::memory_order_acquire); }
    virtual float FloorOffset() const { return floorOffset_.load(std::memory_order_acquire); }

    // Set by the layer when the system is chosen: the modes it lists for the view configuration.
    // The first listed mode becomes the selection.
    void SetSupportedBlendModes(const std::vector<XrEnvironmentBlendMode>& modes);
    bool BlendModeSupported(XrEnvironmentBlendMode mode) const;

private:
    std::atomic<XrEnvironmentBlendMode> blend_{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    std::atomic<std::uint64_t> supported_{0}; // bit per mode below 64; 0 = not known yet
    std::atomic<bool> allowRecentering_{true};
    std::atomic<float> floorOffset_{1.5f};
};

// What a feature gets when the instance exists.
struct XrInstanceInfo {
    XrInstance instance = XR_NULL_HANDLE;
    // The hooked lookup the layer itself uses.
    PFN_xrGetInstanceProcAddr getInstanceProcAddr = nullptr;
    std::vector<std::string> enabledExtensions;
    bool ExtensionEnabled(const std::string& name) const;
};

class XrFeature {
public:
    virtual ~XrFeature() = default;
    // A reverse-domain identifier, e.g. "org.quillmaren.frameprobe".
    virtual const char* FeatureId() const = 0;
    // Extensions the feature uses when the runtime lists them.
    virtual std::vector<std::string> OptionalExtensions() const { return {}; }

    // Before the instance is created, in registration order: receives the lookup the next
    // feature (or the loader) gives and returns the one to use instead.
    virtual PFN_xrGetInstanceProcAddr HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) { return next; }
    // Given once, before the hook: the layer's settings.
    virtual void Attach(XrSettings& settings) { settings_ = &settings; }
    // Whether an OpenXR layer has taken the feature on.
    bool Attached() const { return settings_ != nullptr; }

    // False reports that the feature could not set itself up; the layer carries on without it.
    virtual bool OnInstanceCreate(const XrInstanceInfo&) { return true; }
    virtual void OnSystemChange(XrSystemId) {}
    virtual void OnSessionCreate(XrSession) {}
    virtual void OnSessionBegin(XrSession) {}
    virtual void OnAppSpaceChange(XrSpace) {}
    virtual void OnSessionStateChange(int oldState, int newState) {
        (void)oldState;
        (void)newState;
    }
    virtual void OnSessionEnd(XrSession) {}
    virtual void OnSessionLossPending(XrSession) {}
    virtual void OnSessionDestroy(XrSession) {}
    virtual void OnInstanceLossPending(XrInstance) {}
    virtual void OnInstanceDestroy(XrInstance) {}

protected:
    XrSettings* settings_ = nullptr;
};

} // namespace engine::xr
