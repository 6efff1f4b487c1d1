#pragma once
// Helpers shared by the test executables.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/os/Console.h"

namespace qmtest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "qm");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& child) const { return path_ / child; }

private:
    fs::path path_;
};

// Captures console output while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::vector<std::string> info;
    std::vector<std::string> errors;

private:
    engine::Console::Sink previous_;
};

// Captures the event log's console echo and reads it back as events.
class LogCapture {
public:
    struct Event {
        std::string name;
        std::string message;
    };
    // Every event written while the capture lived, in order.
    std::vector<Event> Events() const;
    // The messages of the events with this name.
    std::vector<std::string> Messages(const std::string& name) const;
    // Console errors written meanwhile.
    const std::vector<std::string>& Errors() const { return console_.errors; }

private:
    ConsoleCapture console_;
};

// The repository's source folder (QM_SOURCE_DIR, else the one this was built from).
fs::path SourceDir();
// The build folder (QM_BINARY_DIR, else the one this was built in).
fs::path BinaryDir();
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);

} // namespace qmtest
