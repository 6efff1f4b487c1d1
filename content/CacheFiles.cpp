/*
 * Passes temporary names and commits through to the engine, turning a reported commit failure into
 * a thrown filesystem_error that carries both paths and the io_error code.
 */
#include "content/CacheFiles.h"

#include <system_error>

#include "engine/core/Files.h"

namespace qm {

namespace fs = std::filesystem;

fs::path CacheFiles::TempFor(const fs::path& path) {
    return engine::Files::TempFor(path);
}

void CacheFiles::Commit(const fs::path& temp, const fs::path& path) {
    std::string error;
    if (!engine::Files::CommitFile(temp, path, error))
        throw fs::filesystem_error(error, temp, path, std::make_error_code(std::errc::io_error));
}

} // namespace qm
