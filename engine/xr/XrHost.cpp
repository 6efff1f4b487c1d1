/*
 * Brings an OpenXR session up, pumps its events and runs its frames, ending it on request or on
 * failure. Start chains the features' lookups, then creates the instance, system, session, origin
 * space and one swapchain per eye, each step using handles from the one before. After that the
 * caller repeats Step, which drains the runtime's events and, while the session is begun, runs one
 * frame around the application's callback. The flags running_ (session begun) and done_ (no more
 * steps) carry the outcome of events and failures between these calls. Destruction goes in the
 * reverse order, the session's children first and the instance last.
 */
#include "engine/xr/XrHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "engine/os/Console.h"

namespace engine::xr {

namespace {

// The one view configuration used throughout: blend modes, view sizes, session begin and view
// location have to name the same one, or the runtime's answers would not describe the frames being
// drawn.
constexpr XrViewConfigurationType Stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;

template <typename T> bool Contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Pacing when the runtime gives no period yet, and the longest period paced to.
constexpr XrDuration DefaultPeriod = 11'111'111;
// Caps a single sleep, so a reported period of one second still lets Step poll events about ten
// times a second.
constexpr XrDuration LongestPacedPeriod = 100'000'000;

// Zero initialisation alone gives an all-zero quaternion, which is not a rotation and which the
// runtime rejects as an invalid pose; w = 1 makes it "no rotation".
XrPosef Identity() {
    XrPosef p{};
    p.orientation.w = 1;
    return p;
}

} // namespace

// A lookup in the config takes the place of the linked loader's; left null, the loader's own is
// used. Either way it becomes the bottom of the hook chain built in Start.
XrHost::XrHost(XrHostConfig config) : config_(std::move(config)) {
    if (!config_.getInstanceProcAddr) config_.getInstanceProcAddr = &::xrGetInstanceProcAddr;
}

// The session is a child of the instance, so it goes first. Both destroy calls do nothing when
// their handle is null, which also covers a Start that failed halfway.
XrHost::~XrHost() {
    Unregister();
    DestroySession();
    DestroyInstance();
}

// Qualified successes (positive results) pass as well as XR_SUCCESS. The error text is written
// only on failure, so earlier text survives a call that works.
bool XrHost::Check(XrResult r, const char* what, std::string& error) {
    if (XR_SUCCEEDED(r)) return true;
    error = fmt::format("{}: {}", what, ResultText(r));
    return false;
}

// On false, the error says which step failed, and whatever was created by then stays in the
// members until the destructor releases it. Register is reached only when every step has worked.
bool XrHost::Start(std::string& error) {
    if (!config_.graphics) {
        error = "no graphics binding";
        return false;
    }
    // Each feature wraps the lookup below it; the last one is what the host uses.
    gipa_ = config_.getInstanceProcAddr;
    // Attach comes first so that a hook can already use the settings. With features A and B in
    // that order, a lookup goes through B, then A, then the configured function.
    Tell([&](XrFeature& f) {
        f.Attach(settings_);
        gipa_ = f.HookGetInstanceProcAddr(gipa_);
    });
    // Only the functions needed before an instance exists are loaded here; CreateInstance loads
    // the rest once it has the handle.
    if (!fn_.LoadGlobal(gipa_, error)) return false;
    if (!CreateInstance(error) || !ChooseSystem(error) || !CreateSession(error)) return false;
    if (!CreateAppSpace(error) || !CreateSwapchains(error)) return false;
    Register();
    return true;
}

// This is wider than running_: it is also true while the session exists but is idle, before it
// begins and after it stops, and turns false once done_ is set.
bool XrHost::Running() const {
    return instance_ && session_ && !done_;
}

// Device needs LOCAL. Floor works from STAGE, or from a lowered LOCAL when recentring is allowed;
// a runtime with LOCAL alone and recentring forbidden therefore gives only Device.
std::vector<TrackingOriginMode> XrHost::GetSupportedTrackingOriginModes() const {
    std::vector<TrackingOriginMode> modes;
    bool local = Contains(spaceTypes_, XR_REFERENCE_SPACE_TYPE_LOCAL);
    if (local) modes.push_back(TrackingOriginMode::Device);
    if (Contains(spaceTypes_, XR_REFERENCE_SPACE_TYPE_STAGE) || (local && settings_.AllowRecentering()))
        modes.push_back(TrackingOriginMode::Floor);
    return modes;
}

// Chooses the reference space for a mode and creates it, leaving ownership of the handle to the
// caller. The type is set even on failure, while the space stays null if the type is not listed.
// With a floor offset of 1.5 the origin sits at y = -1.5 in LOCAL, so a head at LOCAL's origin
// reads as 1.5 m high.
XrResult XrHost::CreateOriginSpace(TrackingOriginMode mode, XrSpace& space, XrReferenceSpaceType& type) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.poseInReferenceSpace = Identity();
    if (mode == TrackingOriginMode::Floor && !settings_.AllowRecentering()) {
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    } else {
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
        // LOCAL follows the user's recentring; its origin is at the head, so for a floor origin
        // it is lowered by the floor offset.
        if (mode == TrackingOriginMode::Floor) info.poseInReferenceSpace.position.y = -settings_.FloorOffset();
    }
    type = info.referenceSpaceType;
    space = XR_NULL_HANDLE;
    // Tested against the list read in CreateSession, so an unlisted type fails here without a call
    // to the runtime.
    if (!Contains(spaceTypes_, type)) return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    return fn_.xrCreateReferenceSpace(session_.Get(), &info, &space);
}

