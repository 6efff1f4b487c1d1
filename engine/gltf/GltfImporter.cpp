/*
 * Reads glTF 2.0, as text or binary, into a plain Parsed model and then builds engine objects from
 * it in two stages. ParseIn checks the header and the named files against the limits, lets
 * tinygltf load through callbacks that share one ParseContext, and has Convert turn the result
 * into left-handed data. That part touches no scene and runs in a pool task when LoadFile or
 * LoadBytes starts it. InstantiateMainScene then moves the parsed arrays into nodes, meshes and
 * renderers, once per Importer and after the task has completed.
 */
#include "engine/gltf/GltfImporter.h"

// [SECTION] binary header and external-file scan
// [SECTION] file and picture callbacks
// [SECTION] accessors
// [SECTION] conversion into Parsed
// [SECTION] importer (main thread)

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include <glm/gtx/matrix_decompose.hpp>
#include <nlohmann/json.hpp>

#include "engine/assets/ImageCodec.h"
#include "engine/assets/ImageHeader.h"
#include "engine/core/Files.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkinnedMeshRenderer.h"
#include "engine/scene/Texture.h"

namespace engine::gltf {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t GlbMagic = 0x46546C67;     // "glTF"
constexpr std::uint32_t ChunkJson = 0x4E4F534A;    // "JSON"
constexpr std::uint32_t ChunkBinary = 0x004E4942;  // "BIN\0"
constexpr std::size_t GlbHeaderBytes = 12;
constexpr std::size_t ChunkHeaderBytes = 8;

// Builds the number from the last byte down, so the bytes are read as little-endian on any
// machine: 67 6C 54 46 gives 0x46546C67. It checks no range, so the caller must know that at + 4
// bytes exist.
std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Lowers the text but not the prefix, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// "scheme:" as URIs begin (a letter, then letters, digits, "+", "-", "."), or "//host".
bool IsRemote(std::string_view uri) {
    // Two leading slashes or backslashes name a host without any scheme.
    if (uri.substr(0, 2) == "//" || uri.substr(0, 2) == "\\\\") return true;
    if (uri.find("://") != std::string_view::npos) return true;
    // A colon counts as a scheme's end only when what stands before it could be a scheme.
    // "mailto:x" is remote, while "a/b:c" is not, because the slash cannot be part of a scheme.
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // A single letter before the colon is a drive letter on some systems: still not local here.
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each "%XY" into one byte: in "a%20b" the digits 2 and 0 give 32, a space. On false, out
// holds whatever was decoded up to the bad escape and must not be used.
bool PercentDecode(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two digits must follow the percent sign. "a%2" has i = 1 and size 3, so 1 + 2 >= 3
        // refuses it before the missing digit is read.
        if (i + 2 >= in.size()) return false;
        int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Goes by the name's ending, not the content. ReadWholeFile uses it to choose which limit applies;
// LoadPicture looks at the real bytes later.
bool IsPictureName(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

} // namespace

// [SECTION] binary header and external-file scan ------------------------------------------

bool LooksBinary(std::string_view bytes) {
    return bytes.size() >= 4 && ReadU32(bytes, 0) == GlbMagic;
}

// Returns a view into bytes, not a copy, so it lasts as long as they do. Success is told by an
// empty error. The fields read are the magic at 0, the version at 4, the total length at 8, the
// JSON length at 12 and the chunk type at 16, so the JSON begins at 20.
std::string_view GlbJson(std::string_view bytes, std::string& error) {
    error.clear();
    if (bytes.size() < GlbHeaderBytes + ChunkHeaderBytes || ReadU32(bytes, 0) != GlbMagic) {
        error = "not a binary glTF";
        return {};
    }
    if (ReadU32(bytes, 4) != 2) {
        error = "not glTF version 2";
        return {};
    }
    // Lengths are widened to 64 bits so that the sums below cannot wrap round and pass the
    // comparison. Bytes after the stated total are allowed; a total beyond the real size is not.
    const std::uint64_t total = ReadU32(bytes, 8);
    const std::uint64_t jsonLength = ReadU32(bytes, 12);
    if (total > bytes.size() || total < GlbHeaderBytes + ChunkHeaderBytes || ReadU32(bytes, 16) != ChunkJson ||
        jsonLength == 0 || GlbHeaderBytes + ChunkHeaderBytes + jsonLength > total) {
        error = "the binary glTF's chunks do not fit";
        return {};
    }
    // A binary chunk, when there is one, must fit too (chunks start on 4-byte boundaries).
    std::uint64_t next = GlbHeaderBytes + ChunkHeaderBytes + ((jsonLength + 3) & ~std::uint64_t(3));
    // The JSON length is rounded up to find the next chunk: 10 bytes of JSON take 12, so it starts
    // at 20 + 12 = 32. When fewer than 8 bytes are left there is no chunk header to read, and the
    // check is passed over.
    if (next + ChunkHeaderBytes <= total) {
        std::uint64_t binLength = ReadU32(bytes, static_cast<std::size_t>(next));
        if (ReadU32(bytes, static_cast<std::size_t>(next + 4)) == ChunkBinary &&
            next + ChunkHeaderBytes + binLength > total) {
            error = "the binary glTF's chunks do not fit";
            return {};
        }
    }
    return bytes.substr(GlbHeaderBytes + ChunkHeaderBytes, static_cast<std::size_t>(jsonLength));
}

// Finds each string stored under the key "uri", at whatever depth, without knowing glTF's layout,
// so URIs inside extensions are held to the same rules. Names are sorted into embedded data,
// remote, unresolved and real files; the caller decides what to refuse.
ExternalScan ScanExternalFiles(std::string_view json, const fs::path& folder) {
    ExternalScan scan;
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded()) {
        scan.error = "the glTF's JSON cannot be read";
        return scan;
    }
    // The stack holds pointers into doc, which is not changed during the walk. Using a list rather
    // than recursion keeps deep nesting off the call stack.
    std::vector<const nlohmann::json*> pending{&doc};
    std::string decoded;
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_array()) {
            for (const auto& item : *value) pending.push_back(&item);
            continue;
        }
        if (!value->is_object()) continue;
        for (auto it = value->begin(); it != value->end(); ++it) {
            // A "uri" that is an object or array is not a name, but it is still searched for names
            // inside it.
            if (it.key() != "uri" || !it->is_string()) {
                if (it->is_structured()) pending.push_back(&*it);
                continue;
            }
            const std::string& uri = it->get_ref<const std::string&>();
            if (StartsWithNoCase(uri, "data:")) continue;
            if (IsRemote(uri)) {
                scan.remote = true;
                continue;
            }
            std::optional<fs::path> file;
            // Decoding comes before the folder check, so that an escaped "%2E%2E" is judged as the
            // ".." it stands for. With no folder, no name can resolve.
            if (!folder.empty() && PercentDecode(uri, decoded)) file = Files::ResolveInside(folder, decoded);
            if (!file) {
                // The first unresolved name is kept for the message. An empty URI is written as
                // "(empty)", because an empty string in this field means that nothing was
                // unresolved.
                if (scan.unresolved.empty()) scan.unresolved = uri.empty() ? std::string("(empty)") : uri;
                continue;
            }
            // A file named several times adds its size once. If the size cannot be read, the file
            // stays in the set and adds nothing.
            if (scan.files.insert(*file).second) {
                std::error_code ec;
                std::uintmax_t size = fs::file_size(*file, ec);
                if (!ec) scan.bytes += size;
            }
        }
    }
    return scan;
}

