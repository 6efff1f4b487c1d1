#pragma once
// The version text shown to the user and written into the log. The build writes the
// "BuildInfo" text asset (code, commit and date of the source it was built from).
#include <string>
#include <string_view>

namespace qm {

class BuildInfo {
public:
    static constexpr std::string_view Channel = "beta";

    struct Fields {
        std::string code, commit, date;
    };

    static std::string Version();
    static std::string Short();
    // Loads the asset on first use, then returns the cached text.
    static const std::string& Full();
    static Fields Parse(std::string_view text);
    static std::string Compose(const Fields& fields);
};

} // namespace qm
