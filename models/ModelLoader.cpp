/*
 * Turns a model id or file path into a scene node with mesh and materials, spread over several
 * frames. Load chooses the way: practice shapes are built directly, STL and OBJ files are read by
 * ReadMesh on a worker and built by Create, and glTF goes through an importer that ImportGltf
 * waits for. The outcome reaches the caller through done, as a Result or as null with a short
 * text. New nodes hang under one staging node, and lasting refusals are kept in refusals_ until
 * the file changes.
 */
#include "models/ModelLoader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engine/assets/Assets.h"
#include "engine/assets/ImageCodec.h"
#include "engine/assets/ImageHeader.h"
#include "engine/core/Files.h"
#include "engine/core/Tasks.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "models/ModelSurface.h"
#include "models/ObjReader.h"
#include "models/Primitives.h"
#include "models/SiblingFiles.h"
#include "models/StlReader.h"

namespace qm {

namespace fs = std::filesystem;
using engine::Vec4;

namespace {

constexpr std::string_view RemoteText = "the model loads parts from the internet; Quillmaren opens local files only";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The sRGB transfer curve for one channel: linear 0.5 becomes 1.055 × 0.5^(1/2.4) − 0.055, about
// 0.735, and values up to 0.0031308 take the straight part near black. The clamp makes a factor
// above 1 count as 1.
float LinearToGamma(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Cancels the work of a load when its routine ends by any way, including being stopped.
struct CancelOnExit {
    // LoadMesh gives the worker a copy of this token, not a reference, since the worker may still
    // be running when the coroutine frame that holds this object is gone.
    engine::CancelToken token;
    ~CancelOnExit() { token.Cancel(); }
};

// What the worker hands back for an STL or OBJ file: the mesh and its decoded pictures.
struct MeshRead {
    MeshData mesh;
    std::map<std::string, engine::Image> pictures; // by texture path; dropped ones are absent
};

// A part's picture: none when the path is empty, not a regular file inside the model's folder,
// over 16 MiB (read at most that plus one byte), over 8192 px a side or 32 megapixels, over
// what is left of the model's picture budget, or not decodable. Never fails the model.
std::optional<engine::Image> ReadPicture(const fs::path& folder, const std::string& path, std::uint64_t& budgetLeft) {
    if (path.empty()) return std::nullopt;
    std::optional<fs::path> file = SiblingFiles::Resolve(folder, path);
    if (!file) return std::nullopt;
    std::string bytes, error;
    if (!engine::Files::ReadAll(*file, bytes, error, std::uint64_t(ModelLoader::MaxTextureMegabytes) << 20))
        return std::nullopt;
    // The size comes from the header alone, so an oversized image is turned away before memory is
    // spent on its pixels.
    int width = 0, height = 0;
    if (!engine::ImageHeader::TryReadSize(bytes, width, height)) return std::nullopt;
    engine::DecodeOptions options;
    options.maxSide = ModelLoader::MaxTextureSide;
    options.bottomUp = true;
    if (width <= 0 || height <= 0 || width > options.maxSide || height > options.maxSide ||
        std::uint64_t(width) * height > options.maxPixels)
        return std::nullopt;
    // Four bytes per pixel: 2048 × 2048 takes 16,777,216 bytes of the budget. It is deducted only
    // after a successful decode, so a damaged picture costs the later ones nothing.
    const std::uint64_t decoded = std::uint64_t(width) * height * 4;
    if (decoded > budgetLeft) return std::nullopt;
    engine::Image image;
    if (!engine::ImageCodec::Decode(bytes, image, error, options)) return std::nullopt;
    budgetLeft -= decoded;
    return image;
}

// Runs on a worker and fills plain data only; Create makes the engine objects from it later. A
// refusal is thrown as MeshFormatError, and LoadMesh passes its text on from the faulted task. Any
// extension other than ".stl" is read as OBJ.
MeshRead ReadMesh(const fs::path& path, const std::string& extension, const engine::CancelToken& cancel) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw MeshFormatError("file is missing");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw MeshFormatError("file is missing");
    // The subtraction MaxBytes - size below relies on this test: the numbers are unsigned, and a
    // larger file would wrap to a huge allowance.
    if (size > ModelLoader::MaxBytes) throw MeshFormatError(ModelLoader::TooLargeText());
    MeshRead read;
    const fs::path folder = path.parent_path();
    if (extension == ".stl") {
        read.mesh = StlReader::ReadFile(path, ModelLoader::MaxTriangles, &cancel);
    } else {
        // The material libraries share what the OBJ leaves of the model's budget.
        read.mesh = ObjReader::ReadFile(path, SiblingFiles::ReaderFor(folder, ModelLoader::MaxBytes - size),
                                        folder.string(), ModelLoader::MaxTriangles, &cancel);
    }
    // Done before the pictures, so a model with no faces or too many costs no decoding.
    read.mesh.Check(ModelLoader::MaxTriangles);
    std::uint64_t pictureBudget = engine::gltf::Limits{}.maxDecodedBytes;
    for (const auto& part : read.mesh.Parts) {
        if (cancel.Cancelled()) throw MeshFormatError("superseded");
        // A path met before is skipped whether its picture was decoded or refused, because a
        // refusal is stored as an empty image. Otherwise a bad file would be read again for the
        // next part that names it.
        if (part.TexturePath.empty() || read.pictures.count(part.TexturePath)) continue;
        if (auto image = ReadPicture(folder, part.TexturePath, pictureBudget))
            read.pictures.emplace(part.TexturePath, std::move(*image));
        else
            read.pictures.emplace(part.TexturePath, engine::Image{});
    }
    return read;
}

// Moves the pixels out, so an image can serve only once; Create keeps the texture by path for
// further parts. An empty image, the mark of a refused picture, gives null.
std::shared_ptr<engine::Texture> MakeTexture(engine::Image& image) {
    if (image.Empty() || image.channels != 4) return nullptr;
    auto texture = std::make_shared<engine::Texture>(image.width, image.height, engine::TextureFormat::RGBA8, true, true);
    texture->SetPixels(std::move(image.pixels));
    texture->SetFilter(engine::FilterMode::Trilinear);
    texture->SetWrap(engine::WrapMode::Repeat);
    texture->SetAnisoLevel(4);
    texture->SetReadable(false);
    return texture;
}

// Builds the mesh, its node and its materials under parent (main thread).
std::unique_ptr<ModelLoader::Result> Create(MeshData& data, std::map<std::string, engine::Image>& pictures,
                                            engine::Node& parent, const std::string& name, float metresPerUnit) {
    auto result = std::make_unique<ModelLoader::Result>();
    result->MetresPerUnit = metresPerUnit;
    auto mesh = std::make_shared<engine::Mesh>(name);
    const bool colours = data.HasColors();
    mesh->MutablePositions() = std::move(data.Positions);
    mesh->MutableNormals() = std::move(data.Normals);
    if (data.HasUvs()) mesh->MutableUvs() = std::move(data.Uvs);
    if (colours) mesh->MutableColors() = std::move(data.Colors);
    // Submesh i and material i both belong to part i, so the loop here and the one below must run
    // in the same order. A mesh without parts still gets one submesh.
    mesh->SetSubMeshCount(std::max<std::size_t>(1, data.Parts.size()));
    for (std::size_t i = 0; i < data.Parts.size(); ++i) mesh->MutableIndices(i) = std::move(data.Parts[i].Indices);
    mesh->MarkChanged();
    result->Owned.push_back(mesh);

    engine::Node& node = parent.GetScene().Create(name, &parent);
    result->Root = &node;
    auto& renderer = node.Add<engine::MeshRenderer>();
    renderer.SetMesh(mesh);

    std::map<std::string, std::shared_ptr<engine::Texture>> textures;
    std::vector<std::shared_ptr<engine::Material>> materials;
    for (const auto& part : data.Parts) {
        std::shared_ptr<engine::Texture> texture;
        if (!part.TexturePath.empty()) {
            // A null texture is stored too, so a path whose picture was refused is settled once
            // for all parts that name it.
            auto made = textures.find(part.TexturePath);
            if (made == textures.end()) {
                auto picture = pictures.find(part.TexturePath);
                texture = picture != pictures.end() ? MakeTexture(picture->second) : nullptr;
                if (texture) result->Owned.push_back(texture);
                textures.emplace(part.TexturePath, texture);
            } else {
                texture = made->second;
            }
        }
        auto material = ModelSurface::NewMaterial(part.Color, texture);
        materials.push_back(material);
        result->Materials.push_back(material);
        result->Owned.push_back(material);
    }
    renderer.SetMaterials(std::move(materials));
    if (colours) ModelSurface::UseVertexColors(renderer);
    return result;
}

// Picks the refusals worth remembering; others, such as "superseded" or "file is missing", may not
// recur. It goes by the message text: "1500k triangles, more than 1000k" matches by its middle. A
// change of wording in MeshData::Check or refuseCount must be followed here, or that refusal is no
// longer remembered.
bool FixedRefusal(const std::string& error) {
    return error == ModelLoader::TooLargeText() || error == RemoteText || error == "the model has no faces" ||
           error.find("triangles, more than") != std::string::npos || error.find("more than ") == 0;
}

} // namespace

// --- Result ----------------------------------------------------------------------------------

void ModelLoader::Result::Discard() {
    // The node goes first, then the objects it used, then the importer, and last the generator,
    // which the importer was built on. Pointers and lists are emptied on the way, so a second call
    // finds nothing to do.
    if (Root) engine::Objects::Discard(Root);
    Root = nullptr;
    for (auto& object : Owned) engine::Objects::Discard(std::move(object));
    Owned.clear();
    Materials.clear();
    if (Import) Import->Dispose();
    Import.reset();
    Generator.reset();
}

// --- Materials ---------------------------------------------------------------------------------

std::shared_ptr<engine::Material> ModelLoader::Materials::Default() {
    auto material = ModelSurface::NewMaterial(Vec4(1), nullptr);
    // ImportGltf copies this list into the result; a material left out of it would not be released
    // by Discard.
    Created.push_back(material);
    return material;
}

std::shared_ptr<engine::Material> ModelLoader::Materials::Generate(const engine::gltf::MaterialInfo& info) {
    // glTF gives the base colour factor in linear light. Red, green and blue are converted to
    // gamma; alpha is coverage, not light, and passes unchanged.
    const Vec4 linear = info.baseColorFactor;
    Vec4 colour(LinearToGamma(linear.r), LinearToGamma(linear.g), LinearToGamma(linear.b), linear.a);
    std::shared_ptr<engine::Texture> texture;
    if (info.baseColorTexture >= 0 && info.baseColorTexture < info.textureCount) texture = info.texture;
    auto material = ModelSurface::NewMaterial(colour, texture);
    material->SetName(info.name.empty() ? "Model" : info.name);
    Created.push_back(material);
    return material;
}

// --- Loader ------------------------------------------------------------------------------------

ModelLoader::ModelLoader(engine::Scene& scene) : scene_(scene) {}

ModelLoader::~ModelLoader() = default;

engine::Node& ModelLoader::Staging() {
    // The node is made on first use and again after it has been discarded, so ask for it each time
    // instead of keeping the reference.
    if (!staging_ || staging_->Discarded()) {
        staging_ = &scene_.Create("Model staging");
        staging_->SetActive(false);
    }
    return *staging_;
}

std::string ModelLoader::TooLargeText() {
    return fmt::format("file is larger than {} MB", MaxMegabytes);
}

float ModelLoader::GuessMetresPerUnit(const MeshData& mesh, std::string_view extension) {
    if (Lower(std::string(extension)) == ".stl") return 0.001f; // STL files are taken as millimetres
    const MeshData::Box box = mesh.Bounds();
    // Extents is half the box, hence the doubling. The longest side picks the unit: 1.8 is taken
    // as metres, 180 as centimetres (× 0.01 = 1.8 m) and 1800 as millimetres (× 0.001 = 1.8 m). An
    // empty mesh has side 0 and gets 1.
    const float side = 2 * std::max({box.Extents.x, box.Extents.y, box.Extents.z});
    if (side <= 3) return 1;
    if (side <= 300) return 0.01f;
    return 0.001f;
}

// Gives the size of the files a glTF refers to, and a flag that is true when the file could not be
// read or the scan met a remote, unresolved or faulty reference. A file whose size cannot be had
// or is over MaxBytes gives 0 and false.
std::pair<std::uint64_t, bool> ModelLoader::ExternalFiles(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > MaxBytes) return {0, false};
    std::string bytes, error;
    if (!engine::Files::ReadAll(path, bytes, error, MaxBytes)) return {0, true};
    std::string_view json = bytes;
    if (engine::gltf::LooksBinary(bytes) || Lower(path.extension().string()) == ".glb") {
        json = engine::gltf::GlbJson(bytes, error);
        if (!error.empty()) return {0, false}; // no readable JSON: the import refuses it
    }
    engine::gltf::ExternalScan scan = engine::gltf::ScanExternalFiles(json, path.parent_path());
    return {scan.bytes, scan.remote || !scan.unresolved.empty() || !scan.error.empty()};
}

