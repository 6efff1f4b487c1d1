#include "models/ObjReader.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_set>
#include <vector>

#include "models/MeshText.h"

namespace qm {

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

float GammaToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Vec3 Mirror(Vec3 v) {
    return {-v.x, v.y, v.z};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Corner (position, texture, normal) to mesh vertex, for corners that CornerIndex's short
// per-position chains do not hold: an open-addressing table.
class CornerTable {
public:
    CornerTable() { slots_.resize(1024); }

    // The vertex for the corner, or the value `next` after inserting it.
    std::uint32_t FindOrAdd(std::int32_t p, std::int32_t t, std::int32_t n, std::uint32_t next, bool& added) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(p, t, n) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.vertex == Empty) {
                slot = {p, t, n, next};
                ++count_;
                added = true;
                return next;
            }
            if (slot.p == p && slot.t == t && slot.n == n) {
                added = false;
                return slot.vertex;
            }
        }
    }

private:
    static constexpr std::uint32_t Empty = 0xffffffffu;
    struct Slot {
        std::int32_t p = 0, t = 0, n = 0;
        std::uint32_t vertex = Empty;
    };
    static std::size_t Hash(std::int32_t p, std::int32_t t, std::int32_t n) {
        std::uint64_t h = std::uint64_t(std::uint32_t(p)) * 0x9E3779B97F4A7C15ull;
        h ^= std::uint64_t(std::uint32_t(t)) * 0xC2B2AE3D27D4EB4Full;
        h ^= std::uint64_t(std::uint32_t(n)) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.vertex == Empty) continue;
            std::size_t i = Hash(slot.p, slot.t, slot.n) & mask;
            while (slots_[i].vertex != Empty)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Corner (position, texture, normal) to mesh vertex. Files list corners roughly in position
// order, so a chain of vertices per position keeps lookups in cache where a hash of the whole
// triple misses on nearly every corner. A chain holds at most ChainLimit vertices; the rest of
// a position's corners go to the table, so a hostile file cannot make lookups slow.
class CornerIndex {
public:
    std::uint32_t FindOrAdd(std::int32_t p, std::int32_t t, std::int32_t n, std::uint32_t next, bool& added) {
        if (static_cast<std::size_t>(p) >= heads_.size())
            heads_.resize(std::max<std::size_t>(static_cast<std::size_t>(p) + 1, heads_.size() * 2), Empty);
        std::uint32_t* link = &heads_[static_cast<std::size_t>(p)];
        int length = 0;
        for (; *link != Empty && length < ChainLimit; ++length) {
            const Entry& entry = entries_[*link];
            if (entry.t == t && entry.n == n) {
                added = false;
                return entry.vertex;
            }
            link = &entries_[*link].next;
        }
        if (length == ChainLimit) return overflow_.FindOrAdd(p, t, n, next, added);
        *link = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({t, n, next, Empty});
        added = true;
        return next;
    }

private:
    static constexpr std::uint32_t Empty = 0xffffffffu;
    static constexpr int ChainLimit = 8;
    struct Entry {
        std::int32_t t, n;
        std::uint32_t vertex, next;
    };
    std::vector<std::uint32_t> heads_;
    std::vector<Entry> entries_;
    CornerTable overflow_;
};

class ObjParse {
public:
    ObjParse(const ObjReader::SiblingReader& readSibling, std::string_view folder, std::size_t maxTriangles)
        : readSibling_(readSibling), folder_(folder), maxTriangles_(maxTriangles) {}

    MeshData Run(std::string_view text) {
        MeshText::Lines lines(text);
        while (!lines.AtEnd()) {
            if (ReadPlainVector(lines)) continue;
            lines.Next(words_);
            if (words_.empty() || words_[0].front() == '#') continue;
            Dispatch(words_[0]);
        }
        return Finish();
    }

private:
    // The bulk of a file: "v x y z", "vn x y z" and "vt u v" lines in plain number forms, read
    // straight from the bytes. Anything else is left for the word-by-word rules (false).
    bool ReadPlainVector(MeshText::Lines& lines) {
        const char* start = lines.Mark();
        std::string_view keyword;
        float xyz[3];
        if (lines.NextWord(keyword)) {
            if (keyword == "v" && !anyColor_ && lines.TryFloats(xyz, 3) && lines.RestIsBlank()) {
                rawPositions_.emplace_back(xyz[0], xyz[1], xyz[2]);
                lines.NextLine();
                return true;
            }
            if (keyword == "vn" && lines.TryFloats(xyz, 3) && lines.RestIsBlank()) {
                rawNormals_.emplace_back(xyz[0], xyz[1], xyz[2]);
                lines.NextLine();
                return true;
            }
            if (keyword == "vt" && lines.TryFloats(xyz, 2) && lines.RestIsBlank()) {
                rawUvs_.emplace_back(xyz[0], xyz[1]);
                lines.NextLine();
                return true;
            }
        }
        lines.Reset(start);
        return false;
    }

