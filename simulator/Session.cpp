/*
 * Drives a session through its OpenXR states and turns the layers of ended frames into pictures
 * for the window and for screenshots. State requests go through GoTo, which walks one step at a
 * time and queues an event for each step through SetState. A frame passes WaitFrame, BeginFrame
 * and EndFrame in that order, held together by the flags waited and begun. EndFrame merely
 * describes the layers in pending_; ComposePending draws them later, when a picture is needed or a
 * swapchain image is about to change. Frame state is shared between threads, so WaitFrame takes
 * the caller's lock and gives it up while it blocks or sleeps.
 */
#include "simulator/GlFunctions.h"

#include <chrono>

#include <glm/gtc/quaternion.hpp>
#include <thread>

#include "simulator/PngFile.h"
#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

// The running states in order; the state machine moves one step at a time between them.
int Rank(XrSessionState s) {
    // States outside the three ranks count as 0, the place of READY, so a walk up from READY
    // starts at the right step.
    switch (s) {
    case XR_SESSION_STATE_SYNCHRONIZED: return 1;
    case XR_SESSION_STATE_VISIBLE: return 2;
    case XR_SESSION_STATE_FOCUSED: return 3;
    default: return 0;
    }
}

// Indexed by Rank, so the two must keep the same order. From READY to FOCUSED, GoTo reads entries
// 1, 2 and 3 and so reports SYNCHRONIZED, VISIBLE and FOCUSED.
constexpr XrSessionState ByRank[] = {XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                     XR_SESSION_STATE_FOCUSED};

// Wall-clock pacing for runs with a person watching; headless runs never sleep.
void Pace(XrTime displayTime) {
    using Clock = std::chrono::steady_clock;
    // The anchor pairs one wall-clock moment with one display time and outlives a session. A
    // display time earlier than the anchor, as a new run gives, sets it afresh.
    static Clock::time_point start;
    static XrTime startTime = 0;
    if (startTime == 0 || displayTime < startTime) {
        start = Clock::now();
        startTime = displayTime;
    }
    auto due = start + std::chrono::nanoseconds(displayTime - startTime);
    // A jump in display time sleeps at most 200 ms: a frame due in 500 ms is shown after 200. A
    // due time already past does not sleep at all.
    if (due > Clock::now() + std::chrono::milliseconds(200)) due = Clock::now() + std::chrono::milliseconds(200);
    std::this_thread::sleep_until(due);
}

} // namespace

// The pending frame goes first because it holds plain pointers to the swapchains. Textures and the
// compositor's objects are released while the graphics context is current, and handles leave the
// runtime's table before the objects behind them are freed.
Session::~Session() {
    pending_.reset();
    GraphicsScope scope(graphics.get());
    for (auto& s : swapchains) {
        if (scope.Ok() && !s->textures.empty()) glDeleteTextures(GLsizei(s->textures.size()), s->textures.data());
        Runtime::Get().Remove(s->handle);
    }
    for (auto& s : spaces) Runtime::Get().Remove(s->handle);
    if (compositor && scope.Ok()) compositor->Release();
    compositor.reset();
    swapchains.clear();
    spaces.clear();
}

// Makes no check of its own: whether the step is allowed is for the callers to decide. The event
// carries the display time of the current frame.
void Session::SetState(XrSessionState next) {
    state = next;
    XrEventDataSessionStateChanged e{XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED};
    e.session = Handle();
    e.state = next;
    e.time = instance.displayTime;
    instance.events.Push(e);
}

