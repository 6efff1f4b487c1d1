/*
 * Spelling checks for paths and names, and a two-way table between path strings and XrPath
 * numbers. Intern does no checking of its own and stores whatever string it gets, so WellFormed
 * has to be asked before it.
 */
#include "simulator/Actions.h"

#include <cstring>

namespace simulator {

bool PathTable::WellFormed(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // A segment of periods alone ("." , "..", "...") is never a name.
        if (part.empty() || part.find_first_not_of('.') == std::string_view::npos) return false;
        for (char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
        start = end + 1;
    }
    return true;
}

XrPath PathTable::Intern(const std::string& path) {
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    strings_.push_back(path);
    // The number is the string's index plus one, because 0 is XR_NULL_PATH: the first string
    // becomes 1 and Find reads strings_[0] for it. Nothing is removed, so a number keeps its
    // meaning.
    XrPath id = XrPath(strings_.size());
    ids_[path] = id;
    return id;
}

const std::string* PathTable::Find(XrPath path) const {
    if (path == XR_NULL_PATH || path > strings_.size()) return nullptr;
    return &strings_[std::size_t(path - 1)];
}

bool ActionSystem::SetNameTaken(const std::string& name, const std::string& localized, bool& localizedTaken) const {
    localizedTaken = false;
    bool taken = false;
    for (const auto& s : sets) {
        taken |= s->name == name;
        localizedTaken |= s->localizedName == localized;
    }
    return taken;
}

bool WellFormedName(const char* name, std::size_t capacity) {
    std::size_t n = strnlen(name, capacity);
    // strnlen returns the capacity when it meets no terminator, so a name that fills the array is
    // refused: with 64 bytes, at most 63 characters pass.
    if (n == 0 || n == capacity) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
    }
    return true;
}

} // namespace simulator
