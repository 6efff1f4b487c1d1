#include "models/ObjReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <vector>

#include "models/FilePieces.h"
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

// Words kept per line for the word-by-word rules; no rule reads past the seventh ("v" with a
// colour), and a longer line keeps its last word (which "map_Kd" takes).
constexpr std::size_t MaxWords = 8;
// A library name longer than this cannot be a file name on any file system.
constexpr std::size_t MaxLibraryName = 4096;

// How many of each kind of line a text has, read ahead so that the lists are sized once: growing
// them would briefly hold the old and new copy together, and leave up to half again unused.
struct Census {
    std::size_t positions = 0, uvs = 0, normals = 0, triangles = 0;

    void Count(std::string_view text) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!lineEnd) lineEnd = end;
            while (p < lineEnd && MeshText::IsBlank(*p))
                ++p;
            auto endsWord = [&](const char* q) { return q >= lineEnd || MeshText::Detail::Kind(*q) != 0; };
            if (lineEnd - p >= 2 && p[0] == 'v') {
                if (endsWord(p + 1))
                    ++positions;
                else if (p[1] == 't' && endsWord(p + 2))
                    ++uvs;
                else if (p[1] == 'n' && endsWord(p + 2))
                    ++normals;
            } else if (lineEnd - p >= 2 && p[0] == 'f' && endsWord(p + 1)) {
                std::size_t corners = 0;
                bool inWord = false;
                for (const char* q = p + 1; q < lineEnd; ++q) {
                    const bool word = MeshText::Detail::Kind(*q) == 0;
                    corners += word && !inWord;
                    inWord = word;
                }
                if (corners >= 3) triangles += corners - 2;
            }
            p = lineEnd + 1;
        }
    }
};

// The corners of the first use of a position become the position's own vertex, so that
// positions become vertices in place, in file order; other corners of the same position
// (another texture coordinate or normal) are extra vertices after them. Until the end, face
// indices name a position, or an extra vertex when ExtraTag is set.
class ObjParse {
public:
    ObjParse(const ObjReader::SiblingReader& readSibling, std::string_view folder, std::size_t maxTriangles)
        : readSibling_(readSibling), folder_(folder), maxTriangles_(maxTriangles) {}

    MeshData Run(const FilePieces& file) {
        Census census;
        file.Lines([&](std::string_view piece) { census.Count(piece); });
        rawPositions_.reserve(census.positions);
        first_.reserve(census.positions);
        rawUvs_.reserve(census.uvs);
        rawNormals_.reserve(census.normals);
        expectedIndices_ = std::min(census.triangles, maxTriangles_) * 3;

        file.Lines([&](std::string_view piece) { ReadPiece(piece); });
        return Finish();
    }

private:
    void ReadPiece(std::string_view piece) {
        MeshText::Lines lines(piece);
        while (!lines.AtEnd()) {
            if (ReadPlainVector(lines)) continue;
            const char* start = lines.Mark();
            std::string_view keyword;
            if (!lines.NextWord(keyword)) {
                lines.NextLine();
                continue;
            }
            if (keyword == "f") {
                Face(lines);
                lines.NextLine();
                continue;
            }
            if (keyword == "mtllib") {
                Library(lines);
                lines.NextLine();
                continue;
            }
            lines.Reset(start);
            lines.Next(words_, MaxWords);
            if (words_.empty() || words_[0].front() == '#') continue;
            Dispatch(words_[0]);
        }
    }

