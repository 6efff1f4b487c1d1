/*
 * Simulates two hand controllers and feeds their state to OpenXR actions. Set and PressFor write
 * control values per hand and Tick ends timed presses. Attach picks an interaction profile and
 * Bind turns the bindings suggested for it into sources, using a table of component paths per
 * profile and hand. Sync then samples the sources into one state per action and subaction path,
 * which StateOf and PoseOf read; those answer inactive until a Sync has covered the action.
 * Sources, bindings and states all derive from the current profile and are dropped together when
 * it is bound anew.
 */
#include "simulator/Controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "simulator/ProfileAllowlist.h"
#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

// Vibrate drops the oldest impulse once this many are held, so the list keeps the latest 256.
constexpr std::size_t MaxImpulses = 256;

using Table = std::vector<std::pair<const char*, Source>>;

// Hand 0 is only a filler: Resolve writes the real hand into its copy.
Source V(Control c) { return {Source::Value, 0, c}; }

// Components both hands of a profile share (path after "/user/hand/<hand>/").
void AddCommon(Table& t, bool stick) {
    t.push_back({"input/grip/pose", {Source::GripPose}});
    t.push_back({"input/aim/pose", {Source::AimPose}});
    t.push_back({"output/haptic", {Source::Haptic}});
    if (!stick) return;
    t.push_back({"input/thumbstick", {Source::Stick}});
    t.push_back({"input/thumbstick/x", V(Control::StickX)});
    t.push_back({"input/thumbstick/y", V(Control::StickY)});
    t.push_back({"input/thumbstick/click", V(Control::StickClick)});
    t.push_back({"input/trigger/value", V(Control::Trigger)});
    t.push_back({"input/squeeze/value", V(Control::Squeeze)});
}

// The menu and view buttons share Control::Menu, yet stay apart because each hand has its own
// array of values.
Table OwnTable(int hand) {
    Table t;
    AddCommon(t, true);
    t.push_back({"input/trigger/click", V(Control::TriggerClick)});
    t.push_back({"input/squeeze/click", V(Control::SqueezeClick)});
    t.push_back({"input/face_bottom/click", V(Control::FaceBottom)});
    t.push_back({"input/face_top/click", V(Control::FaceTop)});
    t.push_back({"input/face_outside/click", V(Control::FaceOutside)});
    t.push_back({"input/face_inside/click", V(Control::FaceInside)});
    t.push_back({"input/shoulder/click", V(Control::Shoulder)});
    t.push_back({hand == 1 ? "input/menu/click" : "input/view/click", V(Control::Menu)});
    return t;
}

// Touch: the lower button of each hand is the face bottom; the right's upper button (B) is the
// face outside, the left's upper (Y) the face top; the left's menu button is the view button.
Table TouchTable(int hand) {
    Table t;
    AddCommon(t, true);
    if (hand == 1) {
        t.push_back({"input/a/click", V(Control::FaceBottom)});
        t.push_back({"input/b/click", V(Control::FaceOutside)});
    } else {
        t.push_back({"input/x/click", V(Control::FaceBottom)});
        t.push_back({"input/y/click", V(Control::FaceTop)});
        t.push_back({"input/menu/click", V(Control::Menu)});
    }
    return t;
}

// Index: A is the face bottom; B is the face outside on the right and the face top on the left;
// a firm press on the trackpad is the menu (view) button.
Table IndexTable(int hand) {
    Table t;
    AddCommon(t, true);
    t.push_back({"input/a/click", V(Control::FaceBottom)});
    t.push_back({"input/b/click", V(hand == 1 ? Control::FaceOutside : Control::FaceTop)});
    t.push_back({"input/trigger/click", V(Control::TriggerClick)});
    t.push_back({"input/squeeze/force", V(Control::Squeeze)});
    t.push_back({"input/trackpad/force", V(Control::Menu)});
    return t;
}

// Select listens to TriggerClick, which Set also switches when the trigger value changes, so
// pulling the trigger to 0.9 or more selects here too.
Table SimpleTable(int) {
    Table t;
    AddCommon(t, false);
    t.push_back({"input/select/click", V(Control::TriggerClick)});
    t.push_back({"input/menu/click", V(Control::Menu)});
    return t;
}

