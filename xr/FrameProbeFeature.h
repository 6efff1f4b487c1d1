#pragma once
// Watches what reaches the OpenXR runtime, so that the application knows whether its picture
// really is composed over passthrough: the runtime must offer ALPHA_BLEND, the renderer must
// select it, and every submitted projection layer must be in the verified STAGE space with
// straight source alpha. The probe sits between the engine's OpenXR layer and the runtime: it
// replaces xrGetInstanceProcAddr and wraps xrPollEvent, xrCreateReferenceSpace, xrDestroySpace,
// xrLocateViews and xrEndFrame. It never changes what is passed on; it keeps a snapshot, a
// bounded queue of diagnostic lines and two epochs that say when placements can no longer be
// trusted.
//
// One probe per process: its state is static, guarded by one re-entrant lock, and the wrapped
// functions run on whatever thread calls them. Capture and TryDequeueLog are for the main thread.
#include <cstdint>
#include <string>

#include "engine/xr/XrFeature.h"

namespace qm {

class FrameProbeFeature final : public engine::xr::XrFeature {
public:
    static constexpr const char* Id = "org.quillmaren.frameprobe";

    static constexpr std::size_t MaxLogLines = 2048;
    static constexpr std::uint32_t MaxEnumerated = 128;
    static constexpr std::uint32_t MaxExtensions = 4096;
    static constexpr std::uint32_t MaxLayers = 128;
    static constexpr std::uint64_t SummaryFrameInterval = 300;
    static constexpr int ExtensionAttempts = 3;
    static constexpr float FloorOffsetMetres = 1.5f;
    static constexpr std::int32_t BlendOpaque = 1, BlendAdditive = 2, BlendAlpha = 3;
    static constexpr std::int32_t SpaceView = 1, SpaceLocal = 2, SpaceStage = 3;
    static constexpr std::int32_t StateFocused = 5, StateStopping = 6, StateLossPending = 7, StateExiting = 8;
    static constexpr std::uint64_t ViewTrackedAndValid = 15;
    static constexpr std::uint64_t LayerStraightSourceAlpha = 6;

    struct Snapshot {
        bool CapabilityReady = false;
        bool AlphaBlendSupported = false;
        bool BlendRequested = false;
        bool SessionRunning = false;
        bool SessionFocused = false;
        bool AppSpaceIsStage = false;
        bool SpaceStable = false;
        bool SeenProjectionFrame = false;
        bool ProjectionAlphaEligible = false;
        bool ProjectionUsesAppSpace = false;
        bool ViewTracked = false;
        std::uint64_t AppSpace = 0;
        std::uint64_t SuccessfulAlphaFrames = 0;
        std::int64_t AlignmentEpoch = 0;
        std::int64_t RoomEpoch = 0;
        // The room epoch's steps that come from the room itself: a STAGE change announced or
        // taking effect, or lost continuity (a fault). Steps from the session's own lifecycle
        // (stopped, ended, a new session or app space) leave it alone: the room is the same.
        std::int64_t RoomMoves = 0;
        int LastEndFrameResult = 0;
        int LastSubmittedBlendMode = 0;
        std::string BlockReason;
    };

    const char* FeatureId() const override { return Id; }

    // Resets all state, checks the structure layout and returns the probe's lookup (or, on a
    // failure, `next` unchanged with a fault recorded).
    PFN_xrGetInstanceProcAddr HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) override;
    void Attach(engine::xr::XrSettings& settings) override;
    bool OnInstanceCreate(const engine::xr::XrInstanceInfo& info) override;
    void OnSystemChange(XrSystemId system) override;
    void OnSessionCreate(XrSession session) override;
    void OnSessionBegin(XrSession session) override;
    void OnAppSpaceChange(XrSpace space) override;
    void OnSessionStateChange(int oldState, int newState) override;
    void OnSessionEnd(XrSession session) override;
    void OnSessionLossPending(XrSession session) override;
    void OnSessionDestroy(XrSession session) override;
    void OnInstanceLossPending(XrInstance instance) override;
    void OnInstanceDestroy(XrInstance instance) override;

    static Snapshot Capture();
    // The oldest diagnostic line; false when none is queued.
    static bool TryDequeueLog(std::string& line);
    // A line from another part of the OpenXR layer, queued with the probe's own.
    static void Note(std::string line);

    // "Korvane" is the renderer's name in the probe's texts.
    static std::string BlendName(std::int32_t mode);
    static std::string SpaceName(std::int32_t type);
    // "q(x,y,z,w) p(x,y,z)" in the shortest invariant form.
    static std::string Pose(const XrPosef& pose);
};

} // namespace qm
