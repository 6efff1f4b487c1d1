// The controllers and bindings on the simulated headset's controllers, through the loader and
// the core validation layer, driven by the simulator's input commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "input/Controllers.h"
#include "project/Project.h"
#include "tests/xrloader/LoaderRig.h"
#include "xr/AppXrFeatures.h"

namespace {

using qm::InputCommand;
using qmtest::LoaderTest;
namespace fs = std::filesystem;

// LoaderTest::Run syncs input_ with the runtime before it calls the test's function, so a Refresh
// at the top of that function sees the input of the same frame, and script frame numbers can be
// compared directly with the recorded ones.
class ControllersOnSimulator : public LoaderTest {
protected:
    // Declared before the controllers, which are built from it and destroyed before it.
    qm::Project project;
    qm::Controllers controllers{project};
    qm::Bindings& bindings = controllers.Bindings();
};

// The script's frame numbers are the expected results. Edges must appear in one frame only,
// however long the button stays down, while levels last from the hold to the frame before the
// release.
TEST_F(ControllersOnSimulator, OnePressEdgeInTheFrameAButtonWentDownAndHeldLevels) {
    std::string error;
    ASSERT_TRUE(Start("at 10 press right a\n"
                      "at 20 press left view frames 3\n"
                      "at 40 hold right grip\n"
                      "at 70 release right grip\n"
                      "at 80 tracking right lost\n"
                      "at 85 tracking right found\n",
                      error))
        << error;
    std::vector<int> placeEdges, menuEdges, grabEdges, grabHeld, untracked;
    bool bothSeen = false;
    Run(90, [&](int frame) {
        controllers.Refresh();
        // Collected over the run, since either controller may be null in the first frames.
        bothSeen |= controllers.Left() && controllers.Right();
        if (bindings.WasPressed(InputCommand::PlaceOrLock)) placeEdges.push_back(frame);
        if (controllers.Left() && controllers.Left()->menu.WasPressedThisFrame()) menuEdges.push_back(frame);
        if (bindings.WasPressed(InputCommand::Grab)) grabEdges.push_back(frame);
        if (bindings.IsPressed(InputCommand::Grab)) grabHeld.push_back(frame);
        if (!controllers.RightTracked()) untracked.push_back(frame);
    });
    EXPECT_TRUE(bothSeen);
    EXPECT_EQ(input_.Profile(1), engine::xr::XrInput::OwnProfile);
    // The first refusal is read only when the check fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(input_.RefusedProfiles().empty()) << input_.RefusedProfiles()[0];
    EXPECT_EQ(placeEdges, std::vector<int>{10});
    // The button stays down for three frames from 20, yet gives one edge.
    EXPECT_EQ(menuEdges, std::vector<int>{20});
    EXPECT_EQ(grabEdges, std::vector<int>{40});
    // Held from 40 and released at 70, so frames 40 to 69 make 30. The ASSERT guards front and
    // back, which need a vector that is not empty.
    ASSERT_EQ(grabHeld.size(), 30u);
    EXPECT_EQ(grabHeld.front(), 40);
    EXPECT_EQ(grabHeld.back(), 69);
    // Untracked from the frame the script dropped it (and before the first sync found it).
    std::vector<int> dropped;
    // Leaves out the opening frames, in which the right controller has not been found yet.
    for (int f : untracked)
        if (f >= 10) dropped.push_back(f);
    EXPECT_EQ(dropped, (std::vector<int>{80, 81, 82, 83, 84}));
}

// One run covers two profiles: the pose, the stick and the haptics are checked before the switch
// to touch at frame 8, and the face buttons after it.
TEST_F(ControllersOnSimulator, PosesSticksTouchBindingsAndHaptics) {
    std::string error;
    fs::path haptics = *dir_ / "haptics.txt";
    ::setenv("QM_SIM_HAPTICS", haptics.c_str(), 1);
    // The haptics path is in the environment only during Start, yet the pulse comes at frame 4, so
    // the simulator has to pick the path up while starting.
    bool started = Start("at 5 controller right 0.1 0.8 -0.5 yaw 90\n"
                         "at 5 stick left 0 0.6\n"
                         "at 6 press left stick-click\n"
                         "at 8 interaction-profile touch\n"
                         "at 12 press right b\n"
                         "at 14 press right x\n",
                         error);
    ::unsetenv("QM_SIM_HAPTICS");
    // Checked after the variable is removed: a failing ASSERT leaves the test at once and would
    // let the setting leak into later tests.
    ASSERT_TRUE(started) << error;
    bool stickClickIgnored = false, hidden = false, insideSeen = false;
    engine::Vec3 position{};
    engine::Quat rotation{};
    // Off at first, then switched on at frame 4 within the same run, which shows that Buzz reads
    // the setting at the time of the call.
    project.settings.haptics = false;
    Run(16, [&](int frame) {
        controllers.Refresh();
        if (frame == 5) {
            position = controllers.Right()->devicePosition.ReadValue();
            rotation = controllers.Right()->deviceRotation.ReadValue();
        }
        // The click comes one frame after the stick was pushed to 0.6. Undo then reads as held but
        // must not report a new press.
        if (frame == 6) stickClickIgnored = !bindings.WasPressed(InputCommand::Undo) && bindings.IsPressed(InputCommand::Undo);
        // Frame 12 lies after the switch at 8, so this press can arrive only through the touch
        // bindings.
        hidden |= frame == 12 && bindings.WasPressed(InputCommand::HideLayer);
        // Touch has no inside face button on the right.
        insideSeen |= controllers.Right() && controllers.Right()->faceInside.IsPressed();
        if (frame == 3) controllers.Buzz(controllers.Right(), 0.5f, 0.1f); // haptics off: nothing
        if (frame == 4) {
            project.settings.haptics = true;
            controllers.Buzz(controllers.Right(), 0.7f, 0.03f);
        }
    });
    // The scene is left-handed: z and the turn about y change sign.
    EXPECT_NEAR(position.x, 0.1f, 1e-5f);
    EXPECT_NEAR(position.y, 0.8f, 1e-5f);
    EXPECT_NEAR(position.z, 0.5f, 1e-5f);
    // Forward is +z in the scene and -z in OpenXR, where a turn of +90 degrees about y takes it to
    // -x. Had the sign of the turn not been changed, forward would come out at x = +1.
    engine::Vec3 forward = rotation * engine::Vec3(0, 0, 1);
    EXPECT_NEAR(forward.x, -1, 1e-4f) << "yaw 90 turns left";
    EXPECT_TRUE(stickClickIgnored);
    EXPECT_TRUE(hidden) << "B through the touch profile";
    EXPECT_FALSE(insideSeen);
    EXPECT_EQ(input_.Profile(1), "/interaction_profiles/oculus/touch_controller");
    // The whole file is compared, so the buzz at frame 3, made with haptics off, must have left no
    // line.
    EXPECT_EQ(qmtest::ReadFile(haptics), "frame=4 hand=right amplitude=0.70 duration=0.030\n");
}

// A runtime that refuses the suggestions for one profile (as one may refuse a path it does not
// know): the refusal is kept and reaches the probe's lines, which the session gate logs.
XrPath refusedProfile = XR_NULL_PATH;
// OpenXR functions are plain C functions without a user pointer, so the replacements below find
// the next ones in the chain through these variables.
PFN_xrGetInstanceProcAddr refusingNext = nullptr;
PFN_xrSuggestInteractionProfileBindings nextSuggest = nullptr;
PFN_xrStringToPath nextStringToPath = nullptr;

XRAPI_ATTR XrResult XRAPI_CALL RefusingSuggest(XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
    // The path is looked up at the first suggestion and kept. This relies on xrStringToPath having
    // come through RefusingLookup earlier, as a caller needs it to build its own paths.
    if (refusedProfile == XR_NULL_PATH)
        nextStringToPath(instance, "/interaction_profiles/khr/simple_controller", &refusedProfile);
    // Answered here without calling on, so the runtime never sees this profile's bindings while
    // the others pass through.
    if (info && info->interactionProfile == refusedProfile) return XR_ERROR_PATH_UNSUPPORTED;
    return nextSuggest(instance, info);
}

XRAPI_ATTR XrResult XRAPI_CALL RefusingLookup(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
    // The next lookup runs first, so a name it does not know returns its own error and nothing is
    // replaced.
    XrResult r = refusingNext(instance, name, function);
    if (XR_SUCCEEDED(r) && name && function && *function) {
        if (std::string_view(name) == "xrStringToPath")
            nextStringToPath = reinterpret_cast<PFN_xrStringToPath>(*function);
        if (std::string_view(name) == "xrSuggestInteractionProfileBindings") {
            // The real function is saved before the pointer is overwritten; in the other order
            // RefusingSuggest would call itself without end.
            nextSuggest = reinterpret_cast<PFN_xrSuggestInteractionProfileBindings>(*function);
            *function = reinterpret_cast<PFN_xrVoidFunction>(&RefusingSuggest);
        }
    }
    return r;
}

// Enters the lookup chain as a feature, the same way the probe does.
class RefusingRuntime : public engine::xr::XrFeature {
public:
    const char* FeatureId() const override { return "org.quillmaren.tests.refusing"; }
    PFN_xrGetInstanceProcAddr HookGetInstanceProcAddr(PFN_xrGetInstanceProcAddr next) override {
        refusingNext = next;
        // An XrPath belongs to the instance that made it, so the kept value is dropped when the
        // chain is hooked again.
        refusedProfile = XR_NULL_PATH;
        return &RefusingLookup;
    }
};

TEST_F(ControllersOnSimulator, ARefusedBindingSuggestionIsLogged) {
    static RefusingRuntime refusing; // the host keeps it to the end of the test
    // Start copies these to the front of the feature list, before the probe, the refresh feature
    // and the input, so they must be set before it is called.
    extraFeatures_ = {&refusing};
    // Connected before Start, when there is no instance yet, so no refusal can come before it.
    qm::AppXrFeatures::ReportRefusals(input_);
    std::string error;
    ASSERT_TRUE(Start("", error)) << error;
    Run(5);
    const std::string refusal = "/interaction_profiles/khr/simple_controller: XR_ERROR_PATH_UNSUPPORTED (-22)";
    EXPECT_EQ(input_.RefusedProfiles(), std::vector<std::string>{refusal});
    // Lines empties the probe's queue, so it is called once, after the run.
    EXPECT_TRUE(Has(Lines(), "BINDINGS refused " + refusal));
    EXPECT_EQ(input_.Profile(1), engine::xr::XrInput::OwnProfile) << "the other profiles still work";
}

} // namespace