// The tables are built on first use and live until the program ends, so the returned pointer stays
// valid. The hand must be 0 or 1, as it indexes the arrays unchecked. A profile without a table
// gives null, even if the allowlist knows it.
const Table* TableOf(const std::string& profile, int hand) {
    static const std::array<Table, 2> own{OwnTable(0), OwnTable(1)};
    static const std::array<Table, 2> touch{TouchTable(0), TouchTable(1)};
    static const std::array<Table, 2> index{IndexTable(0), IndexTable(1)};
    static const std::array<Table, 2> simple{SimpleTable(0), SimpleTable(1)};
    if (profile == profiles::Own) return &own[hand];
    if (profile == profiles::Touch) return &touch[hand];
    if (profile == profiles::Index) return &index[hand];
    if (profile == profiles::Simple) return &simple[hand];
    return nullptr;
}

int HandOfText(const std::string& path, std::string& rest) {
    static const std::string left = "/user/hand/left", right = "/user/hand/right";
    // At least one character must follow the slash, so "/user/hand/left" and "/user/hand/left/"
    // both yield -1, and rest is then left as it was. The slash test keeps longer names such as
    // "/user/hand/leftover/x" from matching.
    auto starts = [&](const std::string& p) { return path.size() > p.size() + 1 && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/'; };
    if (starts(left)) {
        rest = path.substr(left.size() + 1);
        return 0;
    }
    if (starts(right)) {
        rest = path.substr(right.size() + 1);
        return 1;
    }
    return -1;
}

} // namespace

// The offset is expressed in the grip's frame, so it must be applied on the right, as PoseOf does
// with grip * AimInGrip(). Turning -z by -40 degrees about x gives about (0, -0.64, -0.77), which
// points ahead and down.
Pose SimulatedControllers::AimInGrip() {
    // Forward (-z) along the controller, 6 cm ahead of the grip, tilted 40 degrees down.
    return {glm::angleAxis(glm::radians(-40.0f), glm::vec3(1, 0, 0)), {0, -0.01f, -0.06f}};
}

SimulatedControllers::SimulatedControllers() {
    // At rest on the table either side of the paper, pointing ahead.
    for (int h = 0; h < 2; ++h) {
        HeadPose rest;
        rest.position = {h == 0 ? -0.25f : 0.25f, room::TableHeight + 0.05f, room::PaperCentre.z + 0.1f};
        hands[h].pose.Set(rest);
    }
}

// The own profile counts only when the caller says it is enabled; the others are looked up in the
// allowlist.
bool SimulatedControllers::KnownProfile(const std::string& profile, bool ownEnabled) {
    if (profile == profiles::Own) return ownEnabled;
    for (const AllowedProfile& allowed : ProfileAllowlist())
        if (profile == allowed.name) return true;
    return false;
}

// Wider than Resolve: a path from the allowlist is accepted even if no simulated control stands
// behind it. Bind later skips such a path, so it never makes an action active.
bool SimulatedControllers::AcceptsBinding(const std::string& profile, const std::string& path) {
    if (Resolve(profile, path)) return true;
    // A component named without its last part ("/input/trigger") means its value or click.
    for (const AllowedProfile& allowed : ProfileAllowlist()) {
        if (profile != allowed.name) continue;
        for (const AllowedComponent& c : allowed.components)
            if (path == c.path || path + "/value" == c.path || path + "/click" == c.path) return true;
    }
    return false;
}

// Splits off the hand, then looks the rest up in the profile's table. Candidates go in order of
// preference: "input/thumbstick" matches as it stands and yields the whole stick, "input/trigger"
// falls through to "input/trigger/value", and "input/a" to "input/a/click".
std::optional<Source> SimulatedControllers::Resolve(const std::string& profile, const std::string& path) {
    std::string rest;
    int hand = HandOfText(path, rest);
    if (hand < 0) return std::nullopt;
    const Table* table = TableOf(profile, hand);
    if (!table) return std::nullopt;
    // A component without its last part names its value, else its click.
    for (const std::string& candidate : {rest, rest + "/value", rest + "/click"})
        for (const auto& [component, source] : *table)
            if (candidate == component) {
                // A copy, since the table is shared by all callers and must not take on a hand.
                Source s = source;
                s.hand = hand;
                return s;
            }
    return std::nullopt;
}

// Also cancels a pending timed release of this control, so a value set by hand stays until the
// next change.
void SimulatedControllers::Set(int hand, Control control, float value) {
    auto& h = hands[std::size_t(hand)];
    h.values[std::size_t(control)] = value;
    h.releaseAt[std::size_t(control)] = 0;
    // The trigger and grip: a press is all the way, with its click; a value clicks near the end.
    if (control == Control::Trigger) h.values[std::size_t(Control::TriggerClick)] = value >= 0.9f ? 1.f : 0.f;
    // The partner value is written directly instead of through Set, which would bounce back: a
    // squeeze of 0.95 sets its click to 1, and that click would in turn force the squeeze to 1.
    if (control == Control::Squeeze) h.values[std::size_t(Control::SqueezeClick)] = value >= 0.9f ? 1.f : 0.f;
    if (control == Control::TriggerClick) h.values[std::size_t(Control::Trigger)] = value;
    if (control == Control::SqueezeClick) h.values[std::size_t(Control::Squeeze)] = value;
}

