#pragma once
// Property values keyed by property id: floats, colours, vectors and textures. The storage
// shared by Material and PropertyBlock; a handful of entries, so a flat list is fastest.
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Shader.h"

namespace engine {

class Texture;

class PropertySheet {
public:
    struct Entry {
        int id = -1;
        PropertyType type = PropertyType::Float;
        Vec4 value{0, 0, 0, 0};
        std::shared_ptr<Texture> texture;
    };

    void SetFloat(int id, float value) { Put(id, PropertyType::Float).value = Vec4(value, 0, 0, 0); }
    void SetColor(int id, Vec4 value) { Put(id, PropertyType::Color).value = value; }
    void SetVector(int id, Vec4 value) { Put(id, PropertyType::Vector).value = value; }
    // A null texture is a value too: it hides the material's texture behind the default.
    void SetTexture(int id, std::shared_ptr<Texture> texture) {
        Put(id, PropertyType::Texture).texture = std::move(texture);
    }

    const Entry* Find(int id) const {
        for (const Entry& e : entries_)
            if (e.id == id) return &e;
        return nullptr;
    }
    bool Has(int id) const { return Find(id) != nullptr; }
    void Remove(int id);
    void Clear() {
        entries_.clear();
        version_ = NextVersion();
    }
    bool Empty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    // New on every change and unique across all sheets, for caches of uploaded values.
    std::uint64_t Version() const { return version_; }

private:
    static std::uint64_t NextVersion();
    Entry& Put(int id, PropertyType type);
    std::vector<Entry> entries_;
    std::uint64_t version_ = NextVersion();
};

} // namespace engine