// Asking for the mode already in use succeeds without a new space or an update event. Otherwise
// the new space is created before the old one is given up, so a failure leaves the current origin,
// its type and its mode as they were.
bool XrHost::TrySetTrackingOriginMode(TrackingOriginMode mode) {
    if (!session_ || mode == TrackingOriginMode::NotSpecified) return false;
    if (mode == originMode_) return true;
    XrSpace space = XR_NULL_HANDLE;
    XrReferenceSpaceType type{};
    if (XR_FAILED(CreateOriginSpace(mode, space, type))) return false;
    XrHandle<XrSpace> old = std::move(appSpace_);
    appSpace_ = XrHandle<XrSpace>(space, fn_.xrDestroySpace);
    appSpaceType_ = type;
    originMode_ = mode;
    Tell([&](XrFeature& f) { f.OnAppSpaceChange(space); });
    // Inside the application's callback the frame still has to end in the old space, so that space
    // is kept alive until RunFrame has called xrEndFrame. Outside a frame nothing uses it and it
    // can go at once.
    if (inFrame_)
        retiredSpaces_.push_back(std::move(old));
    else
        old.Reset();
    // The event itself is raised by the next Step, not from here, so listeners do not run inside
    // the caller's own change of mode.
    originUpdated_ = true;
    return true;
}

