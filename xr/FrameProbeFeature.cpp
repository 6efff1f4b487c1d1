/*
 * Watches the OpenXR calls between the engine and the runtime and keeps a shared snapshot of
 * whether passthrough blending and the room's reference can be relied on. HookGetInstanceProcAddr
 * resets the state and hands out a lookup that swaps five functions for wrappers; each wrapper
 * calls the next function first, then notes what it saw under the lock. The On... callbacks add
 * what the instance, system and session report. Capture turns it all into a snapshot with the
 * first blocking reason, and TryDequeueLog hands out the recorded lines. A fault stays until the
 * hook is installed again.
 */
#include "xr/FrameProbeFeature.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Format.h"

namespace qm {

namespace {

using engine::Format::Bool;
using engine::Format::Hex;
using Snapshot = FrameProbeFeature::Snapshot;

// Everything the hooks and the main thread share; guarded by `lock` (re-entrant, so recording
// a line while holding it is fine).
struct State {
    std::recursive_mutex lock;
    Snapshot snap;
    // The first fault since the hook was installed. While it is set, Capture reports the
    // capability as not ready and gives this text as the reason.
    std::optional<std::string> fault;
    // One flag for each enumeration step that has completed; Capture needs all four before it
    // calls the capability ready.
    bool identityReady = false, extensionsReady = false, blendReady = false, spacesReady = false;
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;
    std::uint64_t frames = 0;
    // An announced reference-space change that has not taken effect yet, its time, and whether a
    // STAGE change is among those waiting. ProbePollEvent sets them and CheckChangeEffect clears
    // them.
    bool changePending = false;
    XrTime pendingChangeTime = 0;
    bool pendingStageChange = false;
    // The view flags last written to the log, so that ProbeLocateViews records a line on a change
    // and not on every call.
    std::uint64_t lastViewFlags = 0;
    bool viewFlagsSeen = false;
    // Reference-space handle to its type, filled as spaces are created. OnAppSpaceChange gets a
    // bare handle and can tell only from here whether it is a STAGE space.
    std::unordered_map<std::uint64_t, std::int32_t> spaces;
    std::deque<std::string> lines;
};

// Built on first use, so a hook that runs early still finds it ready; the language makes this
// initialization thread-safe.
State& S() {
    static State state;
    return state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The next functions of the chain: written when they are looked up, read by any thread.
std::atomic<PFN_xrGetInstanceProcAddr> nextGetInstanceProcAddr{nullptr};
std::atomic<PFN_xrPollEvent> nextPollEvent{nullptr};
std::atomic<PFN_xrCreateReferenceSpace> nextCreateReferenceSpace{nullptr};
std::atomic<PFN_xrDestroySpace> nextDestroySpace{nullptr};
std::atomic<PFN_xrLocateViews> nextLocateViews{nullptr};
std::atomic<PFN_xrEndFrame> nextEndFrame{nullptr};
std::atomic<PFN_xrEnumerateInstanceExtensionProperties> enumerateExtensions{nullptr};
std::atomic<PFN_xrEnumerateEnvironmentBlendModes> enumerateBlendModes{nullptr};
std::atomic<PFN_xrEnumerateReferenceSpaces> enumerateReferenceSpaces{nullptr};
std::atomic<engine::xr::XrSettings*> settings{nullptr};

// Turns an OpenXR handle into a number for map keys, comparisons and log lines. XR_NULL_HANDLE
// becomes 0, which is why an AppSpace of 0 means there is none.
template <typename T> std::uint64_t H(T h) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(h));
}

void Record(std::string line) {
    State& s = S();
    Lock lock(s.lock);
    // The queue is bounded: when nobody drains it, the oldest line makes room for the new one.
    if (s.lines.size() >= FrameProbeFeature::MaxLogLines) s.lines.pop_front();
    s.lines.push_back(std::move(line));
}

// Tells readers who compare epochs with an earlier snapshot that both the alignment and the room
// need another look. The caller holds the lock.
void RaiseEpochs(State& s) {
    ++s.snap.AlignmentEpoch;
    ++s.snap.RoomEpoch;
}

void Fault(const std::string& text) {
    State& s = S();
    Lock lock(s.lock);
    // The first fault is kept, since later ones are often its consequences. They are neither
    // logged nor counted, so the epochs rise once.
    if (s.fault) return;
    s.fault = text;
    RaiseEpochs(s);
    // Continuity is lost: the room may have moved unseen.
    ++s.snap.RoomMoves;
    Record("BLOCKED " + text);
}

// Must be called from within a catch block, where there is a current exception to pass in.
// Rethrowing it is the way to reach its message, and an exception of a foreign type still gives a
// text.
std::string What(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Stricter than XR_FAILED: a qualified success, which has a positive code, is refused as well.
void Check(XrResult r, const char* what) {
    if (r != XR_SUCCESS) Fail(fmt::format("{} XrResult={}", what, int(r)));
}

// Looks a function up through the next lookup in the chain, not through ProbeGetInstanceProcAddr,
// so the result is the function to forward to and not one of the wrappers here. State::instance
// must be set first. A missing lookup, an error result or a null pointer throws.
template <typename Pfn> Pfn Resolve(const char* name) {
    auto next = nextGetInstanceProcAddr.load(std::memory_order_acquire);
    if (!next) Fail(fmt::format("{} resolution XrResult={}", name, int(XR_ERROR_RUNTIME_FAILURE)));
    XrInstance instance;
    {
        // Held just for the copy, so the call into the runtime below runs without the lock.
        Lock lock(S().lock);
        instance = S().instance;
    }
    PFN_xrVoidFunction f = nullptr;
    XrResult r = next(instance, name, &f);
    if (r != XR_SUCCESS) Fail(fmt::format("{} resolution XrResult={}", name, int(r)));
    if (!f) Fail(fmt::format("{} pointer is NULL", name));
    return reinterpret_cast<Pfn>(f);
}

void VerifyAbi() {
    if (sizeof(void*) != 8) Fail("Unsupported native ABI / unexpected OpenXR structure layout");
    // The offsets follow from 8-byte pointers and alignment. In the event, type and padding take 8
    // bytes, next 8, session 8, the space type and padding 8, which puts changeTime at 32; its 8
    // bytes and the 4 of poseValid put the pose at 44. In XrFrameEndInfo, 16 bytes of type and
    // next, 8 of displayTime and two 4-byte fields put layers at 32.
    if (offsetof(XrEventDataReferenceSpaceChangePending, changeTime) != 32 ||
        offsetof(XrEventDataReferenceSpaceChangePending, poseInPreviousSpace) != 44 ||
        offsetof(XrFrameEndInfo, layers) != 32)
        Fail("OpenXR ABI member-offset mismatch");
}

std::string FromBuffer(const char* buffer, std::size_t size) {
    // The length is capped at the buffer's size, so a name that fills it without a terminator is
    // not read past its end.
    return std::string(buffer, strnlen(buffer, size));
}

// A pending reference-space change takes effect at the first observation at or after its
// change time (at once when the runtime gave no time).
void CheckChangeEffect(State& s, XrTime displayTime) {
    if (s.snap.SpaceStable || !s.changePending) return;
    // With a change time of 500, an observation for display time 490 leaves the change pending and
    // one for 505 completes it.
    if (s.pendingChangeTime > 0 && s.pendingChangeTime > displayTime) return;
    s.changePending = false;
    s.pendingChangeTime = 0;
    s.snap.SpaceStable = true;
    ++s.snap.AlignmentEpoch;
    // ProbePollEvent counted the change when it was announced, and it is counted again as it takes
    // effect. A single STAGE change therefore adds two to RoomEpoch and RoomMoves, and a snapshot
    // taken in between differs from those on both sides.
    if (s.pendingStageChange) {
        s.pendingStageChange = false;
        ++s.snap.RoomEpoch;
        ++s.snap.RoomMoves;
    }
    Record(fmt::format("REFERENCE_CHANGE effectiveAtObservedTime={}", displayTime));
}

// The order matters: the checks go from the capability through the session and its spaces to the
// submitted frame, so the reason shown is the earliest unmet condition. An empty string means none
// is left. CapabilityReady must be filled in beforehand, as Capture does on its copy.
const char* FirstBlocker(const Snapshot& c) {
    if (!c.CapabilityReady) return "Waiting for complete OpenXR capability enumeration";
    if (!c.AlphaBlendSupported) return "Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND";
    if (!c.BlendRequested) return "Korvane has not selected ALPHA_BLEND";
    if (!c.SessionRunning) return "OpenXR session is not running";
    if (!c.SessionFocused) return "OpenXR session is not focused";
    if (!c.AppSpaceIsStage) return "Korvane app-space handle has not been verified as STAGE";
    if (!c.SpaceStable) return "Reference-space change is pending or space validity is unknown";
    if (!c.ViewTracked) return "Head view is not both valid and actively tracked";
    if (!c.SeenProjectionFrame) return "Waiting to inspect Korvane projection-layer submission";
    if (!c.ProjectionUsesAppSpace) return "Submitted projection layer space does not match the verified STAGE app space";
    if (!c.ProjectionAlphaEligible)
        return "Korvane projection layer lacks source alpha or is not unpremultiplied (straight) alpha";
    if (c.LastSubmittedBlendMode != FrameProbeFeature::BlendAlpha)
        return "Korvane submitted a mode other than ALPHA_BLEND";
    if (c.LastEndFrameResult != XR_SUCCESS) return "xrEndFrame did not return XR_SUCCESS";
    return "";
}

void EnumerateExtensions() {
    auto enumerate = enumerateExtensions.load(std::memory_order_acquire);
    // The list can grow between the two calls. If 40 extensions are counted and 41 exist by the
    // second call, the runtime answers SIZE_INSUFFICIENT and the count is taken afresh, up to
    // ExtensionAttempts times.
    for (int attempt = 0; attempt < FrameProbeFeature::ExtensionAttempts; ++attempt) {
        std::uint32_t count = 0;
        Check(enumerate(nullptr, 0, &count, nullptr), "extension count");
        // Checked before the count decides how much memory is allocated.
        if (count > FrameProbeFeature::MaxExtensions) Fail("Unreasonable extension count");
        // The runtime requires each element's type to be set before it fills the list.
        std::vector<XrExtensionProperties> list(count, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES});
        XrResult r = enumerate(nullptr, count, &count, list.data());
        if (r == XR_ERROR_SIZE_INSUFFICIENT) continue;
        Check(r, "extension list");
        // The second call has overwritten count, and the loop below indexes by it, so it must not
        // exceed what was allocated.
        if (count > list.size()) Fail("Unreasonable extension count");
        Record(fmt::format("EXTENSIONS availableCount={} queryLayer=NULL", count));
        for (std::uint32_t i = 0; i < count; ++i)
            Record(fmt::format("EXTENSION {} version={}",
                               FromBuffer(list[i].extensionName, XR_MAX_EXTENSION_NAME_SIZE),
                               list[i].extensionVersion));
        return;
    }
    Fail("Extension list changed repeatedly");
}

// The two-call enumeration of blend modes or reference spaces.
template <typename T, typename Call>
std::vector<T> EnumerateSmall(Call call, const char* countWhat, const char* listWhat, const char* tooMany) {
    // Unlike EnumerateExtensions this does not retry: a list that changes between the calls fails
    // the check and throws. A shorter second answer is accepted, and the result is cut to it.
    std::uint32_t count = 0;
    Check(call(0, &count, nullptr), countWhat);
    if (count > FrameProbeFeature::MaxEnumerated) Fail(tooMany);
    std::vector<T> list(count);
    Check(call(count, &count, list.data()), listWhat);
    if (count > list.size()) Fail(tooMany);
    list.resize(count);
    return list;
}

// An ended or lost session keeps its handle and its known spaces, since it may still be begun
// again or destroyed later. Destroying the session drops those, and destroying the instance also
// drops the instance's readiness flags.
void EndSession(const char* reason, bool destroyed, bool instanceDestroyed) {
    State& s = S();
    Lock lock(s.lock);
    s.snap.BlendRequested = s.snap.ViewTracked = s.snap.SessionRunning = s.snap.SessionFocused = false;
    RaiseEpochs(s);
    Record(std::string("SESSION ") + reason);
    if (destroyed) {
        s.session = XR_NULL_HANDLE;
        // A runtime may give the same handle value out again, so a stale entry could pass off a
        // new space as STAGE.
        s.spaces.clear();
        s.snap.AppSpace = 0;
        s.snap.AppSpaceIsStage = false;
        s.spacesReady = false;
    }
    if (instanceDestroyed) {
        s.instance = XR_NULL_HANDLE;
        s.identityReady = s.extensionsReady = s.blendReady = false;
    }
}

// --- The wrapped functions -------------------------------------------------------------------

XrResult XRAPI_CALL ProbePollEvent(XrInstance instance, XrEventDataBuffer* buffer) {
    auto next = nextPollEvent.load(std::memory_order_acquire);
    if (!next) {
        Fault("xrPollEvent observer: next function is missing");
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // Called without the lock, so a slow or re-entrant runtime does not block the other threads
    // that need the state.
    XrResult r = next(instance, buffer);
    // An empty queue answers XR_EVENT_UNAVAILABLE, which is not XR_SUCCESS, so a poll without an
    // event leaves here.
    if (r != XR_SUCCESS || !buffer) return r;
    // No exception may cross the C interface to the caller. In this wrapper and the others it ends
    // as a fault, and the caller still gets the runtime's own result.
    try {
        if (buffer->type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING) {
            const auto& e = *reinterpret_cast<const XrEventDataReferenceSpaceChangePending*>(buffer);
            Record(fmt::format("REFERENCE_CHANGE session=0x{} type={} changeTime={} poseValid={} pose={}",
                               Hex(H(e.session)), FrameProbeFeature::SpaceName(e.referenceSpaceType), e.changeTime,
                               Bool(e.poseValid), e.poseValid ? FrameProbeFeature::Pose(e.poseInPreviousSpace)
                                                              : std::string("undefined")));
            State& s = S();
            Lock lock(s.lock);
            // The line above is recorded for every such event, but only one for the current
            // session changes the state.
            if (e.session == s.session && s.session != XR_NULL_HANDLE) {
                s.snap.SpaceStable = false;
                ++s.snap.AlignmentEpoch;
                if (e.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_STAGE) {
                    s.pendingStageChange = true;
                    ++s.snap.RoomEpoch;
                    ++s.snap.RoomMoves;
                }
                // With several changes waiting, the space is settled only after the latest: a
                // pending time of 500 stays when an event for 450 arrives.
                s.pendingChangeTime = s.changePending ? std::max(s.pendingChangeTime, e.changeTime) : e.changeTime;
                s.changePending = true;
            }
        } else if (buffer->type == XR_TYPE_EVENT_DATA_EVENTS_LOST) {
            // A reference-space change may have been among the lost events, so continuity can no
            // longer be shown.
            Fault("XR_TYPE_EVENT_DATA_EVENTS_LOST; cannot guarantee reference continuity; restart required");
        }
    } catch (...) {
        Fault("xrPollEvent observer: " + What(std::current_exception()));
    }
    return r;
}

XrResult XRAPI_CALL ProbeCreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info,
                                              XrSpace* space) {
    auto next = nextCreateReferenceSpace.load(std::memory_order_acquire);
    if (!next) {
        Fault("xrCreateReferenceSpace observer: next function is missing");
        return XR_ERROR_RUNTIME_FAILURE;
    }
    XrResult r = next(session, info, space);
    // XR_FAILED and not a comparison with XR_SUCCESS: a qualified success such as
    // XR_SESSION_LOSS_PENDING still delivers a space, which must be remembered.
    if (XR_FAILED(r) || !info || !space) return r;
    try {
        State& s = S();
        Lock lock(s.lock);
        s.spaces[H(*space)] = info->referenceSpaceType;
        Record(fmt::format("SPACE_CREATED handle=0x{} type={} origin={}", Hex(H(*space)),
                           FrameProbeFeature::SpaceName(info->referenceSpaceType),
                           FrameProbeFeature::Pose(info->poseInReferenceSpace)));
    } catch (...) {
        Fault("xrCreateReferenceSpace observer: " + What(std::current_exception()));
    }
    return r;
}

XrResult XRAPI_CALL ProbeDestroySpace(XrSpace space) {
    auto next = nextDestroySpace.load(std::memory_order_acquire);
    if (!next) {
        Fault("xrDestroySpace observer: next function is missing");
        return XR_ERROR_RUNTIME_FAILURE;
    }
    XrResult r = next(space);
    if (XR_FAILED(r)) return r;
    try {
        State& s = S();
        Lock lock(s.lock);
        s.spaces.erase(H(space));
        // The application's own space is gone, so it no longer counts as STAGE and both epochs
        // rise. The handle itself stays in AppSpace until OnAppSpaceChange names another or the
        // session is destroyed.
        if (H(space) == s.snap.AppSpace && s.snap.AppSpace != 0) {
            s.snap.AppSpaceIsStage = false;
            RaiseEpochs(s);
        }
    } catch (...) {
        Fault("xrDestroySpace observer: " + What(std::current_exception()));
    }
    return r;
}

XrResult XRAPI_CALL ProbeLocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* viewState,
                                     std::uint32_t capacity, std::uint32_t* count, XrView* views) {
    auto next = nextLocateViews.load(std::memory_order_acquire);
    if (!next) {
        Fault("xrLocateViews observer: next function is missing");
        return XR_ERROR_RUNTIME_FAILURE;
    }
    XrResult r = next(session, info, viewState, capacity, count, views);
    // Nothing is read from structures the caller did not hand over; the runtime has answered them.
    if (!info || !viewState || !count) return r;
    try {
        // Only a stereo request with room for both views says something about the head; a call
        // that merely asks for the count has a capacity of 0 and is ignored.
        if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO || capacity < 2) return r;
        State& s = S();
        Lock lock(s.lock);
        if (session != s.session || s.session == XR_NULL_HANDLE) return r;
        // Views located in another space say nothing about the application's own.
        if (H(info->space) == s.snap.AppSpace && s.snap.AppSpace != 0) {
            // A failed call or fewer than two views counts as no flags, and so as not tracked. The
            // view state is read only after a success, when the runtime has filled it.
            std::uint64_t flags = XR_SUCCEEDED(r) && *count >= 2 ? viewState->viewStateFlags : 0;
            bool tracked = (flags & FrameProbeFeature::ViewTrackedAndValid) == FrameProbeFeature::ViewTrackedAndValid;
            // Only the loss of tracking raises the epoch; its return does not.
            if (s.snap.ViewTracked && !tracked) ++s.snap.AlignmentEpoch;
            s.snap.ViewTracked = tracked;
            if (!s.viewFlagsSeen || flags != s.lastViewFlags) {
                Record(fmt::format("VIEW_STATE flags=0x{} trackedAndValid={} result={} space=0x{} time={}", Hex(flags),
                                   Bool(tracked), int(r), Hex(H(info->space)), info->displayTime));
                s.lastViewFlags = flags;
                s.viewFlagsSeen = true;
            }
        }
        // Runs whichever space was located, because only the display time matters for a pending
        // change.
        CheckChangeEffect(s, info->displayTime);
    } catch (...) {
        Fault("xrLocateViews observer: " + What(std::current_exception()));
    }
    return r;
}