    void Dispatch(std::string_view keyword) {
        if (keyword == "v") {
            Position();
        } else if (keyword == "f") {
            Face();
        } else if (keyword == "vt") {
            if (words_.size() < 2) throw MeshFormatError("not a readable OBJ");
            rawUvs_.emplace_back(MeshText::ParseFloat(words_[1]),
                                 words_.size() > 2 ? MeshText::ParseFloat(words_[2]) : 0.0f);
        } else if (keyword == "vn") {
            rawNormals_.push_back(Vector());
        } else if (keyword == "usemtl") {
            currentPart_ = PartFor(words_.size() > 1 ? std::string(words_[1]) : std::string());
        } else if (keyword == "mtllib") {
            Library();
        }
    }

    Vec3 Vector() const {
        if (words_.size() < 4) throw MeshFormatError("not a readable OBJ");
        return {MeshText::ParseFloat(words_[1]), MeshText::ParseFloat(words_[2]),
                MeshText::ParseFloat(words_[3])};
    }

    void Position() {
        rawPositions_.push_back(Vector());
        if (words_.size() >= 7) {
            Vec4 color(GammaToLinear(MeshText::ParseFloat(words_[4])),
                       GammaToLinear(MeshText::ParseFloat(words_[5])),
                       GammaToLinear(MeshText::ParseFloat(words_[6])), 1.0f);
            // Colours are kept only once a file has any: earlier positions were white.
            if (!anyColor_) rawColors_.assign(rawPositions_.size() - 1, Vec4(1));
            anyColor_ = true;
            rawColors_.push_back(color);
        } else if (anyColor_) {
            rawColors_.emplace_back(1.0f);
        }
    }

    void Library() {
        if (!readSibling_ || words_.size() < 2) return;
        std::string name(words_[1]);
        for (std::size_t i = 2; i < words_.size(); ++i) {
            name += ' ';
            name.append(words_[i]);
        }
        // Reading the same library again would change nothing.
        if (!librariesRead_.insert(name).second) return;
        if (std::optional<std::string> library = readSibling_(name))
            ObjReader::ReadMaterials(*library, folder_, materials_);
    }

    std::size_t PartFor(const std::string& name) {
        auto [it, added] = partByName_.try_emplace(name, mesh_.Parts.size());
        if (added) {
            MeshData::Part& part = mesh_.Parts.emplace_back();
            if (auto found = materials_.find(name); found != materials_.end()) {
                part.Color = found->second.Color;
                part.TexturePath = found->second.TexturePath;
            }
        }
        return it->second;
    }

    // A 1-based index, or a negative one counting back from the end; -1 when outside the list.
    static std::int32_t Resolve(std::string_view word, std::size_t count) {
        std::int64_t value = MeshText::ParseInt(word);
        std::int64_t index = value < 0 ? std::int64_t(count) + value : value - 1;
        return index >= 0 && index < std::int64_t(count) ? static_cast<std::int32_t>(index) : -1;
    }

    std::uint32_t Corner(std::string_view word) {
        std::size_t slash1 = word.find('/');
        std::string_view pWord = word.substr(0, slash1), tWord, nWord;
        if (slash1 != std::string_view::npos) {
            std::size_t slash2 = word.find('/', slash1 + 1);
            tWord = word.substr(slash1 + 1, slash2 == std::string_view::npos ? std::string_view::npos
                                                                             : slash2 - slash1 - 1);
            if (slash2 != std::string_view::npos) {
                std::size_t slash3 = word.find('/', slash2 + 1);
                nWord = word.substr(slash2 + 1, slash3 == std::string_view::npos ? std::string_view::npos
                                                                                 : slash3 - slash2 - 1);
            }
        }
        std::int32_t p = Resolve(pWord, rawPositions_.size());
        if (p < 0) throw MeshFormatError("a face uses a missing vertex");
        std::int32_t t = tWord.empty() ? -1 : Resolve(tWord, rawUvs_.size());
        std::int32_t n = nWord.empty() ? -1 : Resolve(nWord, rawNormals_.size());
        if (t >= 0) anyUv_ = true;
        if (n < 0) cornerWithoutNormal_ = true;

        bool added = false;
        auto next = static_cast<std::uint32_t>(mesh_.Positions.size());
        std::uint32_t vertex = corners_.FindOrAdd(p, t, n, next, added);
        if (added) {
            mesh_.Positions.push_back(Mirror(rawPositions_[p]));
            mesh_.Uvs.push_back(t >= 0 ? rawUvs_[t] : Vec2(0));
            mesh_.Normals.push_back(n >= 0 ? Mirror(rawNormals_[n]) : Vec3(0));
            if (anyColor_) {
                mesh_.Colors.resize(next, Vec4(1));
                mesh_.Colors.push_back(rawColors_[p]);
            }
        }
        return vertex;
    }

