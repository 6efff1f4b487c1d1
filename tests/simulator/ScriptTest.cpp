// The script format: what each line does and when, and the errors that stop a bad script.
#include <gtest/gtest.h>

#include "simulator/Controllers.h"
#include "simulator/Script.h"

namespace qmtest {
namespace {

using simulator::HeadPose;
using simulator::Script;
using simulator::ScriptTarget;

// Writes down every call as a short text.
class Recorder final : public ScriptTarget {
public:
    // Entries are appended in the order the script makes its calls, so comparing the whole vector
    // checks arguments, order and that nothing extra was called.
    std::vector<std::string> calls;
    // Enum values are written as numbers, not names. In OpenXR, OPAQUE is 1 and ALPHA_BLEND is 3,
    // so that pair becomes "blend 1 3".
    void SetBlendModes(std::vector<XrEnvironmentBlendMode> m) override { Add("blend", m); }
    void SetReferenceSpaces(std::vector<XrReferenceSpaceType> t) override { Add("spaces", t); }
    void SetRefreshRates(std::vector<float> r) override { Add("rates", r); }
    void SetRefreshRate(float hz) override { calls.push_back("rate " + Num(hz)); }
    void ChangeSessionState(XrSessionState s) override { calls.push_back("session " + std::to_string(s)); }
    // The plus sign is the only trace of relativeTime: "+0.25" is a time counted from the frame, a
    // bare "-3" an absolute one. The pose is written only when poseValid is set, so a change
    // without a pose is told apart from one with a zero pose.
    void ChangeReferenceSpace(const SpaceChange& c) override {
        calls.push_back("change " + std::to_string(c.type) + (c.relativeTime ? " +" : " ") + Num(c.changeTime) +
                        (c.poseValid ? " pose " + Pose(c.pose) : ""));
    }
    void SetViewStateFlags(XrViewStateFlags f) override { calls.push_back("flags " + std::to_string(f)); }
    // The count comes last. A script line ending in "always" arrives with -1 here, and "times 3"
    // with 3.
    void ForceResult(const std::string& call, XrResult r, int times) override {
        calls.push_back("result " + call + " " + std::to_string(r) + " " + std::to_string(times));
    }
    void LoseEvents(uint32_t n) override { calls.push_back("lost " + std::to_string(n)); }
    void InstanceLossPending(double s) override { calls.push_back("loss " + Num(s)); }
    void SetHead(const HeadPose& p) override { calls.push_back("head " + Pose(p)); }
    void MoveHead(const HeadPose& p, double s) override { calls.push_back("move " + Pose(p) + " over " + Num(s)); }
    void Screenshot(const std::filesystem::path& f) override { calls.push_back("shot " + f.string()); }
    // Hands are written as numbers: 0 is left and 1 is right. Controllers use the same HeadPose
    // type and text form as the head.
    void SetController(int h, const HeadPose& p) override { calls.push_back("controller " + Num(h) + " " + Pose(p)); }
    void MoveController(int h, const HeadPose& p, double s) override {
        calls.push_back("move-controller " + Num(h) + " " + Pose(p) + " over " + Num(s));
    }
    // A frame count of 0 is what "hold" sends: pressed with no set end. A plain "press" sends 1.
    void Press(int h, int c, uint64_t frames) override {
        calls.push_back("press " + Num(h) + " " + Num(c) + " " + Num(double(frames)));
    }
    void Release(int h, int c) override { calls.push_back("release " + Num(h) + " " + Num(c)); }
    void SetValue(int h, int c, float v) override { calls.push_back("value " + Num(h) + " " + Num(c) + " " + Num(v)); }
    void SetStick(int h, float x, float y) override { calls.push_back("stick " + Num(h) + " " + Num(x) + " " + Num(y)); }
    // Besides the two hands, who can be -1, which stands for the head.
    void SetTracking(int who, bool on) override { calls.push_back("tracking " + Num(who) + (on ? " on" : " off")); }
    void SetInteractionProfile(const std::string& p) override { calls.push_back("profile " + p); }
    // A script line without "for SECONDS" arrives with -1 as its duration.
    void RefuseSpace(XrReferenceSpaceType t, double s) override {
        calls.push_back("refuse " + std::to_string(t) + " " + Num(s));
    }
    void SetHeadNoise(float mm, float deg) override { calls.push_back("noise " + Num(mm) + " " + Num(deg)); }
    void SkipPeriods(uint32_t periods) override { calls.push_back("skip " + std::to_string(periods)); }

private:
    // Gives numbers one short form, so that expected texts can be written as a person would type
    // them. std::to_string always writes six decimals, which also hides the small error of a float
    // widened to double: 0.1f becomes 0.100000 and then "0.1".
    static std::string Num(double v) {
        std::string s = std::to_string(v);
        // Cuts the zeros at the end. The search stops at the decimal point at the latest, so the
        // zeros of a whole number stay: "120.000000" becomes "120.", not "12".
        s.erase(s.find_last_not_of('0') + 1);
        // A whole number is left with a bare point, "120." or "0.", which goes too.
        if (s.back() == '.') s.pop_back();
        return s;
    }
    // Position as x,y,z, then yaw/pitch/roll in degrees. Angles the script leaves out show as 0,
    // so "head 0 1.5 0 pitch -20" reads "0,1.5,0 0/-20/0".
    static std::string Pose(const HeadPose& p) {
        return Num(p.position.x) + "," + Num(p.position.y) + "," + Num(p.position.z) + " " + Num(p.yawDegrees) + "/" +
               Num(p.pitchDegrees) + "/" + Num(p.rollDegrees);
    }
    // Shared by the setters that take a list. The cast to double lets enums and floats go through
    // the same Num; an empty list would leave the name alone.
    template <class T> void Add(const char* name, const std::vector<T>& values) {
        std::string s = name;
        for (auto v : values) s += " " + Num(double(v));
        calls.push_back(s);
    }
};

// Parses the text and returns the calls made by a single RunDue for the given frame. The parse
// check is an EXPECT because ASSERT cannot be used in a function that returns a value; after a
// failed parse the run goes on, and the caller's comparison reports as well.
std::vector<std::string> RunUntil(const std::string& text, uint64_t frame) {
    Script script;
    std::string error;
    EXPECT_TRUE(Script::Parse(text, script, error)) << error;
    Recorder r;
    // One call is enough to catch up: commands due at earlier frames run too, not only those of
    // this exact frame.
    script.RunDue(frame, r);
    return r.calls;
}

TEST(SimulatorScript, EachCommandReachesItsTarget) {
    // The text opens with lines of mere white space, including vertical tab and form feed, and a
    // comment line, none of which may produce a call. No line has "at" or "wait" before it, so
    // frame 0 runs them all.
    auto calls = RunUntil("\v\f\n \t\n# only a comment\n"
                          "blend-modes OPAQUE XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND  # a comment\n"
                          "reference-spaces VIEW STAGE\n"
                          "refresh-rates 72 90.5\n"
                          "refresh-rate 120\n"
                          "session VISIBLE\n"
                          "space-change STAGE change-time +0.25 pose 0 0 0.1 yaw 5\n"
                          "space-change LOCAL change-time -3\n"
                          "view-flags orientation-valid 0x2\n"
                          "result xrEndFrame XR_ERROR_RUNTIME_FAILURE times 3\n"
                          "result xrPollEvent XR_SUCCESS always\n"
                          "events-lost 2\n"
                          "instance-loss-pending in 0.5\n"
                          "head 0 1.5 0 pitch -20\n"
                          "move-head 0.2 1.5 0 yaw 30 roll 2 over 1.5\n"
                          "screenshot out dir/left eye.png\n"
                          "refuse-space STAGE for 2.5\n"
                          "refuse-space LOCAL\n"
                          "head-noise 0.5 0.05\n"
                          "head-noise 1\n"
                          "clock 2026-03-02 09:30:15 Europe/Berlin\n"
                          "end\n"
                          "skip-periods 4\n",
                          0);
    // The numbers are OpenXR values: session 4 is VISIBLE, space 3 is STAGE and 2 is LOCAL, result
    // -2 is XR_ERROR_RUNTIME_FAILURE. Flags 3 is orientation-valid (1) joined with the 0x2 given
    // in hex. The file name keeps its spaces, and a missing second noise value is 0. The clock and
    // end lines leave no entry, and the command after "end" still runs.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "blend 1 3",
                         "spaces 1 3",
                         "rates 72 90.5",
                         "rate 120",
                         "session 4",
                         "change 3 +0.25 pose 0,0,0.1 5/0/0",
                         "change 2 -3",
                         "flags 3",
                         "result xrEndFrame -2 3",
                         "result xrPollEvent 0 -1",
                         "lost 2",
                         "loss 0.5",
                         "head 0,1.5,0 0/-20/0",
                         "move 0.2,1.5,0 30/0/2 over 1.5",
                         "shot out dir/left eye.png",
                         "refuse 3 2.5",
                         "refuse 2 -1",
                         "noise 0.5 0.05",
                         "noise 1 0",
                         "skip 4",
                     }));
}

