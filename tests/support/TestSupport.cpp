/*
 * Gives tests scratch folders, captured console output and plain file access. ConsoleCapture
 * installs itself as the console's sink and restores the previous one at its end, so nested
 * captures must end in reverse order. LogCapture parses the captured lines anew on each request.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "engine/core/Json.h"

namespace qmtest {

TempDir::TempDir(const std::string& tag) {
    std::random_device rd;
    auto base = fs::temp_directory_path();
    for (;;) {
        path_ = base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // Returns false for a folder that already exists, so a name clash draws another number
        // instead of sharing the folder.
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner full rights back first, as a folder made read-only could not be emptied.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ConsoleCapture::ConsoleCapture() {
    previous_ = engine::Console::SetSink([this](engine::Console::Level level, std::string_view line) {
        (level == engine::Console::Level::Error ? errors : info).emplace_back(line);
    });
}

ConsoleCapture::~ConsoleCapture() {
    engine::Console::SetSink(previous_);
}

std::vector<LogCapture::Event> LogCapture::Events() const {
    std::vector<Event> out;
    for (const auto& line : console_.info) {
        // Text before the first brace is skipped, and lines without a JSON object holding
        // eventName are passed over.
        auto brace = line.find('{');
        if (brace == std::string::npos) continue;
        engine::Json j;
        std::string error;
        if (!engine::JsonIo::Parse(std::string_view(line).substr(brace), j, error)) continue;
        if (!j.is_object() || !j.contains("eventName")) continue;
        out.push_back({j["eventName"].get<std::string>(), j.value("message", std::string())});
    }
    return out;
}

std::vector<std::string> LogCapture::Messages(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& e : Events())
        if (e.name == name) out.push_back(e.message);
    return out;
}

fs::path SourceDir() {
    const char* dir = std::getenv("QM_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(QM_DEFAULT_SOURCE_DIR);
}

fs::path BinaryDir() {
    const char* dir = std::getenv("QM_BINARY_DIR");
    return dir ? fs::path(dir) : fs::path(QM_DEFAULT_BINARY_DIR);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace qmtest