// [SECTION] file and picture callbacks ------------------------------------------------------

namespace {

// What one parse has read and decoded so far; the callbacks' user data.
struct ParseContext {
    // The fields from here are shared by ParseIn and the callbacks, which reach them through
    // tinygltf's user pointer. The context must therefore outlive the load, and limits must be set
    // before it starts.
    fs::path folder; // empty: no external file may be read
    const Limits* limits = nullptr;
    const CancelToken* cancel = nullptr;
    std::uint64_t budgetUsed = 0;   // distinct files, each once (the glTF itself included)
    std::uint64_t bytesHanded = 0;  // every read, so that one file named a thousand times is bounded too
    std::set<fs::path> counted;
    bool tooLarge = false;
    std::map<int, Image> pictures;
    std::uint64_t decodedBytes = 0;
    const tinygltf::Model* model = nullptr; // the model being read, for checking what the parser hands us
    std::vector<std::string> warnings;

    // The one way from a name to a file for the callbacks, so that existence checks and reads
    // follow the same folder rule.
    std::optional<fs::path> Resolve(const std::string& absolute) const {
        if (folder.empty()) return std::nullopt;
        return Files::ResolveInside(folder, absolute);
    }
};

bool FileExists(const std::string& path, void* user) {
    return static_cast<ParseContext*>(user)->Resolve(path).has_value();
}

std::string ExpandFilePath(const std::string& path, void*) {
    return path; // no "~" or variables: names from a file are taken as they stand
}

// Reads a file for tinygltf under two bounds: the budget of distinct files, and the total handed
// out over all reads. With maxBytes at 100, a 50-byte buffer may be read four times (200 bytes in
// all); the fifth read would reach 250 and is refused. Nothing is written to out unless the whole
// read succeeds.
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto& ctx = *static_cast<ParseContext*>(user);
    std::optional<fs::path> file = ctx.Resolve(path);
    if (!file) {
        if (err) *err = "not a file inside the model's folder";
        return false;
    }
    std::error_code ec;
    std::uintmax_t size = fs::file_size(*file, ec);
    if (ec) {
        if (err) *err = ec.message();
        return false;
    }
    // Pictures have their own limit and leave budgetUsed alone; ScanExternalFiles has already
    // added their sizes to the sum that ParseIn checks.
    const bool picture = IsPictureName(file->string());
    std::uint64_t allowed;
    if (picture) {
        allowed = ctx.limits->maxPictureBytes;
    } else {
        // A file already counted costs no more budget. With maxBytes 100 and 40 used by the glTF,
        // a first buffer of 50 gives 90 and passes; another of 20 gives 110 and is refused.
        const bool fresh = !ctx.counted.count(*file);
        const std::uint64_t used = ctx.budgetUsed + (fresh ? size : 0);
        if (used > ctx.limits->maxBytes) {
            ctx.tooLarge = true;
            if (err) *err = "over the model's size budget";
            return false;
        }
        allowed = size;
    }
    if (size > allowed || ctx.bytesHanded + size > 2 * ctx.limits->maxBytes) {
        // The flag makes ParseIn report the whole model as too large. It is not raised for a
        // picture, whose failed read does not by itself make the model too large.
        if (!picture) ctx.tooLarge = true;
        if (err) *err = "over the model's size budget";
        return false;
    }
    std::string bytes, error;
    // At most one byte more than allowed, however the file grew since its size was taken.
    if (!Files::ReadAll(*file, bytes, error, allowed)) {
        if (err) *err = error;
        return false;
    }
    // The budget is charged with the bytes really read, not with the size asked for earlier.
    if (!picture && ctx.counted.insert(*file).second) ctx.budgetUsed += bytes.size();
    ctx.bytesHanded += bytes.size();
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// Fills the write slot of tinygltf's callback set and fails, so a load cannot create or change a
// file.
bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "the importer writes nothing";
    return false;
}

// Decodes a picture within the limits; a picture over a limit is dropped (the model keeps its
// colours), so this reports success either way and leaves no pixels behind.
bool LoadPicture(tinygltf::Image* image, const int index, std::string*, std::string* warn, int, int,
                 const unsigned char* bytes, int size, void* user) {
    auto& ctx = *static_cast<ParseContext*>(user);
    // The image is described as RGBA with 8 bits a channel, but its pixels stay out of the
    // tinygltf model: they go to ctx.pictures under the same index. A dropped picture keeps the
    // size 0 by 0 set here.
    image->width = image->height = 0;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    // Returns true so that tinygltf goes on with the rest of the model. The reason is kept in
    // ctx.warnings, which Convert later moves into the parsed model.
    auto drop = [&](const std::string& why) {
        std::string text = "picture " + std::to_string(index) + " dropped: " + why;
        ctx.warnings.push_back(text);
        if (warn) *warn += text + "\n";
        return true;
    };
    if (ctx.cancel && ctx.cancel->Cancelled()) return drop("cancelled");
    if (size <= 0 || !bytes) return drop("no data");
    // A picture inside a buffer: the parser takes the view's offset and length as the file says
    // them, so they are checked against the buffer it really read before a byte is touched.
    if (image->bufferView >= 0) {
        const tinygltf::Model* model = ctx.model;
        if (!model || image->bufferView >= static_cast<int>(model->bufferViews.size())) return drop("no such buffer view");
        const auto& view = model->bufferViews[image->bufferView];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(model->buffers.size())) return drop("no such buffer");
        // Only bytes that lie inside the loaded buffer are accepted: the range is checked by
        // offset and size, and again by the pointer itself, since the pointer is what gets read.
        const auto& data = model->buffers[view.buffer].data;
        const unsigned char* begin = data.data();
        if (std::uint64_t(view.byteOffset) + std::uint64_t(size) > data.size() || bytes < begin ||
            bytes + size > begin + data.size())
            return drop("the buffer view does not fit its buffer");
    }
    const Limits& limits = *ctx.limits;
    if (static_cast<std::uint64_t>(size) > limits.maxPictureBytes) return drop("larger than the picture limit");
    std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    int width = 0, height = 0;
    // The size comes from the picture's header, so the limits below can refuse a small file that
    // would unpack into a huge picture before it is decoded.
    if (!ImageHeader::TryReadSize(data, width, height)) return drop("not a PNG or JPEG");
    if (width <= 0 || height <= 0 || width > limits.maxPictureSide || height > limits.maxPictureSide ||
        std::uint64_t(width) * std::uint64_t(height) > limits.maxPicturePixels)
        return drop("over the picture limits");
    // Four bytes for each pixel: 4096 by 4096 needs 67,108,864 bytes. The sum is for the whole
    // model, so many pictures that are each allowed can still run out of budget; the later ones
    // are then dropped.
    const std::uint64_t decoded = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (ctx.decodedBytes + decoded > limits.maxDecodedBytes) return drop("over the model's picture budget");
    Image picture;
    std::string error;
    DecodeOptions options;
    options.maxSide = limits.maxPictureSide;
    options.maxPixels = limits.maxPicturePixels;
    // Rows are stored from the bottom up. This goes together with the flipped v coordinate in
    // ConvertPrimitive; changing one without the other turns textures upside down.
    options.bottomUp = true;
    if (!ImageCodec::Decode(data, picture, error, options)) return drop(error);
    ctx.decodedBytes += picture.pixels.size();
    image->width = picture.width;
    image->height = picture.height;
    ctx.pictures[index] = std::move(picture);
    return true;
}

