#pragma once
// The user's named projects (one file each in the folder "saved" beside current.json) and the
// built-in examples. Nothing here throws; failures come back as false or none with a text.
// Main thread, except SaveInto.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/Project.h"

namespace qm {

class ProjectLibrary {
public:
    struct Item {
        std::string Name;
        std::string Description;
        std::filesystem::path Path;     // empty for examples
        std::function<Project()> Build; // only examples have one
        bool IsExample() const { return static_cast<bool>(Build); }
    };

    static std::filesystem::path Folder();

    // Saved projects, newest first, then the six examples.
    static std::vector<Item> List();
    // The same for a folder, with the local clock's offset from UTC taken beforehand: reads
    // nothing but its arguments and the files, so any thread may list (the menu lists on a
    // worker). A folder that cannot be read to the end gives what was read, and failure says
    // why (List logs it as "project_list_failed").
    static std::vector<Item> ListIn(const std::filesystem::path& folder, std::chrono::system_clock::duration localOffset,
                                    std::string& failure);
    static std::chrono::system_clock::duration LocalOffset();
    // The first "Project n" (n = 1, 2, …) that is not saved yet.
    static std::string NextName();
    // A valid name made from wanted that no saved project has yet: forbidden characters become
    // "-", and a long name is cut (on a character boundary) so that the number that makes it
    // unique still fits.
    static std::string UniqueName(std::string_view wanted);
    // False for a name that is not a valid file name, so that no name reaches outside the folder.
    static bool Exists(std::string_view name);
    static bool Save(const Project& project, std::string_view name, std::string& error);
    // Save into the given library folder. Reads no shared state, so another thread may run it
    // on a project of its own (Project::Detached) with the folder taken on the main thread.
    static bool SaveInto(const std::filesystem::path& folder, const Project& project, std::string_view name,
                         std::string& error);
    static std::optional<Project> Load(const Item& item, std::string& error);
    static bool Delete(const Item& item);
    static const std::vector<Item>& Examples();

    // The longest name, in bytes, whose file and its temporary (".json.tmp") both fit the
    // 255-byte limit file systems put on one name.
    static constexpr std::size_t MaxNameBytes = 255 - 9;

    // Not empty, not only white space, not "." or "..", at most MaxNameBytes long, and none of
    // the characters that file names on the device or on a computer reading the shared folder
    // cannot hold.
    static bool IsValidName(std::string_view name);
    static bool IsForbiddenChar(unsigned char c);

private:
    static std::filesystem::path PathOf(std::string_view name);
    static bool IsOwnFile(const Item& item);
};

} // namespace qm