// Settles the extension list, creates the instance and loads its functions, then lets the features
// set themselves up. A missing extension that the binding requires fails the start; a missing
// optional one is simply left out.
bool XrHost::CreateInstance(std::string& error) {
    std::uint32_t count = 0;
    if (!Check(fn_.xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), "extension count", error))
        return false;
    // OpenXR lists are read in two calls, one for the count and one for the data. Every element
    // must carry its structure type before the second call, or the runtime may refuse the array.
    std::vector<XrExtensionProperties> available(count, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES});
    if (!Check(fn_.xrEnumerateInstanceExtensionProperties(nullptr, count, &count, available.data()),
               "extension list", error))
        return false;
    // The second call reports how many entries it wrote, so a shorter answer does not leave blank
    // names behind.
    available.resize(count);
    std::vector<std::string> names;
    for (const auto& e : available)
        names.emplace_back(e.extensionName);

    enabledExtensions_.clear();
    const std::string graphics = config_.graphics->ExtensionName();
    if (!Contains(names, graphics)) {
        error = "the OpenXR runtime does not offer " + graphics;
        return false;
    }
    enabledExtensions_.push_back(graphics);
    for (const auto& required : config_.graphics->RequiredExtensions()) {
        if (!Contains(names, required)) {
            error = "the OpenXR runtime does not offer " + required;
            return false;
        }
        // The binding and several features may name the same extension; each name is passed to the
        // runtime once.
        if (!Contains(enabledExtensions_, required)) enabledExtensions_.push_back(required);
    }
    for (const auto& wanted : config_.graphics->OptionalExtensions())
        if (Contains(names, wanted) && !Contains(enabledExtensions_, wanted)) enabledExtensions_.push_back(wanted);
    Tell([&](XrFeature& f) {
        for (const auto& wanted : f.OptionalExtensions())
            if (Contains(names, wanted) && !Contains(enabledExtensions_, wanted)) enabledExtensions_.push_back(wanted);
    });
    // These pointers refer to the strings inside enabledExtensions_, so that list must not change
    // until xrCreateInstance has returned.
    std::vector<const char*> enabled;
    for (const auto& e : enabledExtensions_)
        enabled.push_back(e.c_str());

    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    info.next = config_.graphics->InstanceCreateNext();
    // The name field is a fixed array: snprintf cuts a longer name to fit and still ends it with a
    // null.
    std::snprintf(info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "%s",
                  config_.applicationName.c_str());
    info.applicationInfo.applicationVersion = config_.applicationVersion;
    std::snprintf(info.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "%s", "Quillmaren engine");
    info.applicationInfo.engineVersion = 1;
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = std::uint32_t(enabled.size());
    info.enabledExtensionNames = enabled.data();
    XrInstance instance = XR_NULL_HANDLE;
    if (!Check(fn_.xrCreateInstance(&info, &instance), "xrCreateInstance", error)) return false;
    // Destroyed by hand (DestroyInstance) so the features hear of it; the wrapper is a backstop.
    PFN_xrDestroyInstance destroy = Lookup<PFN_xrDestroyInstance>(gipa_, instance, "xrDestroyInstance");
    // Owned before LoadInstance runs, so that a function missing there still leads to the instance
    // being destroyed.
    instance_ = XrHandle<XrInstance>(instance, destroy);
    if (!fn_.LoadInstance(gipa_, instance, error)) return false;

    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
    // The runtime's name is only informative, so failing to read it does not stop the start.
    if (XR_SUCCEEDED(fn_.xrGetInstanceProperties(instance, &properties))) runtimeName_ = properties.runtimeName;

    // Features get the final extension list, so each can tell whether its optional extension was
    // really enabled before it looks up functions for it.
    XrInstanceInfo instanceInfo{instance, gipa_, enabledExtensions_};
    Tell([&](XrFeature& f) {
        if (!f.OnInstanceCreate(instanceInfo))
            Console::Error(fmt::format("OpenXR feature {} could not set itself up; carrying on without it",
                                       f.FeatureId()));
    });
    return true;
}