// Set must come first because it clears releaseAt. A press of 5 frames at frame 100 is released by
// Tick(105), and 0 frames count as 1.
void SimulatedControllers::PressFor(int hand, Control control, uint64_t frame, uint64_t frames) {
    Set(hand, control, 1);
    hands[std::size_t(hand)].releaseAt[std::size_t(control)] = frame + std::max<uint64_t>(frames, 1);
}

void SimulatedControllers::Tick(uint64_t frame) {
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < int(Control::Count); ++c) {
            uint64_t at = hands[std::size_t(h)].releaseAt[std::size_t(c)];
            // Zero means no release is due. Testing for "at or before" still releases when frame
            // numbers are skipped, and Set clears the mark so that it happens once.
            if (at != 0 && at <= frame) Set(h, Control(c), 0);
        }
}

// Only the two exact top-level paths name a hand; a null, unknown or longer path gives -1.
int SimulatedControllers::HandOfPath(const Instance& instance, XrPath topLevel) const {
    const std::string* text = instance.paths.Find(topLevel);
    if (!text) return -1;
    if (*text == "/user/hand/left") return 0;
    if (*text == "/user/hand/right") return 1;
    return -1;
}

XrPath SimulatedControllers::CurrentProfileFor(const Instance& instance, XrPath topLevel) const {
    return HandOfPath(instance, topLevel) >= 0 ? current_ : XR_NULL_PATH;
}

// Chooses the first profile in order of preference for which the application suggested bindings:
// the wanted one, then the own one if its extension is enabled, then Index, Touch and Simple. A
// wanted profile without suggestions is passed over, and with no match at all the current profile
// is null.
void SimulatedControllers::Attach(Instance& instance) {
    XrPath before = current_;
    current_ = XR_NULL_PATH;
    std::vector<XrPath> order;
    if (wantedProfile != XR_NULL_PATH) order.push_back(wantedProfile);
    if (instance.Enabled(profiles::Extension)) order.push_back(instance.paths.Intern(profiles::Own));
    for (const char* p : {profiles::Index, profiles::Touch, profiles::Simple}) order.push_back(instance.paths.Intern(p));
    for (XrPath p : order)
        if (instance.actions.suggested.count(p)) {
            current_ = p;
            break;
        }
    // Runs even when the profile stays the same, as the suggestions may differ from those bound
    // before.
    Bind(instance);
    // The application hears of it at its next xrSyncActions, the only call that may change what
    // its actions are bound to.
    if (current_ != before) profileChanged_ = true;
}

// Forgets what belonged to the session, including a change not yet announced. The hands' values
// and poses and wantedProfile stay, so a later Attach starts from the same choice.
void SimulatedControllers::Detach() {
    current_ = XR_NULL_PATH;
    profileChanged_ = false;
    bindings_.clear();
    states_.clear();
    sources_.clear();
}

// Before action sets are attached the wish is only remembered, and Attach reads it later.
void SimulatedControllers::ChangeProfile(Instance& instance, XrPath profile) {
    wantedProfile = profile;
    if (instance.session && instance.session->actionSetsAttached) Attach(instance);
}

// Clearing sources_ matters as much as clearing bindings_: SourcesOf also remembers empty results,
// which would otherwise hide the new bindings. With states_ empty, StateOf reads inactive until
// the next Sync.
void SimulatedControllers::Bind(Instance& instance) {
    bindings_.clear();
    states_.clear();
    sources_.clear();
    if (current_ == XR_NULL_PATH) return;
    const std::string* profile = instance.paths.Find(current_);
    auto it = instance.actions.suggested.find(current_);
    if (!profile || it == instance.actions.suggested.end()) return;
    for (const XrActionSuggestedBinding& b : it->second) {
        const std::string* path = instance.paths.Find(b.binding);
        if (!path) continue;
        // Several paths may feed one action, so sources are appended; their order decides which
        // pose PoseOf picks.
        if (auto source = Resolve(*profile, *path)) bindings_[uint64_t(b.action)].push_back({*source, b.binding});
    }
}

