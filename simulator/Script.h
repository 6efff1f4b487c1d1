#pragma once
// The simulator's script: one command a line, run at a frame of the simulated display.
//
//   # comment
//   blend-modes OPAQUE ADDITIVE          (no "at": runs before the first frame)
//   at 120 session VISIBLE               (runs when the 120th frame is waited for)
//   wait 30                              (later lines run 30 frames after the previous one)
//
// Frames count the instance's xrWaitFrame calls from 1; frame 0 is instance creation.
// docs/simulator-scripts.md lists the commands. New commands (the controllers' input) are
// one more entry in the command table and one more method on the target.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/Head.h"
#include "simulator/OpenXr.h"

namespace simulator {

// What the script's commands act on: implemented by the runtime's instance.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual void SetBlendModes(std::vector<XrEnvironmentBlendMode> modes) = 0;
    virtual void SetReferenceSpaces(std::vector<XrReferenceSpaceType> types) = 0;
    virtual void SetRefreshRates(std::vector<float> ratesHz) = 0;
    virtual void SetRefreshRate(float hz) = 0;
    virtual void ChangeSessionState(XrSessionState state) = 0;
    struct SpaceChange {
        XrReferenceSpaceType type = XR_REFERENCE_SPACE_TYPE_STAGE;
        bool relativeTime = true; // changeTime is seconds after the frame's display time
        double changeTime = 0;    // seconds when relative, else nanoseconds as given
        bool poseValid = false;
        HeadPose pose;            // the new origin in the previous space
    };
    virtual void ChangeReferenceSpace(const SpaceChange& change) = 0;
    virtual void SetViewStateFlags(XrViewStateFlags flags) = 0;
    // times < 0: every call until another "result" for the same call.
    virtual void ForceResult(const std::string& call, XrResult result, int times) = 0;
    virtual void LoseEvents(uint32_t count) = 0;
    virtual void InstanceLossPending(double inSeconds) = 0;
    virtual void SetHead(const HeadPose& pose) = 0;
    virtual void MoveHead(const HeadPose& pose, double seconds) = 0;
    virtual void Screenshot(const std::filesystem::path& file) = 0;

    // The controllers' input. hand: 0 left, 1 right; control: a simulator::Control.
    virtual void SetController(int hand, const HeadPose& pose) = 0;
    virtual void MoveController(int hand, const HeadPose& pose, double seconds) = 0;
    // frames 0: held until released; else let go that many frames later.
    virtual void Press(int hand, int control, uint64_t frames) = 0;
    virtual void Release(int hand, int control) = 0;
    virtual void SetValue(int hand, int control, float value) = 0;
    virtual void SetStick(int hand, float x, float y) = 0;
    // who: -1 the head, 0 left, 1 right.
    virtual void SetTracking(int who, bool tracked) = 0;
    virtual void SetInteractionProfile(const std::string& profile) = 0;
    // xrCreateReferenceSpace of that type fails for `seconds` of display time (< 0: until the
    // next refuse-space for it; 0 ends a refusal).
    virtual void RefuseSpace(XrReferenceSpaceType type, double seconds) = 0;
    // Deterministic jitter on the head: up to mm on each axis, degrees about each axis.
    virtual void SetHeadNoise(float mm, float degrees) = 0;
    // The display clock skips that many more periods at this frame (a frame the window was too
    // slow for; its recordings say so, so that a replay keeps the same times).
    virtual void SkipPeriods(uint32_t periods) = 0;
};

class Script {
public:
    // False with "line N: why" on the first bad line.
    static bool Parse(std::string_view text, Script& out, std::string& error);
    static bool Load(const std::filesystem::path& file, Script& out, std::string& error);

    // Runs, in script order, every command due at or before `frame` that has not run yet.
    void RunDue(uint64_t frame, ScriptTarget& target);
    bool Empty() const { return steps_.empty(); }
    // Whether a screenshot command comes after `frame`.
    bool ScreenshotAfter(uint64_t frame) const { return lastScreenshot_ > frame; }

private:
    struct Step {
        uint64_t frame;
        int line;
        std::function<void(ScriptTarget&)> run;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    uint64_t lastScreenshot_ = 0; // the frame of the last screenshot command (0: none)
};

// Names of OpenXR values as scripts write them (short "ALPHA_BLEND" or the full enumerant).
bool ParseResultName(std::string_view text, XrResult& out);
bool ParseBlendModeName(std::string_view text, XrEnvironmentBlendMode& out);
bool ParseReferenceSpaceName(std::string_view text, XrReferenceSpaceType& out);
bool ParseSessionStateName(std::string_view text, XrSessionState& out);

} // namespace simulator
