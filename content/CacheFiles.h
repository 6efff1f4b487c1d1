#pragma once
// Writing cache files so that no failure leaves a half-written file at the final path: write
// to TempFor(path), then Commit. Safe on any thread.
#include <filesystem>
#include <string>

namespace qm {

class CacheFiles {
public:
    // path + "." + 32 random hexadecimal digits + ".part", beside path.
    static std::filesystem::path TempFor(const std::filesystem::path& path);
    // Flushes temp to the device, then replaces path with it (and flushes the folder); temp is
    // gone afterwards whether or not that worked. Throws std::filesystem::filesystem_error when
    // the flush or the move fails.
    static void Commit(const std::filesystem::path& temp, const std::filesystem::path& path);
};

} // namespace qm