float SimulatedControllers::ValueOf(const Source& s) const {
    return hands[std::size_t(s.hand)].values[std::size_t(s.control)];
}

// Collects the action's sources, all of them for the null path or those of one hand for a hand's
// path, and keeps the list for later calls. The reference stays good until Bind, Detach or Forget
// drops the entry.
const std::vector<Source>& SimulatedControllers::SourcesOf(const Instance& instance, const Action& action,
                                                           XrPath subactionPath) const {
    auto [cached, made] = sources_.try_emplace({action.handle, subactionPath});
    std::vector<Source>& out = cached->second;
    if (!made) return out;
    auto it = bindings_.find(action.handle);
    if (it == bindings_.end()) return out;
    int hand = subactionPath == XR_NULL_PATH ? -1 : HandOfPath(instance, subactionPath);
    // A path that is neither null nor a hand also has hand -1, and the second test keeps it from
    // being taken for "both hands".
    for (const Binding& b : it->second)
        if (hand < 0 ? subactionPath == XR_NULL_PATH : b.source.hand == hand) out.push_back(b.source);
    return out;
}

std::vector<XrPath> SimulatedControllers::BoundPaths(const Action& action) const {
    std::vector<XrPath> out;
    if (auto it = bindings_.find(action.handle); it != bindings_.end())
        for (const Binding& b : it->second) out.push_back(b.path);
    return out;
}

void SimulatedControllers::Sync(Instance& instance, const std::vector<const ActionSet*>& active,
                                const std::vector<XrPath>&, XrTime time, bool focused) {
    if (profileChanged_ && instance.session) {
        // Cleared before the event is pushed, so several profile changes between two syncs are
        // announced once.
        profileChanged_ = false;
        XrEventDataInteractionProfileChanged event{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED};
        event.session = instance.session->Handle();
        instance.events.Push(event);
    }
    // Actions of sets left out of this sync read inactive (their states carry an older count).
    ++syncs_;
    for (const ActionSet* set : active)
        for (const auto& action : set->actions) {
            // The null path holds the action's state over both hands; each declared subaction path
            // gets a separate state beside it.
            std::vector<XrPath> keys{XR_NULL_PATH};
            keys.insert(keys.end(), action->subactionPaths.begin(), action->subactionPaths.end());
            for (XrPath key : keys) {
                State next;
                static const std::vector<Source> none;
                // Without focus the action is given no sources, which makes it inactive with zero
                // values, even while a button is held.
                const std::vector<Source>& sources = focused ? SourcesOf(instance, *action, key) : none;
                next.active = !sources.empty();
                for (const Source& s : sources) {
                    if (s.kind == Source::Value) {
                        float v = ValueOf(s);
                        // Exactly 0.5 still reads as released; 0.6 becomes 1.
                        if (action->type == XR_ACTION_TYPE_BOOLEAN_INPUT) v = v > 0.5f ? 1.f : 0.f;
                        // The value furthest from zero wins, with its sign: 0.3 on one hand and
                        // -0.8 on the other give -0.8.
                        if (std::fabs(v) > std::fabs(next.value)) next.value = v;
                    } else if (s.kind == Source::Stick) {
                        XrVector2f v{ValueOf({Source::Value, s.hand, Control::StickX}),
                                     ValueOf({Source::Value, s.hand, Control::StickY})};
                        // Sticks are compared by squared length and taken whole, never mixing x
                        // and y of two hands: (0.5, 0.5) with 0.5 beats (0.6, 0) with 0.36.
                        if (v.x * v.x + v.y * v.y > next.vector.x * next.vector.x + next.vector.y * next.vector.y)
                            next.vector = v;
                    }
                }
                State& state = states_[{action->handle, key}];
                // A state that missed the previous sync is no basis for comparison: one last
                // written at sync 4 is reset at sync 6, since 4 + 1 is not 6.
                if (state.sync + 1 != syncs_) state = State{};
                next.sync = syncs_;
                bool differs = next.value != state.value || next.vector.x != state.vector.x ||
                               next.vector.y != state.vector.y;
                // Becoming active is not a change in itself, because there was no earlier value to
                // differ from, but the line below does take the time of that moment.
                next.changed = next.active && state.active && differs;
                next.lastChange = next.active && (!state.active || differs) ? time : state.lastChange;
                if (!next.active) next.lastChange = 0;
                state = next;
            }
        }
}