TEST(SimulatorScript, InputCommandsNameHandsAndControls) {
    using simulator::Control;
    // Builds the expected number from the enum itself, so reordering Control does not break the
    // test.
    auto c = [](Control control) { return std::to_string(int(control)); };
    auto calls = RunUntil("controller right 0.1 0.8 -0.5 yaw 90\n"
                          "move-controller left 0 1 -0.4 pitch -30 over 0.5\n"
                          "press right a\n"
                          "press left dpad-right frames 4\n"
                          "hold right grip\n"
                          "hold left view\n"
                          "release right x\n"
                          "value left trigger 0.25\n"
                          "stick left -0.5 1\n"
                          "tracking right lost\n"
                          "tracking head found\n"
                          "interaction-profile touch\n"
                          "interaction-profile /interaction_profiles/khr/simple_controller\n",
                          0);
    // Button names are resolved per hand to a shared position: x on the right and dpad-right on
    // the left both come out as FaceInside. The short name "touch" is expanded to a full profile
    // path, while a full path passes through unchanged.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "controller 1 0.1,0.8,-0.5 90/0/0",
                         "move-controller 0 0,1,-0.4 0/-30/0 over 0.5",
                         "press 1 " + c(Control::FaceBottom) + " 1",
                         "press 0 " + c(Control::FaceInside) + " 4",
                         "press 1 " + c(Control::Squeeze) + " 0",
                         "press 0 " + c(Control::Menu) + " 0",
                         "release 1 " + c(Control::FaceInside),
                         "value 0 " + c(Control::Trigger) + " 0.25",
                         "stick 0 -0.5 1",
                         "tracking 1 off",
                         "tracking -1 on",
                         "profile /interaction_profiles/oculus/touch_controller",
                         "profile /interaction_profiles/khr/simple_controller",
                     }));
}

