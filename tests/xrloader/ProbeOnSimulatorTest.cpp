// The frame probe and the refresh-rate control on the simulated headset, through the loader
// and the core validation layer, driven by the simulator's scripts.
#include <gtest/gtest.h>

#include "engine/assets/ImageCodec.h"
#include "engine/core/Format.h"
#include "tests/xrloader/LoaderRig.h"
#include "xr/DisplayRefreshRate.h"

namespace {

using qmtest::LoaderTest;
using Probe = qm::FrameProbeFeature;
namespace fs = std::filesystem;

// Adds nothing to the fixture. The type only gives these tests a suite name of their own, since
// TEST_F takes the suite name from the class.
class ProbeOnSimulator : public LoaderTest {};

TEST_F(ProbeOnSimulator, HealthySessionAcceptsEveryFrame) {
    std::string error;
    fs::path shot = *dir_ / "composed.png";
    ::setenv("QM_SIM_SCREENSHOT", shot.c_str(), 1);
    // The screenshot path is in the environment only while the host starts. It is cleared before
    // the assertion below, so a failed start cannot leave it set for later tests in the same
    // process.
    bool started = Start("", error);
    ::unsetenv("QM_SIM_SCREENSHOT");
    ASSERT_TRUE(started) << error;
    qm::DisplayRefreshRate rate(&refresh_);
    Probe::Snapshot during;
    std::uint64_t endedBefore = 0;
    // The callback runs before its frame is ended, so at frame 30 the earlier 29 frames are the
    // ones counted. That is why the bound below is 29 and not 30.
    Run(30, [&](int frame) {
        rate.Update(0);
        if (frame == 30) {
            during = Probe::Capture();
            endedBefore = host_->FramesEnded();
        }
    });
    EXPECT_EQ(during.BlockReason, "");
    EXPECT_TRUE(during.CapabilityReady);
    // Every frame ended before this one was accepted.
    EXPECT_EQ(during.SuccessfulAlphaFrames, endedBefore);
    EXPECT_GE(endedBefore, 29u);
    EXPECT_EQ(rate.Status(), "Display 90 Hz (available 72/90/120)");
    // The host goes before the lines are taken, because the "SESSION destroyed" line expected
    // below has to be queued by then.
    host_.reset();
    auto lines = Lines();
    EXPECT_TRUE(Has(lines, "RUNTIME name="));
    EXPECT_TRUE(Has(lines, "BLEND PRIMARY_STEREO mode=3 (ALPHA_BLEND)"));
    EXPECT_TRUE(Has(lines, "verifiedStage=True"));
    EXPECT_TRUE(Has(lines, "BLEND requested=ALPHA_BLEND KorvaneSelected=ALPHA_BLEND"));
    EXPECT_TRUE(Has(lines, "SESSION ended"));
    EXPECT_TRUE(Has(lines, "SESSION destroyed"));

    // The translucent blue of the eyes lies over the room, straight alpha, half covering it.
    engine::Image image;
    ASSERT_TRUE(engine::ImageCodec::DecodeFile(shot, image, error)) << error;
    const std::uint8_t* p = image.At(image.width / 2, image.height / 2);
    // Blue must exceed red by more than 40: 150 against 100 passes, 130 against 100 does not. An
    // opaque blue layer could pass this alone, so the next check also asks for some red.
    EXPECT_GT(int(p[2]) - int(p[0]), 40);
    EXPECT_GT(p[0], 60); // the room still shows through
}

TEST_F(ProbeOnSimulator, SubmittedLayersDecideTheBlocker) {
    std::string error;
    ASSERT_TRUE(Start("", error)) << error;
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    // Value initialisation leaves the quaternion all zero, which is no valid rotation. With w = 1
    // it is the identity, so the new space differs from the host's only in its reference type.
    info.poseInReferenceSpace.orientation.w = 1;
    XrSpace local = XR_NULL_HANDLE;
    ASSERT_EQ(host_->Functions().xrCreateReferenceSpace(host_->Session(), &info, &local), XR_SUCCESS);

    // Frames 1-10 as the host submits them, then 10 of each kind.
    enum class Kind { Healthy, SourceAlphaOnly, SecondInLocal, None } kind = Kind::Healthy;
    // These live outside the hook because the layer list keeps pointers to them after the hook
    // returns. Locals of the lambda would dangle by the time the frame is submitted.
    XrCompositionLayerProjection changed{}, second{};
    host_->OnSubmit = [&](std::vector<const XrCompositionLayerBaseHeader*>& layers) {
        if (layers.empty() || kind == Kind::Healthy) return;
        const auto& projection = *reinterpret_cast<const XrCompositionLayerProjection*>(layers[0]);
        // Working on copies leaves the host's own layer untouched, so each frame starts again from
        // what the host built.
        changed = projection;
        second = projection;
        if (kind == Kind::SourceAlphaOnly) {
            // This assigns the flags instead of adding to them, so the unpremultiplied-alpha bit
            // is dropped and the layer no longer counts as straight alpha.
            changed.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
            layers[0] = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&changed);
        } else if (kind == Kind::SecondInLocal) {
            // The host's layer stays first and unchanged. Only the appended copy is in the wrong
            // space, which is why these frames still count as accepted.
            second.space = local;
            layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&second));
        } else {
            layers.clear();
        }
    };
    struct Seen {
        std::string blocker;
        std::uint64_t accepted;
    };
    std::vector<Seen> seen;
    // Each tenth frame takes its snapshot first and then switches the kind, which already applies
    // to that frame's own submission. The entry from frame 20 thus covers submissions 10 to 19,
    // and the one from frame 30 covers 20 to 29. Frame 41 adds no entry, which leaves four.
    Run(41, [&](int frame) {
        auto s = Probe::Capture();
        if (frame % 10 == 0) seen.push_back({s.BlockReason, s.SuccessfulAlphaFrames});
        if (frame == 10) kind = Kind::SourceAlphaOnly;
        if (frame == 20) kind = Kind::SecondInLocal;
        if (frame == 30) kind = Kind::None;
        if (frame == 40) kind = Kind::Healthy;
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].blocker, "");
    EXPECT_EQ(seen[1].blocker, "Korvane projection layer lacks source alpha or is not unpremultiplied (straight) alpha");
    EXPECT_EQ(seen[1].accepted, seen[0].accepted); // none of those frames was accepted
    EXPECT_EQ(seen[2].blocker, "Submitted projection layer space does not match the verified STAGE app space");
    EXPECT_EQ(seen[2].accepted, seen[1].accepted + 10); // still straight alpha: counted
    EXPECT_EQ(seen[3].blocker, "Waiting to inspect Korvane projection-layer submission");
    auto lines = Lines();
    // The line must name the very handle created above, which ties the report to the appended
    // layer and not to just some foreign space.
    EXPECT_TRUE(Has(lines, "mismatchedSpace=0x" + engine::Format::Hex(std::uint64_t(reinterpret_cast<std::uintptr_t>(local)))));
}

