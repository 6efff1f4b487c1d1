/*
 * Keeps one process-wide configuration and maps shared-storage names to folders by the first entry
 * that matches.
 */
#include "engine/os/Device.h"

namespace engine {

void Device::Configure(DeviceConfig config) {
    if (config.engineVersion.empty()) config.engineVersion = std::string(EngineVersionText);
    config_ = std::move(config);
}

fs::path Device::Shared(std::string_view sdcardPath) {
    for (const auto& [name, folder] : config_.sharedFolders) {
        if (!sdcardPath.starts_with(name)) continue;
        std::string_view rest = sdcardPath.substr(name.size());
        // "/sdcard/Documents2" starts with "/sdcard/Documents" but leaves "2", so it is not inside
        // that folder.
        if (!rest.empty() && rest.front() != '/') continue;
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        return rest.empty() ? folder : folder / fs::path(rest);
    }
    return fs::path(sdcardPath);
}

} // namespace engine