std::optional<std::string> ModelLoader::Remembered(const fs::path& path) {
    // An entry holds only while the file's time and size are both unchanged. Once either differs
    // or cannot be read, it is dropped and the file gets a fresh try.
    auto it = refusals_.find(path);
    if (it == refusals_.end()) return std::nullopt;
    std::error_code ec;
    auto modified = fs::last_write_time(path, ec);
    // file_size clears ec when it succeeds, so it is called only if the time was read; otherwise
    // the first failure would be lost.
    auto bytes = ec ? 0 : fs::file_size(path, ec);
    if (ec || modified != it->second.modified || bytes != it->second.bytes) {
        refusals_.erase(it);
        return std::nullopt;
    }
    return it->second.error;
}

void ModelLoader::Remember(const fs::path& path, const std::string& error) {
    if (!FixedRefusal(error)) return;
    std::error_code ec;
    Refusal refusal;
    refusal.modified = fs::last_write_time(path, ec);
    if (!ec) refusal.bytes = fs::file_size(path, ec);
    if (ec) return;
    refusal.error = error;
    refusals_[path] = std::move(refusal);
}

engine::Routine ModelLoader::Load(std::string id, std::optional<std::string> path, Done done, Wanted wanted) {
    if (!wanted) wanted = [] { return true; };
    // 1. Practice models and the practice scene.
    if (id.rfind(Primitives::Prefix, 0) == 0) {
        Primitives::SceneAsset scene = Primitives::Scene(id);
        if (scene.AssetPath) {
            std::string bytes;
            if (!engine::Assets::LoadBytes(*scene.AssetPath, bytes, {".glb", ".gltf"})) {
                done(nullptr, "practice scene missing from the build");
                co_return;
            }
            // The importer refers to the generator, so the generator lives on the heap: moving the
            // unique_ptr into ImportGltf leaves its address unchanged.
            auto generator = std::make_unique<Materials>();
            auto importer = std::make_unique<engine::gltf::Importer>(*generator);
            importer->LoadBytes(std::move(bytes), false);
            // The inner routine is stepped once per frame from here and belongs to this coroutine,
            // so dropping the outer load destroys the inner one too.
            engine::Routine sub = ImportGltf(std::move(importer), std::move(generator), id, std::nullopt,
                                             std::move(done), std::move(wanted), scene.Look, scene.Scale);
            while (sub.Step()) co_await engine::NextFrame{};
            co_return;
        }
        std::optional<MeshData> mesh = Primitives::Build(id);
        if (!mesh) {
            done(nullptr, "unknown practice model");
            co_return;
        }
        std::map<std::string, engine::Image> none;
        done(Create(*mesh, none, Staging(), id, 1), {});
        co_return;
    }
    // 2. No file.
    if (!path) {
        done(nullptr, "model not found");
        co_return;
    }
    const fs::path file = *path;
    if (std::optional<std::string> refused = Remembered(file)) {
        done(nullptr, *refused);
        co_return;
    }
    const std::string extension = Lower(file.extension().string());
    const std::string name = file.stem().string();
    // Wraps the caller's done so that a refusal is noted whichever branch below reports it. The
    // lambda holds this, so the loader must outlive the routine.
    Done remembering = [this, file, done = std::move(done)](std::unique_ptr<Result> result, const std::string& error) {
        if (!result) Remember(file, error);
        done(std::move(result), error);
    };
    // 3. glTF and GLB: the importer reads, checks and parses on a worker.
    if (extension == ".glb" || extension == ".gltf") {
        auto generator = std::make_unique<Materials>();
        auto importer = std::make_unique<engine::gltf::Importer>(*generator);
        importer->LoadFile(file);
        engine::Routine sub = ImportGltf(std::move(importer), std::move(generator), name, file, std::move(remembering),
                                         std::move(wanted), ModelLook::Clay, 0);
        while (sub.Step()) co_await engine::NextFrame{};
        co_return;
    }
    // 4. STL and OBJ on a worker.
    engine::Routine sub = LoadMesh(file.string(), extension, std::move(remembering), std::move(wanted));
    while (sub.Step()) co_await engine::NextFrame{};
}

