/*
 * Hands a model's bytes to a visitor piece by piece, cut at line ends or at record borders. Text
 * in memory is passed on as a view; a file is opened anew for each pass and read into one buffer.
 * The view a visitor gets from a file points into that buffer, which the next read overwrites, so
 * anything kept must be copied. Failures leave as MeshFormatError.
 */
#include "models/FilePieces.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/core/Files.h"
#include "models/MeshData.h"

namespace qm {

namespace {

[[noreturn]] void Unreadable(int err) {
    throw MeshFormatError("the file could not be read: " + engine::Files::ErrorText(err));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to size bytes; fewer only at the end of the file.
std::size_t ReadSome(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            Unreadable(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

void FilePieces::CheckCancelled() const {
    if (cancel_ && cancel_->Cancelled()) throw MeshFormatError("superseded");
}

int FilePieces::Open() const {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Unreadable(errno);
    return fd;
}

std::uint64_t FilePieces::Size() const {
    if (inMemory_) return text_.size();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) Unreadable(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::string FilePieces::Head(std::size_t count) const {
    if (inMemory_) return std::string(text_.substr(0, count));
    Descriptor d{Open()};
    std::string head(count, '\0');
    head.resize(ReadSome(d.fd, head.data(), count));
    return head;
}

void FilePieces::Lines(const std::function<void(std::string_view)>& visit) const {
    if (inMemory_) {
        visit(text_);
        return;
    }
    Descriptor d{Open()};
    std::vector<char> buffer(pieceBytes_);
    std::size_t held = 0; // bytes of an unfinished line carried over from the last read
    for (;;) {
        CheckCancelled();
        // Without the growth ReadSome would be asked for 0 bytes and return 0, which looks like
        // the end of the file. With 64-byte pieces, a 100-byte line makes the buffer 128 bytes.
        if (held == buffer.size()) buffer.resize(buffer.size() * 2); // a line longer than a piece
        const std::size_t got = ReadSome(d.fd, buffer.data() + held, buffer.size() - held);
        const std::size_t filled = held + got;
        if (got == 0) {
            if (filled) visit(std::string_view(buffer.data(), filled));
            return;
        }
        // The piece ends after the last line end; the rest waits for the next read.
        std::size_t end = filled;
        // The cut may fall between a CR and its LF; the next piece then starts with the LF, which
        // a reader sees as an empty line.
        while (end > 0 && buffer[end - 1] != '\n' && buffer[end - 1] != '\r')
            --end;
        if (end == 0) {
            held = filled;
            continue;
        }
        visit(std::string_view(buffer.data(), end));
        held = filled - end;
        std::memmove(buffer.data(), buffer.data() + end, held);
    }
}

void FilePieces::Records(std::size_t skip, std::size_t unit,
                         const std::function<void(std::string_view)>& visit) const {
    if (inMemory_) {
        if (skip < text_.size()) visit(text_.substr(skip));
        return;
    }
    Descriptor d{Open()};
    if (::lseek(d.fd, static_cast<off_t>(skip), SEEK_SET) < 0) Unreadable(errno);
    // Rounds the piece down to whole records: 1,048,576 bytes at unit 50 gives 20,971 records, or
    // 1,048,550 bytes. A unit larger than the piece still gets one record; unit must not be 0.
    const std::size_t perPiece = std::max<std::size_t>(1, pieceBytes_ / unit) * unit;
    std::vector<char> buffer(perPiece);
    for (;;) {
        CheckCancelled();
        const std::size_t got = ReadSome(d.fd, buffer.data(), perPiece);
        if (got) visit(std::string_view(buffer.data(), got));
        // ReadSome comes back short only at the end of the file, so a short count ends the pass.
        if (got < perPiece) return;
    }
}

} // namespace qm
