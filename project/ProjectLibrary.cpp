/*
 * Keeps named projects as one JSON file per name, and offers them in one list with the built-in
 * examples. A name is both the label and the key: IsValidName is checked before PathOf turns it
 * into a path, so a name cannot lead out of the folder. ListIn produces the Items that Load and
 * Delete take, and IsOwnFile checks them again there. SaveInto writes a reduced copy of a project,
 * which Load reads back through Project::FromJson. List and Save look up the folder and pass it
 * on, so ListIn and SaveInto can run on other threads.
 */
#include "project/ProjectLibrary.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "app/log/LocalClock.h"
#include "engine/core/Files.h"
#include "engine/core/Format.h"
#include "project/AtomicFile.h"
#include "project/ProjectJson.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Space = " \t\r\n\f\v";
constexpr std::string_view SpaceAndDots = " \t\r\n\f\v.";

// The result is a view into s, so it must not outlive that text. Text made up only of chars gives
// an empty view.
std::string_view Trim(std::string_view s, std::string_view chars) {
    auto first = s.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(chars);
    return s.substr(first, last - first + 1);
}

// The name cut to at most maxBytes without splitting a UTF-8 sequence, without white space or
// dots at either end.
std::string CutName(std::string_view name, std::size_t maxBytes) {
    if (name.size() > maxBytes) {
        std::size_t end = maxBytes;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the start of
        // one. Cutting "abcdé" (6 bytes) to 5 lands on the second byte of "é", steps back to 4 and
        // gives "abcd".
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name = name.substr(0, end);
    }
    // Trimming comes after the cut, since the cut can leave a space or dot at the end.
    return std::string(Trim(name, SpaceAndDots));
}

// Counts occurrences of the key in the raw text, which spares the list a full parse of each file.
// A file that cannot be read or exceeds MaxFileBytes gives 0 and is still listed.
std::size_t CountLayers(const fs::path& path) {
    std::string text, error;
    if (!engine::Files::ReadAll(path, text, error, Project::MaxFileBytes)) return 0;
    constexpr std::string_view key = "\"imageFile\"";
    std::size_t count = 0;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
        ++count;
    return count;
}

// "yyyy-MM-dd HH:mm" of a file time, in local time.
std::string LocalStamp(fs::file_time_type written, std::chrono::system_clock::duration offset) {
    using namespace std::chrono;
    auto utc = time_point_cast<system_clock::duration>(file_clock::to_sys(written));
    // The offset comes from two separate clock readings and can be slightly off, so it is rounded:
    // 1:59:59.9999 becomes 2:00. With the offset already added, gmtime_r yields local time without
    // consulting the time zone.
    std::time_t t = system_clock::to_time_t(utc + round<minutes>(offset));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min);
}

} // namespace

fs::path ProjectLibrary::Folder() {
    return Project::Folder() / "saved";
}

// Bytes from 0x80 up pass, so UTF-8 names are allowed.
bool ProjectLibrary::IsForbiddenChar(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return true;
    constexpr std::string_view forbidden = "\"*/:<>?\\|";
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool ProjectLibrary::IsValidName(std::string_view name) {
    if (Trim(name, Space).empty() || name.size() > MaxNameBytes) return false;
    if (name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return IsForbiddenChar(static_cast<unsigned char>(c)); });
}

// Does not check the name; callers run IsValidName first. The extension is appended as text so
// that "v1.2" becomes "v1.2.json" and keeps its own dot.
fs::path ProjectLibrary::PathOf(std::string_view name) {
    return Folder() / (std::string(name) + ".json");
}

bool ProjectLibrary::Exists(std::string_view name) {
    if (!IsValidName(name)) return false;
    std::error_code ec;
    return fs::exists(PathOf(name), ec);
}

// Gaps are filled: with "Project 1" and "Project 3" saved, the result is "Project 2". The name is
// not reserved until something is saved under it.
std::string ProjectLibrary::NextName() {
    for (int n = 1;; ++n) {
        std::string name = "Project " + std::to_string(n);
        if (!Exists(name)) return name;
    }
}

std::string ProjectLibrary::UniqueName(std::string_view wanted) {
    std::string cleaned(wanted);
    for (char& c : cleaned)
        if (IsForbiddenChar(static_cast<unsigned char>(c))) c = '-';
    std::string name = CutName(cleaned, MaxNameBytes);
    // A wish such as "..." is trimmed to nothing and gets a numbered name instead.
    if (name.empty() || !IsValidName(name)) return NextName();
    if (!Exists(name)) return name;
    for (int n = 2;; ++n) {
        const std::string suffix = " " + std::to_string(n);
        // The name is cut again to make room for the suffix: a 246-byte ASCII name loses 2 bytes
        // to " 2" and stays within MaxNameBytes.
        std::string candidate = CutName(name, MaxNameBytes - suffix.size()) + suffix;
        if (!Exists(candidate)) return candidate;
    }
}

std::chrono::system_clock::duration ProjectLibrary::LocalOffset() {
    return LocalClock::Now() - std::chrono::system_clock::now();
}