// [SECTION] accessors -----------------------------------------------------------------------

// Reads accessor elements as floats, with every index and range checked (nothing the file
// says is trusted): false when the accessor does not fit its buffer.
class AccessorReader {
public:
    // Works out the address and stride of an accessor's elements. Each early return leaves ok_
    // false, and ok_ is set last, so a reader that says Ok has passed all the checks here. An
    // accessor without a buffer view is not Ok.
    AccessorReader(const tinygltf::Model& model, int index) : model_(model) {
        if (index < 0 || index >= static_cast<int>(model.accessors.size())) return;
        const auto& a = model.accessors[index];
        if (a.sparse.isSparse) return; // not read: a sparse accessor refuses the part
        components_ = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
        componentBytes_ = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        if (components_ <= 0 || componentBytes_ <= 0) return;
        count_ = a.count;
        type_ = a.componentType;
        normalized_ = a.normalized;
        if (a.bufferView < 0 || a.bufferView >= static_cast<int>(model.bufferViews.size())) return;
        const auto& view = model.bufferViews[a.bufferView];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) return;
        const auto& buffer = model.buffers[view.buffer].data;
        const std::uint64_t element = std::uint64_t(components_) * std::uint64_t(componentBytes_);
        // A stride of 0 in the view means that elements are packed, one right after the other. A
        // stride smaller than an element would make neighbours overlap and is refused.
        std::uint64_t stride = view.byteStride ? view.byteStride : element;
        if (stride < element) return;
        const std::uint64_t viewEnd = std::uint64_t(view.byteOffset) + view.byteLength;
        if (viewEnd > buffer.size()) return;
        const std::uint64_t start = std::uint64_t(view.byteOffset) + a.byteOffset;
        if (count_ > 0) {
            // 64-bit sums; count and stride are at most the buffer's size here or refused.
            if (count_ > buffer.size() || stride > buffer.size()) return;
            // The last element needs its own size, not a full stride. Three float vectors (12
            // bytes each) with a stride of 16 end at start + 16 * 2 + 12, which is start + 44.
            const std::uint64_t end = start + stride * (count_ - 1) + element;
            if (end > viewEnd) return;
        }
        // Points into the model's buffer, so a reader must not outlive the model, nor be used
        // after its buffers change.
        data_ = buffer.data() + start;
        stride_ = stride;
        ok_ = true;
    }

    bool Ok() const { return ok_; }
    std::size_t Count() const { return ok_ ? count_ : 0; }
    int Components() const { return components_; }
    int ComponentType() const { return type_; }

    // Makes no range check: call it after Ok, with i below Count and c below Components. Values
    // are copied out with memcpy because the file may place them at addresses not aligned for
    // their type.
    float Get(std::size_t i, int c) const {
        const unsigned char* p = data_ + i * stride_ + std::size_t(c) * componentBytes_;
        switch (type_) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized_ ? p[0] / 255.0f : p[0];
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            auto v = static_cast<std::int8_t>(p[0]);
            // Signed values have one more step below zero than above, so -128 / 127 would give
            // about -1.008; the clamp brings it to -1.
            return normalized_ ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? v / 65535.0f : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        default: return 0;
        }
    }
    // The first N components of element i (a straight copy for float data).
    template <int N> glm::vec<N, float> GetVec(std::size_t i) const {
        // N must not be more than Components. The float path copies N floats at once and would
        // otherwise run into the next element or past the end.
        glm::vec<N, float> v;
        if (type_ == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            std::memcpy(&v, data_ + i * stride_, sizeof v);
            return v;
        }
        for (int k = 0; k < N; ++k) v[k] = Get(i, k);
        return v;
    }
    // Reads whole numbers without going through float, which cannot hold each integer above
    // 16,777,216. Like Get, it leaves the range of i to the caller.
    std::uint32_t GetIndex(std::size_t i) const {
        const unsigned char* p = data_ + i * stride_;
        switch (type_) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        // Other component types give the largest value, which is never below a vertex count, so
        // the caller's range check refuses the face.
        default: return std::numeric_limits<std::uint32_t>::max();
        }
    }

private:
    const tinygltf::Model& model_;
    const unsigned char* data_ = nullptr;
    std::size_t count_ = 0;
    std::uint64_t stride_ = 0;
    int components_ = 0, componentBytes_ = 0, type_ = 0;
    bool normalized_ = false;
    bool ok_ = false;
};

// [SECTION] conversion into Parsed ----------------------------------------------------------

struct Refusal {
    // Thrown by the conversion functions to give up the whole model, and caught in ParseIn, which
    // turns it into a failure with this text.
    std::string text;
};

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(Vec4 v) {
    return Finite(Vec3(v)) && std::isfinite(v.w);
}

// glTF is right-handed; the scene is left-handed: x is mirrored.
Vec3 Mirror(Vec3 v) {
    return Vec3(-v.x, v.y, v.z);
}
Quat Mirror(Quat q) {
    // Mirroring x keeps the x part of the rotation axis and turns y and z around. A quarter turn
    // about y, (w 0.707, y 0.707), becomes (w 0.707, y -0.707): what went from +z to +x now goes
    // from +z to -x.
    return Quat(q.w, q.x, -q.y, -q.z);
}
// Mirrors the input back, applies the matrix and mirrors the result, so the new matrix does to
// mirrored points what the old one did to the originals. A translation of 2 along x becomes -2,
// while a plain scale is unchanged.
Mat4 Mirror(const Mat4& m) {
    Mat4 s(1.0f);
    s[0][0] = -1;
    return s * m * s;
}

