/*
 * Reads, writes, lists and replaces files, turning error codes and stream states into a bool plus
 * text or an empty result. WriteAtomic ties the writing side together: it takes a temporary name
 * beside the target, writes all the data there, and CommitFile flushes it, renames it over the
 * target and then flushes the folder. That order must stay, since the rename is the moment other
 * readers see the new content.
 */
#include "engine/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/Format.h"

namespace engine::Files {

bool ReadAll(const fs::path& path, std::string& out, std::string& error, std::uintmax_t maxBytes) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = "file is missing";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "not a regular file";
        return false;
    }
    auto size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (size > maxBytes) {
        error = "file is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = ErrorText(errno);
        return false;
    }
    // The size was already held against maxBytes, so the allocation is bounded. If the file shrank
    // since it was measured, gcount is smaller and the resize below drops the zero padding.
    out.assign(static_cast<std::size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

std::optional<fs::path> ResolveInside(const fs::path& folder, const std::string& name) {
    // An embedded NUL would cut the name short at the system call, past our checks.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::path root = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return std::nullopt;
    // An absolute name replaces root in this join, so the comparison below has to catch it.
    // canonical fails for a path that does not exist.
    fs::path target = fs::canonical(root / fs::path(name), ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with root /data/pack, the target
    // /data/package/a.txt differs at the last root component and is refused. A target equal to
    // root has nothing left after it and is refused too.
    auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (rootEnd != root.end() || targetAt == target.end()) return std::nullopt;
    if (!fs::is_regular_file(target, ec) || ec) return std::nullopt;
    return target;
}

bool WriteAll(const fs::path& path, std::string_view data, std::string& error) {
    std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
    if (!outFile) {
        error = ErrorText(errno);
        return false;
    }
    outFile.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Pushes buffered bytes out now so that a full disk shows in the stream state; the destructor
    // would close the file without reporting it.
    outFile.flush();
    if (!outFile) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

fs::path TempFor(const fs::path& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string digits;
    for (int i = 0; i < 2; ++i) {
        // Hex drops leading zeros, so each half is padded to 16 digits: the value 2748 gives "abc"
        // and gets 13 zeros in front.
        std::string part = Format::Hex(random());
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
    // close may change errno, and the caller builds its message from the value fsync left.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

bool CommitFile(const fs::path& temp, const fs::path& path, std::string& error) {
    std::error_code ec;
    // The data reaches the device before the name does: after a power loss the final name
    // never points at a file whose blocks were not written.
    if (!Sync(temp, O_RDONLY)) {
        error = "cannot flush " + temp.string() + ": " + ErrorText(errno);
        fs::remove(temp, ec);
        return false;
    }
    // rename replaces an existing file in one step on the platforms we run on.
    fs::rename(temp, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    // Makes the rename itself durable. A bare name such as "a.json" has an empty parent path,
    // which stands for the current folder.
    Sync(path.parent_path().empty() ? fs::path(".") : path.parent_path(), O_RDONLY | O_DIRECTORY);
    return true;
}

bool WriteAtomic(const fs::path& path, std::string_view data, std::string& error) {
    const fs::path temp = TempFor(path);
    if (!WriteAll(temp, data, error)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    return CommitFile(temp, path, error);
}

bool CreateFolder(const fs::path& path, std::string& error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        error = ec.message() + ": " + path.string();
        return false;
    }
    if (!fs::is_directory(path, ec)) {
        error = "not a folder: " + path.string();
        return false;
    }
    return true;
}

std::vector<fs::path> List(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error part way ends the loop with
    // what was found so far. The order is whatever the file system gives.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        // The length test keeps prefix and suffix from sharing characters: "abc" does not match
        // "ab" with "bc", which need four.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            found.push_back(it->path());
    }
    return found;
}

std::string ErrorText(int errnum) {
    return std::generic_category().message(errnum);
}

} // namespace engine::Files
