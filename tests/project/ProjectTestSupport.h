/*
 * Gives project tests a fixture that points the device's data, cache and shared folders into a
 * temporary directory, then resets storage on both sides of the test body. A derived fixture that
 * overrides SetUp or TearDown has to call these versions too.
 */
#pragma once
// A fresh storage root for each test: the device's private folder is a temporary folder.
#include <gtest/gtest.h>

#include "engine/os/Device.h"
#include "project/Project.h"
#include "project/SetAside.h"
#include "project/Storage.h"
#include "tests/support/TestSupport.h"

namespace qm {

class ProjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir_ / "data";
        config.temporaryCachePath = dir_ / "cache";
        config.sharedFolders = {{"/sdcard/Documents", dir_ / "shared" / "Documents"}};
        engine::Device::Configure(config);
        Storage::Reset();
    }
    void TearDown() override {
        SetAside::ResetOps();
        Storage::Reset();
    }
    std::filesystem::path Folder() const { return Project::Folder(); }
    std::filesystem::path Current() const { return Project::CurrentPath(); }
    void WriteCurrent(const std::string& text) {
        std::filesystem::create_directories(Folder());
        qmtest::WriteFile(Current(), text);
    }
    // Files in the projects folder whose names start with prefix.
    std::vector<std::filesystem::path> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::filesystem::path> out;
        // Throws if the projects folder does not exist yet, and yields entries in no fixed order,
        // hence the sort.
        for (const auto& e : std::filesystem::directory_iterator(Folder()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Built with the fixture object, so it exists before SetUp uses it and outlives TearDown.
    qmtest::TempDir dir_{"qm-project"};
};

} // namespace qm