// Finds the headset and reads the blend modes it offers. With no headset available xrGetSystem
// fails, and so does Start; there is no waiting for one here.
bool XrHost::ChooseSystem(std::string& error) {
    XrSystemGetInfo info{XR_TYPE_SYSTEM_GET_INFO};
    info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    if (!Check(fn_.xrGetSystem(instance_.Get(), &info, &system_), "xrGetSystem", error)) return false;
    std::uint32_t count = 0;
    if (!Check(fn_.xrEnumerateEnvironmentBlendModes(instance_.Get(), system_, Stereo, 0, &count, nullptr),
               "blend-mode count", error))
        return false;
    blendModes_.assign(count, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    if (!Check(fn_.xrEnumerateEnvironmentBlendModes(instance_.Get(), system_, Stereo, count, &count,
                                                    blendModes_.data()),
               "blend-mode list", error))
        return false;
    blendModes_.resize(count);
    // Set before the features are told, because this call selects the first listed mode. In the
    // other order it would overwrite a mode that a feature picks in OnSystemChange.
    settings_.SetSupportedBlendModes(blendModes_);
    Tell([&](XrFeature& f) { f.OnSystemChange(system_); });
    // Last, because the binding needs the chosen system, and its graphics requirements must be
    // asked for before xrCreateSession.
    return config_.graphics->Prepare(gipa_, instance_.Get(), system_, enabledExtensions_, error);
}

// Creates the session and reads which reference spaces it supports; CreateOriginSpace consults
// that list, so this has to come before CreateAppSpace. The session is not begun here: that waits
// for the READY event.
bool XrHost::CreateSession(std::string& error) {
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.next = config_.graphics->SessionBinding();
    info.systemId = system_;
    XrSession session = XR_NULL_HANDLE;
    if (!Check(fn_.xrCreateSession(instance_.Get(), &info, &session), "xrCreateSession", error)) return false;
    session_ = XrHandle<XrSession>(session, fn_.xrDestroySession);
    state_ = XR_SESSION_STATE_IDLE;
    Tell([&](XrFeature& f) { f.OnSessionCreate(session); });

    std::uint32_t count = 0;
    if (!Check(fn_.xrEnumerateReferenceSpaces(session, 0, &count, nullptr), "reference-space count", error))
        return false;
    // The fill value is only a placeholder that the second call overwrites.
    spaceTypes_.assign(count, XR_REFERENCE_SPACE_TYPE_VIEW);
    if (!Check(fn_.xrEnumerateReferenceSpaces(session, count, &count, spaceTypes_.data()), "reference-space list",
               error))
        return false;
    spaceTypes_.resize(count);
    return true;
}

bool XrHost::CreateAppSpace(std::string& error) {
    // Floor first; a runtime that refuses it (no STAGE yet) leaves the origin on the device.
    XrSpace space = XR_NULL_HANDLE;
    XrReferenceSpaceType type{};
    TrackingOriginMode mode = TrackingOriginMode::Floor;
    XrResult r = CreateOriginSpace(mode, space, type);
    // The fallback asks for LOCAL without an offset. Only when that fails too does the start fail,
    // with the second call's result in the message.
    if (XR_FAILED(r)) {
        mode = TrackingOriginMode::Device;
        r = CreateOriginSpace(mode, space, type);
    }
    if (!Check(r, "xrCreateReferenceSpace", error)) return false;
    appSpace_ = XrHandle<XrSpace>(space, fn_.xrDestroySpace);
    appSpaceType_ = type;
    originMode_ = mode;
    Tell([&](XrFeature& f) { f.OnAppSpaceChange(space); });
    return true;
}

// Creates one single-layer swapchain per eye and collects its texture names. Each eye takes its
// own recommended size, so the two may differ.
bool XrHost::CreateSwapchains(std::string& error) {
    std::uint32_t count = 0;
    if (!Check(fn_.xrEnumerateViewConfigurationViews(instance_.Get(), system_, Stereo, 0, &count, nullptr),
               "view count", error))
        return false;
    std::vector<XrViewConfigurationView> views(count, XrViewConfigurationView{XR_TYPE_VIEW_CONFIGURATION_VIEW});
    if (!Check(fn_.xrEnumerateViewConfigurationViews(instance_.Get(), system_, Stereo, count, &count, views.data()),
               "view list", error))
        return false;
    // The swapchains, views and projection layers are held in arrays of two, so another count
    // could not be served.
    if (count != 2) {
        error = fmt::format("primary stereo has {} views, not 2", count);
        return false;
    }
    if (!Check(fn_.xrEnumerateSwapchainFormats(session_.Get(), 0, &count, nullptr), "format count", error))
        return false;
    std::vector<std::int64_t> formats(count);
    if (!Check(fn_.xrEnumerateSwapchainFormats(session_.Get(), count, &count, formats.data()), "format list", error))
        return false;
    formats.resize(count);
    std::int64_t format = config_.graphics->ChooseSwapchainFormat(formats);
    if (format == 0) {
        error = "the runtime offers no usable colour swapchain format";
        return false;
    }
    for (int eye = 0; eye < 2; ++eye) {
        const auto& v = views[std::size_t(eye)];
        // Scales the recommended size, then keeps it between 1 and the runtime's maximum. A
        // recommended 1000 at scale 1.5 gives 1500, which a maximum of 1200 cuts to 1200; a result
        // rounded down to 0 becomes 1, since a swapchain cannot have an empty side.
        auto scaled = [&](std::uint32_t recommended, std::uint32_t max) {
            auto s = std::uint32_t(std::lround(double(recommended) * config_.eyeScale));
            return std::clamp<std::uint32_t>(s, 1, std::max<std::uint32_t>(1, max));
        };
        XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
        info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
        info.format = format;
        info.sampleCount = 1;
        info.width = scaled(v.recommendedImageRectWidth, v.maxImageRectWidth);
        info.height = scaled(v.recommendedImageRectHeight, v.maxImageRectHeight);
        info.faceCount = 1;
        info.arraySize = 1;
        info.mipCount = 1;
        XrSwapchain handle = XR_NULL_HANDLE;
        if (!Check(fn_.xrCreateSwapchain(session_.Get(), &info, &handle), "xrCreateSwapchain", error)) return false;
        // The handle is stored before its images are listed, so a failure there still leaves it
        // owned and destroyed with the session.
        auto& s = swapchains_[std::size_t(eye)];
        s.handle = XrHandle<XrSwapchain>(handle, fn_.xrDestroySwapchain);
        s.width = int(info.width);
        s.height = int(info.height);
        if (!config_.graphics->EnumerateImages(fn_.xrEnumerateSwapchainImages, handle, s.textures, error))
            return false;
    }
    return true;
}

// One turn of the main loop. True means call again, even if no frame was shown or one was dropped;
// false means the session is over, with lastError_ holding the reason when a failure ended it.
bool XrHost::Step(const std::function<void(const XrFrame&)>& onFrame) {
    if (done_ || !session_) return false;
    PollEvents();
    // The flag is cleared before the event is raised, so a handler that changes the origin again
    // gets its own update on the next Step. Several changes since the last Step come out as one
    // event.
    if (originUpdated_) {
        originUpdated_ = false;
        TrackingOriginUpdated(*this);
    }
    // Polling came first, so a session that ended normally in this very Step is not reported as
    // overdue.
    if (!done_ && exitRequested_ &&
        std::chrono::steady_clock::now() - exitRequestedAt_ > std::chrono::duration<double>(ExitGraceSeconds)) {
        // The runtime was asked to end the session and has not: end it from this side.
        Console::Error(fmt::format("OpenXR: the runtime did not end the session within {} s of the request; "
                                   "closing it",
                                   ExitGraceSeconds));
        done_ = true;
    }
    if (done_) return false;
    if (!running_) {
        // Nothing to show yet (or any more): wait for the runtime without spinning.
        Pace(lastPeriod_);
        return true;
    }
    // A success clears the run of failures, so only consecutive ones count towards
    // MaxFailedFrames; failedFrames_ keeps the total.
    if (RunFrame(onFrame)) {
        failuresInARow_ = 0;
        return true;
    }
    ++failedFrames_;
    ++failuresInARow_;
    // A lost instance or session stops at once. For the rest, a limit of 3, say, would drop two
    // bad frames with a message and stop on the third.
    if (fatal_ || failuresInARow_ >= MaxFailedFrames) {
        lastError_ = fatal_ ? frameError_
                            : fmt::format("{} ({} frames in a row failed)", frameError_, failuresInARow_);
        done_ = true;
        return false;
    }
    // A failing call may return immediately, so the loop is paced here to avoid spinning through
    // the allowed failures.
    Console::Error("OpenXR: " + frameError_ + "; that frame is dropped");
    Pace(lastPeriod_);
    return true;
}

// Sleeps until one period after the previous paced moment, so time already spent counts. With a
// period of 11 ms and 4 ms used, it sleeps 7 ms. If 30 ms have passed it does not sleep and counts
// on from now, so a late loop does not rush to catch up. A zero or negative period falls back to
// DefaultPeriod.
void XrHost::Pace(XrDuration period) {
    using Clock = std::chrono::steady_clock;
    if (period <= 0) period = DefaultPeriod;
    period = std::min<XrDuration>(period, LongestPacedPeriod);
    const Clock::time_point due = lastPaced_ + std::chrono::nanoseconds(period);
    Clock::time_point now = Clock::now();
    if (due > now) {
        std::this_thread::sleep_until(due);
        now = due;
    }
    lastPaced_ = now;
}

// Records the failure for Step to report and returns false, so that callers can return it directly
// or negate it to set their own flag.
bool XrHost::FrameFailed(const char* call, XrResult r) {
    frameError_ = std::string(call) + ": " + ResultText(r);
    // Nothing can go on without the instance or the session; other failures may pass.
    if (r == XR_ERROR_INSTANCE_LOST || r == XR_ERROR_SESSION_LOST || r == XR_ERROR_HANDLE_INVALID) fatal_ = true;
    return false;
}

// Only the first request counts, which keeps repeated calls from restarting the grace period. A
// running session is asked to end and goes through the runtime's state events; one that is not
// running cannot be asked, so the host stops straight away.
void XrHost::RequestExit() {
    if (exitRequested_) return;
    exitRequested_ = true;
    exitRequestedAt_ = std::chrono::steady_clock::now();
    if (running_) {
        XrResult r = fn_.xrRequestExitSession(session_.Get());
        if (XR_FAILED(r)) done_ = true;
    } else {
        done_ = true;
    }
}

// Handles events until the queue is empty, so state changes take effect before the next frame is
// tried. An instance about to be lost, or a failed poll, ends the loop early.
void XrHost::PollEvents() {
    for (;;) {
        // Made anew for each poll, because the runtime overwrites the type with that of the event
        // and expects the buffer type on entry.
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        XrResult r = fn_.xrPollEvent(instance_.Get(), &event);
        // An empty queue gives XR_EVENT_UNAVAILABLE, which is a success code but not XR_SUCCESS;
        // only real failures end the host.
        if (r != XR_SUCCESS) {
            if (XR_FAILED(r)) {
                lastError_ = "xrPollEvent: " + ResultText(r);
                done_ = true;
            }
            return;
        }
        switch (event.type) {
        case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
            const auto& e = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
            if (e.session == session_.Get()) HandleStateChange(e);
            break;
        }
        case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
            Tell([&](XrFeature& f) { f.OnInstanceLossPending(instance_.Get()); });
            lastError_ = "the OpenXR instance is about to be lost";
            done_ = true;
            return;
        case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: {
            // The space the origin stands on is about to move: the origin is updated.
            const auto& e = reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(event);
            if (e.session == session_.Get() && e.referenceSpaceType == appSpaceType_) originUpdated_ = true;
            break;
        }
        case XR_TYPE_EVENT_DATA_EVENTS_LOST: {
            // What was lost is unknown: a change of the origin's space may be among it, so
            // the origin is treated as updated (session states are never dropped).
            const auto& e = reinterpret_cast<const XrEventDataEventsLost&>(event);
            lostEvents_ += e.lostEventCount;
            Console::Error(fmt::format("OpenXR: the runtime lost {} events", e.lostEventCount));
            originUpdated_ = true;
            break;
        }
        default:
            break;
        }
    }
}