std::vector<ProjectLibrary::Item> ProjectLibrary::List() {
    std::string failure;
    auto items = ListIn(Folder(), LocalOffset(), failure);
    if (!failure.empty()) AppLog::Write("project_list_failed", failure);
    return items;
}

std::vector<ProjectLibrary::Item> ProjectLibrary::ListIn(const fs::path& folder,
                                                         std::chrono::system_clock::duration localOffset,
                                                         std::string& failure) {
    // Carries the write time for sorting, since Item holds it only as text in the description.
    struct Found {
        Item item;
        fs::file_time_type written;
    };
    std::vector<Found> found;
    std::error_code ec;
    // A missing folder is not a failure: the result is then just the examples.
    if (fs::is_directory(folder, ec)) {
        try {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const fs::path& path = entry.path();
                // Only the last extension counts, so a temporary ending in ".json.tmp" is passed
                // over.
                if (path.extension() != ".json") continue;
                std::error_code fileEc;
                if (!entry.is_regular_file(fileEc)) continue;
                std::string name = path.stem().string();
                // A name Save could not have written is not offered: it could not be saved again.
                if (!IsValidName(name)) continue;
                auto written = entry.last_write_time(fileEc);
                if (fileEc) written = fs::file_time_type::min();
                std::size_t count = CountLayers(path);
                std::string description = count == 1 ? "1 layer" : std::to_string(count) + " layers";
                description += ", saved " + LocalStamp(written, localOffset);
                found.push_back({Item{name, description, path, nullptr}, written});
            }
        } catch (const std::exception& e) {
            // The directory iterator can throw at the start or partway through; entries found
            // until then are still sorted and returned.
            failure = e.what();
        }
    }
    // Directory order is unspecified, so files with equal times are ordered by name to keep the
    // list the same between calls.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written != b.written) return a.written > b.written;
        return a.item.Name < b.item.Name;
    });
    std::vector<Item> items;
    items.reserve(found.size() + Examples().size());
    for (auto& f : found)
        items.push_back(std::move(f.item));
    for (const auto& example : Examples())
        items.push_back(example);
    return items;
}

bool ProjectLibrary::Save(const Project& project, std::string_view name, std::string& error) {
    return SaveInto(Folder(), project, name, error);
}

bool ProjectLibrary::SaveInto(const fs::path& folder, const Project& project, std::string_view name,
                              std::string& error) {
    if (!IsValidName(name)) {
        error = "not a valid file name: " + std::string(name);
        return false;
    }
    try {
        if (!engine::Files::CreateFolder(folder, error)) return false;
        // Only the layers, the active index and the global scale belong to a named project.
        Project record;
        // A new Project starts with one default layer, which would otherwise be saved beneath the
        // real ones.
        record.layers.clear();
        for (const auto& layer : project.layers)
            if (layer) record.layers.push_back(layer->Clone());
        record.active = project.active;
        record.savedUtc = engine::Format::RoundTripUtc(engine::Format::Clock::now());
        record.settings.globalScale = project.settings.globalScale;
        record.name.clear();
        record.version = Project::CurrentVersion;
        // Nothing here asks whether the name is taken; a caller that wants a new file gets its
        // name from UniqueName first.
        if (!AtomicFile::WriteAllText(folder / (std::string(name) + ".json"), record.ToJsonText(), error))
            return false;
        error.clear();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Item's fields are public, so the path is compared with the one rebuilt from the name. Items that
// ListIn made for a different folder are refused by Load and Delete.
bool ProjectLibrary::IsOwnFile(const Item& item) {
    return IsValidName(item.Name) && item.Path == PathOf(item.Name);
}

std::optional<Project> ProjectLibrary::Load(const Item& item, std::string& error) {
    if (item.IsExample()) {
        error.clear();
        return item.Build();
    }
    if (!IsOwnFile(item)) {
        error = "not a valid file name: " + item.Name;
        return std::nullopt;
    }
    std::string text;
    if (!engine::Files::ReadAll(item.Path, text, error, Project::MaxFileBytes)) return std::nullopt;
    int version = 0;
    std::optional<Project> project = Project::FromJson(text, version, error);
    // FromJson leaves the error empty for an unsupported version; filling it in means that a
    // result of none comes with a reason. The file itself stays where it is, unlike in
    // Project::LoadOrDefault.
    if (!project && error.empty()) error = "unsupported project version " + std::to_string(version);
    if (project) error.clear();
    return project;
}

bool ProjectLibrary::Delete(const Item& item) {
    if (item.IsExample()) return false;
    std::string error;
    if (!IsOwnFile(item)) {
        error = "not a valid file name";
    } else {
        std::error_code ec;
        // remove returns false without setting ec when there was no such file, which is how the
        // next line tells a missing file from a failed removal.
        if (fs::remove(item.Path, ec)) return true;
        error = ec ? ec.message() : "file is missing";
    }
    AppLog::Write("project_delete_failed", item.Name + ": " + error);
    return false;
}

} // namespace qm