// Once loss is pending, further requests are ignored. A request that does not fit the current
// state returns without an event.
void Session::GoTo(XrSessionState target) {
    if (lossPending) return;
    switch (target) {
    case XR_SESSION_STATE_LOSS_PENDING:
        lossPending = true;
        SetState(XR_SESSION_STATE_LOSS_PENDING);
        return;
    case XR_SESSION_STATE_READY:
        if (state == XR_SESSION_STATE_IDLE) SetState(XR_SESSION_STATE_READY);
        return;
    case XR_SESSION_STATE_EXITING:
        // Remembered for End: a running session can only be asked to stop here, and End then
        // finishes in EXITING instead of READY.
        exitRequested = true;
        if (running)
            GoTo(XR_SESSION_STATE_STOPPING);
        else if (state != XR_SESSION_STATE_EXITING) {
            // A session that is not running passes through IDLE, so from READY the application
            // sees IDLE and then EXITING.
            if (state != XR_SESSION_STATE_IDLE) SetState(XR_SESSION_STATE_IDLE);
            SetState(XR_SESSION_STATE_EXITING);
        }
        return;
    case XR_SESSION_STATE_STOPPING:
        if (!running || state == XR_SESSION_STATE_STOPPING) return;
        // A session stops from SYNCHRONIZED: one that never waited for a frame gets there first.
        if (state == XR_SESSION_STATE_READY) SetState(XR_SESSION_STATE_SYNCHRONIZED);
        // Keeps a later WaitFrame from treating the session as newly begun. The walk down then
        // goes from FOCUSED (3) through VISIBLE (2) to SYNCHRONIZED (1) before STOPPING.
        synchronized = true;
        while (Rank(state) > 1) SetState(ByRank[Rank(state) - 1]);
        SetState(XR_SESSION_STATE_STOPPING);
        return;
    case XR_SESSION_STATE_SYNCHRONIZED:
    case XR_SESSION_STATE_VISIBLE:
    case XR_SESSION_STATE_FOCUSED:
        if (!running || state == XR_SESSION_STATE_STOPPING) return;
        while (Rank(state) != Rank(target)) SetState(ByRank[Rank(state) + (Rank(state) < Rank(target) ? 1 : -1)]);
        return;
    default: return;
    }
}

// The state stays READY here; the first WaitFrame moves it on. Clearing the frame flags lets a
// session that is begun again start with a fresh frame loop.
void Session::Begin() {
    running = true;
    synchronized = false;
    waited = begun = false;
    screenshotWritten = false;
}

void Session::End() {
    // Cleared before the notification, so that a thread blocked in WaitFrame wakes, sees it and
    // returns XR_ERROR_SESSION_NOT_RUNNING.
    running = false;
    waited = begun = false;
    Runtime::Get().FrameBegun().notify_all();
    if (!instance.endScreenshot.empty()) {
        std::string error;
        if (!WriteScreenshot(instance.endScreenshot, error)) Log("screenshot at session end: " + error);
        screenshotWritten = true;
    }
    // IDLE is reported first in both cases; READY after it lets the application begin the session
    // again.
    SetState(XR_SESSION_STATE_IDLE);
    if (exitRequested)
        SetState(XR_SESSION_STATE_EXITING);
    else
        SetState(XR_SESSION_STATE_READY);
}

XrResult Session::WaitFrame(std::unique_lock<std::mutex>& lock, XrFrameState& out) {
    // A second wait before the first frame has begun blocks until it has.
    Runtime::Get().FrameBegun().wait(lock, [this] { return !waited || !running; });
    if (!running) return XR_ERROR_SESSION_NOT_RUNNING;
    // The first wait synchronises the application's frame loop with the display: only then does
    // a begun session leave READY (and it is at once shown and focused).
    if (!synchronized) {
        synchronized = true;
        GoTo(XR_SESSION_STATE_FOCUSED);
    }
    // Advances the display time first, since the frame state filled in below is read from it.
    instance.AdvanceFrame();
    waited = true;
    waitedTime = instance.displayTime;
    out.predictedDisplayTime = instance.displayTime;
    out.predictedDisplayPeriod = instance.Period();
    out.shouldRender = ShouldRender() ? XR_TRUE : XR_FALSE;
    if (!instance.headless) {
        XrTime due = instance.displayTime;
        // The lock is given up during the sleep so that other threads can go on. The due time is
        // copied before that, and waited is already set, so a second wait still blocks.
        lock.unlock();
        Pace(due);
        lock.lock();
    }
    return SessionResult();
}