// Converting a double beyond the float range is undefined in C++, so such values, and NaN, are
// turned into infinity for the Finite checks to find. 1e300, for example, becomes infinity.
float ToFloat(double d) {
    // A value beyond the float range is not finite once it is a float.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Replaces all the mesh's normals, including those the file gave. The cross product is left
// unnormalised while summing, so larger triangles weigh more. Indices must already be in range,
// and already have the turned winding: a glTF face towards +z, corners (0,0,0), (1,0,0), (0,1,0),
// is mirrored and reordered and still gives +z.
void SmoothNormals(Parsed::Mesh& mesh) {
    mesh.normals.assign(mesh.positions.size(), Vec3(0));
    for (const auto& part : mesh.parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            std::uint32_t a = part.indices[i], b = part.indices[i + 1], c = part.indices[i + 2];
            Vec3 n = glm::cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
            mesh.normals[a] += n;
            mesh.normals[b] += n;
            mesh.normals[c] += n;
        }
    for (auto& n : mesh.normals) {
        float length = glm::length(n);
        // A vertex used by no face, or by faces without area, has a sum of zero and gets an upward
        // normal instead of a division by zero.
        n = length > 0 && std::isfinite(length) ? n / length : Vec3(0, 1, 0);
    }
}

void ConvertPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive, Parsed::Mesh& mesh,
                      bool& anyNormalsMissing) {
    // Appends one primitive to the mesh as a part of its own. The vertices of all parts share the
    // mesh's arrays, so indices are shifted by base: after a first part with 4 vertices, index 0
    // of the second becomes 4. A negative mode is taken as triangles.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
        return; // points and lines have no faces to draw
    auto attribute = [&](const char* name) {
        auto it = primitive.attributes.find(name);
        return it == primitive.attributes.end() ? -1 : it->second;
    };
    AccessorReader positions(model, attribute("POSITION"));
    if (!positions.Ok() || positions.Components() != 3 ||
        positions.ComponentType() != TINYGLTF_COMPONENT_TYPE_FLOAT)
        throw Refusal{"a mesh part has no readable positions"};
    const std::size_t count = positions.Count();
    const std::size_t base = mesh.positions.size();
    // Indices are 32-bit, so base + count must fit in that range for the shifted indices to keep
    // their meaning.
    if (base + count > std::numeric_limits<std::uint32_t>::max()) throw Refusal{"too many vertices"};

    mesh.positions.resize(base + count);
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i) {
        Vec3 p = positions.GetVec<3>(i);
        finite &= Finite(p);
        mesh.positions[base + i] = Mirror(p);
    }
    if (!finite) throw Refusal{"coordinates that are not finite numbers"};
    // Tells an attribute that is absent, which is allowed, from one that is present but
    // unreadable, too narrow or of another length than the positions, which refuses the model.
    auto optional = [&](const char* name, int minComponents) -> std::optional<AccessorReader> {
        int index = attribute(name);
        if (index < 0) return std::nullopt;
        AccessorReader r(model, index);
        if (!r.Ok() || r.Count() != count || r.Components() < minComponents) throw Refusal{"a mesh part's attributes do not fit"};
        return r;
    };
    // Attribute lists stay one per position: parts without one are filled with its default.
    auto normals = optional("NORMAL", 3);
    if (normals) {
        // If earlier parts had no normals, this leaves zeros in their places. That is harmless to
        // the result because anyNormalsMissing is then set and SmoothNormals rewrites the lot.
        mesh.normals.resize(base + count);
        for (std::size_t i = 0; i < count; ++i) {
            Vec3 n = normals->GetVec<3>(i);
            mesh.normals[base + i] = Finite(n) ? Mirror(n) : Vec3(0, 1, 0);
        }
    } else {
        anyNormalsMissing = true;
    }
    if (auto uvs = optional("TEXCOORD_0", 2)) {
        // Fills in for earlier parts that had no coordinates; when the list is already base long
        // nothing changes. Colours, joints and weights below follow the same pattern.
        mesh.uvs.resize(base, Vec2(0));
        for (std::size_t i = 0; i < count; ++i) {
            // v is counted from the other edge, 0.25 becoming 0.75, to match pictures decoded from
            // the bottom row up.
            Vec2 uv(uvs->Get(i, 0), 1.0f - uvs->Get(i, 1));
            mesh.uvs.push_back(std::isfinite(uv.x) && std::isfinite(uv.y) ? uv : Vec2(0));
        }
    }
    if (auto colours = optional("COLOR_0", 3)) {
        mesh.colors.resize(base, Vec4(1));
        for (std::size_t i = 0; i < count; ++i) {
            Vec4 c(colours->Get(i, 0), colours->Get(i, 1), colours->Get(i, 2),
                   colours->Components() >= 4 ? colours->Get(i, 3) : 1.0f);
            mesh.colors.push_back(Finite(c) ? c : Vec4(1));
        }
    }
    auto joints = optional("JOINTS_0", 4);
    auto weights = optional("WEIGHTS_0", 4);
    // Joints mean nothing without weights, so a part with just one of them is treated as
    // unskinned. The two lists therefore grow together.
    if (joints && weights) {
        mesh.joints.resize(base, {0, 0, 0, 0});
        mesh.weights.resize(base, Vec4(0));
        for (std::size_t i = 0; i < count; ++i) {
            std::array<std::uint16_t, 4> j{};
            for (int k = 0; k < 4; ++k) {
                float v = joints->Get(i, k);
                // Joint numbers come through float, which holds all 16-bit values exactly. One
                // outside 0 to 65535 becomes joint 0, as the cast would otherwise be undefined.
                j[k] = v >= 0 && v < 65536 ? static_cast<std::uint16_t>(v) : 0;
            }
            Vec4 w(weights->Get(i, 0), weights->Get(i, 1), weights->Get(i, 2), weights->Get(i, 3));
            mesh.joints.push_back(j);
            mesh.weights.push_back(Finite(w) ? w : Vec4(0));
        }
    }
    // Keep every attribute list as long as the positions.
    const std::size_t total = mesh.positions.size();
    // Covers the opposite case, where an earlier part had an attribute and this one has not. If 4
    // vertices had coordinates and 3 new ones have none, the list grows from 4 to 7. Lists that no
    // part has used stay empty.
    if (!mesh.normals.empty()) mesh.normals.resize(total, Vec3(0));
    if (!mesh.uvs.empty()) mesh.uvs.resize(total, Vec2(0));
    if (!mesh.colors.empty()) mesh.colors.resize(total, Vec4(1));
    if (!mesh.joints.empty()) {
        mesh.joints.resize(total, {0, 0, 0, 0});
        mesh.weights.resize(total, Vec4(0));
    }

    Parsed::MeshPart part;
    part.material = primitive.material;
    std::optional<AccessorReader> indices;
    if (primitive.indices >= 0) {
        indices.emplace(model, primitive.indices);
        if (!indices->Ok() || indices->Components() != 1) throw Refusal{"a mesh part's indices do not fit"};
    }
    const std::size_t cornerCount = indices ? indices->Count() : count;
    // Without an index accessor the vertices are taken in the order they are stored.
    auto corner = [&](std::size_t i) { return indices ? indices->GetIndex(i) : static_cast<std::uint32_t>(i); };
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        // Straight into the part, the winding turned (the mirror): corners 0, 2, 1.
        const std::size_t n = cornerCount / 3 * 3;
        // Corners that do not fill a last triangle are left out: 7 corners give 7 / 3 * 3 = 6
        // indices.
        part.indices.resize(n);
        const auto b = static_cast<std::uint32_t>(base);
        std::uint32_t largest = 0;
        for (std::size_t i = 0; i < n; i += 3) {
            const std::uint32_t x = corner(i), y = corner(i + 1), z = corner(i + 2);
            largest = std::max({largest, x, y, z});
            part.indices[i] = b + x;
            part.indices[i + 1] = b + z;
            part.indices[i + 2] = b + y;
        }
        // One check of the largest corner stands for all of them. The indices are already written
        // by now, but the part has not been added to the mesh and the exception drops the model.
        // With no corners there is nothing to check.
        if (n && largest >= count) throw Refusal{"a face uses a missing vertex"};
        mesh.parts.push_back(std::move(part));
        return;
    }
    std::vector<std::uint32_t> corners(cornerCount);
    for (std::size_t i = 0; i < cornerCount; ++i) {
        corners[i] = corner(i);
        if (corners[i] >= count) throw Refusal{"a face uses a missing vertex"};
    }
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Strips and fans join their pieces with degenerate triangles; a list keeps all it has.
        if (mode != TINYGLTF_MODE_TRIANGLES && (a == b || b == c || a == c)) return;
        // The mirror turns the winding around: b and c swap.
        part.indices.push_back(static_cast<std::uint32_t>(base + a));
        part.indices.push_back(static_cast<std::uint32_t>(base + c));
        part.indices.push_back(static_cast<std::uint32_t>(base + b));
    };
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Each further corner makes a triangle with the two before it, and every second one runs
        // the other way round, so its first two corners are swapped. Corners 0, 1, 2, 3 give
        // (0,1,2) and (2,1,3), which add stores as 0, 2, 1 and 2, 3, 1.
        for (std::size_t i = 0; i + 2 < corners.size(); ++i)
            if (i % 2 == 0) add(corners[i], corners[i + 1], corners[i + 2]);
            else add(corners[i + 1], corners[i], corners[i + 2]);
    } else {
        // All triangles of a fan share the first corner: 0, 1, 2, 3 give (0,1,2) and (0,2,3).
        for (std::size_t i = 1; i + 1 < corners.size(); ++i) add(corners[0], corners[i], corners[i + 1]);
    }
    mesh.parts.push_back(std::move(part));
}