    void Face() {
        if (currentPart_ == NoPart) currentPart_ = PartFor(std::string());
        face_.clear();
        for (std::size_t i = 1; i < words_.size(); ++i)
            face_.push_back(Corner(words_[i]));
        if (face_.size() < 3) return;
        triangles_ += face_.size() - 2;
        if (triangles_ > maxTriangles_)
            throw MeshFormatError(fmt::format("more than {}k triangles", maxTriangles_ / 1000));
        // A fan with reversed winding, because mirroring x turns the faces inside out.
        std::vector<std::uint32_t>& indices = mesh_.Parts[currentPart_].Indices;
        for (std::size_t i = 2; i < face_.size(); ++i) {
            indices.push_back(face_[0]);
            indices.push_back(face_[i]);
            indices.push_back(face_[i - 1]);
        }
    }

    MeshData Finish() {
        if (!anyUv_) std::vector<Vec2>().swap(mesh_.Uvs);
        if (anyColor_) mesh_.Colors.resize(mesh_.Positions.size(), Vec4(1));
        if (cornerWithoutNormal_) mesh_.ComputeNormals();
        std::erase_if(mesh_.Parts, [](const MeshData::Part& part) { return part.Indices.empty(); });
        return std::move(mesh_);
    }

    static constexpr std::size_t NoPart = ~std::size_t(0);

    const ObjReader::SiblingReader& readSibling_;
    std::string_view folder_;
    std::size_t maxTriangles_;

    std::vector<std::string_view> words_;
    std::vector<Vec3> rawPositions_, rawNormals_;
    std::vector<Vec2> rawUvs_;
    std::vector<Vec4> rawColors_; // empty until a "v" line has a colour
    ObjReader::Materials materials_;
    std::unordered_set<std::string> librariesRead_;
    std::unordered_map<std::string, std::size_t> partByName_;
    CornerIndex corners_;
    std::vector<std::uint32_t> face_;
    MeshData mesh_;
    std::size_t currentPart_ = NoPart;
    std::size_t triangles_ = 0;
    bool anyColor_ = false, anyUv_ = false, cornerWithoutNormal_ = false;
};

} // namespace

void ObjReader::ReadMaterials(std::string_view text, std::string_view folder, Materials& into) {
    MeshText::Lines lines(text);
    std::vector<std::string_view> words;
    std::optional<std::string> name;
    Material material;
    auto store = [&] {
        if (name) into[*name] = material;
    };
    while (lines.Next(words)) {
        if (words.size() < 2) continue;
        if (words[0] == "newmtl") {
            store();
            name.emplace(words[1]);
            material = Material{};
        } else if (words[0] == "Kd") {
            if (words.size() > 3)
                material.Color = {MeshText::ParseFloat(words[1]), MeshText::ParseFloat(words[2]),
                                  MeshText::ParseFloat(words[3]), 1.0f};
        } else if (words[0] == "map_Kd") {
            // The file name is the last word, after any options.
            material.TexturePath = JoinPath(folder, words.back());
        }
    }
    store();
}

MeshData ObjReader::Read(std::string_view text, const SiblingReader& readSibling, std::string_view folder,
                         std::size_t maxTriangles) {
    return ObjParse(readSibling, folder, maxTriangles).Run(text);
}

std::shared_ptr<engine::Task<MeshData>> ObjReader::ReadAsync(std::string text, SiblingReader readSibling,
                                                             std::string folder, std::size_t maxTriangles) {
    return engine::TaskPool::Shared().Run(
        [text = std::move(text), readSibling = std::move(readSibling), folder = std::move(folder),
         maxTriangles] { return Read(text, readSibling, folder, maxTriangles); });
}

} // namespace qm
