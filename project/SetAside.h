#pragma once
// Keeps a project file that could not be loaded, under a free name beside it, so that the
// next save cannot destroy what the user made.
#include <filesystem>
#include <functional>
#include <string>

namespace qm {

class SetAside {
public:
    struct Outcome {
        bool kept = false;            // the old contents survive under keptAs
        std::filesystem::path keptAs; // the moved file or the copy
        bool copied = false;          // the file could not be moved; a copy was made
        std::string text;             // "; kept the old file as …" for the load message
    };

    // Moves path to path + ".bad-" + yyyyMMddTHHmmss (UTC now), with "-2", "-3", … when that
    // name is taken; never replaces an existing file. When the move fails, copies instead.
    static Outcome Keep(const std::filesystem::path& path);

    // The file operations, replaceable by tests. Each returns an empty text on success, else
    // the error; neither may replace an existing target (exists = true in that case).
    struct Operations {
        std::function<std::string(const std::filesystem::path&, const std::filesystem::path&, bool& exists)>
            move;
        std::function<std::string(const std::filesystem::path&, const std::filesystem::path&, bool& exists)>
            copy;
    };
    static Operations& Ops();
    static void ResetOps();

    static constexpr int MaxTries = 1000;
};

} // namespace qm
