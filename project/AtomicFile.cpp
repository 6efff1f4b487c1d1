#include "project/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/Files.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string Failure(std::string_view what, const fs::path& path, int err) {
    return std::string(what) + " " + path.filename().string() + ": " + engine::Files::ErrorText(err);
}

bool WriteFully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The rename is durable only once the folder's entry is on the device too.
void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

fs::path AtomicFile::TempPathOf(const fs::path& path) {
    fs::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

bool AtomicFile::WriteAllText(const fs::path& path, std::string_view contents, std::string& error) {
    const fs::path tmp = TempPathOf(path);
    // A temporary left by a crash (or anything else under that name, a link included) is
    // removed first, so the new one is always our own fresh file.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = Failure("could not create", tmp, errno);
        return false;
    }
    if (!WriteFully(fd, contents) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        error = Failure("could not write", tmp, err);
        return false;
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        error = Failure("could not write", tmp, err);
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        error = Failure("could not replace", path, err);
        return false;
    }
    SyncFolder(path.parent_path());
    error.clear();
    return true;
}

} // namespace qm