    static constexpr std::uint32_t ExtraTag = 0x80000000u;
    static constexpr std::int32_t Unused = std::numeric_limits<std::int32_t>::min();
    struct TexNormal {
        std::int32_t t = Unused, n = Unused;
    };
    struct Extra {
        std::int32_t p, t, n;
    };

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
        } else if (keyword == "vt") {
            if (words_.size() < 2) throw MeshFormatError("not a readable OBJ");
            rawUvs_.emplace_back(MeshText::ParseFloat(words_[1]),
                                 words_.size() > 2 ? MeshText::ParseFloat(words_[2]) : 0.0f);
        } else if (keyword == "vn") {
            rawNormals_.push_back(Vector());
        } else if (keyword == "usemtl") {
            UseMaterial(words_.size() > 1 ? words_[1] : std::string_view());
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
            if (!anyColor_) {
                rawColors_.reserve(rawPositions_.capacity());
                rawColors_.assign(rawPositions_.size() - 1, Vec4(1));
            }
            anyColor_ = true;
            rawColors_.push_back(color);
        } else if (anyColor_) {
            rawColors_.emplace_back(1.0f);
        }
    }

    // The rest of the line is the name, its words joined with single spaces.
    void Library(MeshText::Lines& lines) {
        if (!readSibling_) return;
        std::string name;
        std::string_view word;
        while (lines.NextWord(word)) {
            if (name.size() + word.size() >= MaxLibraryName) return;
            if (!name.empty()) name += ' ';
            name.append(word);
        }
        if (name.empty()) return;
        // Each library is read once; using it again applies its definitions again, so that they
        // replace what libraries read in between defined under the same names.
        auto known = libraries_.find(name);
        if (known == libraries_.end()) {
            std::shared_ptr<const ObjReader::Materials> definitions;
            if (std::optional<std::string> text = readSibling_(name)) {
                // Names that reach the same text share one copy of its definitions.
                const std::uint64_t key = std::hash<std::string_view>{}(*text) ^ (text->size() * 0x9E3779B97F4A7C15ull);
                auto& shared = librariesByContent_[key];
                if (!shared) {
                    auto read = std::make_shared<ObjReader::Materials>();
                    ObjReader::ReadMaterials(*text, folder_, *read);
                    shared = std::move(read);
                }
                definitions = shared;
            }
            known = libraries_.emplace(std::move(name), std::move(definitions)).first;
        }
        if (known->second)
            for (const auto& [material, definition] : *known->second)
                materials_[material] = definition;
    }

    // The part is made by the first face that uses it, so a material no face uses costs nothing.
    void UseMaterial(std::string_view name) {
        auto found = partByName_.find(std::string(name));
        if (found != partByName_.end()) {
            currentPart_ = found->second;
            return;
        }
        currentPart_ = NoPart;
        pendingName_.assign(name);
        pending_ = MeshData::Part{};
        if (auto material = materials_.find(pendingName_); material != materials_.end()) {
            pending_.Color = material->second.Color;
            pending_.TexturePath = material->second.TexturePath;
        }
        pendingResolved_ = true;
    }

    std::vector<std::uint32_t>& CurrentIndices() {
        // Without a material named yet, faces go to the part of the empty name.
        if (currentPart_ == NoPart && !pendingResolved_) UseMaterial(std::string_view());
        if (currentPart_ == NoPart) {
            currentPart_ = mesh_.Parts.size();
            partByName_.emplace(pendingName_, currentPart_);
            MeshData::Part& part = mesh_.Parts.emplace_back(std::move(pending_));
            // The first part is sized for every face the file has; most files have one part.
            if (currentPart_ == 0) part.Indices.reserve(expectedIndices_);
            pending_ = MeshData::Part{};
            pendingResolved_ = false;
        }
        return mesh_.Parts[currentPart_].Indices;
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

        if (static_cast<std::size_t>(p) >= first_.size()) first_.resize(rawPositions_.size());
        TexNormal& first = first_[static_cast<std::size_t>(p)];
        if (first.t == Unused) {
            first = {t, n};
            ++usedPositions_;
            return static_cast<std::uint32_t>(p);
        }
        if (first.t == t && first.n == n) return static_cast<std::uint32_t>(p);
        bool added = false;
        auto next = static_cast<std::uint32_t>(extras_.size());
        std::uint32_t extra = extraIndex_.FindOrAdd(p, t, n, next, added);
        if (added) extras_.push_back({p, t, n});
        return ExtraTag | extra;
    }

    // Corners are read one at a time and fanned as they come (c0, ci, ci-1, reversed because
    // mirroring x turns the faces inside out); the limit is checked at every triangle.
    void Face(MeshText::Lines& lines) {
        std::string_view word;
        std::uint32_t first = 0, previous = 0;
        std::size_t corners = 0;
        while (lines.NextWord(word)) {
            const std::uint32_t vertex = Corner(word);
            if (corners == 0) {
                first = vertex;
            } else if (corners >= 2) {
                if (++triangles_ > maxTriangles_)
                    throw MeshFormatError(fmt::format("more than {}k triangles", maxTriangles_ / 1000));
                std::vector<std::uint32_t>& indices = CurrentIndices();
                indices.push_back(first);
                indices.push_back(vertex);
                indices.push_back(previous);
            }
            previous = vertex;
            ++corners;
        }
    }

    // Copies `from[index(p)]` for every used position and each extra into a new list, mirrored
    // by `change`; an absent index gives `absent`.
    template <class T, class Index, class Change>
    std::vector<T> PerVertex(const std::vector<T>& from, Index index, T absent, Change change) const {
        std::vector<T> out;
        out.reserve(usedPositions_ + extras_.size());
        for (const TexNormal& first : first_)
            if (first.t != Unused) {
                const std::int32_t i = index(first.t, first.n);
                out.push_back(i >= 0 ? change(from[static_cast<std::size_t>(i)]) : absent);
            }
        for (const Extra& e : extras_) {
            const std::int32_t i = index(e.t, e.n);
            out.push_back(i >= 0 ? change(from[static_cast<std::size_t>(i)]) : absent);
        }
        return out;
    }

    // Whether every used position's own vertex takes the raw entry of the same number.
    template <class Index> bool SameNumbering(std::size_t rawCount, Index index) const {
        if (!extras_.empty()) return false;
        for (std::size_t p = 0; p < first_.size(); ++p)
            if (first_[p].t != Unused && (p >= rawCount || index(first_[p].t, first_[p].n) != std::int32_t(p)))
                return false;
        return true;
    }

    // Moves the used positions' entries down in place (keeping file order), mirrored by change.
    template <class T, class Change> void Compact(std::vector<T>& list, Change change) const {
        std::size_t w = 0;
        for (std::size_t p = 0; p < first_.size(); ++p)
            if (first_[p].t != Unused) list[w++] = change(list[p]);
        list.resize(w);
    }

    MeshData Finish() {
        const std::size_t used = usedPositions_;
        const bool allUsed = used == first_.size();
        // Face indices to final vertex numbers: used positions in file order, then the extras.
        std::vector<std::uint32_t> renumber;
        if (!allUsed) {
            renumber.resize(first_.size());
            std::uint32_t w = 0;
            for (std::size_t p = 0; p < first_.size(); ++p)
                renumber[p] = first_[p].t != Unused ? w++ : 0;
        }
        for (MeshData::Part& part : mesh_.Parts)
            for (std::uint32_t& i : part.Indices)
                i = (i & ExtraTag) ? static_cast<std::uint32_t>(used) + (i & ~ExtraTag) : allUsed ? i : renumber[i];

        auto keep = [](auto v) { return v; };
        // Normals and texture coordinates first, while the raw positions still hold every extra's.
        if (cornerWithoutNormal_) {
            std::vector<Vec3>().swap(rawNormals_);
        } else {
            auto byNormal = [](std::int32_t, std::int32_t n) { return n; };
            if (SameNumbering(rawNormals_.size(), byNormal)) {
                Compact(rawNormals_, Mirror);
                mesh_.Normals = std::move(rawNormals_);
            } else {
                mesh_.Normals = PerVertex(rawNormals_, byNormal, Vec3(0), Mirror);
                std::vector<Vec3>().swap(rawNormals_);
            }
        }
        if (anyUv_) {
            auto byUv = [](std::int32_t t, std::int32_t) { return t; };
            if (SameNumbering(rawUvs_.size(), byUv)) {
                Compact(rawUvs_, keep);
                mesh_.Uvs = std::move(rawUvs_);
            } else {
                mesh_.Uvs = PerVertex(rawUvs_, byUv, Vec2(0), keep);
            }
        }
        std::vector<Vec2>().swap(rawUvs_);
        std::vector<Vec3> extraPositions;
        std::vector<Vec4> extraColors;
        extraPositions.reserve(extras_.size());
        for (const Extra& e : extras_) {
            extraPositions.push_back(Mirror(rawPositions_[std::size_t(e.p)]));
            if (anyColor_) extraColors.push_back(rawColors_[std::size_t(e.p)]);
        }
        Compact(rawPositions_, Mirror);
        rawPositions_.insert(rawPositions_.end(), extraPositions.begin(), extraPositions.end());
        mesh_.Positions = std::move(rawPositions_);
        if (anyColor_) {
            rawColors_.resize(std::max(rawColors_.size(), first_.size()), Vec4(1));
            Compact(rawColors_, keep);
            rawColors_.insert(rawColors_.end(), extraColors.begin(), extraColors.end());
            mesh_.Colors = std::move(rawColors_);
        }
        std::vector<TexNormal>().swap(first_);
        std::vector<Extra>().swap(extras_);
        std::vector<std::uint32_t>().swap(renumber);
        extraIndex_ = CornerIndex();

        if (cornerWithoutNormal_) mesh_.ComputeNormals();
        std::erase_if(mesh_.Parts, [](const MeshData::Part& part) { return part.Indices.empty(); });
        // A part sized for more faces than it got gives the rest back.
        for (MeshData::Part& part : mesh_.Parts)
            if (part.Indices.capacity() - part.Indices.size() > part.Indices.size() / 16 + 64)
                part.Indices.shrink_to_fit();
        return std::move(mesh_);
    }

    static constexpr std::size_t NoPart = ~std::size_t(0);

    const ObjReader::SiblingReader& readSibling_;
    std::string_view folder_;
    std::size_t maxTriangles_;
    std::size_t expectedIndices_ = 0;

    std::vector<std::string_view> words_;
    std::vector<Vec3> rawPositions_, rawNormals_;
    std::vector<Vec2> rawUvs_;
    std::vector<Vec4> rawColors_; // empty until a "v" line has a colour
    std::vector<TexNormal> first_; // per position: the corner that made its own vertex
    std::vector<Extra> extras_;
    CornerIndex extraIndex_;
    std::size_t usedPositions_ = 0;
    ObjReader::Materials materials_;
    std::unordered_map<std::string, std::shared_ptr<const ObjReader::Materials>> libraries_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const ObjReader::Materials>> librariesByContent_;
    std::unordered_map<std::string, std::size_t> partByName_;
    std::string pendingName_;
    MeshData::Part pending_;
    bool pendingResolved_ = false;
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
    while (lines.Next(words, MaxWords)) {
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

namespace {

MeshData Finished(MeshData mesh) {
    if (!mesh.Finite()) throw MeshFormatError("not a readable OBJ");
    return mesh;
}

} // namespace

MeshData ObjReader::Read(std::string_view text, const SiblingReader& readSibling, std::string_view folder,
                         std::size_t maxTriangles) {
    return Finished(ObjParse(readSibling, folder, maxTriangles).Run(FilePieces(text)));
}

MeshData ObjReader::ReadFile(const std::filesystem::path& path, const SiblingReader& readSibling,
                             std::string_view folder, std::size_t maxTriangles, const engine::CancelToken* cancel) {
    return Finished(
        ObjParse(readSibling, folder, maxTriangles).Run(FilePieces(path, FilePieces::DefaultPieceBytes, cancel)));
}

std::shared_ptr<engine::Task<MeshData>> ObjReader::ReadAsync(std::string text, SiblingReader readSibling,
                                                             std::string folder, std::size_t maxTriangles) {
    return engine::TaskPool::Shared().Run(
        [text = std::move(text), readSibling = std::move(readSibling), folder = std::move(folder),
         maxTriangles] { return Read(text, readSibling, folder, maxTriangles); });
}

} // namespace qm