// Follows the runtime's state machine, which decides when a session may begin and must end.
// Features hear of the change before the host acts on it, and OnStateChanged is called after, when
// running_ and done_ already fit the new state.
void XrHost::HandleStateChange(const XrEventDataSessionStateChanged& event) {
    XrSessionState old = state_;
    state_ = event.state;
    Tell([&](XrFeature& f) { f.OnSessionStateChange(int(old), int(state_)); });
    switch (state_) {
    case XR_SESSION_STATE_READY: {
        XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
        info.primaryViewConfigurationType = Stereo;
        XrResult r = fn_.xrBeginSession(session_.Get(), &info);
        if (XR_FAILED(r)) {
            lastError_ = "xrBeginSession: " + ResultText(r);
            done_ = true;
            break;
        }
        running_ = true;
        // A frame waited for in an earlier run belongs to that run and must not be begun in this
        // one.
        waitedFrame_.reset();
        Tell([&](XrFeature& f) { f.OnSessionBegin(session_.Get()); });
        // A session that begins again after an exit was requested is asked to end as well, since
        // the earlier request went to the previous run.
        if (exitRequested_) fn_.xrRequestExitSession(session_.Get());
        break;
    }
    case XR_SESSION_STATE_STOPPING: {
        // The runtime accepts xrEndSession only in this state. Frames stop whatever the result,
        // and done_ stays unset: the session may become READY again or go on to EXITING.
        XrResult r = fn_.xrEndSession(session_.Get());
        running_ = false;
        waitedFrame_.reset();
        if (XR_FAILED(r)) lastError_ = "xrEndSession: " + ResultText(r);
        Tell([&](XrFeature& f) { f.OnSessionEnd(session_.Get()); });
        break;
    }
    case XR_SESSION_STATE_LOSS_PENDING:
        Tell([&](XrFeature& f) { f.OnSessionLossPending(session_.Get()); });
        running_ = false;
        done_ = true;
        break;
    // Setting done_ only makes Step return false; the handles remain until the destructor.
    case XR_SESSION_STATE_EXITING:
        running_ = false;
        done_ = true;
        break;
    default:
        break;
    }
    if (OnStateChanged) OnStateChanged(old, state_);
}

