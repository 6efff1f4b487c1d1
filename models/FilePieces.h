#pragma once
// A model's bytes as consecutive pieces: a text already in memory as one piece, or a file read
// a piece at a time, so that a reader never holds the whole file. Every pass reads the file
// again from its start, so a reader may look ahead (count lines) in a pass of its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Tasks.h"

namespace qm {

class FilePieces {
public:
    static constexpr std::size_t DefaultPieceBytes = 1 << 20;

    // The text in memory (it must outlive the pieces).
    explicit FilePieces(std::string_view text) : text_(text), inMemory_(true) {}
    // The file, read pieceBytes at a time (more for a line longer than that).
    // cancel, when given, is looked at before every read: once set, reading stops with
    // MeshFormatError("superseded").
    explicit FilePieces(std::filesystem::path path, std::size_t pieceBytes = DefaultPieceBytes,
                        const engine::CancelToken* cancel = nullptr)
        : path_(std::move(path)), pieceBytes_(pieceBytes < 64 ? 64 : pieceBytes), cancel_(cancel) {}

    // One pass: visit gets consecutive pieces, each ending at a line end (LF or CR) or at the end
    // of the bytes. Throws MeshFormatError when the file cannot be read.
    void Lines(const std::function<void(std::string_view)>& visit) const;
    // One pass in pieces of a whole number of `unit`-byte records after the first `skip` bytes
    // (a shorter tail piece when the size is not a multiple).
    void Records(std::size_t skip, std::size_t unit, const std::function<void(std::string_view)>& visit) const;
    // The first bytes (at most count) and the total size.
    std::string Head(std::size_t count) const;
    std::uint64_t Size() const;

private:
    int Open() const;
    void CheckCancelled() const;

    std::string_view text_;
    std::filesystem::path path_;
    std::size_t pieceBytes_ = DefaultPieceBytes;
    bool inMemory_ = false;
    const engine::CancelToken* cancel_ = nullptr;
};

} // namespace qm
