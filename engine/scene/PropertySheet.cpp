#include "engine/scene/PropertySheet.h"

#include <algorithm>
#include <atomic>

namespace engine {

std::uint64_t PropertySheet::NextVersion() {
    // One count for all sheets: a version names one state of one sheet, even when a new sheet
    // lives where a freed one was (the renderer compares address and version).
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

PropertySheet::Entry& PropertySheet::Put(int id, PropertyType type) {
    version_ = NextVersion();
    for (Entry& e : entries_)
        if (e.id == id) {
            e.type = type;
            return e;
        }
    entries_.push_back({id, type, Vec4(0), nullptr});
    return entries_.back();
}

void PropertySheet::Remove(int id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    version_ = NextVersion();
}

} // namespace engine
