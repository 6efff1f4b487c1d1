#pragma once
// The platform's glTF 2.0 importer: .gltf text with its buffers and pictures, and binary .glb.
// tinygltf parses; the file and picture callbacks are our own, so only the model's own file,
// regular files inside its folder and data: URIs are ever read, each file within one byte
// budget, and pictures are decoded by our codec within the picture limits. Nothing is fetched.
//
// Reading, parsing, checks and picture decoding run on the shared task pool (Load*); the main
// thread polls Loading() and then builds the engine objects (InstantiateMainScene). Coordinates
// become the scene's left-handed ones (x mirrored, winding reversed, v flipped).
//
// Contents: limits and settings, failures, the material generator, the external-file scan,
// the parsed model (worker side), the importer (main-thread side).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Image.h"
#include "engine/core/Math.h"
#include "engine/core/Tasks.h"

namespace engine {
class Material;
class Node;
class Texture;
class Mesh;
} // namespace engine

namespace engine::gltf {

struct Limits {
    std::uint64_t maxBytes = 64ull << 20;        // the file and every file it names, each once
    std::uint64_t maxPictureBytes = 16ull << 20; // one picture's encoded bytes
    int maxPictureSide = 8192;
    std::uint64_t maxPicturePixels = 33554432;   // 32 megapixels
    std::uint64_t maxDecodedBytes = 256ull << 20; // every picture of the model, decoded RGBA
};

struct Settings {
    bool generateMipmaps = true;
    int defaultMinFilter = 9987; // the glTF sampler code of linear-mipmap-linear
    int anisoLevel = 4;
};

enum class Failure {
    None,
    Missing,    // the file does not exist
    TooLarge,   // the file and its parts exceed Limits::maxBytes
    Remote,     // a part is named by a remote address
    Unreadable, // anything else the parser or our checks refuse (Error() says what)
    Cancelled,
};

// What the material generator is told about one glTF material.
struct MaterialInfo {
    std::string name;
    Vec4 baseColorFactor{1, 1, 1, 1}; // linear, as the file gives it
    int baseColorTexture = -1;        // the file's texture index, -1 for none
    int textureCount = 0;             // textures in the file
    std::shared_ptr<Texture> texture; // the decoded base-colour picture, or null
};

// Makes the engine materials of an import, on the main thread.
class MaterialGenerator {
public:
    virtual ~MaterialGenerator() = default;
    // For primitives without a material.
    virtual std::shared_ptr<Material> Default() = 0;
    virtual std::shared_ptr<Material> Generate(const MaterialInfo& info) = 0;
};

// The local files a glTF names, found from its JSON (escapes decoded as JSON decodes them).
struct ExternalScan {
    std::uint64_t bytes = 0; // the distinct local files named, each counted once
    bool remote = false;     // some URI has a scheme other than data:, or is network-relative
    std::string unresolved;  // the first URI that names no regular file inside the folder
    std::string error;       // the JSON could not be read
    std::set<std::filesystem::path> files; // the real paths counted
};
// json: the glTF's JSON text; folder: where its relative URIs point.
ExternalScan ScanExternalFiles(std::string_view json, const std::filesystem::path& folder);
// The JSON chunk of a binary glTF after strict header checks ("glTF", version 2, a JSON first
// chunk, every size inside the bytes summed in 64 bits); empty with error set otherwise.
std::string_view GlbJson(std::string_view bytes, std::string& error);
// True when the bytes begin with the binary glTF magic.
bool LooksBinary(std::string_view bytes);

// The worker's result: everything needed to build the model, as plain data.
struct Parsed {
    struct MeshPart {
        std::vector<std::uint32_t> indices;
        int material = -1;
    };
    struct Mesh {
        std::string name;
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> uvs;
        std::vector<Vec4> colors; // linear
        std::vector<std::array<std::uint16_t, 4>> joints;
        std::vector<Vec4> weights;
        std::vector<MeshPart> parts;
        std::uint64_t Triangles() const;
    };
    struct Node {
        std::string name;
        Vec3 translation{0, 0, 0};
        Quat rotation{1, 0, 0, 0};
        Vec3 scale{1, 1, 1};
        int mesh = -1, skin = -1;
        std::vector<int> children;
    };
    struct Skin {
        std::vector<int> joints;
        std::vector<Mat4> inverseBind;
    };
    struct Picture {
        Image image; // RGBA, rows bottom first; empty when the picture was dropped
    };
    struct TextureRef {
        int picture = -1;
        bool repeat = true;
        bool mipmapped = true;
    };
    struct Material {
        std::string name;
        Vec4 baseColor{1, 1, 1, 1};
        int baseColorTexture = -1;
    };
    struct Channel {
        int node = -1;
        int path = 0; // 0 translation, 1 rotation, 2 scale
        bool step = false;
        std::vector<float> times;
        std::vector<Vec4> values;
    };
    struct Animation {
        std::string name;
        std::vector<Channel> channels;
    };

    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    std::vector<Skin> skins;
    std::vector<Picture> pictures;
    std::vector<TextureRef> textures;
    std::vector<Material> materials;
    std::vector<Animation> animations;
    std::vector<int> sceneRoots; // the main scene's top nodes
    std::vector<std::string> warnings;
    std::uint64_t decodedBytes = 0;

    // Triangles the main scene draws: every mesh instance of every node reached once.
    std::uint64_t SceneTriangles() const;
};

struct ParseResult {
    std::shared_ptr<Parsed> model;
    Failure failure = Failure::None;
    std::string error;
};

// Reads and parses on the calling thread (the importer runs this on a worker). folder is where
// external files may come from; an empty folder allows none (bytes from a resource, fuzzing).
// binaryExpected: the name says .glb, so anything but a binary glTF is refused.
ParseResult Parse(std::string_view bytes, bool binaryExpected, const std::filesystem::path& folder,
                  const Limits& limits, const CancelToken& cancel = {});
// The same from a file (its length counts against the budget with what it names).
ParseResult ParseFile(const std::filesystem::path& file, const Limits& limits, const CancelToken& cancel = {});

// One import: start a load, poll it, then build its main scene once. Main thread, except for
// the work it hands to the pool. Dropping the importer cancels a load still running.
class Importer {
public:
    Importer(MaterialGenerator& materials, Settings settings = {}, Limits limits = {});
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    void LoadFile(std::filesystem::path file);
    void LoadBytes(std::string bytes, bool binaryExpected);
    // A parse already made (tests, fuzzing, a caller's own worker).
    void LoadParsed(ParseResult result);
    bool Loading() const;
    // Valid once Loading() is false.
    Failure GetFailure() const;
    const std::string& Error() const;
    // The parsed model once loaded (its mesh arrays move into the engine when it is built).
    const Parsed* Model() const;

    // Builds the main scene's nodes, meshes, skins, textures, materials and animations under
    // parent (meshes and animations only: glTF cameras and lights are not made). False when
    // there is no loaded model or it was built already.
    bool InstantiateMainScene(Node& parent);
    // The meshes and textures this import made (the materials are the generator's).
    const std::vector<std::shared_ptr<void>>& Created() const { return created_; }
    // Drops the parsed data and what it made; nodes are the caller's to release.
    void Dispose();

private:
    MaterialGenerator& materials_;
    Settings settings_;
    Limits limits_;
    CancelToken cancel_;
    std::shared_ptr<Task<ParseResult>> task_;
    std::shared_ptr<Parsed> parsed_;
    Failure failure_ = Failure::None;
    std::string error_;
    bool instantiated_ = false;
    std::vector<std::shared_ptr<void>> created_;
};

} // namespace engine::gltf
