/*
 * Turns a plain-text script into a list of frame-stamped actions and plays them against a
 * ScriptTarget. Parse splits the text into lines, looks the command word up in a table, and hands
 * the remaining words to that command's parser. The parser checks them and returns a closure
 * holding the converted values, so a bad argument is reported at parse time and not in the middle
 * of a run. The steps are then sorted by frame, and RunDue walks them with a cursor that only
 * moves forward, which is why it is meant to be called with rising frame numbers. The name parsers
 * outside the anonymous namespace are built from the OpenXR reflection lists, so they follow the
 * headers the program is compiled with.
 */
#include "simulator/Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <openxr/openxr_reflection.h>

#include "engine/core/WallClock.h"
#include "simulator/Controllers.h"

namespace simulator {

namespace {

using Args = std::vector<std::string>;
using Action = std::function<void(ScriptTarget&)>;
// Parses a command's arguments into the action it runs; false with the reason.
using CommandParser = bool (*)(const Args& args, const std::string& rest, Action& out, std::string& error);

// A finite number (from_chars also reads "inf" and "nan", which no command means).
bool ParseDouble(std::string_view s, double& out) {
    // from_chars does not accept a leading plus, so it is dropped here. SpaceChange relies on
    // this: it looks at the plus itself and then passes the whole word on.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end check refuses trailing text, so "1.5m" fails instead of reading as 1.5. Ruling out
    // NaN here also lets callers write plain range tests such as v < 0 || v > 1, which a NaN would
    // slip through.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Durations and times stay well inside XrTime's range once turned into nanoseconds.
constexpr double MaxSeconds = 1e6;
// XrTime is a signed 64-bit count of nanoseconds that ends near 9.22e18, so 4e18 leaves more than
// half the range free for later additions. MaxSeconds comes to 1e15 ns.
constexpr double MaxNanoseconds = 4e18;

// Reads a whole word as decimal, or as hexadecimal after 0x or 0X, so "0x1F" gives 31. A minus
// sign, trailing text or a value beyond 64 bits makes it return false.
bool ParseUnsigned(std::string_view s, uint64_t& out) {
    int base = 10;
    // The length must exceed 2 so that a bare "0x" stays in base 10, where it fails at the x,
    // instead of becoming an empty hexadecimal number.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Matches "ALPHA_BLEND" against "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND" given the prefix.
bool MatchesEnumerant(std::string_view text, std::string_view prefix, std::string_view full) {
    // The full enumerant name is accepted as well as the short one.
    if (text == full) return true;
    // Comparing lengths first means the short form has to be the whole remainder. For "LOCAL" the
    // prefix XR_REFERENCE_SPACE_TYPE_ has 24 characters, so only a 29-character name can match,
    // and LOCAL_FLOOR is not taken for LOCAL.
    return full.size() == prefix.size() + text.size() && full.substr(0, prefix.size()) == prefix &&
           full.substr(prefix.size()) == text;
}

// "x y z [yaw D] [pitch D] [roll D]" from args[first...]; `used` is how many were read.
bool ParsePose(const Args& args, std::size_t first, HeadPose& pose, std::size_t& used, std::string& error) {
    // first + 3 is the smallest size that makes the three reads below valid.
    if (args.size() < first + 3) {
        error = "expected a position x y z";
        return false;
    }
    double v[3];
    for (int i = 0; i < 3; ++i)
        if (!ParseDouble(args[first + i], v[i])) {
            error = "not a number: " + args[first + i];
            return false;
        }
    pose.position = {float(v[0]), float(v[1]), float(v[2])};
    std::size_t i = first + 3;
    // Angles may come in any order, and a repeated one overwrites the earlier value. The i + 1
    // test leaves a trailing "yaw" without a number unread, so the caller's check for leftover
    // words rejects it.
    while (i + 1 < args.size() && (args[i] == "yaw" || args[i] == "pitch" || args[i] == "roll")) {
        double angle;
        if (!ParseDouble(args[i + 1], angle)) {
            error = "not an angle: " + args[i + 1];
            return false;
        }
        (args[i] == "yaw" ? pose.yawDegrees : args[i] == "pitch" ? pose.pitchDegrees : pose.rollDegrees) = float(angle);
        i += 2;
    }
    // The count is relative to first, not to the start of args. For "left 0 1 2 yaw 90" with first
    // = 1, i ends at 6 and used is 5. It is set only on success.
    used = i - first;
    return true;
}

// Rejects words after the first `used` ones, naming the first of them. Here `used` counts from
// args[0], so a caller that began its pose at index 1 has to add 1 to what ParsePose returned.
bool NoExtra(const Args& args, std::size_t used, std::string& error) {
    if (args.size() <= used) return true;
    error = "unexpected: " + args[used];
    return false;
}

// The names are kept in script order, duplicates included. With no arguments the command still
// succeeds and passes an empty list to the target.
bool BlendModes(const Args& args, const std::string&, Action& out, std::string& error) {
    std::vector<XrEnvironmentBlendMode> modes;
    for (const auto& a : args) {
        XrEnvironmentBlendMode m;
        if (!ParseBlendModeName(a, m)) {
            error = "unknown blend mode: " + a;
            return false;
        }
        modes.push_back(m);
    }
    // Captured by value, because the action runs long after this function's locals are gone. The
    // other commands do the same.
    out = [modes](ScriptTarget& t) { t.SetBlendModes(modes); };
    return true;
}

bool ReferenceSpaces(const Args& args, const std::string&, Action& out, std::string& error) {
    std::vector<XrReferenceSpaceType> types;
    for (const auto& a : args) {
        XrReferenceSpaceType type;
        if (!ParseReferenceSpaceName(a, type)) {
            error = "unknown reference space: " + a;
            return false;
        }
        types.push_back(type);
    }
    out = [types](ScriptTarget& t) { t.SetReferenceSpaces(types); };
    return true;
}

// One value outside 1 to 1000 Hz refuses the whole command, so the target gets the complete list
// or nothing.
bool RefreshRates(const Args& args, const std::string&, Action& out, std::string& error) {
    std::vector<float> rates;
    for (const auto& a : args) {
        double hz;
        if (!ParseDouble(a, hz) || hz < 1 || hz > 1000) {
            error = "not a refresh rate: " + a;
            return false;
        }
        rates.push_back(float(hz));
    }
    out = [rates](ScriptTarget& t) { t.SetRefreshRates(rates); };
    return true;
}

bool RefreshRate(const Args& args, const std::string&, Action& out, std::string& error) {
    double hz;
    if (args.size() != 1 || !ParseDouble(args[0], hz) || hz < 1 || hz > 1000) {
        error = "expected one refresh rate in Hz";
        return false;
    }
    out = [hz](ScriptTarget& t) { t.SetRefreshRate(float(hz)); };
    return true;
}

bool Session(const Args& args, const std::string&, Action& out, std::string& error) {
    XrSessionState state;
    // UNKNOWN and IDLE are real enumerants that ParseSessionStateName accepts, so they have to be
    // refused separately here.
    if (args.size() != 1 || !ParseSessionStateName(args[0], state) || state == XR_SESSION_STATE_UNKNOWN ||
        state == XR_SESSION_STATE_IDLE) {
        error = "expected a session state: READY, SYNCHRONIZED, VISIBLE, FOCUSED, STOPPING, LOSS_PENDING or EXITING";
        return false;
    }
    out = [state](ScriptTarget& t) { t.ChangeSessionState(state); };
    return true;
}

// Reads a space name followed by optional change-time and pose clauses in any order. For "STAGE
// change-time +0.5 pose 0 0 1 yaw 90", i goes from 1 to 3 after the time; the pose then uses 5
// words after its keyword, so i becomes 3 + 1 + 5 = 9, the end of the arguments.
bool SpaceChange(const Args& args, const std::string&, Action& out, std::string& error) {
    ScriptTarget::SpaceChange change;
    if (args.empty() || !ParseReferenceSpaceName(args[0], change.type)) {
        error = "expected a reference space: VIEW, LOCAL or STAGE";
        return false;
    }
    std::size_t i = 1;
    while (i < args.size()) {
        // Without a value after it, change-time fails this test and ends in the "unexpected"
        // branch below.
        if (args[i] == "change-time" && i + 1 < args.size()) {
            const std::string& v = args[i + 1];
            // The plus sign selects the unit: "+0.5" is half a second relative to the frame, while
            // a bare number is an absolute time in nanoseconds. It has to be noted before the
            // limit check, which uses a different bound for each form.
            change.relativeTime = !v.empty() && v[0] == '+';
            if (!ParseDouble(v, change.changeTime) ||
                std::abs(change.changeTime) > (change.relativeTime ? MaxSeconds : MaxNanoseconds)) {
                error = "not a change time: " + v + " (+SECONDS after the frame, or an XrTime in ns)";
                return false;
            }
            i += 2;
        } else if (args[i] == "pose") {
            std::size_t used;
            if (!ParsePose(args, i + 1, change.pose, used, error)) return false;
            // Set only when a pose clause was read, so the target can tell a missing pose from one
            // that is all zeros.
            change.poseValid = true;
            i += 1 + used;
        } else {
            error = "unexpected: " + args[i];
            return false;
        }
    }
    out = [change](ScriptTarget& t) { t.ChangeReferenceSpace(change); };
    return true;
}

// Combines names and numbers with a bitwise or, so "orientation-valid 2" gives 1 | 2 = 3. As
// nothing clears a bit, "none" has no effect beside other flags.
bool ViewFlags(const Args& args, const std::string&, Action& out, std::string& error) {
    static const std::map<std::string, XrViewStateFlags> names = {
        {"orientation-valid", XR_VIEW_STATE_ORIENTATION_VALID_BIT},
        {"position-valid", XR_VIEW_STATE_POSITION_VALID_BIT},
        {"orientation-tracked", XR_VIEW_STATE_ORIENTATION_TRACKED_BIT},
        {"position-tracked", XR_VIEW_STATE_POSITION_TRACKED_BIT},
        {"all", 15},
        {"none", 0}};
    if (args.empty()) {
        error = "expected flags (a number or names)";
        return false;
    }
    XrViewStateFlags flags = 0;
    for (const auto& a : args) {
        uint64_t n;
        if (auto it = names.find(a); it != names.end())
            flags |= it->second;
        else if (ParseUnsigned(a, n) && n <= 15)
            flags |= n;
        else {
            error = "unknown view-state flag: " + a;
            return false;
        }
    }
    out = [flags](ScriptTarget& t) { t.SetViewStateFlags(flags); };
    return true;
}

// Builds a forced result for a named call. The count passed on is 1 by default, N for "times N",
// and -1 for "always".
bool Result(const Args& args, const std::string&, Action& out, std::string& error) {
    if (args.size() != 2 && args.size() != 3 && args.size() != 4) {
        error = "expected: result CALL RESULT [times N | always]";
        return false;
    }
    std::string call = args[0];
    // Only the "xr" prefix is tested, so a misspelled call name that starts with it still parses.
    if (call.rfind("xr", 0) != 0) {
        error = "not an OpenXR call: " + call;
        return false;
    }
    XrResult result;
    if (!ParseResultName(args[1], result)) {
        error = "unknown result: " + args[1];
        return false;
    }
    int times = 1;
    if (args.size() == 3 && args[2] == "always")
        times = -1;
    else if (args.size() == 4 && args[2] == "times") {
        uint64_t n;
        // The upper bound also keeps the conversion to int below in range.
        if (!ParseUnsigned(args[3], n) || n > 1000000) {
            error = "not a count: " + args[3];
            return false;
        }
        times = int(n);
    } else if (args.size() != 2) {
        // Reached with three or four words whose keyword did not fit, for example "times" without
        // a number.
        error = "expected: result CALL RESULT [times N | always]";
        return false;
    }
    out = [call, result, times](ScriptTarget& t) { t.ForceResult(call, result, times); };
    return true;
}

bool EventsLost(const Args& args, const std::string&, Action& out, std::string& error) {
    uint64_t n = 1;
    // The limit is the largest uint32_t, so the cast in the action cannot cut the count short.
    // Zero is refused; leaving the number out means 1.
    if (args.size() > 1 || (args.size() == 1 && (!ParseUnsigned(args[0], n) || n == 0 || n > 0xffffffffu))) {
        error = "expected a count of lost events";
        return false;
    }
    out = [n](ScriptTarget& t) { t.LoseEvents(uint32_t(n)); };
    return true;
}

bool InstanceLoss(const Args& args, const std::string&, Action& out, std::string& error) {
    // Used when the command has no arguments; otherwise exactly "in SECONDS" must follow.
    double seconds = 1.0;
    if (!args.empty() &&
        !(args.size() == 2 && args[0] == "in" && ParseDouble(args[1], seconds) && seconds >= 0 && seconds <= MaxSeconds)) {
        error = "expected: instance-loss-pending [in SECONDS]";
        return false;
    }
    out = [seconds](ScriptTarget& t) { t.InstanceLossPending(seconds); };
    return true;
}

bool Head(const Args& args, const std::string&, Action& out, std::string& error) {
    HeadPose pose;
    std::size_t used;
    if (!ParsePose(args, 0, pose, used, error) || !NoExtra(args, used, error)) return false;
    out = [pose](ScriptTarget& t) { t.SetHead(pose); };
    return true;
}

bool MoveHead(const Args& args, const std::string&, Action& out, std::string& error) {
    HeadPose pose;
    std::size_t used;
    if (!ParsePose(args, 0, pose, used, error)) return false;
    double seconds;
    // The pose parser stops at "over" because it is not an angle word. For "0 1.6 0 yaw 90 over
    // 2", used is 5, so "over" is args[5], the time is args[6] and the size must be 7.
    if (args.size() != used + 2 || args[used] != "over" || !ParseDouble(args[used + 1], seconds) || seconds < 0 ||
        seconds > MaxSeconds) {
        error = "expected: move-head X Y Z [yaw D] [pitch D] [roll D] over SECONDS";
        return false;
    }
    out = [pose, seconds](ScriptTarget& t) { t.MoveHead(pose, seconds); };
    return true;
}

// Takes the raw rest of the line instead of the split words, so a file name keeps its inner
// spaces.
bool Screenshot(const Args&, const std::string& rest, Action& out, std::string& error) {
    if (rest.empty()) {
        error = "expected a file name";
        return false;
    }
    std::filesystem::path file = rest;
    out = [file](ScriptTarget& t) { t.Screenshot(file); };
    return true;
}

// Left is 0 and right is 1 throughout the controller commands. On failure hand is not written.
bool ParseHand(const std::string& word, int& hand, std::string& error) {
    if (word == "left" || word == "right") {
        hand = word == "right" ? 1 : 0;
        return true;
    }
    error = "expected left or right: " + word;
    return false;
}

// Reads a hand and then a control at args[at] and args[at + 1]. The hand comes first because the
// control name is looked up for that hand, so a name can be valid on one controller and refused on
// the other.
bool ParseControl(const Args& args, std::size_t at, int& hand, Control& control, std::string& error) {
    if (args.size() < at + 2) {
        error = "expected HAND CONTROL";
        return false;
    }
    if (!ParseHand(args[at], hand, error)) return false;
    if (!ParseControlName(args[at + 1], hand, control)) {
        error = "no such control on the " + args[at] + " controller: " + args[at + 1];
        return false;
    }
    return true;
}

bool Controller(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    HeadPose pose;
    std::size_t used = 0;
    if (args.empty() || !ParseHand(args[0], hand, error) || !ParsePose(args, 1, pose, used, error) ||
        !NoExtra(args, used + 1, error))
        return false;
    out = [=](ScriptTarget& t) { t.SetController(hand, pose); };
    return true;
}

bool MoveController(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    HeadPose pose;
    std::size_t used = 0;
    double seconds = 0;
    if (args.empty() || !ParseHand(args[0], hand, error) || !ParsePose(args, 1, pose, used, error)) return false;
    // The indices are one higher than in MoveHead because of the hand word. For "left 0 1 0 over
    // 2", used is 3, "over" is args[4] and the size must be 6.
    if (args.size() != used + 3 || args[used + 1] != "over" || !ParseDouble(args[used + 2], seconds) || seconds < 0) {
        error = "expected: move-controller HAND X Y Z [yaw D] [pitch D] [roll D] over SECONDS";
        return false;
    }
    out = [=](ScriptTarget& t) { t.MoveController(hand, pose, seconds); };
    return true;
}

bool Press(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    Control control{};
    if (!ParseControl(args, 0, hand, control, error)) return false;
    uint64_t frames = 1;
    if (args.size() == 4 && args[2] == "frames") {
        // Zero must be refused here because Hold passes 0 to the same target method to mean a
        // press without a set length.
        if (!ParseUnsigned(args[3], frames) || frames == 0) {
            error = "frames must be at least 1: " + args[3];
            return false;
        }
    } else if (!NoExtra(args, 2, error)) {
        return false;
    }
    out = [=](ScriptTarget& t) { t.Press(hand, int(control), frames); };
    return true;
}

bool Hold(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    Control control{};
    if (!ParseControl(args, 0, hand, control, error) || !NoExtra(args, 2, error)) return false;
    // A frame count of 0 sets this apart from a timed press, whose count is at least 1.
    out = [=](ScriptTarget& t) { t.Press(hand, int(control), 0); };
    return true;
}

bool Release(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    Control control{};
    if (!ParseControl(args, 0, hand, control, error) || !NoExtra(args, 2, error)) return false;
    out = [=](ScriptTarget& t) { t.Release(hand, int(control)); };
    return true;
}

bool Value(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    Control control{};
    double v = 0;
    if (!ParseControl(args, 0, hand, control, error)) return false;
    // The size is tested first, so args[2] is read only when it exists.
    if (args.size() != 3 || !ParseDouble(args[2], v) || v < 0 || v > 1) {
        error = "expected: value HAND CONTROL V (0..1)";
        return false;
    }
    out = [=](ScriptTarget& t) { t.SetValue(hand, int(control), float(v)); };
    return true;
}

bool Stick(const Args& args, const std::string&, Action& out, std::string& error) {
    int hand = 0;
    double x = 0, y = 0;
    if (args.empty() || !ParseHand(args[0], hand, error)) return false;
    // Each axis is limited separately, so a corner such as 1 1 is accepted although it lies
    // outside the unit circle.
    if (args.size() != 3 || !ParseDouble(args[1], x) || !ParseDouble(args[2], y) || std::fabs(x) > 1 ||
        std::fabs(y) > 1) {
        error = "expected: stick HAND X Y (each -1..1)";
        return false;
    }
    out = [=](ScriptTarget& t) { t.SetStick(hand, float(x), float(y)); };
    return true;
}

bool Tracking(const Args& args, const std::string&, Action& out, std::string& error) {
    if (args.size() != 2 || (args[1] != "lost" && args[1] != "found")) {
        error = "expected: tracking left|right|head lost|found";
        return false;
    }
    // -1 stands for the head and stays in place when the word is "head"; ParseHand replaces it
    // with 0 or 1 for a controller.
    int who = -1;
    if (args[0] != "head" && !ParseHand(args[0], who, error)) return false;
    bool tracked = args[1] == "found";
    out = [=](ScriptTarget& t) { t.SetTracking(who, tracked); };
    return true;
}

bool InteractionProfile(const Args& args, const std::string&, Action& out, std::string& error) {
    static const std::map<std::string, std::string> shortNames{{"own", profiles::Own},
                                                               {"simple", profiles::Simple},
                                                               {"touch", profiles::Touch},
                                                               {"index", profiles::Index}};
    if (args.size() != 1) {
        error = "expected: interaction-profile own|simple|touch|index|PATH";
        return false;
    }
    auto it = shortNames.find(args[0]);
    // A word that is not a short name is taken as a path itself. The prefix test below applies to
    // both kinds, but it does not check that the rest of the path names a known profile.
    std::string profile = it != shortNames.end() ? it->second : args[0];
    if (profile.rfind("/interaction_profiles/", 0) != 0) {
        error = "not an interaction profile: " + args[0];
        return false;
    }
    out = [=](ScriptTarget& t) { t.SetInteractionProfile(profile); };
    return true;
}

// "for SECONDS" at args[first], or nothing (-1: until told otherwise).
bool ParseFor(const Args& args, std::size_t first, double& seconds, std::string& error) {
    // Negative durations from the script are refused below, so a successful -1 can only mean that
    // no duration was given. "for 0" is accepted and stays distinct from it.
    seconds = -1;
    if (args.size() == first) return true;
    if (args.size() == first + 2 && args[first] == "for" && ParseDouble(args[first + 1], seconds) && seconds >= 0)
        return true;
    error = "expected: for SECONDS";
    return false;
}

bool RefuseSpace(const Args& args, const std::string&, Action& out, std::string& error) {
    XrReferenceSpaceType type;
    if (args.empty() || !ParseReferenceSpaceName(args[0], type)) {
        error = "expected: refuse-space TYPE [for SECONDS]";
        return false;
    }
    double seconds;
    if (!ParseFor(args, 1, seconds, error)) return false;
    out = [type, seconds](ScriptTarget& t) { t.RefuseSpace(type, seconds); };
    return true;
}

bool HeadNoise(const Args& args, const std::string&, Action& out, std::string& error) {
    // Without a second argument the angle noise stays 0, so only the position is disturbed.
    double mm = 0, degrees = 0;
    if (args.empty() || args.size() > 2 || !ParseDouble(args[0], mm) || mm < 0 ||
        (args.size() == 2 && (!ParseDouble(args[1], degrees) || degrees < 0))) {
        error = "expected: head-noise MILLIMETRES [DEGREES]";
        return false;
    }
    out = [mm, degrees](ScriptTarget& t) { t.SetHeadNoise(float(mm), float(degrees)); };
    return true;
}

// The wall clock of the headset's user (read by quillmaren-sim, which shows it in headless
// runs); the runtime's own clock is the display time and does not change.
bool Clock(const Args& args, const std::string&, Action& out, std::string& error) {
    engine::WallClock::TimePoint start;
    if ((args.size() != 2 && args.size() != 3) || !engine::WallClock::ParseDateTime(args[0], args[1], start)) {
        error = "expected: clock YYYY-MM-DD HH:MM[:SS] [ZONE]";
        return false;
    }
    // The date is parsed above only to report a bad line. The action does nothing but must still
    // be callable: RunDue invokes each due step, and calling an empty std::function throws.
    out = [](ScriptTarget&) {};
    return true;
}

// The last frame of a recording: nothing happens; a headless run of quillmaren-sim without
// --frames ends after its script's last command, so the replay ends where the take did.
bool End(const Args& args, const std::string&, Action& out, std::string& error) {
    if (!args.empty()) {
        error = "unexpected: " + args[0];
        return false;
    }
    // The step is still stored with its frame, which is what lets it mark a point in time without
    // touching the target.
    out = [](ScriptTarget&) {};
    return true;
}

bool SkipPeriods(const Args& args, const std::string&, Action& out, std::string& error) {
    uint64_t n = 0;
    if (args.size() != 1 || !ParseUnsigned(args[0], n) || n == 0 || n > 1000) {
        error = "expected: skip-periods N (1 to 1000)";
        return false;
    }
    out = [n](ScriptTarget& t) { t.SkipPeriods(uint32_t(n)); };
    return true;
}

// Maps command words to their parsers; the table is built on the first call. Script::Parse handles
// "at" and "wait" before the lookup, so they are not listed. It also tests for "clock" and
// "screenshot" by name, so renaming either here means changing it there too.
const std::map<std::string, CommandParser, std::less<>>& Commands() {
    static const std::map<std::string, CommandParser, std::less<>> table = {
        {"blend-modes", BlendModes},
        {"reference-spaces", ReferenceSpaces},
        {"refresh-rates", RefreshRates},
        {"refresh-rate", RefreshRate},
        {"session", Session},
        {"space-change", SpaceChange},
        {"view-flags", ViewFlags},
        {"result", Result},
        {"events-lost", EventsLost},
        {"instance-loss-pending", InstanceLoss},
        {"head", Head},
        {"move-head", MoveHead},
        {"screenshot", Screenshot},
        {"controller", Controller},
        {"move-controller", MoveController},
        {"press", Press},
        {"hold", Hold},
        {"release", Release},
        {"value", Value},
        {"stick", Stick},
        {"tracking", Tracking},
        {"interaction-profile", InteractionProfile},
        {"refuse-space", RefuseSpace},
        {"head-noise", HeadNoise},
        {"clock", Clock},
        {"end", End},
        {"skip-periods", SkipPeriods},
    };
    return table;
}

// Returns a copy without white space at either end, or an empty string when there is nothing else.
// Carriage returns are included because Load reads in binary mode, which leaves them at the end of
// lines in files with CRLF endings.
std::string Trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(" \t\r\v\f"), b = s.find_last_not_of(" \t\r\v\f");
    return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

} // namespace

// Accepts a full enumerant name or a decimal number, so a code missing from the headers can still
// be forced. Unlike the other name parsers it has no short form: XR_ERROR_SESSION_LOST works,
// ERROR_SESSION_LOST does not.
bool ParseResultName(std::string_view text, XrResult& out) {
#define QM_SIM_RESULT(name, value) \
    if (text == #name) {           \
        out = XrResult(value);     \
        return true;               \
    }
    // The list macro expands QM_SIM_RESULT once per enumerant, giving a chain of comparisons that
    // each return on a match.
    XR_LIST_ENUM_XrResult(QM_SIM_RESULT)
#undef QM_SIM_RESULT
    int64_t n;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The number is read as 64 bits and then limited to 32, so a value too large for XrResult is
    // refused instead of wrapping. Negative numbers are allowed, since OpenXR errors are negative.
    if (ec == std::errc() && end == text.data() + text.size() && n >= INT32_MIN && n <= INT32_MAX) {
        out = XrResult(n);
        return true;
    }
    return false;
}

// Accepts names only, short or full. The value 0x7FFFFFFF is skipped because the OpenXR headers
// use it for the MAX_ENUM entry, which pads the enum to 32 bits and is not a mode; otherwise
// "MAX_ENUM" would parse. The two parsers below follow the same rule.
bool ParseBlendModeName(std::string_view text, XrEnvironmentBlendMode& out) {
#define QM_SIM_BLEND(name, value)                                                \
    if (MatchesEnumerant(text, "XR_ENVIRONMENT_BLEND_MODE_", #name) && value != 0x7FFFFFFF) { \
        out = XrEnvironmentBlendMode(value);                                     \
        return true;                                                             \
    }
    XR_LIST_ENUM_XrEnvironmentBlendMode(QM_SIM_BLEND)
#undef QM_SIM_BLEND
    return false;
}

bool ParseReferenceSpaceName(std::string_view text, XrReferenceSpaceType& out) {
#define QM_SIM_SPACE(name, value)                                                \
    if (MatchesEnumerant(text, "XR_REFERENCE_SPACE_TYPE_", #name) && value != 0x7FFFFFFF) { \
        out = XrReferenceSpaceType(value);                                       \
        return true;                                                             \
    }
    XR_LIST_ENUM_XrReferenceSpaceType(QM_SIM_SPACE)
#undef QM_SIM_SPACE
    return false;
}

bool ParseSessionStateName(std::string_view text, XrSessionState& out) {
#define QM_SIM_STATE(name, value)                                                \
    if (MatchesEnumerant(text, "XR_SESSION_STATE_", #name) && value != 0x7FFFFFFF) { \
        out = XrSessionState(value);                                             \
        return true;                                                             \
    }
    XR_LIST_ENUM_XrSessionState(QM_SIM_STATE)
#undef QM_SIM_STATE
    return false;
}

// Replaces out and fills it line by line, stopping at the first error with its line number. On
// failure out may already hold the steps before the bad line, still unsorted, so it should be used
// only after a true return.
bool Script::Parse(std::string_view text, Script& out, std::string& error) {
    out = Script();
    uint64_t cursor = 0; // the frame of the previous sequenced line
    int lineNumber = 0;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // The comment is cut before anything else, so a # cannot appear in a command, not even in
        // a screenshot's file name. Without a #, find gives npos and the whole line is kept.
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        std::istringstream words(line);
        Args args;
        for (std::string w; words >> w;) args.push_back(w);
        if (args.empty()) continue; // only white space of other kinds (vertical tab, form feed)
        // "at" changes only this copy and leaves cursor alone. After "wait 10", the line "at 5
        // head 0 1 0" runs at frame 5, and a plain command after it is again placed at frame 10.
        uint64_t frame = cursor;
        std::size_t first = 0;
        if (args[0] == "at") {
            // Three words are the minimum, which guarantees that args[2] exists as the command.
            // "at 5 wait 3" gets past this test but fails at the lookup, because wait is not in
            // the table.
            if (args.size() < 3 || !ParseUnsigned(args[1], frame)) return fail("expected: at FRAME COMMAND ...");
            first = 2;
        } else if (args[0] == "wait") {
            uint64_t frames;
            if (args.size() != 2 || !ParseUnsigned(args[1], frames)) return fail("expected: wait FRAMES");
            cursor += frames;
            continue;
        }
        auto command = Commands().find(args[first]);
        if (command == Commands().end()) return fail("unknown command: " + args[first]);
        if (args[first] == "clock" && frame != 0) return fail("clock: only before the first frame (no at or wait before it)");
        // The rest of the line after the command word, for file names with spaces.
        std::size_t at = 0;
        // Each search starts where the previous word ended, so only white space lies before the
        // next match. In "at 12 screenshot my shot.png", at becomes 2, 5 and 16, which leaves "my
        // shot.png" after trimming.
        for (std::size_t i = 0; i <= first; ++i) at = line.find(args[i], at) + args[i].size();
        std::string rest = Trim(std::string_view(line).substr(at));
        Args commandArgs(args.begin() + first + 1, args.end());
        std::function<void(ScriptTarget&)> action;
        std::string why;
        // Errors are put together from the inside out: the parser gives the reason, the command
        // name goes before it, and fail adds the line number.
        if (!command->second(commandArgs, rest, action, why)) return fail(args[first] + ": " + why);
        out.steps_.push_back({frame, lineNumber, std::move(action)});
        // A screenshot at frame 0 is counted as frame 1. The maximum is needed because "at" lines
        // can come in any frame order.
        if (args[first] == "screenshot") out.lastScreenshot_ = std::max(out.lastScreenshot_, std::max<uint64_t>(frame, 1));
    }
    // RunDue depends on ascending frames. The sort must be stable so that commands on the same
    // frame run in the order they were written, for example a "controller" line before a "press".
    std::stable_sort(out.steps_.begin(), out.steps_.end(),
                     [](const Step& a, const Step& b) { return a.frame < b.frame; });
    return true;
}

// Reads the whole file and passes it to Parse, putting the file name before any error. An empty
// file succeeds and gives a script without steps.
bool Script::Load(const std::filesystem::path& file, Script& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!Parse(text.str(), out, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    return true;
}

// Runs the steps due up to and including this frame that have not run yet. With steps at 0, 5, 5
// and 9, a first call with frame 6 runs three and leaves next_ at 3, so skipped frame numbers lose
// nothing. Since next_ never goes back here, a repeated or lower frame runs nothing twice.
void Script::RunDue(uint64_t frame, ScriptTarget& target) {
    while (next_ < steps_.size() && steps_[next_].frame <= frame) steps_[next_++].run(target);
}

} // namespace simulator