XrResult Session::BeginFrame() {
    if (!waited) return XR_ERROR_CALL_ORDER_INVALID;
    // A frame still open at the next begin was never ended: the new one replaces it and the call
    // reports XR_FRAME_DISCARDED.
    bool discarded = begun;
    begun = true;
    waited = false;
    begunTime = waitedTime;
    Runtime::Get().FrameBegun().notify_all();
    return SessionResult(discarded ? XR_FRAME_DISCARDED : XR_SUCCESS);
}

XrResult Session::EndFrame(const XrFrameEndInfo& info) {
    begun = false;
    // A session that is not visible is not shown: the display keeps its last visible frame
    // (so the picture at session end is the application's, not the exit's empty frames).
    // A frame nothing will show (no window, no screenshot to come) is never composed.
    const bool shown = instance.window || !instance.endScreenshot.empty() || !instance.screenshotsDue.empty() ||
                       instance.script.ScreenshotAfter(instance.frame);
    // Replaces a description not yet drawn, so frames that nobody looks at cost no drawing. The
    // application's structures need not outlive the call, because Describe copies what is needed.
    if (ShouldRender() && shown) pending_ = Describe(info);
    if (!instance.screenshotsDue.empty()) ComposePending();
    for (const auto& file : instance.screenshotsDue) {
        std::string error;
        if (!WriteScreenshot(file, error)) Log("screenshot " + file.string() + ": " + error);
    }
    // Cleared after failures too: each file is tried once and a failure is logged.
    instance.screenshotsDue.clear();
    if (instance.window) {
        // The window shows every frame: composed now, read back and drawn in its own context.
        ComposePending();
        engine::Image eye;
        {
            GraphicsScope scope(graphics.get());
            std::string error;
            if (scope.Ok() && compositor) compositor->ReadEye(0, eye, error);
        }
        instance.window->Show(eye, instance);
    }
    return SessionResult();
}

