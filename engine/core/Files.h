#pragma once
// Small file helpers that report failures as text instead of throwing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::Files {

namespace fs = std::filesystem;

// Reads a whole regular file. Fails (with a message) when it is missing, not a regular file,
// or longer than maxBytes.
bool ReadAll(const fs::path& path, std::string& out, std::string& error,
             std::uintmax_t maxBytes = UINTMAX_MAX);
// The real path of folder/name when it is a regular file inside the folder's tree (after
// resolving "..", "." and links, so what is checked is what will be opened); none otherwise.
// For names that come from a file: they must never steer a read elsewhere.
std::optional<fs::path> ResolveInside(const fs::path& folder, const std::string& name);
// Writes (replacing) a file directly; not atomic.
bool WriteAll(const fs::path& path, std::string_view data, std::string& error);
// path + "." + 32 random hexadecimal digits + ".part", beside path: where a file is written
// before it replaces path (CommitFile).
fs::path TempFor(const fs::path& path);
// Flushes temp to the device, then replaces path with it and flushes the folder, so no failure
// or power loss leaves a half-written file at path; temp is gone afterwards either way.
bool CommitFile(const fs::path& temp, const fs::path& path, std::string& error);
// Writes the data to TempFor(path) and commits it. Safe on any thread.
bool WriteAtomic(const fs::path& path, std::string_view data, std::string& error);
bool CreateFolder(const fs::path& path, std::string& error);
// Regular files in a folder (not recursive) whose name starts with prefix and ends with suffix.
std::vector<fs::path> List(const fs::path& folder, std::string_view prefix, std::string_view suffix);
// The message of a system error number, lower-case first letter as the library gives it.
std::string ErrorText(int errnum);

} // namespace engine::Files