// Updates the snapshot from one submitted frame and its result. The caller holds the lock and has
// checked that the layer array is there and the count within MaxLayers. All projection layers must
// pass: one in another space or without straight source alpha is enough to fail the frame on that
// point.
void InspectFrame(State& s, const XrFrameEndInfo& info, XrResult r) {
    Snapshot& c = s.snap;
    bool usesAppSpace = c.AppSpaceIsStage && c.AppSpace != 0;
    bool straight = true, seen = false;
    std::uint64_t flags = 0, projectionSpace = 0, mismatched = 0;
    for (std::uint32_t i = 0; i < info.layerCount; ++i) {
        const XrCompositionLayerBaseHeader* layer = info.layers[i];
        // Null entries and other layer types, such as quads, have no say in the projection checks.
        if (!layer || layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) continue;
        std::uint64_t space = H(layer->space);
        if (space != c.AppSpace) {
            mismatched = space;
            usesAppSpace = false;
        }
        flags |= layer->layerFlags;
        // The log names the space of the first projection layer and the last one that did not
        // match.
        if (!seen) projectionSpace = space;
        if ((layer->layerFlags & FrameProbeFeature::LayerStraightSourceAlpha) != FrameProbeFeature::LayerStraightSourceAlpha)
            straight = false;
        seen = true;
    }
    // A frame without a projection layer leaves straight at true, so seen is needed to keep it
    // from being eligible.
    bool eligible = seen && straight;
    // Compared before the fields below are overwritten; afterwards the difference would be gone.
    bool changed = seen != c.SeenProjectionFrame || eligible != c.ProjectionAlphaEligible ||
                   (seen && usesAppSpace) != c.ProjectionUsesAppSpace;
    c.LastEndFrameResult = int(r);
    c.LastSubmittedBlendMode = int(info.environmentBlendMode);
    c.SeenProjectionFrame = seen;
    c.ProjectionAlphaEligible = eligible;
    c.ProjectionUsesAppSpace = seen && usesAppSpace;
    // Counts only frames the runtime accepted with both eligible layers and ALPHA_BLEND.
    if (r == XR_SUCCESS && eligible && info.environmentBlendMode == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND)
        ++c.SuccessfulAlphaFrames;
    ++s.frames;
    CheckChangeEffect(s, info.displayTime);
    // Logging each frame would flood the bounded queue, so a line is written for the first frame,
    // a failed one, a change in the projection checks and every SummaryFrameInterval-th frame.
    if (r != XR_SUCCESS || s.frames == 1 || s.frames % FrameProbeFeature::SummaryFrameInterval == 0 || changed)
        Record(fmt::format("END_FRAME frame={} mode={} layers={} projectionSeen={} projectionSpace=0x{} "
                           "mismatchedSpace=0x{} appSpace=0x{} allProjectionsUseAppSpace={} flags=0x{} "
                           "straightSourceAlpha={} result={} acceptedAlphaFrames={}",
                           s.frames, int(info.environmentBlendMode), info.layerCount, Bool(seen), Hex(projectionSpace),
                           Hex(mismatched), Hex(c.AppSpace), Bool(c.ProjectionUsesAppSpace), Hex(flags),
                           Bool(eligible), int(r), c.SuccessfulAlphaFrames));
}