// Writes one node for each of the model's, in the same order, so that the node numbers in
// children, skins, channels and scene roots still fit.
void ConvertNodes(const tinygltf::Model& model, Parsed& out) {
    const int nodeCount = static_cast<int>(model.nodes.size());
    for (const auto& n : model.nodes) {
        Parsed::Node node;
        node.name = n.name;
        // A full matrix takes precedence over separate translation, rotation and scale. It is
        // stored column by column, so the translation is in elements 12 to 14.
        if (n.matrix.size() == 16) {
            Mat4 m;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) m[c][r] = ToFloat(n.matrix[c * 4 + r]);
            for (int c = 0; c < 4; ++c)
                if (!Finite(m[c])) throw Refusal{"coordinates that are not finite numbers"};
            // Nodes hold only translation, rotation and scale, so the skew and perspective that
            // decompose finds are dropped. If the translation or scale is not finite, the node
            // keeps its name and the default pose.
            Vec3 skew;
            Vec4 perspective;
            glm::decompose(Mirror(m), node.scale, node.rotation, node.translation, skew, perspective);
            if (!Finite(node.translation) || !Finite(node.scale)) node = Parsed::Node{n.name};
        } else {
            if (n.translation.size() == 3)
                node.translation = Mirror(Vec3(ToFloat(n.translation[0]), ToFloat(n.translation[1]), ToFloat(n.translation[2])));
            if (n.rotation.size() == 4) {
                // glTF stores x, y, z, w, while this constructor takes w first. The quaternion is
                // normalised before mirroring, and one of length zero becomes no rotation.
                Quat q(ToFloat(n.rotation[3]), ToFloat(n.rotation[0]), ToFloat(n.rotation[1]), ToFloat(n.rotation[2]));
                if (!std::isfinite(q.w) || !Finite(Vec3(q.x, q.y, q.z))) throw Refusal{"coordinates that are not finite numbers"};
                float length = glm::length(q);
                node.rotation = length > 0 ? Mirror(q / length) : Quat(1, 0, 0, 0);
            }
            // Scale is not mirrored, since flipping x twice leaves a scale along the axes as it
            // was.
            if (n.scale.size() == 3) node.scale = Vec3(ToFloat(n.scale[0]), ToFloat(n.scale[1]), ToFloat(n.scale[2]));
            if (!Finite(node.translation) || !Finite(node.scale))
                throw Refusal{"coordinates that are not finite numbers"};
        }
        // Bad references become -1 and bad children are left out. WalkScene and
        // InstantiateMainScene index by these numbers without checking their upper end, so this
        // filter must stay.
        node.mesh = n.mesh >= 0 && n.mesh < static_cast<int>(model.meshes.size()) ? n.mesh : -1;
        node.skin = n.skin >= 0 && n.skin < static_cast<int>(model.skins.size()) ? n.skin : -1;
        for (int child : n.children)
            if (child >= 0 && child < nodeCount) node.children.push_back(child);
        out.nodes.push_back(std::move(node));
    }
}

void ConvertSkins(const tinygltf::Model& model, Parsed& out) {
    for (const auto& s : model.skins) {
        Parsed::Skin skin;
        // A bad joint is kept as -1 rather than removed. Vertices name joints by their place in
        // this list, and inverseBind runs parallel to it, so removing one would shift all that
        // follow.
        for (int j : s.joints) skin.joints.push_back(j >= 0 && j < static_cast<int>(model.nodes.size()) ? j : -1);
        // Joints for which the file has too few matrices keep the identity; surplus matrices are
        // not read.
        skin.inverseBind.assign(skin.joints.size(), Mat4(1.0f));
        if (s.inverseBindMatrices >= 0) {
            AccessorReader r(model, s.inverseBindMatrices);
            if (!r.Ok() || r.Components() != 16) throw Refusal{"a skin's matrices do not fit"};
            for (std::size_t i = 0; i < std::min(r.Count(), skin.joints.size()); ++i) {
                Mat4 m;
                for (int c = 0; c < 16; ++c) m[c / 4][c % 4] = r.Get(i, c);
                for (int c = 0; c < 4; ++c)
                    if (!Finite(m[c])) throw Refusal{"coordinates that are not finite numbers"};
                skin.inverseBind[i] = Mirror(m);
            }
        }
        out.skins.push_back(std::move(skin));
    }
}

// More lenient than the mesh conversion: a channel that cannot be used is skipped, and the model
// is still loaded without it.
void ConvertAnimations(const tinygltf::Model& model, Parsed& out) {
    for (const auto& a : model.animations) {
        Parsed::Animation animation;
        animation.name = a.name;
        for (const auto& c : a.channels) {
            // InstantiateMainScene casts these numbers straight to AnimationCurve::Path, so they
            // must keep agreeing with that enum. Other targets, such as morph weights, are
            // skipped.
            int path = c.target_path == "translation" ? 0 : c.target_path == "rotation" ? 1 : c.target_path == "scale" ? 2 : -1;
            if (path < 0 || c.target_node < 0 || c.target_node >= static_cast<int>(model.nodes.size())) continue;
            if (c.sampler < 0 || c.sampler >= static_cast<int>(a.samplers.size())) continue;
            const auto& sampler = a.samplers[c.sampler];
            AccessorReader input(model, sampler.input), output(model, sampler.output);
            const int width = path == 1 ? 4 : 3;
            if (!input.Ok() || !output.Ok() || input.Components() != 1 || output.Components() != width) continue;
            const bool cubic = sampler.interpolation == "CUBICSPLINE";
            const std::size_t keys = input.Count();
            // A cubic sampler stores three outputs for each key, so 4 keys need 12. The value of
            // key 2 is then output 2 * 3 + 1 = 7.
            if (keys == 0 || output.Count() < keys * (cubic ? 3 : 1)) continue;
            Parsed::Channel channel;
            channel.node = c.target_node;
            channel.path = path;
            channel.step = sampler.interpolation == "STEP";
            bool usable = true;
            for (std::size_t k = 0; k < keys && usable; ++k) {
                float t = input.Get(k, 0);
                // Cubic splines keep their key values (in, value, out: the middle one), drawn linearly.
                std::size_t at = cubic ? k * 3 + 1 : k;
                Vec4 v(output.Get(at, 0), output.Get(at, 1), output.Get(at, 2), width == 4 ? output.Get(at, 3) : 0.0f);
                // Times may repeat but not go back. The first bad key ends the loop and the whole
                // channel is dropped, not just that key.
                if (!std::isfinite(t) || (k > 0 && t < channel.times.back()) || !Finite(v)) usable = false;
                if (path == 0) v = Vec4(Mirror(Vec3(v)), 0);
                // The same change as Mirror(Quat), written out because the value is kept in x, y,
                // z, w order.
                if (path == 1) v = Vec4(v.x, -v.y, -v.z, v.w);
                channel.times.push_back(t);
                channel.values.push_back(v);
            }
            if (usable) animation.channels.push_back(std::move(channel));
        }
        if (!animation.channels.empty()) out.animations.push_back(std::move(animation));
    }
}

