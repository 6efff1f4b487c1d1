/*
 * Puts a file out of the way of the next save by renaming it to a free name beside it, or by
 * copying it when the rename fails. Keep tries numbered names through the two replaceable
 * operations, first with move and then with copy, and reports what happened as a text to append to
 * a message. An operation answers with an error text, empty on success, and a flag that tells a
 * taken name, worth another number, from a failure that a new name would not cure.
 */
#include "project/SetAside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/Files.h"
#include "engine/core/Format.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string MoveNoReplace(const fs::path& from, const fs::path& to, bool& exists) {
    exists = false;
    // With RENAME_NOREPLACE the kernel checks the target and renames in one step, so no file can
    // appear in between and be overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        exists = true;
        return engine::Files::ErrorText(err);
    }
    // EINVAL and ENOSYS mean that the flag or the call is not supported and lead to the fallback
    // below; other errors are final.
    if (err != EINVAL && err != ENOSYS) return engine::Files::ErrorText(err);
    // File systems without the no-replace flag: check, then move (main thread only).
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken; rename would
    // replace it.
    if (fs::exists(fs::symlink_status(to, ec))) {
        exists = true;
        return "file exists";
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return engine::Files::ErrorText(errno);
    return {};
}

std::string CopyNoReplace(const fs::path& from, const fs::path& to, bool& exists) {
    exists = false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return engine::Files::ErrorText(errno);
    // O_EXCL refuses an existing target instead of opening it. From here on the target is this
    // call's own file, so the unlink at the end cannot hit another one.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved first, because close may change errno.
        int err = errno;
        ::close(in);
        exists = err == EEXIST;
        return engine::Files::ErrorText(err);
    }
    std::string error;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = engine::Files::ErrorText(errno);
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        // write may take fewer bytes than asked: after 4096 of 65536, the next round sends the
        // remaining 61440.
        while (off < n) {
            ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = engine::Files::ErrorText(errno);
                break;
            }
            off += w;
        }
        if (!error.empty()) break;
    }
    // The caller may let the old file be overwritten once this reports success, so the data must
    // have reached the disk. close can report a late write error too; the first error is the one
    // kept.
    if (error.empty() && ::fsync(out) != 0) error = engine::Files::ErrorText(errno);
    if (::close(out) != 0 && error.empty()) error = engine::Files::ErrorText(errno);
    ::close(in);
    if (!error.empty()) ::unlink(to.c_str());
    return error;
}

// The += appends to the file name without a separator, so the result stays in the same folder. The
// first try has no number; the third ends in "-3".
fs::path Candidate(const fs::path& path, const std::string& stamp, int n) {
    fs::path p = path;
    p += ".bad-" + stamp;
    if (n > 1) p += "-" + std::to_string(n);
    return p;
}

} // namespace

SetAside::Operations& SetAside::Ops() {
    static Operations ops{MoveNoReplace, CopyNoReplace};
    return ops;
}

void SetAside::ResetOps() {
    Ops() = Operations{MoveNoReplace, CopyNoReplace};
}

SetAside::Outcome SetAside::Keep(const fs::path& path) {
    Outcome outcome;
    // One stamp serves all tries of both loops, so the names differ just in their number.
    const std::string stamp = engine::Format::CompactUtcSeconds(engine::Format::Clock::now());
    std::string moveError;
    for (int n = 1; n <= MaxTries; ++n) {
        fs::path target = Candidate(path, stamp, n);
        bool exists = false;
        moveError = Ops().move(path, target, exists);
        if (moveError.empty()) {
            outcome.kept = true;
            outcome.keptAs = target;
            outcome.text = "; kept the old file as " + target.filename().string();
            return outcome;
        }
        if (!exists) break;
    }
    // The move failed: a copy still protects the contents, and the save may then replace it.
    std::string copyError;
    for (int n = 1; n <= MaxTries; ++n) {
        fs::path target = Candidate(path, stamp, n);
        bool exists = false;
        copyError = Ops().copy(path, target, exists);
        if (copyError.empty()) {
            outcome.kept = true;
            outcome.copied = true;
            outcome.keptAs = target;
            outcome.text = "; kept a copy of the old file as " + target.filename().string() +
                           " (could not move it: " + moveError + ")";
            return outcome;
        }
        if (!exists) break;
    }
    outcome.text = "; could not keep the old file aside: " + moveError;
    // The copy's error is added when it says something new.
    if (copyError != moveError) outcome.text += " (copy: " + copyError + ")";
    return outcome;
}

} // namespace qm
