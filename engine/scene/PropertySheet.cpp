#include "engine/scene/PropertySheet.h"

#include <algorithm>

namespace engine {

PropertySheet::Entry& PropertySheet::Put(int id, PropertyType type) {
    ++version_;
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
    ++version_;
}

} // namespace engine