XrResult XRAPI_CALL ProbeEndFrame(XrSession session, const XrFrameEndInfo* info) {
    auto next = nextEndFrame.load(std::memory_order_acquire);
    if (!next) {
        Fault("xrEndFrame observer: next function is missing");
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // The frame is submitted before it is inspected, so nothing found below can hold it back or
    // change its result.
    XrResult r = next(session, info);
    if (!info || (info->layerCount > 0 && !info->layers)) return r;
    try {
        State& s = S();
        Lock lock(s.lock);
        if (session != s.session || s.session == XR_NULL_HANDLE) return r;
        if (info->layerCount > FrameProbeFeature::MaxLayers) Fail("Unexpected layer count");
        InspectFrame(s, *info, r);
    } catch (...) {
        Fault("xrEndFrame observer: " + What(std::current_exception()));
    }
    return r;
}

template <typename Pfn, typename Wrapper>
void Substitute(std::atomic<Pfn>& slot, Wrapper wrapper, PFN_xrVoidFunction* function) {
    // The real function is stored before the wrapper is handed out, so a wrapper called at once
    // finds its next function. The release store pairs with the acquire loads in the wrappers.
    slot.store(reinterpret_cast<Pfn>(*function), std::memory_order_release);
    *function = reinterpret_cast<PFN_xrVoidFunction>(wrapper);
}

XrResult XRAPI_CALL ProbeGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
    auto next = nextGetInstanceProcAddr.load(std::memory_order_acquire);
    if (!next) return XR_ERROR_RUNTIME_FAILURE;
    // The next lookup answers first; a failure or a null function is passed on as it is. Only the
    // five names below are replaced, and every other function reaches the caller unwrapped.
    XrResult r = next(instance, name, function);
    if (r != XR_SUCCESS) return r;
    try {
        if (!name || !function || !*function) return r;
        if (std::strcmp(name, "xrPollEvent") == 0)
            Substitute(nextPollEvent, &ProbePollEvent, function);
        else if (std::strcmp(name, "xrCreateReferenceSpace") == 0)
            Substitute(nextCreateReferenceSpace, &ProbeCreateReferenceSpace, function);
        else if (std::strcmp(name, "xrDestroySpace") == 0)
            Substitute(nextDestroySpace, &ProbeDestroySpace, function);
        else if (std::strcmp(name, "xrEndFrame") == 0)
            Substitute(nextEndFrame, &ProbeEndFrame, function);
        else if (std::strcmp(name, "xrLocateViews") == 0)
            Substitute(nextLocateViews, &ProbeLocateViews, function);
    } catch (...) {
        Fault("xrGetInstanceProcAddr observer: " + What(std::current_exception()));
        return XR_ERROR_RUNTIME_FAILURE;
    }
    return r;
}

} // namespace

