#pragma once
// What the application may ask of the device: its folders and what kind of build and
// platform this is. The host fills it in before the application starts.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

namespace fs = std::filesystem;

struct DeviceConfig {
    fs::path persistentDataPath; // private, survives restarts
    fs::path temporaryCachePath; // private, may be cleared by the system
    // Shared storage: each folder as the application names it ("/sdcard/Documents") and the
    // folder that stands for it on this device. Empty on the headset, where the names are real.
    std::vector<std::pair<std::string, fs::path>> sharedFolders;
    std::string platformName = "Linux";
    std::string engineVersion;
    bool android = false;
    bool developmentBuild = false;
};

class Device {
public:
    static void Configure(DeviceConfig config);
    static const DeviceConfig& Config() { return config_; }

    static const fs::path& PersistentDataPath() { return config_.persistentDataPath; }
    static const fs::path& TemporaryCachePath() { return config_.temporaryCachePath; }
    // Maps a shared-storage path as the application names it ("/sdcard/Documents/x") to this
    // device's folder for it ("~/Documents/x"). Other paths come back unchanged.
    static fs::path Shared(std::string_view sdcardPath);
    static bool IsAndroid() { return config_.android; }
    static bool IsDevelopmentBuild() { return config_.developmentBuild; }
    static const std::string& PlatformName() { return config_.platformName; }
    static const std::string& EngineVersion() { return config_.engineVersion; }

    // The engine layer's own version text.
    static constexpr std::string_view EngineVersionText = "qm-engine-0.1";

private:
    static inline DeviceConfig config_{};
};

} // namespace engine
