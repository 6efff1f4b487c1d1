/*
 * Holds the state of the simulated headset: the handle table, the queue of events for the
 * application, where the reference spaces lie over time, and the instance with its clock and
 * session. AdvanceFrame drives it, moving the clock by one period and then letting controllers,
 * window and script act on the new frame. Script commands arrive as ScriptTarget calls, which
 * change the instance's fields and in some cases queue an event. None of these functions takes the
 * runtime's lock, so the caller must hold it.
 */
#include "simulator/Runtime.h"

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "simulator/SimulatedRoom.h"

namespace simulator {

void Log(const std::string& message) { std::fprintf(stderr, "[quillmaren-simulator] %s\n", message.c_str()); }

XrFovf Device::EyeFov(int eye) {
    // Slightly wider towards the temple and below, as headset lenses are.
    float inner = 0.75f, outer = 0.80f;
    // Angles are left, right, up, down in radians, negative to the left and down. The left eye (0)
    // reaches 0.80 towards the left temple and 0.75 towards the nose; the right eye mirrors it.
    return eye == 0 ? XrFovf{-outer, inner, 0.75f, -0.80f} : XrFovf{-inner, outer, 0.75f, -0.80f};
}

Runtime& Runtime::Get() {
    static Runtime runtime;
    return runtime;
}

uint64_t Runtime::Add(HandleKind kind, void* object) {
    // The first handle is 0x51010 and values are not reused, so a destroyed handle stays unknown
    // instead of naming a newer object. The table does not own the object; its entry must be
    // removed when the object dies.
    uint64_t handle = (next_ += 0x10);
    handles_[handle] = {kind, object};
    return handle;
}

void Runtime::Remove(uint64_t handle) { handles_.erase(handle); }

void* Runtime::Find(uint64_t handle, HandleKind kind) const {
    auto it = handles_.find(handle);
    // The kind is checked because the typed Find casts blindly from void*. Add must therefore be
    // given a pointer of exactly the type later asked for.
    return it != handles_.end() && it->second.first == kind ? it->second.second : nullptr;
}

// ---- EventQueue

namespace {

// Session-state changes and instance loss are never dropped: an application waits for them.
bool Droppable(const XrEventDataBuffer& e) {
    return e.type != XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED && e.type != XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING &&
           e.type != XR_TYPE_EVENT_DATA_EVENTS_LOST;
}

} // namespace

void EventQueue::Push(const XrEventDataBuffer& event) {
    // The first drop turns an event into the marker and frees no place, so the loop goes round
    // again: with 64 queued and no marker, one event becomes the marker, a second is erased, the
    // count is 2, and the new event makes 64 again.
    while (queue_.size() >= Device::EventQueueCapacity && DropOldest()) {
    }
    // A queue of nothing but state changes still takes one more.
    queue_.push_back(event);
}

bool EventQueue::DropOldest() {
    auto oldest = std::find_if(queue_.begin(), queue_.end(), Droppable);
    if (oldest == queue_.end()) return false;
    // One events-lost event counts every drop; the first drop puts it where that event was.
    auto lost = std::find_if(queue_.begin(), queue_.end(),
                             [](const XrEventDataBuffer& e) { return e.type == XR_TYPE_EVENT_DATA_EVENTS_LOST; });
    if (lost != queue_.end()) {
        // Counted before the erase, which invalidates the deque's other iterators.
        ++reinterpret_cast<XrEventDataEventsLost&>(*lost).lostEventCount;
        queue_.erase(oldest);
        return true;
    }
    XrEventDataEventsLost marker{XR_TYPE_EVENT_DATA_EVENTS_LOST};
    marker.lostEventCount = 1;
    *oldest = XrEventDataBuffer{};
    std::memcpy(&*oldest, &marker, sizeof marker);
    return true;
}

bool EventQueue::Pop(XrEventDataBuffer& out) {
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

void EventQueue::LoseEvents(uint32_t count) {
    XrEventDataEventsLost lost{XR_TYPE_EVENT_DATA_EVENTS_LOST};
    lost.lostEventCount = count;
    Push(lost);
}

void EventQueue::DropSession(XrSession session) {
    // Events of a destroyed session would name a dead handle.
    std::erase_if(queue_, [session](const XrEventDataBuffer& e) {
        if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED)
            return reinterpret_cast<const XrEventDataSessionStateChanged&>(e).session == session;
        if (e.type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING)
            return reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(e).session == session;
        if (e.type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED)
            return reinterpret_cast<const XrEventDataInteractionProfileChanged&>(e).session == session;
        // This event names no session, but an instance has at most one, so it can only be about
        // that one.
        if (e.type == XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB) return true;
        return false;
    });
}

// ---- OriginHistory

void OriginHistory::Change(XrTime changeTime, const Pose& inPrevious) { changes_.push_back({changeTime, inPrevious}); }

Pose OriginHistory::At(XrTime time) const {
    // Steps are applied in the order announced, each on the right because it is given in the space
    // as it was before. With a base at x=1 and a step of x=2 due at 100, both unrotated, time 99
    // gives 1 and time 100 gives 3.
    Pose origin = base_;
    for (const auto& [when, step] : changes_)
        if (when <= time) origin = origin * step;
    return origin;
}

// ---- Space

Pose Space::InRoom(XrTime time) const {
    if (type == XR_REFERENCE_SPACE_TYPE_MAX_ENUM) {
        // An action space: its hand's pose while the action is bound; unlocated otherwise.
        bool tracked = false;
        if (action)
            if (auto pose = session.instance.controllers.PoseOf(session.instance, *action, subactionPath, time, tracked))
                return *pose * offset;
        return offset;
    }
    if (type == XR_REFERENCE_SPACE_TYPE_VIEW) return session.instance.head.PoseAt(time) * offset;
    return session.instance.OriginAt(type, time) * offset;
}

// ---- Instance

namespace {

Pose LocalBase() {
    // Only the yaw of the default head is taken, so LOCAL starts level. STAGE starts at the room's
    // own origin.
    return {OrientationFromAngles(room::DefaultHeadYawDegrees, 0, 0),
            {room::LocalOrigin.x, room::LocalOrigin.y, room::LocalOrigin.z}};
}

} // namespace

Instance::Instance() : local(LocalBase()), stage(Pose{}) {}

bool Instance::Offers(XrEnvironmentBlendMode mode) const {
    return std::find(blendModes.begin(), blendModes.end(), mode) != blendModes.end();
}

bool Instance::Offers(XrReferenceSpaceType type) const {
    return std::find(referenceSpaces.begin(), referenceSpaces.end(), type) != referenceSpaces.end();
}

std::optional<XrResult> Instance::TakeForced(const std::string& call) {
    auto it = forced_.find(call);
    if (it == forced_.end()) return std::nullopt;
    XrResult result = it->second.result;
    // A count of 2 serves two calls and is then erased; a negative count is never used up. The
    // result is copied out first, as erasing ends the entry.
    if (it->second.times > 0 && --it->second.times == 0) forced_.erase(it);
    return result;
}

void Instance::AdvanceFrame() {
    // The clock moves first so that everything after it sees the new frame, and the script runs
    // last, so its word stands where the window set the same value. A refresh rate changed here
    // counts from the next period.
    ++frame;
    displayTime += Period();
    controllers.Tick(frame);
    if (window) {
        window->Apply(*this);
        // windowClosed makes this happen once; without a session it stays false and the test is
        // repeated next frame.
        if (window->CloseRequested() && !windowClosed && session) {
            // As if the user quit.
            windowClosed = true;
            ChangeSessionState(XR_SESSION_STATE_EXITING);
        }
    }
    script.RunDue(frame, *this);
}

Pose Instance::OriginAt(XrReferenceSpaceType type, XrTime time) const {
    return type == XR_REFERENCE_SPACE_TYPE_LOCAL ? local.At(time) : stage.At(time);
}

void Instance::SetBlendModes(std::vector<XrEnvironmentBlendMode> modes) { blendModes = std::move(modes); }

void Instance::SetReferenceSpaces(std::vector<XrReferenceSpaceType> types) {
    // VIEW is always there: the runtime must offer it.
    if (std::find(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_VIEW) == types.end())
        types.insert(types.begin(), XR_REFERENCE_SPACE_TYPE_VIEW);
    referenceSpaces = std::move(types);
}

void Instance::SetRefreshRates(std::vector<float> ratesHz) {
    refreshRates = std::move(ratesHz);
    // A rate that is still offered is kept; at 90 Hz a list of 72 and 120 switches to 72. An empty
    // list leaves the current rate as it is.
    if (!refreshRates.empty() && std::find(refreshRates.begin(), refreshRates.end(), refreshRate) == refreshRates.end())
        ApplyRefreshRate(refreshRates.front());
}

void Instance::SetRefreshRate(float hz) { ApplyRefreshRate(hz); }

// hz must be above zero, since Period divides by it.
void Instance::ApplyRefreshRate(float hz) {
    float from = refreshRate;
    refreshRate = hz;
    if (session && from != hz && Enabled(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME)) {
        XrEventDataDisplayRefreshRateChangedFB e{XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB};
        e.fromDisplayRefreshRate = from;
        e.toDisplayRefreshRate = hz;
        events.Push(e);
    }
}

void Instance::ChangeSessionState(XrSessionState state) {
    if (!session) {
        Log("script: no session for a state change; ignored");
        return;
    }
    session->GoTo(state);
}

void Instance::ChangeReferenceSpace(const SpaceChange& change) {
    // Relative times are seconds from now, absolute ones nanoseconds: 0.5 relative means
    // displayTime + 500,000,000.
    XrTime when = change.relativeTime ? displayTime + XrTime(change.changeTime * 1e9) : XrTime(change.changeTime);
    Pose step;
    if (change.poseValid)
        step = {OrientationFromAngles(change.pose.yawDegrees, change.pose.pitchDegrees, change.pose.rollDegrees),
                change.pose.position};
    if (change.poseValid && change.type != XR_REFERENCE_SPACE_TYPE_VIEW)
        (change.type == XR_REFERENCE_SPACE_TYPE_LOCAL ? local : stage).Change(when, step);
    // A moved origin is already recorded, so a session created later sees it; just the event needs
    // a session.
    if (!session) return;
    XrEventDataReferenceSpaceChangePending e{XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING};
    e.session = session->Handle();
    e.referenceSpaceType = change.type;
    e.changeTime = when;
    e.poseValid = change.poseValid ? XR_TRUE : XR_FALSE;
    e.poseInPreviousSpace = change.poseValid ? step.ToXr() : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
    events.Push(e);
}

void Instance::SetViewStateFlags(XrViewStateFlags flags) { viewFlags = flags; }

void Instance::ForceResult(const std::string& call, XrResult result, int times) {
    if (times == 0)
        forced_.erase(call);
    else
        forced_[call] = {result, times};
}

void Instance::LoseEvents(uint32_t count) { events.LoseEvents(count); }

void Instance::InstanceLossPending(double inSeconds) {
    XrEventDataInstanceLossPending e{XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING};
    e.lossTime = displayTime + XrTime(inSeconds * 1e9);
    lossTime = e.lossTime;
    events.Push(e);
}

void Instance::SetHead(const HeadPose& pose) { head.Set(pose); }

void Instance::MoveHead(const HeadPose& pose, double seconds) { head.Move(pose, displayTime, seconds); }

void Instance::Screenshot(const std::filesystem::path& file) { screenshotsDue.push_back(file); }

void Instance::SetController(int hand, const HeadPose& pose) { controllers.hands[std::size_t(hand)].pose.Set(pose); }

void Instance::MoveController(int hand, const HeadPose& pose, double seconds) {
    controllers.hands[std::size_t(hand)].pose.Move(pose, displayTime, seconds);
}

void Instance::Press(int hand, int control, uint64_t frames) {
    // Zero frames holds the control down until Release.
    if (frames == 0)
        controllers.Set(hand, Control(control), 1);
    else
        controllers.PressFor(hand, Control(control), frame, frames);
}

void Instance::Release(int hand, int control) { controllers.Set(hand, Control(control), 0); }

void Instance::SetValue(int hand, int control, float value) { controllers.Set(hand, Control(control), value); }

void Instance::SetStick(int hand, float x, float y) {
    controllers.Set(hand, Control::StickX, x);
    controllers.Set(hand, Control::StickY, y);
}

void Instance::SetTracking(int who, bool tracked) {
    // A negative number means the head: 15 sets all four view flags, orientation and position both
    // valid and tracked.
    if (who < 0)
        viewFlags = tracked ? 15 : 0;
    else
        controllers.hands[std::size_t(who)].tracked = tracked;
}

void Instance::SetInteractionProfile(const std::string& profile) {
    controllers.ChangeProfile(*this, paths.Intern(profile));
}

namespace {
XrTime Until(XrTime now, double seconds) {
    // Negative means for good. Zero gives now, which Refused's strict comparison no longer counts,
    // so it lifts an earlier refusal.
    return seconds < 0 ? std::numeric_limits<XrTime>::max() : now + XrTime(seconds * 1e9);
}
} // namespace

void Instance::RefuseSpace(XrReferenceSpaceType type, double seconds) { refusedUntil[type] = Until(displayTime, seconds); }

bool Instance::Refused(XrReferenceSpaceType type) const {
    auto it = refusedUntil.find(type);
    return it != refusedUntil.end() && displayTime < it->second;
}

void Instance::SetHeadNoise(float mm, float degrees) { head.SetNoise(mm, degrees); }

// The frame number stays, so script commands due by frame are not passed over. At 90 Hz a period
// is 11,111,111 ns, and three skipped periods add 33,333,333.
void Instance::SkipPeriods(uint32_t periods) { displayTime += XrTime(periods) * Period(); }

} // namespace simulator
