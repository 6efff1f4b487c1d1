#pragma once
// The event log: one JSON object per line in "logs/quillmaren-<utc>.jsonl" under the private
// data folder, each line echoed to the console with the prefix "[Quillmaren] ". Main thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace qm {

class AppLog {
public:
    static constexpr std::string_view LogcatPrefix = "[Quillmaren] ";
    static constexpr int KeptLogs = 10;

    // Closes any open file, opens a new one (keeping the newest nine older logs) and writes
    // the "startup" event. Never throws; without a file the log goes to the console only.
    static void Open();
    // Appends one entry. Never throws.
    static void Write(std::string_view eventName, std::string_view message);
    static void Close();

    // The path of the open log file, empty when none is open.
    static const std::filesystem::path& CurrentPath();
    // "<SpaceTag> position=(x, y, z) rotation=(x, y, z, w) sizeMM=210.0x297.0": a layer's
    // anchor pose (local to the layers' root) and its size, four decimals per component.
    static std::string Pose(engine::Vec3 position, engine::Quat rotation, engine::Vec2 sizeMM);

    // Starts as "space=STAGE"; the session gate replaces it when the reference space changes.
    static std::string SpaceTag;

    // Logs to this file from now on (replacing it); for tests and tools that need a file
    // with particular properties.
    static void AttachFile(const std::filesystem::path& path);

    // One log line (without the line break) for an event at the given times.
    static std::string Line(std::string_view utc, std::string_view eventName, std::string_view message,
                            double elapsedSeconds);
};

} // namespace qm