// Expects layers already checked: known space and swapchain handles, a released image and two
// projection views. Poses are resolved to the room at the frame's display time, so later head or
// space changes do not alter the picture.
Session::PendingFrame Session::Describe(const XrFrameEndInfo& info) const {
    PendingFrame frame;
    Pose head = instance.head.PoseAt(info.displayTime);
    for (int i = 0; i < 2; ++i) {
        // Half the eye distance to each side along the head's own x axis: -0.0315 m for the left
        // eye, +0.0315 m for the right.
        float x = (i == 0 ? -0.5f : 0.5f) * room::InterpupillaryDistance;
        frame.eyes[i].pose = head * Pose{{1, 0, 0, 0}, {x, 0, 0}};
        frame.eyes[i].fov = Device::EyeFov(i);
    }
    // The image a layer shows, as the compositor needs it.
    auto image = [&frame](const XrSwapchainSubImage& sub, XrCompositionLayerFlags flags) {
        auto* chain = Runtime::Get().Find<Swapchain>(uint64_t(sub.swapchain), HandleKind::Swapchain);
        Compositor::LayerView lv;
        lv.texture = chain->textures[std::size_t(chain->lastReleased)];
        lv.array = chain->array;
        lv.arrayIndex = int(sub.imageArrayIndex);
        lv.width = int(chain->info.width);
        lv.height = int(chain->info.height);
        lv.rect = sub.imageRect;
        // Without the blend bit the layer is opaque, whatever the other bit says. With both bits
        // the alpha is straight, with the blend bit alone premultiplied.
        lv.alpha = !(flags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT) ? Compositor::Alpha::Opaque
                   : (flags & XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT)      ? Compositor::Alpha::Straight
                                                                                    : Compositor::Alpha::Premultiplied;
        lv.srgb = chain->srgb;
        // Noted so that ComposeBeforeReuse can tell which images this frame still needs.
        frame.images.push_back({chain, chain->lastReleased});
        return lv;
    };
    // Layers are added in the order they were submitted, which is the order OpenXR stacks them in.
    // Other layer types are passed over.
    for (uint32_t l = 0; l < info.layerCount; ++l) {
        const auto* base = info.layers[l];
        if (base->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            const auto& layer = *reinterpret_cast<const XrCompositionLayerProjection*>(base);
            Pose spacePose = Runtime::Get().Find<Space>(uint64_t(layer.space), HandleKind::Space)->InRoom(info.displayTime);
            for (uint32_t v = 0; v < 2; ++v) {
                Compositor::LayerView lv = image(layer.views[v].subImage, layer.layerFlags);
                lv.orientation = (spacePose * Pose::From(layer.views[v].pose)).orientation;
                lv.fov = layer.views[v].fov;
                frame.eyes[v].layers.push_back(lv);
            }
        } else if (base->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            const auto& quad = *reinterpret_cast<const XrCompositionLayerQuad*>(base);
            Pose spacePose = Runtime::Get().Find<Space>(uint64_t(quad.space), HandleKind::Space)->InRoom(info.displayTime);
            Pose pose = spacePose * Pose::From(quad.pose);
            Compositor::LayerView lv = image(quad.subImage, quad.layerFlags);
            lv.quad = true;
            // The size is multiplied in last, so it acts first, in the quad's own axes: with a
            // size of 0.2 by 0.1 the point (0.5, 0.5) becomes (0.1, 0.05), then is turned and
            // moved into the room.
            lv.model = glm::mat4_cast(glm::normalize(pose.orientation));
            lv.model[3] = glm::vec4(pose.position, 1);
            lv.model = lv.model * glm::mat4(glm::vec4(quad.size.width, 0, 0, 0), glm::vec4(0, quad.size.height, 0, 0),
                                            glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
            // OpenXR numbers the left eye 1 and the right eye 2, hence v + 1.
            for (int v = 0; v < 2; ++v)
                if (quad.eyeVisibility == XR_EYE_VISIBILITY_BOTH || int(quad.eyeVisibility) == v + 1)
                    frame.eyes[v].layers.push_back(lv);
        }
    }
    frame.showRoom = info.environmentBlendMode == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
    return frame;
}

void Session::ComposePending() {
    if (!pending_) return;
    GraphicsScope scope(graphics.get());
    // Only the left eye is ever shown (the window, screenshots): the right one is not composed.
    if (scope.Ok() && compositor) compositor->Compose(0, pending_->eyes[0], pending_->showRoom);
    // Dropped even when there was no context to draw in, so a frame is tried once and its
    // swapchain pointers are not kept.
    pending_.reset();
}

// Must run before the image's content changes or its texture goes, while the pending frame still
// reads from it. An image below 0 stands for all images of the swapchain.
void Session::ComposeBeforeReuse(const Swapchain& swapchain, int image) {
    if (!pending_) return;
    for (const auto& [chain, index] : pending_->images)
        if (chain == &swapchain && (image < 0 || index == image)) {
            // Composing empties pending_, and with it the list this loop walks, so the loop must
            // end here.
            ComposePending();
            return;
        }
}

bool Session::WriteScreenshot(const std::filesystem::path& file, std::string& error) {
    // With nothing pending, the picture read back is the one composed last.
    ComposePending();
    GraphicsScope scope(graphics.get());
    if (!scope.Ok() || !compositor) {
        error = "no graphics context";
        return false;
    }
    engine::Image image;
    if (!compositor->ReadEye(0, image, error)) return false;
    return WritePng(image, file, error);
}

void Session::DestroySpace(Space* space) {
    // The handle goes first, as erasing the owner frees the space and leaves the pointer dangling.
    Runtime::Get().Remove(space->handle);
    std::erase_if(spaces, [space](const auto& s) { return s.get() == space; });
}

void Session::DestroySwapchain(Swapchain* swapchain) {
    // A frame that still shows this swapchain is drawn now, before its textures are deleted.
    ComposeBeforeReuse(*swapchain, -1);
    {
        GraphicsScope scope(graphics.get());
        if (scope.Ok() && !swapchain->textures.empty())
            glDeleteTextures(GLsizei(swapchain->textures.size()), swapchain->textures.data());
    }
    Runtime::Get().Remove(swapchain->handle);
    std::erase_if(swapchains, [swapchain](const auto& s) { return s.get() == swapchain; });
}

} // namespace simulator