// "wait" moves the frame for the plain commands after it; "at" places only its own command. So the
// first "wait 5" leads to frame 5, not 15, although "at 10" stands before it, and the second leads
// to frame 10.
TEST(SimulatorScript, AtAndWaitScheduleCommandsByFrame) {
    const std::string text = "events-lost 1\n"
                             "at 10 events-lost 10\n"
                             "wait 5\n"
                             "events-lost 5\n"
                             "at 3 events-lost 3\n"
                             "wait 5\n"
                             "events-lost 11\n";
    EXPECT_EQ(RunUntil(text, 0), (std::vector<std::string>{"lost 1"}));
    // The frame 3 command stands after the frame 10 one in the text, yet runs first: due frame
    // comes before file order.
    EXPECT_EQ(RunUntil(text, 4), (std::vector<std::string>{"lost 1", "lost 3"}));
    // Same frame: file order.
    EXPECT_EQ(RunUntil(text, 10), (std::vector<std::string>{"lost 1", "lost 3", "lost 5", "lost 10", "lost 11"}));
    // Each command runs once, however often the frame is reached.
    Script script;
    std::string error;
    ASSERT_TRUE(Script::Parse(text, script, error));
    Recorder r;
    // Frames 0 to 3 were never asked for, so this first call runs both "lost 1" and "lost 3". The
    // repeat adds nothing, and frame 5 adds only its own command.
    script.RunDue(4, r);
    script.RunDue(4, r);
    script.RunDue(5, r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"lost 1", "lost 3", "lost 5"}));
}

