#pragma once
// Turns a model content id into a scene-node tree with its materials, built under a hidden
// staging node: STL and OBJ through the mesh readers, glTF and GLB through the engine's glTF
// importer, practice models and the practice scene through Primitives. Refuses files that are
// too large, models with too many triangles or none, and glTF files that name parts on the
// internet, and guesses the file's unit.
//
// Load is a routine the caller steps once per frame (main thread). Reading, parsing, the
// checks and picture decoding run on the task pool; only engine objects are made in the
// routine's steps. Refusals that stay true until the file changes (size, triangles, no faces,
// remote parts) are remembered by the file's time and length and given again without reading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/gltf/GltfImporter.h"
#include "models/MeshData.h"
#include "project/Enums.h"

namespace engine {
class Material;
class Node;
class Scene;
} // namespace engine

namespace qm {

class ModelLoader {
public:
    static constexpr int MaxMegabytes = 64;
    static constexpr std::uint64_t MaxBytes = std::uint64_t(MaxMegabytes) << 20;
    static constexpr std::size_t MaxTriangles = 2000000;
    static constexpr int MaxTextureMegabytes = 16;
    static constexpr int MaxTextureSide = 8192;

    // The material generator handed to the glTF importer.
    class Materials : public engine::gltf::MaterialGenerator {
    public:
        std::shared_ptr<engine::Material> Default() override;
        std::shared_ptr<engine::Material> Generate(const engine::gltf::MaterialInfo& info) override;
        std::vector<std::shared_ptr<engine::Material>> Created;
    };

    // A loaded model, owned by whoever receives it; Discard (or the destructor) releases it.
    struct Result {
        engine::Node* Root = nullptr;
        std::vector<std::shared_ptr<engine::Material>> Materials;
        std::vector<std::shared_ptr<void>> Owned;
        std::unique_ptr<engine::gltf::Importer> Import;
        std::unique_ptr<ModelLoader::Materials> Generator;
        float MetresPerUnit = 1;
        ModelLook Look = ModelLook::Clay;
        float Scale = 0;

        Result() = default;
        Result(const Result&) = delete;
        Result& operator=(const Result&) = delete;
        ~Result() { Discard(); }
        // Releases the root (with its children) at the end of the frame, every owned object
        // and the importer. Safe to call twice.
        void Discard();
    };

    using Done = std::function<void(std::unique_ptr<Result> result, const std::string& error)>;
    using Wanted = std::function<bool()>;

    // Models are built in scene, under its "Model staging" node (made on first use).
    explicit ModelLoader(engine::Scene& scene);
    ~ModelLoader();
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;

    // done is called exactly once unless the caller stops the routine first; wanted (may be
    // empty) is asked while the work runs: false ends the load with "superseded" and cancels
    // the read. path is the catalogue entry's file, none for built-in ids or unknown files.
    engine::Routine Load(std::string id, std::optional<std::string> path, Done done, Wanted wanted);

    static float GuessMetresPerUnit(const MeshData& mesh, std::string_view extension);
    // (bytes of the local files a glTF names, whether any part is remote). A part that cannot
    // be resolved, or a JSON that cannot be read, counts as remote: the scan never passes a
    // model it could not look at whole.
    static std::pair<std::uint64_t, bool> ExternalFiles(const std::filesystem::path& path);
    static std::string TooLargeText();

    engine::Node& Staging();

private:
    struct Refusal {
        std::filesystem::file_time_type modified;
        std::uintmax_t bytes = 0;
        std::string error;
    };
    // The remembered refusal of this file in its present state, if any.
    std::optional<std::string> Remembered(const std::filesystem::path& path);
    void Remember(const std::filesystem::path& path, const std::string& error);

    engine::Routine LoadMesh(std::string path, std::string extension, Done done, Wanted wanted);
    engine::Routine ImportGltf(std::unique_ptr<engine::gltf::Importer> importer, std::unique_ptr<Materials> generator,
                               std::string name, std::optional<std::filesystem::path> file, Done done, Wanted wanted,
                               ModelLook look, float scale);

    engine::Scene& scene_;
    engine::Node* staging_ = nullptr;
    std::map<std::filesystem::path, Refusal> refusals_;
};

} // namespace qm