// The order matters: textures are checked against the pictures list, and scene roots against the
// nodes, so those must be filled first. Pictures and warnings are moved out of ctx, which cannot
// be converted a second time.
void Convert(const tinygltf::Model& model, ParseContext& ctx, Parsed& out) {
    for (const auto& m : model.meshes) {
        Parsed::Mesh mesh;
        mesh.name = m.name;
        bool normalsMissing = false;
        for (const auto& primitive : m.primitives) {
            if (ctx.cancel && ctx.cancel->Cancelled()) throw Refusal{"cancelled"};
            ConvertPrimitive(model, primitive, mesh, normalsMissing);
        }
        // One part without normals is enough to have the whole mesh recomputed, since the parts
        // share one list of normals.
        if (normalsMissing || mesh.normals.size() != mesh.positions.size()) SmoothNormals(mesh);
        out.meshes.push_back(std::move(mesh));
    }
    ConvertNodes(model, out);
    ConvertSkins(model, out);
    ConvertAnimations(model, out);

    out.pictures.resize(model.images.size());
    // Dropped pictures leave an empty image at their index, so the numbers used by the textures
    // stay right.
    for (auto& [index, image] : ctx.pictures)
        if (index >= 0 && index < static_cast<int>(out.pictures.size())) out.pictures[index].image = std::move(image);
    out.decodedBytes = ctx.decodedBytes;
    for (const auto& t : model.textures) {
        Parsed::TextureRef ref;
        ref.picture = t.source >= 0 && t.source < static_cast<int>(out.pictures.size()) ? t.source : -1;
        if (t.sampler >= 0 && t.sampler < static_cast<int>(model.samplers.size())) {
            const auto& s = model.samplers[t.sampler];
            // Mirrored repeat counts as repeat. An unset minifying filter counts as mipmapped,
            // because only the two plain filters rule it out. A texture without a sampler keeps
            // TextureRef's defaults.
            ref.repeat = s.wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
            ref.mipmapped = s.minFilter != TINYGLTF_TEXTURE_FILTER_NEAREST && s.minFilter != TINYGLTF_TEXTURE_FILTER_LINEAR;
        }
        out.textures.push_back(ref);
    }
    for (const auto& m : model.materials) {
        Parsed::Material material;
        material.name = m.name;
        const auto& f = m.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) {
            Vec4 c(ToFloat(f[0]), ToFloat(f[1]), ToFloat(f[2]), ToFloat(f[3]));
            if (Finite(c)) material.baseColor = glm::clamp(c, Vec4(0), Vec4(1));
        }
        // Copied without a check; the range test is made by textureOf in InstantiateMainScene.
        material.baseColorTexture = m.pbrMetallicRoughness.baseColorTexture.index;
        out.materials.push_back(std::move(material));
    }

    if (!model.scenes.empty()) {
        // A default scene that is missing or out of range gives way to the first scene.
        int scene = model.defaultScene >= 0 && model.defaultScene < static_cast<int>(model.scenes.size())
                        ? model.defaultScene
                        : 0;
        for (int n : model.scenes[scene].nodes)
            if (n >= 0 && n < static_cast<int>(out.nodes.size())) out.sceneRoots.push_back(n);
    } else {
        // No scene: every node that is nobody's child.
        std::vector<bool> child(out.nodes.size(), false);
        for (const auto& n : out.nodes)
            for (int c : n.children) child[c] = true;
        for (std::size_t i = 0; i < child.size(); ++i)
            if (!child[i]) out.sceneRoots.push_back(static_cast<int>(i));
    }
    out.warnings = std::move(ctx.warnings);
}

// Visits each node of the main scene once, parents before children (nodes the file lists
// twice, or in a cycle, are met only the first time).
template <class Visit> void WalkScene(const Parsed& model, Visit&& visit) {
    // Works from a list instead of recursion, so a deep tree cannot exhaust the call stack. Roots
    // and children are pushed in reverse so that they come off in the file's order: for a node
    // with children 1 and 2, 2 is pushed first and 1 is visited first, with its whole subtree.
    std::vector<bool> seen(model.nodes.size(), false);
    std::vector<std::pair<int, int>> pending; // (node, parent or -1)
    for (auto it = model.sceneRoots.rbegin(); it != model.sceneRoots.rend(); ++it) pending.emplace_back(*it, -1);
    while (!pending.empty()) {
        auto [node, parent] = pending.back();
        pending.pop_back();
        // A node can be waiting twice under different parents, so it must be checked again when
        // taken off. The parent that comes off first keeps it.
        if (seen[node]) continue;
        seen[node] = true;
        visit(node, parent);
        const auto& children = model.nodes[node].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!seen[*it]) pending.emplace_back(*it, node);
    }
}

} // namespace

std::uint64_t Parsed::Mesh::Triangles() const {
    std::uint64_t n = 0;
    for (const auto& part : parts) n += part.indices.size() / 3;
    return n;
}

// Counts what is drawn, not what is stored: a mesh used by two nodes counts twice, and one used by
// no node of the main scene not at all. InstantiateMainScene moves the indices away, so ask before
// calling it.
std::uint64_t Parsed::SceneTriangles() const {
    std::uint64_t total = 0;
    WalkScene(*this, [&](int node, int) {
        int mesh = nodes[node].mesh;
        if (mesh >= 0) total += meshes[mesh].Triangles();
    });
    return total;
}