// A mode without a name here gives its number, so the log still shows what the runtime reported.
std::string FrameProbeFeature::BlendName(std::int32_t mode) {
    switch (mode) {
    case BlendOpaque:
        return "OPAQUE";
    case BlendAdditive:
        return "ADDITIVE";
    case BlendAlpha:
        return "ALPHA_BLEND";
    default:
        return std::to_string(mode);
    }
}

std::string FrameProbeFeature::SpaceName(std::int32_t type) {
    switch (type) {
    case SpaceView:
        return "VIEW";
    case SpaceLocal:
        return "LOCAL";
    case SpaceStage:
        return "STAGE";
    default:
        return std::to_string(type);
    }
}

// The quaternion is written as x, y, z, w, with the real part last, followed by the position.
std::string FrameProbeFeature::Pose(const XrPosef& p) {
    using engine::Format::Shortest;
    return fmt::format("q({},{},{},{}) p({},{},{})", Shortest(p.orientation.x), Shortest(p.orientation.y),
                       Shortest(p.orientation.z), Shortest(p.orientation.w), Shortest(p.position.x),
                       Shortest(p.position.y), Shortest(p.position.z));
}

void FrameProbeFeature::Attach(engine::xr::XrSettings& s) {
    XrFeature::Attach(s);
    // The settings are not owned and must stay alive while the probe is used: Capture and the
    // instance and session callbacks read them from here. HookGetInstanceProcAddr leaves the
    // pointer in place.
    settings.store(&s, std::memory_order_release);
}

