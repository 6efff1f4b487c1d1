#include "content/CacheFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// Flushes a file (or a folder's entries) to the device; false with errno set on failure.
bool Sync(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

void CacheFiles::Commit(const fs::path& temp, const fs::path& path) {
    std::error_code ignored;
    try {
        // The data reaches the device before the name does: after a power loss the final
        // name never points at a file whose blocks were not written.
        if (!Sync(temp, O_RDONLY))
            throw fs::filesystem_error("cannot flush the cache file", temp, std::error_code(errno, std::generic_category()));
        // rename replaces an existing file in one step on the platforms we run on.
        fs::rename(temp, path);
    } catch (...) {
        fs::remove(temp, ignored);
        throw;
    }
    fs::remove(temp, ignored);
    Sync(path.parent_path().empty() ? fs::path(".") : path.parent_path(), O_RDONLY | O_DIRECTORY);
}

} // namespace qm