namespace {

// self: the glTF's own file when it was read from one (so a part naming it is not counted twice).
ParseResult ParseIn(std::string_view bytes, bool binaryExpected, const fs::path& folder, const fs::path& self,
                    const Limits& limits, const CancelToken& cancel) {
    ParseContext ctx;
    ctx.folder = folder;
    ctx.limits = &limits;
    ctx.cancel = &cancel;
    // The glTF's own bytes are the first part of the budget.
    ctx.budgetUsed = bytes.size();
    if (!self.empty()) ctx.counted.insert(self);
    return [&]() -> ParseResult {
        ParseResult result;
        // Every refusal goes through here, so a failed result carries a reason and no model.
        auto refuse = [&](Failure failure, std::string text) {
            result.failure = failure;
            result.error = std::move(text);
            result.model.reset();
            return result;
        };
        if (bytes.size() > limits.maxBytes) return refuse(Failure::TooLarge, "file is too large");
        // The file's own bytes count first when it was read from a file.
        const bool binary = LooksBinary(bytes);
        if (binaryExpected && !binary) return refuse(Failure::Unreadable, "not a binary glTF");
        std::string headerError;
        // Text input goes on as it is. Binary data is accepted even when it was not expected; the
        // reverse is refused above.
        std::string_view json = binary ? GlbJson(bytes, headerError) : bytes;
        if (!headerError.empty()) return refuse(Failure::Unreadable, headerError);

        // Runs before tinygltf sees the data, so a remote or outside name refuses the model before
        // any of its parts is read.
        ExternalScan scan = ScanExternalFiles(json, folder);
        if (!scan.error.empty()) return refuse(Failure::Unreadable, scan.error);
        if (scan.remote) return refuse(Failure::Remote, "a part is named by a remote address");
        if (!scan.unresolved.empty())
            return refuse(Failure::Unreadable, "a part names no file in the model's folder: " + scan.unresolved);
        // A glTF that names itself as a part would be counted twice, once in budgetUsed and once
        // in the scan. For one of 40 bytes, 40 + 40 - 40 leaves 40.
        const std::uint64_t selfNamed = !self.empty() && scan.files.count(self) ? bytes.size() : 0;
        if (ctx.budgetUsed + scan.bytes - selfNamed > limits.maxBytes)
            return refuse(Failure::TooLarge, "file is too large");
        if (cancel.Cancelled()) return refuse(Failure::Cancelled, "cancelled");

        tinygltf::TinyGLTF loader;
        tinygltf::FsCallbacks fsCallbacks{&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &ctx};
        loader.SetFsCallbacks(fsCallbacks);
        loader.SetImageLoader(&LoadPicture, &ctx);
        tinygltf::Model model;
        // Must be set before loading: LoadPicture is called while tinygltf is still filling the
        // model, and checks embedded pictures against the buffers read so far.
        ctx.model = &model;
        std::string err, warn;
        const std::string base = folder.empty() ? std::string("/nonexistent-model-folder") : folder.string();
        bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<unsigned int>(bytes.size()), base)
                         : loader.LoadASCIIFromString(&model, &err, &warn, json.data(),
                                                      static_cast<unsigned int>(json.size()), base);
        // Asked before ok, because an exceeded budget or a cancellation may also show up as a
        // failed parse, and the more exact reason should be reported.
        if (ctx.tooLarge) return refuse(Failure::TooLarge, "file is too large");
        if (cancel.Cancelled()) return refuse(Failure::Cancelled, "cancelled");
        if (!ok) return refuse(Failure::Unreadable, err.empty() ? "the glTF could not be parsed" : err);

        auto parsed = std::make_shared<Parsed>();
        try {
            Convert(model, ctx, *parsed);
        } catch (const Refusal& r) {
            // Convert reports cancellation through the same exception as bad data, so the token
            // decides which failure it is.
            if (cancel.Cancelled()) return refuse(Failure::Cancelled, "cancelled");
            return refuse(Failure::Unreadable, r.text);
        }
        result.model = std::move(parsed);
        return result;
    }();
}

} // namespace

ParseResult Parse(std::string_view bytes, bool binaryExpected, const fs::path& folder, const Limits& limits,
                  const CancelToken& cancel) {
    return ParseIn(bytes, binaryExpected, folder, {}, limits, cancel);
}

// Reads the file and hands it to ParseIn with its folder, from which external parts may then be
// read. Failures to find or read the file are returned in the result, not thrown.
ParseResult ParseFile(const fs::path& file, const Limits& limits, const CancelToken& cancel) {
    ParseResult result;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        result.failure = Failure::Missing;
        result.error = "file is missing";
        return result;
    }
    std::string bytes, error;
    // One byte more than the budget is enough to know it is over.
    if (fs::file_size(file, ec) > limits.maxBytes || ec) {
        result.failure = ec ? Failure::Missing : Failure::TooLarge;
        result.error = ec ? "file is missing" : "file is too large";
        return result;
    }
    if (!Files::ReadAll(file, bytes, error, limits.maxBytes)) {
        result.failure = Failure::TooLarge;
        result.error = error;
        return result;
    }
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // With links resolved, parts are looked for beside the real file, not beside a link to it. The
    // full path also serves as self, which is compared with the paths found by the scan.
    fs::path real = fs::canonical(file, ec);
    if (ec) real = fs::absolute(file, ec);
    return ParseIn(bytes, ext == ".glb", real.parent_path(), real, limits, cancel);
}

// [SECTION] importer (main thread) ----------------------------------------------------------

Importer::Importer(MaterialGenerator& materials, Settings settings, Limits limits)
    : materials_(materials), settings_(settings), limits_(limits) {}

// Asks a running parse to stop but does not wait for it. This works because the tasks hold their
// own copies and do not refer to the importer.
Importer::~Importer() {
    cancel_.Cancel();
}

void Importer::LoadFile(fs::path file) {
    // Copied into locals so that the task captures values and not this, and can go on after the
    // importer is gone.
    Limits limits = limits_;
    CancelToken cancel = cancel_;
    task_ = TaskPool::Shared().Run([file = std::move(file), limits, cancel] { return ParseFile(file, limits, cancel); });
}

void Importer::LoadBytes(std::string bytes, bool binaryExpected) {
    Limits limits = limits_;
    CancelToken cancel = cancel_;
    task_ = TaskPool::Shared().Run([bytes = std::move(bytes), binaryExpected, limits, cancel] {
        // The folder is empty, so a model given as bytes must carry its parts inside itself; a URI
        // that names a file refuses it.
        return Parse(bytes, binaryExpected, {}, limits, cancel);
    });
}

// Puts a finished result in place of a task, so the calls below behave as after a load and Loading
// is false at once.
void Importer::LoadParsed(ParseResult result) {
    task_ = std::make_shared<Task<ParseResult>>();
    task_->SetResult(std::move(result));
}

bool Importer::Loading() const {
    return task_ && !task_->IsCompleted();
}

// Gives failure_ until a task has completed. A task that ended with an exception counts as
// unreadable.
Failure Importer::GetFailure() const {
    if (!task_ || !task_->IsCompleted()) return failure_;
    if (task_->IsFaulted()) return Failure::Unreadable;
    return task_->Result().failure;
}

// The text may belong to the task, so do not keep the reference past Dispose or another load. It
// is empty while loading, too; ask Loading to tell that from success.
const std::string& Importer::Error() const {
    static const std::string none;
    if (!task_ || !task_->IsCompleted()) return none;
    if (task_->IsFaulted()) return task_->Error();
    return task_->Result().error;
}

const Parsed* Importer::Model() const {
    if (parsed_) return parsed_.get();
    if (!task_ || !task_->IsCompleted() || task_->IsFaulted()) return nullptr;
    return task_->Result().model.get();
}

