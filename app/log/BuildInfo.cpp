/*
 * Builds the version text in layers: the compiled-in version and channel first, then whatever
 * fields the asset's key=value lines supply. Full() runs load, Parse and Compose once, while Parse
 * and Compose depend only on their arguments and compiled-in constants.
 */
#include "app/log/BuildInfo.h"

#include <optional>

#include "engine/assets/Assets.h"

#ifndef QM_APP_VERSION
#define QM_APP_VERSION "0.0.0"
#endif

namespace qm {

namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

} // namespace

std::string BuildInfo::Version() {
    return QM_APP_VERSION;
}

std::string BuildInfo::Short() {
    return "Version " + Version() + " " + std::string(Channel);
}

BuildInfo::Fields BuildInfo::Parse(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Consumed before the checks below, so their continue still advances; a last line without
        // a line break empties the text and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto eq = line.find('=');
        // Only the first '=' splits, so "date=a=b" yields "a=b".
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view key = Trim(line.substr(0, eq));
        std::string value(Trim(line.substr(eq + 1)));
        if (key == "code")
            fields.code = value;
        else if (key == "commit")
            fields.commit = value;
        else if (key == "date")
            fields.date = value;
    }
    return fields;
}

std::string BuildInfo::Compose(const Fields& f) {
    std::string full = Short();
    // With code 12 and commit ab1 the text ends ", build 12 (ab1)".
    full += f.code.empty() ? ", editor" : ", build " + f.code;
    if (!f.commit.empty()) full += " (" + f.commit + ")";
    if (!f.date.empty()) full += ", " + f.date;
    return full;
}

const std::string& BuildInfo::Full() {
    // A failed load is cached too: the fields stay empty and the text says "editor" until the
    // process ends.
    static const std::string full = [] {
        std::string text;
        Fields fields;
        if (engine::Assets::LoadText("BuildInfo", text)) fields = Parse(text);
        return Compose(fields);
    }();
    return full;
}

} // namespace qm
