/*
 * Writes each event as one compact JSON line to the console and, while a log file is open, to that
 * file as well. Open closes any earlier file, prunes old logs, starts a new one named by the
 * current UTC time and then logs "startup"; AttachFile switches to a given path instead. The open
 * handle and its path are shared by the functions here, and a failure to open or write leaves
 * logging on the console alone.
 */
#include "app/log/AppLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/log/BuildInfo.h"
#include "engine/core/Files.h"
#include "engine/core/Format.h"
#include "engine/core/Json.h"
#include "engine/core/Time.h"
#include "engine/os/Console.h"
#include "engine/os/Device.h"

namespace qm {

namespace fs = std::filesystem;

std::string AppLog::SpaceTag = "space=STAGE";

namespace {

// Null means console only. The path is set only after a successful open and cleared on close, so
// it is empty whenever this is null.
FILE* file = nullptr;
fs::path currentPath;

std::string Prefixed(std::string_view text) {
    std::string line(AppLog::LogcatPrefix);
    line += text;
    return line;
}

void CloseFile() {
    if (file) std::fclose(file);
    file = nullptr;
    currentPath.clear();
}

// Deletes all but the newest keep - 1 logs, so that with the new one `keep` remain. The
// timestamp in the name makes ordinal order oldest first.
void DeleteOldLogs(const fs::path& folder, int keep) {
    auto logs = engine::Files::List(folder, "quillmaren-", ".jsonl");
    std::sort(logs.begin(), logs.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    // With keep = 5 and 7 logs found, kept is 4 and the 3 oldest go. keep must be at least 1: 0
    // would wrap to a huge count and delete nothing.
    const std::size_t kept = static_cast<std::size_t>(keep - 1);
    if (logs.size() <= kept) return;
    for (std::size_t i = 0; i < logs.size() - kept; ++i) {
        std::error_code ec;
        fs::remove(logs[i], ec); // a log that cannot be deleted stays
    }
}

// Replaces the handle without closing it, so callers run CloseFile first. Mode "wb" empties a file
// that already exists.
bool OpenFile(const fs::path& path, std::string& error) {
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = engine::Files::ErrorText(errno) + ": " + path.string();
        return false;
    }
    currentPath = path;
    return true;
}

} // namespace

void AppLog::Open() {
    try {
        CloseFile();
        std::string error;
        fs::path folder = engine::Device::PersistentDataPath() / "logs";
        bool ok = engine::Files::CreateFolder(folder, error);
        if (ok) {
            DeleteOldLogs(folder, KeptLogs);
            auto name = "quillmaren-" + engine::Format::CompactUtc(engine::Format::Clock::now()) + ".jsonl";
            ok = OpenFile(folder / name, error);
        }
        if (!ok) engine::Console::Error(Prefixed("Log file unavailable: " + error));
    } catch (const std::exception& e) {
        CloseFile();
        engine::Console::Error(Prefixed(std::string("Log file unavailable: ") + e.what()));
    }
    // Runs even when no file could be opened; the line then reaches the console with an empty log=
    // path.
    Write("startup", "build=\"" + BuildInfo::Full() + "\" engine=" + engine::Device::EngineVersion() +
                         " platform=" + engine::Device::PlatformName() + " log=" + currentPath.string());
}

std::string AppLog::Pose(engine::Vec3 position, engine::Quat rotation, engine::Vec2 sizeMM) {
    return SpaceTag + " position=" + engine::Format::Vector(position) +
           " rotation=" + engine::Format::Rotation(rotation) + " sizeMM=" + engine::Format::Fixed(sizeMM.x, 1) +
           "x" + engine::Format::Fixed(sizeMM.y, 1);
}

std::string AppLog::Line(std::string_view utc, std::string_view eventName, std::string_view message,
                         double elapsedSeconds) {
    engine::Json entry;
    entry["utc"] = utc;
    entry["eventName"] = eventName;
    entry["message"] = message;
    entry["elapsedSeconds"] = elapsedSeconds;
    return engine::JsonIo::Compact(entry);
}

void AppLog::Write(std::string_view eventName, std::string_view message) {
    try {
        std::string line = Line(engine::Format::RoundTripUtc(engine::Format::Clock::now()), eventName,
                                message, engine::Time::RealtimeSinceStartup());
        engine::Console::Info(Prefixed(line));
        if (!file) return;
        line += '\n';
        // Cleared so that an older error isn't reported for this write; if the failure sets none,
        // EIO stands in.
        errno = 0;
        bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        // Flushing per line hands it to the system before a later crash could lose it. fflush
        // comes first in the expression so that it runs even after a short write.
        ok = std::fflush(file) == 0 && ok;
        if (!ok) {
            // Saved before CloseFile, since fclose can change errno.
            int err = errno ? errno : EIO;
            CloseFile();
            engine::Console::Error(Prefixed("Log write failed: " + engine::Files::ErrorText(err)));
        }
    } catch (...) {
        // Logging must never take the application down.
    }
}

void AppLog::Close() {
    CloseFile();
}

const fs::path& AppLog::CurrentPath() {
    return currentPath;
}

void AppLog::AttachFile(const fs::path& path) {
    CloseFile();
    std::string error;
    if (!OpenFile(path, error)) engine::Console::Error(Prefixed("Log file unavailable: " + error));
}

} // namespace qm