PFN_xrGetInstanceProcAddr FrameProbeFeature::HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) {
    State& s = S();
    {
        Lock lock(s.lock);
        // Each installation starts from nothing: the old fault, epochs, spaces and undrained log
        // lines are dropped together under one lock, so no reader sees half of each.
        s.snap = Snapshot{};
        s.fault.reset();
        s.identityReady = s.extensionsReady = s.blendReady = s.spacesReady = false;
        s.instance = XR_NULL_HANDLE;
        s.session = XR_NULL_HANDLE;
        s.frames = 0;
        s.changePending = false;
        s.pendingChangeTime = 0;
        s.pendingStageChange = false;
        s.lastViewFlags = 0;
        s.viewFlagsSeen = false;
        s.spaces.clear();
        s.lines.clear();
    }
    // Pointers from an earlier instance must not be called again. Until the slots are filled anew,
    // a wrapper reports a fault instead.
    nextPollEvent.store(nullptr);
    nextCreateReferenceSpace.store(nullptr);
    nextDestroySpace.store(nullptr);
    nextLocateViews.store(nullptr);
    nextEndFrame.store(nullptr);
    enumerateExtensions.store(nullptr);
    enumerateBlendModes.store(nullptr);
    enumerateReferenceSpaces.store(nullptr);
    try {
        // The layout is checked before anything is wrapped. If a check fails, the lookup that was
        // passed in is returned, so the application runs unobserved while Capture reports the
        // fault.
        VerifyAbi();
        if (!next) Fail("no xrGetInstanceProcAddr to wrap");
        nextGetInstanceProcAddr.store(next, std::memory_order_release);
        Record("HOOK installed");
        return &ProbeGetInstanceProcAddr;
    } catch (...) {
        Fault("Hook initialization: " + What(std::current_exception()));
        return next;
    }
}