// Builds the main scene under parent and returns false if there is nothing to build or it was
// built before. It moves the arrays out of the parsed model, so it cannot be repeated.
bool Importer::InstantiateMainScene(Node& parent) {
    if (instantiated_ || !task_ || !task_->IsCompleted() || task_->IsFaulted()) return false;
    parsed_ = task_->Result().model;
    if (!parsed_) return false;
    instantiated_ = true;
    Parsed& model = *parsed_;
    Scene& scene = parent.GetScene();

    std::vector<std::shared_ptr<Texture>> textures(model.textures.size());
    std::vector<bool> textureMade(model.textures.size(), false);
    // Makes a texture on first use. textureMade is set before the checks, so one that cannot be
    // made is remembered as null and not tried again.
    auto textureOf = [&](int index) -> std::shared_ptr<Texture> {
        if (index < 0 || index >= static_cast<int>(textures.size())) return nullptr;
        if (textureMade[index]) return textures[index];
        textureMade[index] = true;
        const auto& ref = model.textures[index];
        if (ref.picture < 0) return nullptr;
        Image& image = model.pictures[ref.picture].image;
        if (image.Empty() || image.channels != 4) return nullptr;
        // Mipmaps are made only when both the settings and the texture's sampler ask for them.
        const bool mipmaps = settings_.generateMipmaps && ref.mipmapped;
        auto texture = std::make_shared<Texture>(image.width, image.height, TextureFormat::RGBA8, mipmaps, true);
        // Pictures shared by several textures keep their pixels for the others.
        std::vector<std::uint8_t> pixels = image.pixels;
        texture->SetPixels(std::move(pixels));
        texture->SetFilter(mipmaps ? FilterMode::Trilinear : FilterMode::Bilinear);
        texture->SetWrap(ref.repeat ? WrapMode::Repeat : WrapMode::Clamp);
        texture->SetAnisoLevel(settings_.anisoLevel);
        textures[index] = texture;
        created_.push_back(texture);
        return texture;
    };

    std::vector<std::shared_ptr<Material>> materialCache(model.materials.size());
    std::shared_ptr<Material> defaultMaterial;
    // Parts with the same material share one object, and those without a valid one share a default
    // that is made when first needed.
    auto materialOf = [&](int index) {
        if (index < 0 || index >= static_cast<int>(model.materials.size())) {
            if (!defaultMaterial) defaultMaterial = materials_.Default();
            return defaultMaterial;
        }
        if (!materialCache[index]) {
            const auto& m = model.materials[index];
            MaterialInfo info;
            info.name = m.name;
            info.baseColorFactor = m.baseColor;
            info.baseColorTexture = m.baseColorTexture;
            info.textureCount = static_cast<int>(model.textures.size());
            // Can be null although baseColorTexture names a texture, for instance when its picture
            // was dropped over a limit.
            info.texture = textureOf(m.baseColorTexture);
            materialCache[index] = materials_.Generate(info);
        }
        return materialCache[index];
    };

    std::vector<std::shared_ptr<Mesh>> meshes(model.meshes.size());
    // Moves the arrays on first use and hands the same mesh to later nodes. Joints, weights and
    // the material numbers of the parts stay in the parsed mesh, because later nodes still read
    // them there. The index must be valid; the caller has ruled out -1.
    auto meshOf = [&](int index) {
        if (!meshes[index]) {
            Parsed::Mesh& source = model.meshes[index];
            auto mesh = std::make_shared<Mesh>(source.name);
            mesh->MutablePositions() = std::move(source.positions);
            mesh->MutableNormals() = std::move(source.normals);
            mesh->MutableUvs() = std::move(source.uvs);
            mesh->MutableColors() = std::move(source.colors);
            // There is at least one submesh, even for a mesh whose primitives were all points or
            // lines.
            mesh->SetSubMeshCount(std::max<std::size_t>(1, source.parts.size()));
            for (std::size_t i = 0; i < source.parts.size(); ++i)
                mesh->MutableIndices(i) = std::move(source.parts[i].indices);
            mesh->MarkChanged();
            meshes[index] = mesh;
            created_.push_back(mesh);
        }
        return meshes[index];
    };

    // Maps the parsed node numbers to scene nodes. Those outside the main scene stay null, which
    // the bones and animation curves below have to allow for.
    std::vector<Node*> made(model.nodes.size(), nullptr);
    std::vector<std::pair<SkinnedMeshRenderer*, int>> skinned;
    WalkScene(model, [&](int index, int parentIndex) {
        const Parsed::Node& source = model.nodes[index];
        // The parent is already made, because WalkScene visits parents before children.
        Node* under = parentIndex >= 0 ? made[parentIndex] : &parent;
        Node& node = scene.Create(source.name.empty() ? "Node " + std::to_string(index) : source.name, under);
        node.SetLocalPose(source.translation, source.rotation);
        node.SetLocalScale(source.scale);
        made[index] = &node;
        if (source.mesh < 0) return;
        const Parsed::Mesh& sourceMesh = model.meshes[source.mesh];
        std::vector<std::shared_ptr<Material>> parts;
        for (const auto& part : sourceMesh.parts) parts.push_back(materialOf(part.material));
        // A skin on a mesh without joint data is ignored, and the node gets a plain renderer.
        const bool skin = source.skin >= 0 && !sourceMesh.joints.empty();
        // Copied, not moved: another node may use the same mesh with a skin of its own.
        auto joints = skin ? sourceMesh.joints : std::vector<std::array<std::uint16_t, 4>>{};
        auto weights = skin ? sourceMesh.weights : std::vector<Vec4>{};
        std::shared_ptr<Mesh> mesh = meshOf(source.mesh);
        if (skin) {
            auto& renderer = node.Add<SkinnedMeshRenderer>();
            renderer.SetSharedMesh(mesh);
            renderer.SetWeights(std::move(joints), std::move(weights));
            renderer.SetMaterials(std::move(parts));
            skinned.emplace_back(&renderer, source.skin);
        } else {
            auto& renderer = node.Add<MeshRenderer>();
            renderer.SetMesh(mesh);
            renderer.SetMaterials(std::move(parts));
        }
    });
    // Bones are set after the walk, since a joint may be visited later than the mesh that it
    // moves. Invalid joints and those outside the main scene become null, keeping the others in
    // their places.
    for (auto& [renderer, skinIndex] : skinned) {
        const Parsed::Skin& skin = model.skins[skinIndex];
        std::vector<Node*> bones;
        for (int j : skin.joints) bones.push_back(j >= 0 ? made[j] : nullptr);
        renderer->SetBones(std::move(bones), skin.inverseBind);
    }
    if (!model.animations.empty()) {
        auto& animation = parent.Add<Animation>();
        for (const auto& a : model.animations) {
            AnimationClip clip;
            clip.name = a.name;
            for (const auto& c : a.channels) {
                // A curve for a node outside the main scene has nothing to move and is left out;
                // the clip is added even if no curve remains.
                if (!made[c.node]) continue;
                AnimationCurve curve;
                curve.target = made[c.node];
                curve.path = static_cast<AnimationCurve::Path>(c.path);
                curve.interpolation = c.step ? AnimationCurve::Interpolation::Step : AnimationCurve::Interpolation::Linear;
                curve.times = c.times;
                curve.values = c.values;
                clip.curves.push_back(std::move(curve));
            }
            animation.AddClip(std::move(clip));
        }
    }
    // The arrays now live in the engine objects; the rest of the parsed data is not needed.
    model.pictures.clear();
    return true;
}

// Cancels the parse and lets go of the task, the parsed model and the list of created objects.
// Pointers from Model are not valid afterwards unless something else holds the model. The nodes
// already built are not removed here.
void Importer::Dispose() {
    cancel_.Cancel();
    task_.reset();
    parsed_.reset();
    created_.clear();
}

} // namespace engine::gltf