TEST(SimulatorScript, BadLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"\n\nfly 1 2", "line 3: unknown command: fly"},
        {"blend-modes SEPIA", "line 1: blend-modes: unknown blend mode: SEPIA"},
        {"reference-spaces UNBOUNDED", "line 1: reference-spaces: unknown reference space: UNBOUNDED"},
        {"refresh-rates 90 fast", "line 1: refresh-rates: not a refresh rate: fast"},
        {"refresh-rates -5", "line 1: refresh-rates: not a refresh rate: -5"},
        {"session IDLE", "line 1: session: expected a session state: READY, SYNCHRONIZED, VISIBLE, FOCUSED, STOPPING, "
                         "LOSS_PENDING or EXITING"},
        {"space-change STAGE change-time soon", "line 1: space-change: not a change time: soon (+SECONDS after the "
                                                "frame, or an XrTime in ns)"},
        {"space-change STAGE pose 1 2", "line 1: space-change: expected a position x y z"},
        {"view-flags bright", "line 1: view-flags: unknown view-state flag: bright"},
        {"view-flags 16", "line 1: view-flags: unknown view-state flag: 16"},
        {"result EndFrame XR_SUCCESS", "line 1: result: not an OpenXR call: EndFrame"},
        {"result xrEndFrame XR_OOPS", "line 1: result: unknown result: XR_OOPS"},
        {"result xrEndFrame XR_SUCCESS times many", "line 1: result: not a count: many"},
        {"events-lost 0", "line 1: events-lost: expected a count of lost events"},
        {"instance-loss-pending soon", "line 1: instance-loss-pending: expected: instance-loss-pending [in SECONDS]"},
        {"head 0 1.5 0 yaw", "line 1: head: unexpected: yaw"},
        {"move-head 0 1 0 over", "line 1: move-head: expected: move-head X Y Z [yaw D] [pitch D] [roll D] over SECONDS"},
        {"screenshot", "line 1: screenshot: expected a file name"},
        {"refuse-space FLOOR", "line 1: refuse-space: expected: refuse-space TYPE [for SECONDS]"},
        {"refuse-space STAGE for ever", "line 1: refuse-space: expected: for SECONDS"},
        {"head-noise loud", "line 1: head-noise: expected: head-noise MILLIMETRES [DEGREES]"},
        {"at soon head 0 1 0", "line 1: expected: at FRAME COMMAND ..."},
        {"at 5", "line 1: expected: at FRAME COMMAND ..."},
        {"wait -1", "line 1: expected: wait FRAMES"},
        {"press middle a", "line 1: press: expected left or right: middle"},
        {"press left a", "line 1: press: no such control on the left controller: a"},
        {"press right dpad-up", "line 1: press: no such control on the right controller: dpad-up"},
        {"press right a frames 0", "line 1: press: frames must be at least 1: 0"},
        {"value right trigger 1.5", "line 1: value: expected: value HAND CONTROL V (0..1)"},
        {"stick right 2 0", "line 1: stick: expected: stick HAND X Y (each -1..1)"},
        {"tracking right gone", "line 1: tracking: expected: tracking left|right|head lost|found"},
        {"interaction-profile joystick", "line 1: interaction-profile: not an interaction profile: joystick"},
        {"move-controller right 0 1 0", "line 1: move-controller: expected: move-controller HAND X Y Z [yaw D] [pitch D] "
                                        "[roll D] over SECONDS"},
        // Numbers that would overflow the clock, or that are no numbers.
        {"refresh-rates nan", "line 1: refresh-rates: not a refresh rate: nan"},
        {"refresh-rates 1e-300", "line 1: refresh-rates: not a refresh rate: 1e-300"},
        {"refresh-rate 0.5", "line 1: refresh-rate: expected one refresh rate in Hz"},
        {"head inf 1 0", "line 1: head: not a number: inf"},
        {"space-change STAGE change-time +1e300", "line 1: space-change: not a change time: +1e300 (+SECONDS after "
                                                 "the frame, or an XrTime in ns)"},
        {"move-head 0 1 0 over 1e12", "line 1: move-head: expected: move-head X Y Z [yaw D] [pitch D] [roll D] over "
                                      "SECONDS"},
        {"instance-loss-pending in nan", "line 1: instance-loss-pending: expected: instance-loss-pending [in SECONDS]"},
        // The user's clock: a real day and time, before the first frame.
        {"clock 2026-02-30 10:00", "line 1: clock: expected: clock YYYY-MM-DD HH:MM[:SS] [ZONE]"},
        {"clock 2026-03-02 24:00", "line 1: clock: expected: clock YYYY-MM-DD HH:MM[:SS] [ZONE]"},
        {"clock 2026-3-2 10:00", "line 1: clock: expected: clock YYYY-MM-DD HH:MM[:SS] [ZONE]"},
        {"clock 2026-03-02", "line 1: clock: expected: clock YYYY-MM-DD HH:MM[:SS] [ZONE]"},
        {"at 5 clock 2026-03-02 10:00", "line 1: clock: only before the first frame (no at or wait before it)"},
        {"at 5 end now", "line 1: end: unexpected: now"},
        {"skip-periods 0", "line 1: skip-periods: expected: skip-periods N (1 to 1000)"},
    };
    for (const Case& c : cases) {
        // A fresh script and error for each case, so that no message left by one line can satisfy
        // the next.
        Script script;
        std::string error;
        // EXPECT rather than ASSERT, so one wrongly accepted line does not hide the cases after
        // it; the streamed text tells which line it was.
        EXPECT_FALSE(Script::Parse(c.text, script, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
} // namespace qmtest
