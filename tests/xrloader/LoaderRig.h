#pragma once
// The engine's OpenXR host with the frame probe and the refresh-rate feature, on the simulated
// headset through the real Khronos loader with the core validation layer on. The session uses
// a GLX context (the binding the validation layer knows) and clears its eye images to a
// translucent colour. Every validation message the layer writes fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/xr/XrDisplayRefreshRate.h"
#include "engine/xr/XrHost.h"
#include "engine/xr/XrInput.h"
#include "tests/support/TestSupport.h"
#include "tests/xrloader/GlxBinding.h"
#include "xr/FrameProbeFeature.h"

namespace qmtest {

class LoaderTest : public ::testing::Test {
protected:
    using Probe = qm::FrameProbeFeature;
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the host with the script (empty: the runtime's defaults).
    bool Start(const std::string& script, std::string& error);
    // Runs frames until `frames` have been ended or the session is over; `onFrame(n)` runs in
    // each frame after the input was synced and the eyes were drawn. Then asks for the exit and runs the session out.
    void Run(int frames, const std::function<void(int)>& onFrame = {});
    // The probe's queued lines (and forgets them).
    std::vector<std::string> Lines();
    static bool Has(const std::vector<std::string>& lines, const std::string& part);

    std::unique_ptr<TempDir> dir_;
    GlxBinding* glx_ = nullptr; // one per process, never closed (see SetUp)
    Probe probe_;
    engine::xr::XrDisplayRefreshRate refresh_;
    // The controllers on actions, synced at the start of every frame.
    engine::xr::XrInput input_;
    // More features for the host, before the others (a test's own stand-in for a runtime rule).
    std::vector<engine::xr::XrFeature*> extraFeatures_;
    std::unique_ptr<engine::xr::XrHost> host_;
    int frames_ = 0;
};

} // namespace qmtest
