#include "content/CacheFiles.h"

#include <random>
#include <system_error>

#include "engine/core/Format.h"

namespace qm {

namespace fs = std::filesystem;

fs::path CacheFiles::TempFor(const fs::path& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string digits;
    for (int i = 0; i < 2; ++i) {
        std::string part = engine::Format::Hex(random());
        digits += std::string(16 - part.size(), '0') + part;
    }
    fs::path temp = path;
    temp += "." + digits + ".part";
    return temp;
}

void CacheFiles::Commit(const fs::path& temp, const fs::path& path) {
    std::error_code ignored;
    try {
        // rename replaces an existing file in one step on the platforms we run on.
        fs::rename(temp, path);
    } catch (...) {
        fs::remove(temp, ignored);
        throw;
    }
    fs::remove(temp, ignored);
}

} // namespace qm