// Runs one frame: wait, begin, locate the views, acquire the images, call the application, release
// the images, end. False means a call failed and frameError_ says which. Once xrBeginFrame has
// worked, every path reaches xrEndFrame, because the runtime expects the two in pairs.
bool XrHost::RunFrame(const std::function<void(const XrFrame&)>& onFrame) {
    XrSession session = session_.Get();
    // The frame ends in the space its views were located in, even if the origin changes meanwhile.
    const XrSpace frameSpace = appSpace_.Get();
    XrFrameState frameState{XR_TYPE_FRAME_STATE};
    XrResult r = XR_SUCCESS;
    if (waitedFrame_) {
        // The last waited frame was never begun (xrBeginFrame failed): a new wait would block
        // until it is, so it is begun now.
        frameState = *waitedFrame_;
    } else {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        r = fn_.xrWaitFrame(session, &waitInfo, &frameState);
        if (XR_FAILED(r)) return FrameFailed("xrWaitFrame", r);
        if (frameState.predictedDisplayPeriod > 0) lastPeriod_ = frameState.predictedDisplayPeriod;
        // A gap of more than one and a half periods counts as a drop, which leaves room for
        // jitter. At 11,111,111 ns the limit is 16,666,666, so a gap of 22,222,222 counts. A gap
        // adds one however long it is, and the first frame has nothing to compare with.
        if (lastDisplayTime_ != 0 && frameState.predictedDisplayPeriod > 0 &&
            frameState.predictedDisplayTime - lastDisplayTime_ > frameState.predictedDisplayPeriod * 3 / 2)
            ++droppedFrames_;
        lastDisplayTime_ = frameState.predictedDisplayTime;
    }
    XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
    r = fn_.xrBeginFrame(session, &beginInfo);
    if (XR_FAILED(r)) {
        // Kept so that the next Step retries the begin with the same predicted time; the timing
        // figures above are not updated twice for it.
        waitedFrame_ = frameState;
        return FrameFailed("xrBeginFrame", r);
    }
    waitedFrame_.reset();

    XrFrame frame;
    frame.displayTime = frameState.predictedDisplayTime;
    frame.period = frameState.predictedDisplayPeriod;
    std::array<XrView, 2> views{XrView{XR_TYPE_VIEW}, XrView{XR_TYPE_VIEW}};
    bool located = false;
    if (frameState.shouldRender) {
        XrViewLocateInfo locateInfo{XR_TYPE_VIEW_LOCATE_INFO};
        locateInfo.viewConfigurationType = Stereo;
        locateInfo.displayTime = frameState.predictedDisplayTime;
        locateInfo.space = frameSpace;
        XrViewState viewState{XR_TYPE_VIEW_STATE};
        std::uint32_t count = 0;
        r = fn_.xrLocateViews(session, &locateInfo, &viewState, 2, &count, views.data());
        frame.viewState = viewState.viewStateFlags;
        constexpr XrViewStateFlags valid = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
        // Both a valid orientation and a valid position are needed. Without them the frame goes on
        // undrawn, which is not a failure and does not count towards the limit.
        located = XR_SUCCEEDED(r) && count == 2 && (viewState.viewStateFlags & valid) == valid;
    }

    // A begun frame is always ended, also when a call on the way fails; `failed` remembers it.
    bool failed = false;
    std::array<XrCompositionLayerProjectionView, 2> projectionViews{};
    int held = 0; // images acquired and waited for, to be released
    if (located) {
        for (int eye = 0; eye < 2 && !failed; ++eye) {
            auto& s = swapchains_[std::size_t(eye)];
            XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
            std::uint32_t index = 0;
            r = fn_.xrAcquireSwapchainImage(s.handle.Get(), &acquire, &index);
            // The index is checked too, as it picks the texture below; an index outside the list
            // is reported as a runtime failure because the call itself succeeded.
            if (XR_FAILED(r) || index >= s.textures.size()) {
                failed = !FrameFailed("xrAcquireSwapchainImage", XR_FAILED(r) ? r : XR_ERROR_RUNTIME_FAILURE);
                break;
            }
            XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
            wait.timeout = XR_INFINITE_DURATION;
            r = fn_.xrWaitSwapchainImage(s.handle.Get(), &wait);
            if (XR_FAILED(r)) {
                failed = !FrameFailed("xrWaitSwapchainImage", r);
                break;
            }
            // Eyes are taken in order, so held also says which ones to release: if the second eye
            // fails, held is 1 and only the first is released.
            ++held;
            XrEye& e = frame.eyes[std::size_t(eye)];
            e.pose = views[std::size_t(eye)].pose;
            e.fov = views[std::size_t(eye)].fov;
            e.texture = s.textures[index];
            e.width = s.width;
            e.height = s.height;
            auto& pv = projectionViews[std::size_t(eye)];
            pv = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            pv.pose = e.pose;
            pv.fov = e.fov;
            pv.subImage.swapchain = s.handle.Get();
            pv.subImage.imageRect = {{0, 0}, {s.width, s.height}};
            pv.subImage.imageArrayIndex = 0;
        }
        frame.render = !failed;
        // With one eye missing the frame is not drawn at all, so the first eye's texture is
        // withdrawn from what the application sees.
        if (failed) frame.eyes = {};
    }

    // The application takes its step in every frame that began, drawn or not.
    inFrame_ = true;
    // While inFrame_ is set, TrySetTrackingOriginMode keeps the replaced space alive instead of
    // destroying it.
    if (onFrame) onFrame(frame);
    inFrame_ = false;

    // The application has finished drawing by now, and the runtime needs the images released
    // before the frame that shows them is ended.
    for (int eye = 0; eye < held; ++eye) {
        XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
        r = fn_.xrReleaseSwapchainImage(swapchains_[std::size_t(eye)].handle.Get(), &release);
        if (XR_FAILED(r) && !failed) failed = !FrameFailed("xrReleaseSwapchainImage", r);
    }

    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    // Straight (unpremultiplied) colour whose alpha says how much of the room it covers.
    layer.layerFlags =
        XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    layer.space = frameSpace;
    layer.viewCount = 2;
    layer.views = projectionViews.data();
    layers_.clear();
    if (located && !failed) layers_.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer));
    // Called even when there is no projection layer, so the hook can change the list in any begun
    // frame. The layer and its views are locals here, so their pointers hold only until this
    // method returns.
    if (OnSubmit) OnSubmit(layers_);
    XrFrameEndInfo endInfo{XR_TYPE_FRAME_END_INFO};
    endInfo.displayTime = frameState.predictedDisplayTime;
    // Read at the end of the frame, so a mode chosen during the callback already applies to this
    // frame.
    endInfo.environmentBlendMode = settings_.EnvironmentBlendMode();
    endInfo.layerCount = std::uint32_t(layers_.size());
    endInfo.layers = layers_.empty() ? nullptr : layers_.data();
    r = fn_.xrEndFrame(session, &endInfo);
    // The frame has ended, so the spaces replaced during the callback are no longer needed.
    retiredSpaces_.clear();
    if (XR_FAILED(r)) return FrameFailed("xrEndFrame", r);
    // The frame was ended to keep the pairing, but it still counts as failed and does not raise
    // framesEnded_.
    if (failed) return false;
    ++framesEnded_;
    // A frame the runtime did not want drawn costs nearly nothing here; without a wait in the
    // runtime the loop would spin, so it keeps to the display period itself.
    if (!frameState.shouldRender) Pace(frameState.predictedDisplayPeriod);
    return true;
}

// Releases the swapchains and spaces before the session that owns them. Calling it again does
// nothing, as the session handle is null by then.
void XrHost::DestroySession() {
    if (!session_) return;
    XrSession session = session_.Get();
    if (running_) {
        fn_.xrEndSession(session);
        running_ = false;
        Tell([&](XrFeature& f) { f.OnSessionEnd(session); });
    }
    for (auto& s : swapchains_) {
        s.handle.Reset();
        s.textures.clear();
    }
    retiredSpaces_.clear();
    appSpace_.Reset();
    session_.Reset();
    // Told after the handle is destroyed: features can use the value to recognise the session and
    // drop what they kept, not to make calls with it.
    Tell([&](XrFeature& f) { f.OnSessionDestroy(session); });
}

// As with the session, the handle is copied first because Reset clears it, and features receive it
// only once the instance is gone.
void XrHost::DestroyInstance() {
    if (!instance_) return;
    XrInstance instance = instance_.Get();
    instance_.Reset();
    Tell([&](XrFeature& f) { f.OnInstanceDestroy(instance); });
}

} // namespace engine::xr