bool FrameProbeFeature::OnInstanceCreate(const engine::xr::XrInstanceInfo& info) {
    State& s = S();
    try {
        {
            Lock lock(s.lock);
            // Set first, because Resolve looks every function up for this instance.
            s.instance = info.instance;
        }
        auto getProperties = Resolve<PFN_xrGetInstanceProperties>("xrGetInstanceProperties");
        enumerateExtensions.store(
            Resolve<PFN_xrEnumerateInstanceExtensionProperties>("xrEnumerateInstanceExtensionProperties"));
        enumerateBlendModes.store(Resolve<PFN_xrEnumerateEnvironmentBlendModes>("xrEnumerateEnvironmentBlendModes"));
        enumerateReferenceSpaces.store(Resolve<PFN_xrEnumerateReferenceSpaces>("xrEnumerateReferenceSpaces"));
        // Filled here directly as well as in Substitute, so that the wrappers have their next
        // functions even if no lookup by name has gone through the hook yet.
        nextPollEvent.store(Resolve<PFN_xrPollEvent>("xrPollEvent"));
        nextCreateReferenceSpace.store(Resolve<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace"));
        nextDestroySpace.store(Resolve<PFN_xrDestroySpace>("xrDestroySpace"));
        nextEndFrame.store(Resolve<PFN_xrEndFrame>("xrEndFrame"));
        nextLocateViews.store(Resolve<PFN_xrLocateViews>("xrLocateViews"));

        XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
        Check(getProperties(info.instance, &properties), "instance properties");
        XrVersion v = properties.runtimeVersion;
        Record(fmt::format("RUNTIME name={} version={}.{}.{} instance=0x{}",
                           FromBuffer(properties.runtimeName, XR_MAX_RUNTIME_NAME_SIZE), XR_VERSION_MAJOR(v),
                           XR_VERSION_MINOR(v), XR_VERSION_PATCH(v), Hex(H(info.instance))));

        auto* layer = settings.load(std::memory_order_acquire);
        if (!layer) Fail("no OpenXR settings to forbid recentring");
        bool was = layer->AllowRecentering();
        // Recentring is switched off so that the floor origin stays on the STAGE space, which the
        // checks in FirstBlocker build on. The value is read back for the log because the request
        // alone does not show what the settings hold.
        layer->SetAllowRecentering(false, FloorOffsetMetres);
        Record(fmt::format("RECENTER allowRecentering was={} now={}; Floor origin stays on STAGE", Bool(was),
                           Bool(layer->AllowRecentering())));

        {
            Lock lock(s.lock);
            // Set separately from extensionsReady: if the enumeration below throws, the identity
            // stays known, though the fault blocks the capability anyway.
            s.identityReady = true;
        }
        EnumerateExtensions();
        Lock lock(s.lock);
        s.extensionsReady = true;
        return true;
    } catch (...) {
        Fault("Instance diagnostics: " + What(std::current_exception()));
        return false;
    }
}

void FrameProbeFeature::OnSystemChange(XrSystemId system) {
    try {
        auto enumerate = enumerateBlendModes.load(std::memory_order_acquire);
        if (!enumerate) Fail("xrEnumerateEnvironmentBlendModes pointer is NULL");
        XrInstance instance;
        {
            Lock lock(S().lock);
            // Copied out so that the enumeration calls run without the lock.
            instance = S().instance;
        }
        auto modes = EnumerateSmall<XrEnvironmentBlendMode>(
            [&](std::uint32_t capacity, std::uint32_t* count, XrEnvironmentBlendMode* out) {
                return enumerate(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, capacity, count, out);
            },
            "blend count", "blend list", "Unreasonable blend-mode count");
        bool alpha = false;
        for (auto m : modes) {
            Record(fmt::format("BLEND PRIMARY_STEREO mode={} ({})", int(m), BlendName(m)));
            alpha = alpha || m == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
        }
        {
            Lock lock(S().lock);
            S().snap.AlphaBlendSupported = alpha;
            // Reached only when the whole list was read; a failed enumeration leaves the flag as
            // it was and raises a fault.
            S().blendReady = true;
        }
        Record(fmt::format("SYSTEM id=0x{} alphaAdvertised={}", Hex(system), Bool(alpha)));
    } catch (...) {
        Fault("Environment enumeration: " + What(std::current_exception()));
    }
}

void FrameProbeFeature::OnSessionCreate(XrSession session) {
    // Everything counted for an earlier session is reset in one locked step, and the epochs rise.
    // AppSpace is not touched: OnAppSpaceChange sets it, and EndSession clears it when a session
    // is destroyed.
    State& s = S();
    {
        Lock lock(s.lock);
        Snapshot& c = s.snap;
        c.SpaceStable = true;
        s.spacesReady = false;
        c.SessionFocused = c.BlendRequested = c.SessionRunning = c.SeenProjectionFrame = false;
        c.ProjectionAlphaEligible = c.ProjectionUsesAppSpace = c.ViewTracked = false;
        c.SuccessfulAlphaFrames = 0;
        c.LastEndFrameResult = 0;
        c.LastSubmittedBlendMode = 0;
        s.frames = 0;
        s.changePending = false;
        s.pendingChangeTime = 0;
        s.pendingStageChange = false;
        s.viewFlagsSeen = false;
        RaiseEpochs(s);
        // From here on the wrappers take this session's calls into account; those for another
        // handle are forwarded but not evaluated.
        s.session = session;
    }
    try {
        auto enumerate = enumerateReferenceSpaces.load(std::memory_order_acquire);
        if (!enumerate) Fail("xrEnumerateReferenceSpaces pointer is NULL");
        auto types = EnumerateSmall<XrReferenceSpaceType>(
            [&](std::uint32_t capacity, std::uint32_t* count, XrReferenceSpaceType* out) {
                return enumerate(session, capacity, count, out);
            },
            "reference-space count", "reference-space list", "Unreasonable reference-space count");
        for (auto t : types)
            Record(fmt::format("REFERENCE_SPACE supported={} ({})", int(t), SpaceName(t)));
        {
            Lock lock(s.lock);
            // A session needs its own enumeration, so the flag was cleared above and returns only
            // after the list was read.
            s.spacesReady = true;
        }
        Record(fmt::format("SESSION created=0x{}", Hex(H(session))));
    } catch (...) {
        Fault("Reference-space enumeration: " + What(std::current_exception()));
    }
}

void FrameProbeFeature::OnSessionBegin(XrSession) {
    State& s = S();
    {
        Lock lock(s.lock);
        s.snap.SessionRunning = true;
        // A session begun again counts its own frames: nothing of the last run is accepted here.
        s.snap.SuccessfulAlphaFrames = 0;
        s.snap.SeenProjectionFrame = s.snap.ProjectionAlphaEligible = s.snap.ProjectionUsesAppSpace = false;
        s.snap.LastEndFrameResult = 0;
        s.snap.LastSubmittedBlendMode = 0;
        s.frames = 0;
    }
    Snapshot snapshot = Capture();
    // Without ALPHA_BLEND on offer the engine's blend mode is left alone, and FirstBlocker names
    // the missing mode.
    if (!snapshot.AlphaBlendSupported) return;
    try {
        auto* layer = settings.load(std::memory_order_acquire);
        if (!layer) Fail("no OpenXR settings");
        layer->SetEnvironmentBlendMode(XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
        // Read back, because setting the mode is only a request. If the engine has not selected it
        // yet, BlendRequested stays false and Capture may confirm it later.
        XrEnvironmentBlendMode selected = layer->EnvironmentBlendMode();
        {
            Lock lock(s.lock);
            s.snap.BlendRequested = selected == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
        }
        Record(fmt::format("BLEND requested=ALPHA_BLEND KorvaneSelected={}; xrEndFrame observation follows",
                           BlendName(selected)));
    } catch (...) {
        Fault("Korvane blend selection: " + What(std::current_exception()));
    }
}

void FrameProbeFeature::OnAppSpaceChange(XrSpace space) {
    State& s = S();
    Lock lock(s.lock);
    s.snap.AppSpace = H(space);
    auto it = s.spaces.find(H(space));
    // A handle that was not seen being created counts as not STAGE, as does a null one.
    s.snap.AppSpaceIsStage = it != s.spaces.end() && it->second == XR_REFERENCE_SPACE_TYPE_STAGE;
    // Both were judged against the previous space and must be observed again for this one.
    s.snap.ProjectionUsesAppSpace = false;
    s.snap.ViewTracked = false;
    RaiseEpochs(s);
    Record(fmt::format("APP_SPACE handle=0x{} verifiedStage={}", Hex(H(space)), Bool(s.snap.AppSpaceIsStage)));
}

void FrameProbeFeature::OnSessionStateChange(int oldState, int newState) {
    State& s = S();
    Lock lock(s.lock);
    // Losing focus raises the alignment epoch alone. A focused session that goes straight to loss
    // pending adds two to AlignmentEpoch, here and in RaiseEpochs below, and one to RoomEpoch.
    if (newState != StateFocused && s.snap.SessionFocused) ++s.snap.AlignmentEpoch;
    s.snap.SessionFocused = newState == StateFocused;
    if (newState == StateStopping || newState == StateLossPending || newState == StateExiting) {
        s.snap.SessionRunning = false;
        s.snap.ViewTracked = false;
        RaiseEpochs(s);
    }
    Record(fmt::format("SESSION_STATE old={} new={} focused={}", oldState, newState, Bool(s.snap.SessionFocused)));
}

void FrameProbeFeature::OnSessionEnd(XrSession) {
    // Neither flag is set: the session still exists and can be begun again with the same handle
    // and spaces.
    EndSession("ended", false, false);
}
void FrameProbeFeature::OnSessionLossPending(XrSession) {
    EndSession("loss_pending", false, false);
}
void FrameProbeFeature::OnSessionDestroy(XrSession) {
    EndSession("destroyed", true, false);
}
void FrameProbeFeature::OnInstanceDestroy(XrInstance) {
    // Both flags are set, so the session's handle and spaces go along with the instance.
    EndSession("instance_destroyed", true, true);
}
void FrameProbeFeature::OnInstanceLossPending(XrInstance) {
    // Raised as a fault, which keeps the capability blocked until the hook is installed for a new
    // instance.
    Fault("OpenXR instance loss pending; restart required");
}

FrameProbeFeature::Snapshot FrameProbeFeature::Capture() {
    // Read the renderer's selection before taking the lock: the engine may hold its own lock
    // around xrEndFrame, which takes this one.
    auto* layer = settings.load(std::memory_order_acquire);
    int selected = layer ? int(layer->EnvironmentBlendMode()) : 0;
    State& s = S();
    Lock lock(s.lock);
    Snapshot& c = s.snap;
    // Covers a selection that came through after OnSessionBegin: either the engine now reports
    // ALPHA_BLEND or the last submitted frame used it. It happens once per run, since
    // BlendRequested then stays set until the session ends.
    if (c.AlphaBlendSupported && c.SessionRunning && !c.BlendRequested &&
        (selected == BlendAlpha || c.LastSubmittedBlendMode == BlendAlpha)) {
        c.BlendRequested = true;
        Record(fmt::format("BLEND ALPHA_BLEND confirmed KorvaneSelected={} lastSubmitted={}",
                           Bool(selected == BlendAlpha), BlendName(c.LastSubmittedBlendMode)));
    }
    Snapshot copy = c;
    // Worked out on the copy alone; FirstBlocker below relies on it, and the shared snapshot is
    // not changed.
    copy.CapabilityReady = !s.fault && s.identityReady && s.extensionsReady && s.blendReady && s.spacesReady;
    // A fault comes before any other reason. The text is empty when nothing blocks.
    copy.BlockReason = s.fault ? *s.fault : FirstBlocker(copy);
    return copy;
}

// Lets other code add a line to the same queue, in order with the probe's own; it takes the lock
// itself.
void FrameProbeFeature::Note(std::string line) {
    Record(std::move(line));
}

// Hands out the oldest line first. Call it until it returns false; the argument is then left
// unchanged.
bool FrameProbeFeature::TryDequeueLog(std::string& line) {
    State& s = S();
    Lock lock(s.lock);
    if (s.lines.empty()) return false;
    line = std::move(s.lines.front());
    s.lines.pop_front();
    return true;
}

} // namespace qm