// A state is current only if the latest Sync wrote it; anything older reads as a default, inactive
// state.
SimulatedControllers::State SimulatedControllers::StateOf(const Action& action, XrPath subactionPath) const {
    auto it = states_.find({action.handle, subactionPath});
    return it == states_.end() || it->second.sync != syncs_ ? State{} : it->second;
}

// Activity comes from the last Sync, but the pose is computed for the time asked. The first grip
// or aim source in binding order decides, and tracked is false whenever no pose is returned.
std::optional<Pose> SimulatedControllers::PoseOf(const Instance& instance, const Action& action, XrPath subactionPath,
                                                 XrTime time, bool& tracked) const {
    tracked = false;
    if (!StateOf(action, subactionPath).active) return std::nullopt;
    for (const Source& s : SourcesOf(instance, action, subactionPath)) {
        if (s.kind != Source::GripPose && s.kind != Source::AimPose) continue;
        const SimulatedHand& hand = hands[std::size_t(s.hand)];
        tracked = hand.tracked;
        Pose grip = hand.pose.PoseAt(time);
        return s.kind == Source::AimPose ? grip * AimInGrip() : grip;
    }
    return std::nullopt;
}

// Records one impulse for each haptic output bound to the action, so the null path can reach both
// hands. Returns false when there is none.
bool SimulatedControllers::Vibrate(const Instance& instance, const Action& action, XrPath subactionPath,
                                   const XrHapticVibration& v, uint64_t frame) {
    bool any = false;
    for (const Source& s : SourcesOf(instance, action, subactionPath)) {
        if (s.kind != Source::Haptic) continue;
        any = true;
        if (impulses.size() >= MaxImpulses) impulses.erase(impulses.begin());
        impulses.push_back({s.hand, std::clamp(v.amplitude, 0.0f, 1.0f), v.duration, v.frequency, frame});
        // The log is opened, appended to and closed for every impulse, so each line is on file at
        // once; if it cannot be opened, the impulse is still recorded.
        if (!hapticsLog.empty())
            if (std::FILE* f = std::fopen(hapticsLog.c_str(), "a")) {
                const HapticImpulse& i = impulses.back();
                // Durations are in nanoseconds, so 50000000 is logged as 0.050. A negative one,
                // OpenXR's request for the shortest pulse, is logged as 0 but kept unchanged in
                // the impulse.
                std::fprintf(f, "frame=%llu hand=%s amplitude=%.2f duration=%.3f\n", (unsigned long long)i.frame,
                             i.hand == 1 ? "right" : "left", double(i.amplitude),
                             i.duration < 0 ? 0.0 : double(i.duration) * 1e-9);
                std::fclose(f);
            }
    }
    return any;
}

// Sources and states are keyed by handle and subaction path, so one action can own several entries
// and the maps must be searched; bindings have a single entry per handle.
void SimulatedControllers::Forget(const Action& action) {
    bindings_.erase(action.handle);
    std::erase_if(sources_, [&](const auto& entry) { return entry.first.first == action.handle; });
    std::erase_if(states_, [&](const auto& entry) { return entry.first.first == action.handle; });
}

// Letter names belong to the right hand and dpad names to the left, so "a" with hand 0 is refused
// while "dpad-down" with hand 0 gives FaceBottom. On failure out is left unchanged.
bool ParseControlName(const std::string& name, int hand, Control& out) {
    struct Name {
        const char* text;
        int hand; // -1 either
        Control control;
    };
    static const Name names[] = {
        {"trigger", -1, Control::Trigger},        {"grip", -1, Control::Squeeze},
        {"squeeze", -1, Control::Squeeze},        {"stick-click", -1, Control::StickClick},
        {"face-bottom", -1, Control::FaceBottom}, {"face-top", -1, Control::FaceTop},
        {"face-outside", -1, Control::FaceOutside}, {"face-inside", -1, Control::FaceInside},
        {"shoulder", -1, Control::Shoulder},      {"bumper", -1, Control::Shoulder},
        {"menu", -1, Control::Menu},              {"view", -1, Control::Menu},
        {"a", 1, Control::FaceBottom},            {"y", 1, Control::FaceTop},
        {"b", 1, Control::FaceOutside},           {"x", 1, Control::FaceInside},
        {"dpad-down", 0, Control::FaceBottom},    {"dpad-up", 0, Control::FaceTop},
        {"dpad-left", 0, Control::FaceOutside},   {"dpad-right", 0, Control::FaceInside},
    };
    for (const Name& n : names)
        if (name == n.text && (n.hand < 0 || n.hand == hand)) {
            out = n.control;
            return true;
        }
    return false;
}

} // namespace simulator
