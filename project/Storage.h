#pragma once
// Where projects live: the shared Documents folder that the user can reach from a computer
// (Android, when writable), else the application's private data folder. Chosen on first use
// and kept for the run. Main thread.
#include <filesystem>
#include <string_view>

namespace qm {

class Storage {
public:
    static constexpr std::string_view SharedFolder = "/sdcard/Documents/Quillmaren";

    static const std::filesystem::path& Root();
    static bool IsShared();
    // Tests: choose the root again on next use (after the device's folders changed).
    static void Reset();

private:
    static void Choose();
    static bool SharedWritable(const std::filesystem::path& folder);
    static inline bool chosen_ = false;
    static inline bool shared_ = false;
    static inline std::filesystem::path root_;
};

} // namespace qm