engine::Routine ModelLoader::LoadMesh(std::string path, std::string extension, Done done, Wanted wanted) {
    CancelOnExit cancel;
    auto task = engine::TaskPool::Shared().Run(
        [path, extension, token = cancel.token] { return ReadMesh(path, extension, token); });
    while (!task->IsCompleted()) {
        if (!wanted()) {
            done(nullptr, "superseded");
            co_return;
        }
        co_await engine::NextFrame{};
    }
    if (task->IsFaulted()) {
        done(nullptr, task->Error().empty() ? "the model could not be read" : task->Error());
        co_return;
    }
    // Asked again because the loop never asks when the task is already finished, and the answer
    // may have changed since the last frame. The build below costs main-thread time.
    if (!wanted()) {
        done(nullptr, "superseded");
        co_return;
    }
    MeshRead& read = task->Result();
    std::unique_ptr<Result> result;
    std::string error;
    try {
        // Must come before Create, which moves the positions out of the mesh and leaves Bounds
        // nothing to measure.
        float metres = GuessMetresPerUnit(read.mesh, extension);
        result = Create(read.mesh, read.pictures, Staging(), fs::path(path).stem().string(), metres);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // done is called outside the try, so an exception from the caller's code is not taken for a
    // failed build and reported by a second call.
    if (result)
        done(std::move(result), {});
    else
        done(nullptr, error.empty() ? "the model could not be read" : error);
}

engine::Routine ModelLoader::ImportGltf(std::unique_ptr<engine::gltf::Importer> importer,
                                        std::unique_ptr<Materials> generator, std::string name,
                                        std::optional<fs::path> file, Done done, Wanted wanted, ModelLook look,
                                        float scale) {
    using engine::gltf::Failure;
    // 1-2. Wait for the worker; a load no longer wanted is cancelled (the importer goes).
    while (importer->Loading()) {
        if (!wanted()) {
            done(nullptr, "superseded");
            co_return;
        }
        co_await engine::NextFrame{};
    }
    if (!wanted()) {
        done(nullptr, "superseded");
        co_return;
    }
    // Of these texts FixedRefusal accepts only the size and remote ones; a missing, cancelled or
    // unreadable file is tried afresh next time.
    switch (importer->GetFailure()) {
    case Failure::None: break;
    case Failure::Missing: done(nullptr, "file is missing"); co_return;
    case Failure::TooLarge: done(nullptr, TooLargeText()); co_return;
    case Failure::Remote: done(nullptr, std::string(RemoteText)); co_return;
    case Failure::Cancelled: done(nullptr, "superseded"); co_return;
    case Failure::Unreadable: done(nullptr, "not a readable glTF"); co_return;
    }
    // Refused before any engine object exists: the main scene's triangles as the file has them.
    const std::uint64_t planned = importer->Model() ? importer->Model()->SceneTriangles() : 0;
    // Uses the wording of MeshData::Check, which FixedRefusal looks for. Thousands are cut, not
    // rounded: 1,999,999 triangles read "1999k". An empty string means the count is accepted.
    auto refuseCount = [](std::uint64_t triangles) -> std::string {
        if (triangles == 0) return "the model has no faces";
        if (triangles > MaxTriangles) return fmt::format("{}k triangles, more than {}k", triangles / 1000, MaxTriangles / 1000);
        return {};
    };
    if (std::string error = refuseCount(planned); !error.empty()) {
        done(nullptr, error);
        co_return;
    }
    // 3. Build the main scene under its own node in the staging area.
    auto result = std::make_unique<Result>();
    engine::Node& node = scene_.Create(name, &Staging());
    result->Root = &node;
    if (!importer->InstantiateMainScene(node)) {
        done(nullptr, "the glTF scene could not be built"); // result releases the node
        co_return;
    }
    // 4-5. Count what was built: every renderer, skinned ones included.
    std::vector<engine::MeshRenderer*> renderers = ModelSurface::Renderers(node);
    // The earlier count came from the file and allowed a cheap refusal; this one goes by the
    // renderers that now exist, and both must pass.
    if (std::string error = refuseCount(ModelSurface::CountTriangles(renderers)); !error.empty()) {
        result->Owned.insert(result->Owned.end(), importer->Created().begin(), importer->Created().end());
        done(nullptr, error);
        co_return;
    }
    // 6. The result keeps the importer's objects and the generator's materials.
    result->Owned.insert(result->Owned.end(), importer->Created().begin(), importer->Created().end());
    for (auto& material : generator->Created) {
        result->Materials.push_back(material);
        result->Owned.push_back(material);
    }
    for (engine::MeshRenderer* renderer : renderers) {
        const engine::Mesh* mesh = ModelSurface::MeshOf(*renderer);
        if (mesh && !mesh->Colors().empty()) ModelSurface::UseVertexColors(*renderer);
    }
    // The result takes over both objects and keeps them until Discard. The moves come after the
    // loops because those still read the lists through importer and generator.
    result->Import = std::move(importer);
    result->Generator = std::move(generator);
    result->Look = look;
    result->Scale = scale;
    (void)file;
    done(std::move(result), {});
}

} // namespace qm