TEST_F(ProbeOnSimulator, RuntimeWithoutAlphaBlend) {
    std::string error;
    // The script's list replaces the default modes, so ALPHA_BLEND is missing and the host has to
    // fall back.
    ASSERT_TRUE(Start("blend-modes OPAQUE ADDITIVE", error)) << error;
    Probe::Snapshot during;
    Run(10, [&](int frame) {
        if (frame == 10) during = Probe::Capture();
    });
    EXPECT_FALSE(during.AlphaBlendSupported);
    EXPECT_EQ(during.BlockReason, "Runtime does not advertise PRIMARY_STEREO ALPHA_BLEND");
    // In OpenXR's numbering 1 is OPAQUE, the same mode the host's settings are checked for below.
    EXPECT_EQ(during.LastSubmittedBlendMode, 1);
    EXPECT_EQ(host_->Settings().EnvironmentBlendMode(), XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    EXPECT_FALSE(Has(Lines(), "BLEND requested"));
}

TEST_F(ProbeOnSimulator, StageChangeFocusLossAndStoppingRaiseTheirEpochs) {
    std::string error;
    ASSERT_TRUE(Start("at 5 space-change STAGE change-time +0.1\n"
                      "at 30 session VISIBLE\n"
                      "at 35 session FOCUSED\n"
                      "at 45 session STOPPING",
                      error))
        << error;
    std::vector<Probe::Snapshot> shots;
    // Frame numbers start at 1, so shots[i] belongs to frame i + 1, and shots[44] to frame 45.
    Run(70, [&](int) { shots.push_back(Probe::Capture()); });
    // Run may stop early if the session ends, and the fixed indices used below need this many
    // entries.
    ASSERT_GE(shots.size(), 60u);
    // The STAGE change: the room epoch rises when it is announced and again when it takes
    // effect about nine frames later (0.1 s at 90 Hz), with the space unstable in between.
    auto roomAt = [&](std::size_t i) { return shots[i].RoomEpoch; };
    // Zero means "not found" for both. It cannot be a real result, because the scan compares with
    // the previous entry and so starts at 1.
    std::size_t announced = 0, effective = 0;
    for (std::size_t i = 1; i < 30; ++i) {
        if (!announced && roomAt(i) == roomAt(i - 1) + 1) {
            announced = i;
            EXPECT_FALSE(shots[i].SpaceStable);
        } else if (announced && !effective && roomAt(i) == roomAt(i - 1) + 1) {
            effective = i;
            EXPECT_TRUE(shots[i].SpaceStable);
        }
    }
    ASSERT_GT(announced, 0u);
    ASSERT_GT(effective, announced);
    // 0.1 s at 90 Hz is 9 frames, and one frame either way is allowed, so 8 to 10 pass.
    EXPECT_NEAR(double(effective - announced), 9.0, 1.0);
    for (std::size_t i = announced; i < effective; ++i)
        EXPECT_EQ(shots[i].BlockReason, "Reference-space change is pending or space validity is unknown");

    // Losing focus raises only the alignment epoch.
    std::size_t unfocused = 0;
    // The window brackets the scripted change to VISIBLE at 30 and back to FOCUSED at 35. It stops
    // at the first unfocused entry, so the entry before it is the last focused one.
    for (std::size_t i = 30; i < 40 && !unfocused; ++i)
        if (!shots[i].SessionFocused) unfocused = i;
    ASSERT_GT(unfocused, 0u);
    EXPECT_EQ(shots[unfocused].RoomEpoch, shots[unfocused - 1].RoomEpoch);
    EXPECT_GT(shots[unfocused].AlignmentEpoch, shots[unfocused - 1].AlignmentEpoch);
    EXPECT_EQ(shots[unfocused].BlockReason, "OpenXR session is not focused");

    // STOPPING raises both; the runtime then offers the session again and it begins anew,
    // counting its accepted frames from zero.
    auto lines = Lines();
    // In OpenXR's numbering 4 is VISIBLE, 5 is FOCUSED and 6 is STOPPING.
    EXPECT_TRUE(Has(lines, "SESSION_STATE old=5 new=4") || Has(lines, "SESSION_STATE old=4 new=6"));
    EXPECT_TRUE(Has(lines, "new=6"));
    std::size_t restarted = 0;
    // The accepted count only drops when a session begins anew, so the first running entry with a
    // lower count than just before STOPPING marks the restart.
    for (std::size_t i = 46; i < shots.size() && !restarted; ++i)
        if (shots[i].SessionRunning && shots[i].SuccessfulAlphaFrames < shots[44].SuccessfulAlphaFrames)
            restarted = i;
    ASSERT_GT(restarted, 0u) << "the session did not begin again";
    EXPECT_GT(shots[restarted].RoomEpoch, shots[44].RoomEpoch);
    // A count merely below the old one would not show a reset. This close to the restart it must
    // still be small.
    EXPECT_LT(shots[restarted].SuccessfulAlphaFrames, 10u);
}

TEST_F(ProbeOnSimulator, LostEventsAreAFault) {
    std::string error;
    ASSERT_TRUE(Start("at 5 events-lost 3", error)) << error;
    Probe::Snapshot after;
    // The snapshot waits until frame 12, well after the scripted loss at 5, so a fault that
    // cleared itself within a few frames would fail here.
    Run(12, [&](int frame) {
        if (frame == 12) after = Probe::Capture();
    });
    EXPECT_FALSE(after.CapabilityReady);
    EXPECT_EQ(after.BlockReason,
              "XR_TYPE_EVENT_DATA_EVENTS_LOST; cannot guarantee reference continuity; restart required");
}

TEST_F(ProbeOnSimulator, RefreshRateChosenBeforeTheSessionIsAppliedWhenItBegins) {
    qm::DisplayRefreshRate rate(&refresh_);
    rate.Request(120); // before there is any session
    EXPECT_EQ(rate.Status(), "Refresh rate: waiting for the session");
    std::string error;
    ASSERT_TRUE(Start("", error)) << error;
    float reported = 0;
    Run(5, [&](int frame) {
        rate.Update(120);
        // Read inside the last frame, because Run ends the session before it returns.
        if (frame == 5) reported = refresh_.Current();
    });
    EXPECT_EQ(rate.Status(), "Display 120 Hz (available 72/90/120)");
    EXPECT_EQ(reported, 120.f);
}

TEST_F(ProbeOnSimulator, NoRefreshRatesReported) {
    std::string error;
    // The command is given without values, so the list of rates is empty. The status must then
    // differ from the one for a session that has not begun.
    ASSERT_TRUE(Start("refresh-rates", error)) << error;
    qm::DisplayRefreshRate rate(&refresh_);
    Run(3, [&](int) { rate.Update(0); });
    EXPECT_EQ(rate.Status(), "No refresh rates reported");
}

} // namespace
