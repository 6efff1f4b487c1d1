/*
 * Decides once which folder holds the projects and keeps the answer in static fields until Reset.
 * Root and IsShared both trigger the choice, so either may be called first.
 */
#include "project/Storage.h"

#include <string>
#include <system_error>

#include "engine/core/Files.h"
#include "engine/os/Device.h"

namespace qm {

namespace fs = std::filesystem;

// Tests by doing: a folder can exist and still refuse files, so an empty probe is written and must
// also be removable.
bool Storage::SharedWritable(const fs::path& folder) {
    std::string error;
    if (!engine::Files::CreateFolder(folder, error)) return false;
    const fs::path probe = folder / ".write-test";
    if (!engine::Files::WriteAll(probe, "", error)) return false;
    std::error_code ec;
    return fs::remove(probe, ec) && !ec;
}

void Storage::Choose() {
    chosen_ = true;
    if (engine::Device::IsAndroid()) {
        fs::path shared = engine::Device::Shared(SharedFolder);
        if (SharedWritable(shared)) {
            root_ = shared;
            shared_ = true;
            return;
        }
    }
    root_ = engine::Device::PersistentDataPath();
    shared_ = false;
}

const fs::path& Storage::Root() {
    if (!chosen_) Choose();
    return root_;
}

bool Storage::IsShared() {
    if (!chosen_) Choose();
    return shared_;
}

void Storage::Reset() {
    chosen_ = false;
    shared_ = false;
    root_.clear();
}

} // namespace qm
