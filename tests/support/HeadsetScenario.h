#pragma once
// One run of the whole application on the simulated headset in this process, through the real
// loader: the folders, the runtime's environment and the host, for the headset scenarios.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/Math.h"
#include "engine/os/Device.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "hosts/openxr/OpenXrApplication.h"
#include "project/Storage.h"
#include "simulator/SimulatedRoom.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

class HeadsetScenario : public ::testing::Test {
protected:
    explicit HeadsetScenario(const std::string& tempName) : dir_(tempName) {}

    void SetUp() override {
        manifest_ = BinaryDir() / "simulator" / "quillmaren-simulator.json";
        if (!std::filesystem::exists(manifest_)) GTEST_SKIP() << "the simulated headset is not built";
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "D";
        config.temporaryCachePath = dir_ / "C";
        config.sharedFolders = {{"/sdcard/Documents", dir_ / "S" / "Documents"}};
        engine::Device::Configure(config);
        qm::Storage::Reset();
    }
    void TearDown() override {
        ::unsetenv("QM_SIM_SCRIPT");
        ::unsetenv("QM_SIM_HAPTICS");
        qm::Storage::Reset();
    }

    // Starts the headset with the script; the haptic pulses it receives go to haptics.txt.
    bool Start(const std::string& script) {
        WriteFile(dir_ / "script.txt", script);
        ::setenv("XR_RUNTIME_JSON", manifest_.c_str(), 1);
        ::setenv("QM_SIM_HEADLESS", "1", 1);
        ::setenv("QM_SIM_SCRIPT", (dir_ / "script.txt").c_str(), 1);
        ::setenv("QM_SIM_HAPTICS", (dir_ / "haptics.txt").c_str(), 1);
        ::unsetenv("QM_SIM_SCREENSHOT");
        xr_ = std::make_unique<host::OpenXrApplication>(scene_, loop_);
        std::string error;
        if (!xr_->Start(error)) return false;
        const auto& settings = xr_->Host().Settings();
        originY_ = settings.AllowRecentering() ? simulator::room::LocalOrigin.y - settings.FloorOffset() : 0.0f;
        return true;
    }
    // The room's OpenXR coordinates in the application's (left-handed) space.
    engine::Vec3 App(simulator::room::Vec3 p) const { return {p.x, p.y - originY_, -p.z}; }

    // Keeps a copy of a screenshot for a person to look at.
    void Keep(const std::filesystem::path& shot, const std::string& name) const {
        std::error_code ec;
        std::filesystem::create_directories(BinaryDir() / "screenshots", ec);
        std::filesystem::copy_file(shot, BinaryDir() / "screenshots" / name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }

    TempDir dir_;
    std::filesystem::path manifest_;
    LogCapture log_;
    engine::Scene scene_;
    engine::FrameLoop loop_{scene_};
    std::unique_ptr<host::OpenXrApplication> xr_;
    float originY_ = 0;
};

} // namespace qmtest
