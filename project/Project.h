#pragma once
// The open project: its layers and settings, the file "current.json" it lives in, reading
// with migration from older versions, and saving. Main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/AppSettings.h"
#include "project/LayerData.h"

namespace qm {

class Project {
public:
    static constexpr int CurrentVersion = 6;
    static constexpr int MaxLayers = 12;
    // Far above any real project file; a larger file is treated as unreadable.
    static constexpr std::uintmax_t MaxFileBytes = 1u << 20;

    // Read before anything else to choose how to read the rest.
    struct VersionHeader {
        int version = 0;
    };
    // The single-layer layout of versions 1 and 2.
    struct LegacyProject {
        std::string imageFile;
        std::string lastLockedPose;
        float opacity = 0.45f;
        float widthMM = 210;
        int tint = 0;
        int mode = 0;
        int grid = 0;
        int rotation = 0;
        int orientation = 0;
        int paper = 2;
        int lineWidth = 2;
        int lineStyle = 0;
        int detail = 3;
        bool mirror = false;
        bool corners = true;
    };

    int version = CurrentVersion;
    // Bottom to top. The records are shared with the layer views that show them.
    LayerData::List layers{std::make_shared<LayerData>()};
    int active = 0;
    AppSettings settings;
    std::string savedUtc;
    std::string name;

    static std::filesystem::path Folder();
    static std::filesystem::path CurrentPath();

    // Never fails: the saved project, or defaults with the reason in message (for the
    // "project" log line). A file that cannot be read is kept aside first.
    static Project LoadOrDefault(std::string& message);
    // Parses and migrates. None with an empty error for an unsupported version (version
    // tells which); none with the error for text that cannot be read.
    static std::optional<Project> FromJson(std::string_view json, int& version, std::string& error);
    // Writes the project (version 6, savedUtc now) atomically; the old file stays intact on failure.
    // The same as Stamp, then WriteTo(SaveTarget()).
    bool TrySave(std::string& error);
    // What every save sets first: version 6, savedUtc now.
    void Stamp();
    // Where saves go: CurrentPath, or SavesElsewhere when that is set.
    std::filesystem::path SaveTarget() const;
    // Writes the file text to target atomically, creating its folder. Touches only that file,
    // so another thread may run it on a project of its own (see Detached).
    bool WriteTo(const std::filesystem::path& target, std::string& error) const;
    // A copy whose layers are records of its own, for work that leaves the main thread.
    Project Detached() const;
    // 1 to 12 layers, each clamped; active within range; settings clamped.
    void Normalize();

    // Pretty-printed file text.
    std::string ToJsonText() const;
    // Equal field by field (layers compared by value, not by record identity).
    bool SameContent(const Project& other) const;

    // Where TrySave writes: CurrentPath, unless an unreadable current.json could not be kept
    // aside, in which case it is left alone for this run and saves go to a file in the project
    // library instead. Empty when saves go to CurrentPath.
    const std::filesystem::path& SavesElsewhere() const { return savesElsewhere_; }

private:
    static Project Migrate(const LegacyProject& old, int version);
    static Project Unloadable(std::string message, std::string& out);
    std::filesystem::path savesElsewhere_;
};

} // namespace qm
