/*
 * Draws a scene's cameras and recorded command lists with OpenGL ES 3. For a camera, Collect
 * gathers and sorts the active items, PrepareDraws joins runs of alike neighbours into instanced
 * draws and uploads their data, and each eye replays that one list before its image is resolved or
 * post-processed. Meshes, textures, programs and targets are made on first use and renewed when
 * their version changes; streamed textures arrive over several frames through StreamUploads. The
 * GL state set here is remembered to skip repeated calls, so ResetStateCache has to follow any
 * foreign use of the context.
 */
#include "engine/render/GlesRenderer.h"
#include "engine/render/GlStorageMaker.h"
#include "engine/render/GlWorker.h"

#include "engine/scene/SortingGroup.h"

#include <GLES3/gl31.h>
#include <fmt/format.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/os/Console.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CommandList.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshBatch.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SortingGroup.h"
#include "engine/scene/Texture.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace engine {

namespace {

// Mip chains are made on a thread of their own, so that they never hold up the pictures still
// being decoded on the shared pool. At the normal priority: at the background one, twelve
// restored 8192 x 4096 pictures on a loaded machine were not all showing 2 s after the restore.
TaskPool& MipThread() {
    static TaskPool pool(1);
    return pool;
}

// A finished stream's pixels (a large picture's level 0 and its chain, hundreds of megabytes)
// are given back on a thread of their own: freeing that much took 15-35 ms of a frame.
void Release(std::unique_ptr<GlStream> stream) {
    if (stream) DestroyOffThread(std::move(stream));
}

// The bytes of storage for levels of a texture, level 0 w x h.
std::size_t StorageBytes(int w, int h, int levels, int channels) {
    // Each side halves per level but stays at least 1. A 2048 x 1024 picture with 4 channels and
    // 12 levels takes 11,184,812 bytes; its last level would be 1 x 0 without the lower bound.
    std::size_t bytes = 0;
    for (int l = 0; l < levels; ++l)
        bytes += std::size_t(std::max(1, w >> l)) * std::size_t(std::max(1, h >> l)) * std::size_t(channels);
    return bytes;
}

// A cost per byte learnt from calls large enough that their fixed part does not count.
void Learn(double& secondsPerByte, double seconds, std::size_t bytes) {
    // Calls below 64 KiB teach nothing, as their fixed cost would pass for a cost per byte.
    if (bytes < (std::size_t(64) << 10)) return;
    const double sample = seconds / double(bytes);
    // The first sample is taken as it is, since 0 stands for nothing learnt yet. Later ones move
    // the value a quarter of the way: a cost of 1 ns with a sample of 2 ns becomes 1.25 ns.
    secondsPerByte = secondsPerByte > 0 ? 0.75 * secondsPerByte + 0.25 * sample : sample;
}

// The place in line of a streamed texture that no draw of the frame asked for.
constexpr float NotInView = 10.f;

// Queues above this are see-through and drawn back to front.
constexpr int OpaqueQueueLast = 2500;
constexpr int FloatsPerVertex = 12; // position 3, normal 3, uv 2, colour 4
// A mesh without normals and uvs (vector drawings, flat shapes) uploads its positions and
// colours straight from its arrays, one block after the other, without an interleaved copy;
// the missing attributes read their constant values (normal 0 0 -1, uv 0 0, colour white).

const int MainTexId = Shader::PropertyToId("_MainTex");
const int ZTestId = Shader::PropertyToId("_ZTest");
const int DepthWriteId = Shader::PropertyToId("_DepthWrite");
const int CullId = Shader::PropertyToId("_Cull");

// Maps the number a material gives for _ZTest. 4 and unlisted numbers mean less-or-equal; 0 lands
// there too, but ApplyState switches the test off for it, so its function is not sent.
GLenum DepthFunction(int f) {
    switch (f) {
    case 1:
        return GL_NEVER;
    case 2:
        return GL_LESS;
    case 3:
        return GL_EQUAL;
    case 5:
        return GL_GREATER;
    case 6:
        return GL_NOTEQUAL;
    case 7:
        return GL_GEQUAL;
    case 8:
        return GL_ALWAYS;
    default:
        return GL_LEQUAL;
    }
}

// Bitwise, so that -0 and NaN are sent when they differ from what the program holds.
template <typename T> bool Same(const SentUniform<T>& sent, const T& value) {
    return sent.known && std::memcmp(&sent.value, &value, sizeof(T)) == 0;
}

// Sends to the program in use, so UseProgram must have run for the program that owns this
// location. A negative location means the program has no such uniform.
void SendMatrix(GLint location, const Mat4& m, SentUniform<Mat4>& sent) {
    if (location < 0 || Same(sent, m)) return;
    glUniformMatrix4fv(location, 1, GL_FALSE, &m[0][0]);
    sent = {m, true};
}

GLuint SolidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    const std::uint8_t pixel[4] = {r, g, b, a};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // The texture has one level, and GL's default minifying filter expects mip levels: without
    // this line the texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// The full-screen mesh holds clip-space corners already, so the position passes through without a
// matrix.
constexpr const char* CopyVertex = R"(
out vec2 uv;
void main() { uv = qm_UV; gl_Position = vec4(qm_Position.xy, 0.0, 1.0); }
)";
constexpr const char* CopyFragment = R"(
uniform sampler2D _MainTex;
in vec2 uv;
void main() { qm_FragColor = texture(_MainTex, uv); }
)";

} // namespace

GlesRenderer::GlesRenderer() : queue_(std::make_shared<GlDeletionQueue>()) {}

namespace {
// The first renderer made while there is none; it stays the active one until it is destroyed.
Renderer* active = nullptr;
} // namespace

Renderer* Renderer::Active() {
    return active;
}

// The renderer's context must be current. The two helpers go first, so their threads have ended
// before the queue is emptied and the remaining names are deleted.
GlesRenderer::~GlesRenderer() {
    if (active == this) active = nullptr;
    offThread_.reset();
    storageMaker_.reset();
    queue_->Flush();
    if (copyProgram_) glDeleteProgram(copyProgram_);
    if (instanceBuffer_) glDeleteBuffers(1, &instanceBuffer_);
    // GL ignores the name 0 in these deletions, so a renderer that Create gave up on half way can
    // be destroyed as well.
    GLuint merged[2] = {mergedVbo_, mergedIbo_};
    glDeleteBuffers(2, merged);
    if (mergedVao_) glDeleteVertexArrays(1, &mergedVao_);
    GLuint solids[3] = {white_, black_, gray_};
    glDeleteTextures(3, solids);
}

// Needs an ES 3 context current on the calling thread. On failure the error is filled in and the
// objects made so far go with the unfinished renderer.
std::unique_ptr<GlesRenderer> GlesRenderer::Create(std::string& error) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || !std::strstr(version, "OpenGL ES 3")) {
        error = fmt::format("need an OpenGL ES 3 context, have {}", version ? version : "none");
        return nullptr;
    }
    std::unique_ptr<GlesRenderer> r(new GlesRenderer());
    r->white_ = SolidTexture(255, 255, 255, 255);
    r->black_ = SolidTexture(0, 0, 0, 255);
    r->gray_ = SolidTexture(128, 128, 128, 255);
    r->copyProgram_ = CompileProgram(CopyVertex, CopyFragment, error);
    if (!r->copyProgram_) return nullptr;
    glUseProgram(r->copyProgram_);
    // The sampler stays at unit 0 for good; FullScreen binds the picture to copy on that unit.
    glUniform1i(glGetUniformLocation(r->copyProgram_, "_MainTex"), 0);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Mesa's software rasteriser filters anisotropically at a cost of seconds a frame once a
    // few large pictures are in view; there, trilinear filtering stands in for it.
    const bool software = rendererName && std::strstr(rendererName, "llvmpipe");
    if (!software && extensions && std::strstr(extensions, "GL_EXT_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &r->maxAniso_);
    glGetIntegerv(GL_MAX_SAMPLES, &r->maxSamples_);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &r->maxVertexAttribs_);
    glGenBuffers(1, &r->instanceBuffer_);
    glGenBuffers(1, &r->mergedVbo_);
    glGenBuffers(1, &r->mergedIbo_);
    glGenVertexArrays(1, &r->mergedVao_);
    // The index buffer binding is part of the vertex array. Bound once here, it comes back
    // whenever mergedVao_ is bound; unbinding the array afterwards keeps later index bindings out
    // of it.
    glBindVertexArray(r->mergedVao_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->mergedIbo_);
    glBindVertexArray(0);
    r->mergeInstances_ = software;
    r->software_ = software;
    int major = 0, minor = 0;
    // Multisampled textures came with ES 3.1. "OpenGL ES 3.2 ..." parses as 3 and 2 and allows
    // reading samples; 3.0, or text that does not parse, leaves the eyes to be resolved first.
    r->readsSamples_ = std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2 && (major > 3 || minor >= 1);
    GLint maxSize = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // StartStream leaves out the top levels of a mipmapped picture whose longer side exceeds this.
    r->maxStreamedSize_ = software ? std::min(int(maxSize), SoftwareStreamedSize) : int(maxSize);
    // Called after maxSamples_ was read, because SetEyeSamples clamps to it.
    r->SetEyeSamples(software ? SoftwareEyeSamples : GpuEyeSamples);
    GLint units = 16;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // One entry for each texture unit, indexed by the unit number, so a unit must lie below this
    // count.
    r->boundTextures_.assign(std::size_t(units), 0);

    auto quad = std::make_shared<Mesh>("Full screen");
    quad->SetPositions({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    quad->SetUvs({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // Both triangles run clockwise on the screen, which ApplyState sets as the front for an
    // unmirrored matrix. Counter-clockwise ones would vanish under the default back-face culling.
    quad->SetIndices({0, 2, 1, 2, 3, 1});
    if (!active) active = r.get();
    r->fullScreen_ = std::move(quad);
    // Rows are tightly packed. With GL's default alignment of 4, a one-channel picture 3 pixels
    // wide would be read as if each row took 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::string why;
    // A null maker is a normal outcome: StartStream then asks for nothing ahead and StreamUploads
    // makes the storage itself.
    r->storageMaker_ = GlStorageMaker::ForCurrentContext(why);
    // Last, because the steps above bound textures and a program without recording them; this also
    // sets the constant attributes that lean meshes rely on.
    r->ResetStateCache();
    return r;
}

// Tried once: a refusal is remembered as null and not tried again. A worker that comes back may
// still be setting itself up, so the caller has to look at Ready or Failed.
GlWorker* GlesRenderer::OffThread() {
    if (!offThreadTried_) {
        offThreadTried_ = true;
        std::string why;
        offThread_ = GlWorker::ForCurrentContext(why);
    }
    return offThread_.get();
}

void GlesRenderer::SetEyeSamples(int samples) {
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow.
    eyeSamples_ = std::clamp(samples, 1, std::max(1, maxSamples_));
}

void GlesRenderer::Report(const std::string& message) {
    // Each distinct message is passed on once in the renderer's life. Otherwise a broken mesh or
    // shader would repeat its complaint in each frame that draws it.
    if (std::find(reported_.begin(), reported_.end(), message) != reported_.end()) return;
    reported_.push_back(message);
    if (OnError)
        OnError(message);
    else
        Console::Error("renderer: " + message);
}

void GlesRenderer::Render(const Scene& scene) {
    // The cameras are gathered first and drawn after the walk, in the order the walk met them.
    std::vector<Camera*> cameras;
    scene.Walk([&](Node& node) {
        if (!node.ActiveInHierarchy()) return;
        for (const auto& c : node.Components())
            if (auto* camera = dynamic_cast<Camera*>(c.get()); camera && camera->Enabled())
                cameras.push_back(camera);
    });
    for (Camera* camera : cameras)
        RenderCamera(scene, *camera);
}

// Orders two items by queue, distance, group and then the finer keys. A grouped item stands at its
// group's queue and distance: an item 3 away in a group 2 away competes with outside items as if
// it were at 2. That keeps a group's items together, with nothing foreign drawn between them.
bool GlesRenderer::DrawsBefore(const Item& a, const Item& b) {
    const int queueA = a.group ? a.groupQueue : a.queue, queueB = b.group ? b.groupQueue : b.queue;
    if (queueA != queueB) return queueA < queueB;
    const float distanceA = a.group ? a.groupDistance : a.distance;
    const float distanceB = b.group ? b.groupDistance : b.distance;
    const bool seeThrough = queueA > OpaqueQueueLast;
    // See-through queues draw the farthest first, so nearer things blend over what lies behind.
    // Opaque ones draw the nearest first, so the depth test can reject hidden pixels early.
    if (distanceA != distanceB) return seeThrough ? distanceA > distanceB : distanceA < distanceB;
    // Two groups at the same queue and distance are told apart by address; the order between them
    // is arbitrary, but their items do not mix.
    if (a.group != b.group) return std::less<const Node*>()(a.group, b.group);
    if (a.queue != b.queue) return a.queue < b.queue;
    // Inside a flat group distance does not count. Sorting by material, mesh and texture puts
    // alike items side by side, which is what PrepareDraws needs to join them.
    if (a.flat && b.flat) {
        if (a.material != b.material) return std::less<const Material*>()(a.material, b.material);
        if (a.mesh != b.mesh) return std::less<const Mesh*>()(a.mesh, b.mesh);
        if (a.texture != b.texture) return std::less<const void*>()(a.texture, b.texture);
        return a.order < b.order;
    }
    if (a.distance != b.distance) return a.queue > OpaqueQueueLast ? a.distance > b.distance : a.distance < b.distance;
    // The order of collection settles the remaining ties. std::sort is not stable, so without it
    // equal items could swap from frame to frame and flicker.
    return a.order < b.order;
}

void GlesRenderer::Collect(const Scene& scene, const Camera& camera, Vec3 eye) {
    items_.clear();
    std::uint32_t mask = camera.CullingMask();
    // The sorting group that the walk is inside. It is handed down by value, so a group set at one
    // node reaches the nodes below it and not its siblings.
    struct Group {
        const Node* node = nullptr;
        int queue = 0;
        float distance = 0;
        bool flat = false;
    };
    // Walk by hand so inactive subtrees are skipped and world matrices are built once.
    struct Walker {
        GlesRenderer& self;
        std::uint32_t mask;
        Vec3 eye;
        Vec3 forward;
        void Add(const MeshRenderer& r, const Mat4& world, const Group& group) {
            // The layer number selects one bit of the camera's mask: layer 3 is drawn when bit 3,
            // value 8, is set.
            if (!r.Enabled() || !(mask & (1u << r.Layer()))) return;
            const Mesh* mesh = r.GetMesh().get();
            if (!mesh || mesh->Positions().empty()) return;
            Vec3 centre = Vec3(world * Vec4(mesh->GetBounds().center, 1));
            float distance = glm::length(centre - eye);
            // The angle between the view direction and the item's centre, in radians from 0 to
            // about 3.14. It becomes the streaming priority of the item's textures, smaller first,
            // and stays below NotInView. The clamp keeps rounding from pushing the cosine outside
            // the range acos accepts, and the distance test avoids dividing by zero.
            float angle = distance > 1e-6f
                              ? std::acos(std::clamp(glm::dot((centre - eye) / distance, forward), -1.f, 1.f))
                              : 0.f;
            // A negative determinant means the matrix mirrors, which turns the triangles' winding
            // round; ApplyState then swaps the front face.
            const bool mirrored = glm::determinant(Mat3(world)) < 0;
            for (std::size_t s = 0; s < mesh->SubMeshCount(); ++s) {
                const Material* m = r.MaterialFor(s);
                if (!m || !m->GetShader() || mesh->Indices(s).empty()) continue;
                // The number of items so far serves as the collection order that breaks ties in
                // DrawsBefore.
                Item item{m->RenderQueue(), distance, self.items_.size(), &r, mesh, m, s, world, angle, mirrored};
                // Opaque draws keep their own order: depth sorts them out.
                if (group.node && item.queue > OpaqueQueueLast) {
                    item.group = group.node;
                    item.groupQueue = group.queue;
                    item.groupDistance = group.distance;
                    if (group.flat) {
                        item.flat = true;
                        if (r.HasPropertyBlock())
                            for (const auto& e : r.Block().Entries())
                                if (e.type == PropertyType::Texture) {
                                    // The block's first texture entry becomes the sort key, so
                                    // items showing the same picture become neighbours.
                                    item.texture = e.texture.get();
                                    break;
                                }
                    }
                }
                self.items_.push_back(item);
            }
        }
        // `batch` is the innermost batch above the node, `parentLocal` the parent's matrix
        // relative to the batch's node.
        void Visit(const Node& node, const Mat4& parent, Group group, MeshBatch* batch, const Mat4& parentLocal) {
            // Returning here leaves out the whole subtree, so inactive nodes cost nothing further
            // down.
            if (!node.ActiveSelf() || node.Discarded()) return;
            // What the node holds, told by the components' roles.
            const SortingGroup* sorting = nullptr;
            MeshBatch* own = nullptr;
            bool drawsHere = false, batchedHere = false;
            for (const auto& c : node.Components()) {
                switch (c->GetRole()) {
                case Component::Role::Renderer:
                    (static_cast<const MeshRenderer*>(c.get())->Batch() ? batchedHere : drawsHere) = true;
                    break;
                case Component::Role::SortingGroup:
                    if (!sorting) sorting = static_cast<const SortingGroup*>(c.get());
                    break;
                case Component::Role::MeshBatch:
                    if (!own) own = static_cast<MeshBatch*>(c.get());
                    break;
                case Component::Role::Other:
                    break;
                }
            }
            const bool parentOfSome = !node.Children().empty();
            const Mat4 localMatrix = node.LocalMatrix();
            // The world matrix for what draws here and below; a member of a batch needs only its
            // place in the batch.
            Mat4 world(1), local(1);
            // Left at identity where nothing reads it: a batched leaf without a group or batch of
            // its own needs just its local matrix, which saves a multiplication for each such
            // member.
            if (drawsHere || parentOfSome || sorting || own) world = parent * localMatrix;
            if (batch && (batchedHere || parentOfSome)) local = parentLocal * localMatrix;
            // The outermost enabled group wins, as a node already inside one does not open
            // another. The group's distance is measured to the node's own origin, not to the
            // centre of what it holds.
            if (!group.node && sorting && sorting->Enabled())
                group = {&node, sorting->queue, glm::length(Vec3(world[3]) - eye), sorting->flat};
            if (drawsHere || batchedHere)
                for (const auto& c : node.Components()) {
                    if (c->GetRole() != Component::Role::Renderer) continue;
                    const auto* r = static_cast<const MeshRenderer*>(c.get());
                    // A member is not drawn on its own, even when it is disabled or belongs to a
                    // batch other than the innermost one above it; in those cases it is not noted
                    // either.
                    if (r->Batch()) {
                        // Drawn by its batch, which is told that it shows and where.
                        if (r->Batch() == batch && r->Enabled()) batch->Note(*r, local);
                        continue;
                    }
                    if (own && r == &own->Renderer()) continue; // after the members, below
                    Add(*r, world, group);
                }
            if (own) {
                // The members report through Note while the children are visited, between
                // BeginPass and EndPass. The batch's own renderer is added after EndPass, so that
                // Add sees the mesh as the finished pass leaves it.
                own->BeginPass();
                // Starting from identity makes the members' matrices relative to the batch's node.
                // Moving that node changes world but none of the matrices noted.
                for (const Node* child : node.Children())
                    Visit(*child, world, group, own, Mat4(1));
                own->EndPass();
                Add(own->Renderer(), world, group);
                // The children were visited above; going on would visit them a second time outside
                // the batch.
                return;
            }
            for (const Node* child : node.Children())
                Visit(*child, world, group, batch, local);
        }
    } walker{*this, mask, eye, camera.GetNode().Forward()};
    for (const Node* root : scene.Roots())
        walker.Visit(*root, Mat4(1), {}, nullptr, Mat4(1));
    // Sorted as pointers: an item holds a matrix, and moving 200 of them about costs more than
    // the comparisons.
    sorted_.resize(items_.size());
    // The pointers are taken after the walk, since adding items may move the array. They hold
    // until the next Collect.
    for (std::size_t i = 0; i < items_.size(); ++i)
        sorted_[i] = &items_[i];
    std::sort(sorted_.begin(), sorted_.end(), [](const Item* a, const Item* b) { return DrawsBefore(*a, *b); });
}

// Draws one camera into its image or images. The order matters: deletions and texture bands first,
// then Collect, then PrepareDraws, whose draws refer to places in the sorted list, and then the
// eyes.
void GlesRenderer::RenderCamera(const Scene& scene, Camera& camera) {
    queue_->Flush();
    // The bands of the pictures on their way, within the frame's budget, before the drawing.
    StreamUploads();
    std::vector<EyeView> eyes = camera.Eyes();
    const auto& target = camera.Target();
    // The same size Eyes() took its aspect from.
    int width = camera.ImageWidth();
    int height = camera.ImageHeight();
    // The camera's wish, limited by what the renderer allows: a wish of 4 with eyeSamples_ at 2
    // gives 2.
    int samples = std::clamp(camera.MsaaSamples(), 1, eyeSamples_);
    // The post pass resolves the samples itself where it can read them: one pass an eye.
    const Material* post = camera.PostPass().get();
    const bool fold = samples > 1 && FoldsResolve() && post && post->GetShader() &&
                      post->GetShader()->MultisampledTexture() >= 0;
    auto& images = camera.Images();
    // The images stay with the camera between frames, so targets are made anew only when the size,
    // the sample count or the kind of target changes.
    images.resize(eyes.size());
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        auto& img = images[i];
        if (!img.scene || img.scene->Width() != width || img.scene->Height() != height ||
            img.scene->MsaaSamples() != samples)
            img.scene = std::make_shared<RenderTarget>(width, height, true, samples);
        // Set each frame, because whether samples are kept depends on the post pass and on
        // FullScreenSamples having worked so far.
        img.scene->SetKeepSamples(fold);
        // The final image is the eye's own target if there is one, else the camera's target for
        // the first eye, else an image made here. An earlier frame's image is replaced when it is
        // the camera's target, wraps an outside texture or has the wrong size.
        if (i < camera.EyeTargets().size() && camera.EyeTargets()[i])
            img.final = camera.EyeTargets()[i];
        else if (i == 0 && target)
            img.final = target;
        else if (!img.final || img.final == target || img.final->ColorTexture()->ExternalName() ||
                 img.final->Width() != width || img.final->Height() != height)
            img.final = std::make_shared<RenderTarget>(width, height, false, 1);
    }
    // Without a post pass, a single-sampled eye with depth is drawn straight into its target:
    // there is nothing to do between the drawing and the image.
    const bool direct = !post && samples == 1;
    // Collected, sorted and batched once: both eyes draw the same list.
    Collect(scene, camera, camera.GetNode().Position());
    // Needs the sorted list just made; the draws hold indices into it, so sorting again without
    // this step would make them point at other items.
    PrepareDraws();
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        // The last value is 1 when the eye gets fewer samples than the camera asked for, as with 4
        // wanted and 1 given, and 0 otherwise; shaders receive it as smoothEdges.
        Pass pass{camera.View(eyes[i]), camera.Projection(eyes[i]), camera.EyePosition(eyes[i]),
                  samples < camera.MsaaSamples() ? 1.f : 0.f};
        const bool straight = direct && images[i].final->HasDepth() && images[i].final->MsaaSamples() == 1;
        const RenderTarget& sceneImage = straight ? *images[i].final : *images[i].scene;
        BindTarget(sceneImage);
        Vec4 clear = camera.ClearColor();
        // GL's clear obeys the depth mask. After a draw that switched depth writing off, the depth
        // buffer would keep the last image's values without this.
        SetDepth(true, GL_LEQUAL, true);
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const Draw& draw : draws_) {
            const Item& item = *sorted_[draw.first];
            if (draw.count > 1) {
                DrawInstances(pass, draw);
                continue;
            }
            const PropertySheet* block =
                item.renderer->HasPropertyBlock() ? &item.renderer->Block() : nullptr;
            // TextureFor passes this on to streamed textures that the draw needs, so pictures near
            // the centre of view are uploaded first.
            drawPriority_ = item.angle;
            DrawItem(pass, *item.mesh, item.subMesh, item.matrix, *item.material, block);
        }
        // The post pass and the copy below are not tied to any item; 0 puts their textures at the
        // front of the line.
        drawPriority_ = 0;
        if (straight) continue;
        if (fold) {
            // The final image is bound before the pass, which reads the samples straight from the
            // scene image without a resolve in between.
            BindTarget(*images[i].final);
            FullScreenSamples(sceneImage, *post);
        } else {
            // The samples have to be in the colour texture before it is sampled. Without a post
            // material FullScreen makes a plain copy.
            Resolve(sceneImage);
            BindTarget(*images[i].final);
            FullScreen(images[i].scene->ColorTexture(), post);
        }
        // A target given from outside may be multisampled itself; for a single-sampled one this
        // does nothing.
        Resolve(*images[i].final);
    }
}

// Plays a recorded list in order. The target and the view and projection last set apply to the
// draws that follow; clears and mesh draws before a first target are skipped.
void GlesRenderer::Execute(const CommandList& commands) {
    queue_->Flush();
    Pass pass;
    const RenderTarget* current = nullptr;
    for (const auto& c : commands.Commands()) {
        switch (c.kind) {
        case CommandList::Kind::SetTarget:
            // The target being left is resolved now, since a later command may sample its colour
            // texture.
            if (current) Resolve(*current);
            current = c.target.get();
            if (current) BindTarget(*current);
            break;
        case CommandList::Kind::Clear:
            if (!current) break;
            SetDepth(true, GL_LEQUAL, true);
            glClearColor(c.colour.r, c.colour.g, c.colour.b, c.colour.a);
            glClear((c.clearColour ? GL_COLOR_BUFFER_BIT : 0) | (c.clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
            break;
        case CommandList::Kind::SetViewProjection:
            pass.view = c.view;
            pass.projection = c.projection;
            // The translation of the inverted view matrix is the camera's place in the world.
            pass.cameraPosition = Vec3(glm::inverse(c.view)[3]);
            break;
        case CommandList::Kind::DrawMesh:
            if (current && c.mesh && c.material && c.material->GetShader())
                DrawItem(pass, *c.mesh, c.subMesh, c.matrix, *c.material, c.hasBlock ? &c.block : nullptr);
            break;
        case CommandList::Kind::Blit:
            if (!c.target || !c.source) break;
            // The source may be what this list has drawn so far.
            if (current) Resolve(*current);
            BindTarget(*c.target);
            FullScreen(c.source, c.material.get());
            Resolve(*c.target);
            // The blit bound another target, so the list's own is bound again for the draws that
            // follow. Where both are the same one it is still bound.
            if (current && current != c.target.get()) BindTarget(*current);
            break;
        }
    }
    if (current) Resolve(*current);
}

// Covers the bound target with a picture, through the material when it has a shader and with the
// copy program otherwise. The caller binds the target and has resolved the source if it was drawn
// with several samples.
void GlesRenderer::FullScreen(const std::shared_ptr<Texture>& source, const Material* material) {
    if (material && material->GetShader()) {
        PropertySheet block;
        block.SetTexture(MainTexId, source);
        // The count is put back afterwards, so drawCalls tells the scene's draws without the
        // full-screen passes.
        int draws = stats_.drawCalls;
        DrawItem(Pass{}, *fullScreen_, 0, Mat4(1), *material, &block);
        stats_.drawCalls = draws;
        return;
    }
    GlMesh* mesh = MeshFor(*fullScreen_);
    GLuint texture = TextureFor(*source);
    // A texture still streaming gives 0, and the copy is left out for this frame.
    if (!mesh || !texture) return;
    // This path does without ApplyState, so it has to keep the remembered program, blending, depth
    // and culling in step by hand; a change not recorded would make the next draw skip a call it
    // needs.
    if (currentProgram_ != copyProgram_) {
        glUseProgram(copyProgram_);
        currentProgram_ = copyProgram_;
        ++stats_.programChanges;
    }
    if (blend_ != 0) {
        glDisable(GL_BLEND);
        blend_ = 0;
    }
    // With the test off, SetDepth leaves the function alone; the copy covers each pixel and writes
    // no depth.
    SetDepth(false, GL_ALWAYS, false);
    if (cull_ != 0) {
        glDisable(GL_CULL_FACE);
        cull_ = 0;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    boundTextures_[0] = texture;
    glBindVertexArray(mesh->vao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

void GlesRenderer::FullScreenSamples(const RenderTarget& source, const Material& material) {
    GlTarget* gt = TargetFor(source);
    if (!gt->samplesTexture) return;
    // The unit starts at -1 and SendProperties replaces it when it binds the samples. If it is
    // still -1 after DrawItem, the pass did not get that far.
    sampleSource_ = {gt->samplesTexture, gt->samples, source.Width(), source.Height(), -1};
    int draws = stats_.drawCalls;
    DrawItem(Pass{}, *fullScreen_, 0, Mat4(1), material, nullptr);
    stats_.drawCalls = draws;
    const int unit = sampleSource_.unit;
    // Cleared at once, or UseProgram would pick the multisampled variant for later draws too.
    sampleSource_ = {};
    if (unit < 0) {
        // The pass did not draw (its multisampled variant does not build here): from the next
        // frame on the eyes resolve first.
        readsSamples_ = false;
        Report(fmt::format("{} cannot read samples; eyes are resolved before it", material.GetShader()->Name()));
        return;
    }
    // Unbound again, so no later draw into that image finds it bound for reading.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    boundTextures_[std::size_t(unit)] = 0;
}

// Finds or builds the program variant for the shader's switches, the source's sample count and
// instancing, and puts it in use. False means that the variant does not compile and the draw must
// be left out.
bool GlesRenderer::UseProgram(const Shader& shader, const Material* material, const PropertySheet* block,
                              GlProgram*& out, bool instanced) {
    auto* set = Own<GlProgramSet>(shader.Gpu());
    if (!set) {
        auto made = std::make_unique<GlProgramSet>(queue_);
        set = made.get();
        shader.Gpu().Set(std::move(made));
    }
    // The variant: each switch's value from the block, the material, then the shader's default.
    switches_.clear();
    for (const auto& sw : shader.Switches()) {
        const PropertySheet::Entry* e = block ? block->Find(sw.id) : nullptr;
        if (!e && material) e = material->Values().Find(sw.id);
        float v = e ? e->value.x : shader.FindProperty(sw.id)->value.x;
        // Rounds to the nearest whole number, halves upwards: 0.5 becomes 1 and 1.4 becomes 1, so
        // a switch kept as a float still gives a steady key.
        switches_.push_back(int(std::floor(v + 0.5f)));
    }
    // Only a shader that declares a multisampled texture gets a variant for it; others keep the
    // count of 1 and share their ordinary variant.
    const int sourceSamples = sampleSource_.name && shader.MultisampledTexture() >= 0 ? sampleSource_.samples : 1;
    const std::uint64_t key = VariantKey(switches_, sourceSamples, instanced);
    // Consecutive draws often want the variant used last, which this finds without a search
    // through the set.
    GlProgram* program = set->last && set->lastKey == key ? set->last : nullptr;
    if (!program) {
        for (auto& [k, p] : set->programs)
            if (k == key) program = p.get();
        if (!program) {
            auto made = std::make_unique<GlProgram>(queue_);
            std::string error;
            BuildProgram(shader, switches_, sourceSamples, *made, error, instanced);
            if (made->failed) Report(fmt::format("shader {} does not compile: {}", shader.Name(), error));
            program = made.get();
            // A failed program is kept as well. Finding it again answers false below, where
            // otherwise the shader would be compiled anew for each draw.
            set->programs.emplace_back(key, std::move(made));
            currentProgram_ = 0; // BuildProgram leaves its program in use
            ++stats_.programBuilds;
        }
        set->last = program;
        set->lastKey = key;
    }
    if (program->failed) return false;
    // ResetStateCache raises the epoch when other code may have changed uniforms. Each program
    // notices on its next use and sends its values again.
    if (program->epoch != stateEpoch_) {
        program->ForgetSent();
        program->epoch = stateEpoch_;
    }
    if (currentProgram_ != program->name) {
        glUseProgram(program->name);
        currentProgram_ = program->name;
        ++stats_.programChanges;
    }
    out = program;
    return true;
}

void GlesRenderer::SetDepth(bool test, GLenum function, bool write) {
    // The remembered values are -1 after a reset, which equals neither 0 nor 1, so the first call
    // after it reaches GL.
    if (depthTest_ != int(test)) {
        test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        depthTest_ = int(test);
    }
    // The function is left as it is while the test is off, since GL does not consult it then;
    // depthFunc_ keeps telling what GL really holds.
    if (test && depthFunc_ != function) {
        glDepthFunc(function);
        depthFunc_ = function;
    }
    if (depthWrite_ != int(write)) {
        glDepthMask(write ? GL_TRUE : GL_FALSE);
        depthWrite_ = int(write);
    }
}

void GlesRenderer::ApplyState(const Shader& shader, const Material& material, const PropertySheet* block,
                              bool mirrored) {
    // The first place that has the value decides: the property block, the material, the shader's
    // default, then the fallback.
    auto value = [&](int id, float fallback) {
        if (block)
            if (const auto* e = block->Find(id)) return e->value.x;
        if (const auto* e = material.Values().Find(id)) return e->value.x;
        if (const auto* p = shader.FindProperty(id)) return p->value.x;
        return fallback;
    };
    int blend = shader.Blend() == BlendMode::Alpha ? 1 : 0;
    if (blend_ != blend) {
        if (blend) {
            glEnable(GL_BLEND);
            // Colour by source alpha; alpha accumulates coverage, so the image's alpha says how
            // much of passthrough each pixel hides.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        blend_ = blend;
    }
    // 0 switches the test off and DepthFunction translates the other numbers; where nothing gives
    // a value, 4 means less-or-equal.
    int zTest = int(value(ZTestId, 4));
    SetDepth(zTest != 0, DepthFunction(zTest), value(DepthWriteId, 1) != 0);
    // 0 draws both sides, 1 hides the fronts, and other values, including the default 2, hide the
    // backs.
    int cull = int(value(CullId, 2));
    if (cull_ != cull) {
        if (cull == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == 1 ? GL_FRONT : GL_BACK);
        }
        cull_ = cull;
    }
    // Fronts run clockwise in the left-handed scene; a mirroring transform turns them round.
    int front = mirrored ? 0 : 1;
    if (frontFace_ != front) {
        glFrontFace(front ? GL_CW : GL_CCW);
        frontFace_ = front;
    }
}

// Sends what is common to the draws of one eye. Each program remembers what it was sent, so while
// the program and the eye stay the same these calls mostly end at a comparison.
void GlesRenderer::SendPass(const Pass& pass, GlProgram& program) {
    SendMatrix(program.matrixV, pass.view, program.sentV);
    SendMatrix(program.matrixP, pass.projection, program.sentP);
    // The location is checked before the product is formed, so programs that do not use it save
    // the multiplication.
    if (program.matrixVP >= 0) SendMatrix(program.matrixVP, pass.projection * pass.view, program.sentVP);
    if (program.cameraPosition >= 0 && !Same(program.sentCameraPosition, pass.cameraPosition)) {
        glUniform3fv(program.cameraPosition, 1, &pass.cameraPosition[0]);
        program.sentCameraPosition = {pass.cameraPosition, true};
    }
    if (program.smoothEdges >= 0 && !Same(program.sentSmoothEdges, pass.smoothEdges)) {
        glUniform1f(program.smoothEdges, pass.smoothEdges);
        program.sentSmoothEdges = {pass.smoothEdges, true};
    }
}

// Sends the material's values and binds its textures for the program in use. A block's entry goes
// before the material's, and the shader's default stands in when neither has one.
void GlesRenderer::SendProperties(GlProgram& program, const Material& material, const PropertySheet* block) {
    const Shader& shader = *material.GetShader();
    // The same material drawn again without a block needs only its textures checked.
    bool same = !block && !program.lastHadBlock && program.lastMaterial == &material &&
                program.lastMaterialVersion == material.Values().Version();
    program.lastMaterial = &material;
    program.lastMaterialVersion = material.Values().Version();
    program.lastHadBlock = block != nullptr;
    for (auto& u : program.uniforms) {
        if (u.location < 0) continue;
        // Textures are looked at even for an unchanged material: the units are shared by the
        // programs, so another draw may have bound something else there, and TextureFor may have a
        // new version to upload.
        if (same && u.type != PropertyType::Texture) continue;
        const PropertySheet::Entry* e = block ? block->Find(u.id) : nullptr;
        if (!e) e = material.Values().Find(u.id);
        if (u.type == PropertyType::Texture && sampleSource_.name && u.id == shader.MultisampledTexture()) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, sampleSource_.name);
            boundTextures_[std::size_t(u.unit)] = sampleSource_.name;
            // Tells FullScreenSamples that the samples were bound, and on which unit it must
            // unbind them.
            sampleSource_.unit = u.unit;
            ++stats_.textureBinds;
            if (u.texelSize >= 0) {
                const float w = float(sampleSource_.width), h = float(sampleSource_.height);
                glUniform4f(u.texelSize, 1.f / w, 1.f / h, w, h);
                u.sentTexelSize = {Vec4(1.f / w, 1.f / h, w, h), true};
            }
            continue;
        }
        if (u.type == PropertyType::Texture) {
            const Texture* t = e ? e->texture.get() : nullptr;
            // An upload in TextureFor binds the texture on this same unit and records it, so the
            // comparison below then finds nothing left to do. 0 means no texture or one still
            // arriving, and the uniform's fallback colour is used.
            GLuint name = t ? TextureFor(*t, u.unit) : 0;
            if (!name)
                name = u.fallback == GlProgram::Fallback::Black  ? black_
                       : u.fallback == GlProgram::Fallback::Gray ? gray_
                                                                 : white_;
            if (boundTextures_[std::size_t(u.unit)] != name) {
                glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
                glBindTexture(GL_TEXTURE_2D, name);
                boundTextures_[std::size_t(u.unit)] = name;
                ++stats_.textureBinds;
            }
            if (u.texelSize >= 0) {
                float w = t ? float(t->Width()) : 1.f, h = t ? float(t->Height()) : 1.f;
                // A picture drawn from a smaller texture: the texels are the texture's.
                if (const auto* gt = t ? Own<GlTexture>(t->Gpu()) : nullptr; gt && gt->width > 0)
                    w = float(gt->width), h = float(gt->height);
                // One texel's size, then the size in texels: 2048 x 1024 gives (1/2048, 1/1024,
                // 2048, 1024).
                Vec4 size(1.f / w, 1.f / h, w, h);
                if (!Same(u.sentTexelSize, size)) {
                    glUniform4f(u.texelSize, size.x, size.y, size.z, size.w);
                    u.sentTexelSize = {size, true};
                }
            }
            continue;
        }
        const Vec4& v = e ? e->value : u.value;
        if (Same(u.sent, v)) continue;
        if (u.type == PropertyType::Float)
            glUniform1f(u.location, v.x);
        else
            glUniform4f(u.location, v.x, v.y, v.z, v.w);
        u.sent = {v, true};
    }
}

// Draws one sub-mesh with one material. The program comes first, because the uniforms below go to
// whichever program is in use, and the vertex array is bound last, after the steps that may upload
// a mesh or textures.
void GlesRenderer::DrawItem(const Pass& pass, const Mesh& mesh, std::size_t subMesh, const Mat4& matrix,
                            const Material& material, const PropertySheet* block) {
    const Shader& shader = *material.GetShader();
    GlProgram* program = nullptr;
    if (!UseProgram(shader, &material, block, program)) return;
    GlMesh* gm = MeshFor(mesh);
    // An invalid mesh, a sub-mesh it does not have and one without indices are all left out
    // without a draw call.
    if (!gm || subMesh >= gm->subMeshes.size() || gm->subMeshes[subMesh].second == 0) return;
    ApplyState(shader, material, block, glm::determinant(Mat3(matrix)) < 0);

    SendMatrix(program->objectToWorld, matrix, program->sentObjectToWorld);
    // The inverse is worked out just for programs that read it.
    if (program->worldToObject >= 0)
        SendMatrix(program->worldToObject, glm::inverse(matrix), program->sentWorldToObject);
    SendPass(pass, *program);
    if (program->matrixMVP >= 0) SendMatrix(program->matrixMVP, pass.projection * pass.view * matrix, program->sentMVP);
    SendProperties(*program, material, block);
    glBindVertexArray(gm->vao);
    // The pair counts indices, while GL wants an offset in bytes: a sub-mesh starting at index 6
    // begins at byte 24.
    auto [first, count] = gm->subMeshes[subMesh];
    glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(first * sizeof(std::uint32_t)));
    ++stats_.drawCalls;
}

namespace {

const PropertySheet* BlockOf(const MeshRenderer& renderer) {
    return renderer.HasPropertyBlock() ? &renderer.Block() : nullptr;
}

// The two blocks hold the same values apart from the shader's instanced properties (entries in
// the same order: the callers that restyle write their blocks in a fixed order).
bool SameApartFromInstanced(const Shader& shader, const PropertySheet* a, const PropertySheet* b) {
    // Stands in for a missing block, so that no block and an empty one compare as equal.
    static const std::vector<PropertySheet::Entry> none;
    const auto& ea = a ? a->Entries() : none;
    const auto& eb = b ? b->Entries() : none;
    // Two positions move through the blocks side by side, each skipping instanced entries. Blocks
    // with ids (instanced 5, plain 7) and (plain 7) are alike; plain 7 against plain 8 is not. The
    // same entries in another order count as different, which costs a separate draw but not a
    // wrong one.
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < ea.size() && shader.IsInstanced(ea[i].id)) ++i;
        while (j < eb.size() && shader.IsInstanced(eb[j].id)) ++j;
        // When one side runs out, the blocks match if the other has run out too.
        if (i == ea.size() || j == eb.size()) return i == ea.size() && j == eb.size();
        const auto &x = ea[i], &y = eb[j];
        if (x.id != y.id || x.type != y.type || x.texture != y.texture ||
            std::memcmp(&x.value, &y.value, sizeof(Vec4)) != 0)
            return false;
        ++i, ++j;
    }
}

} // namespace

// Whether the next item can share the head's draw call. The draw has one front face, one set of
// textures and one set of ordinary uniforms, all taken from the head, so these must agree;
// matrices and instanced properties may differ.
bool GlesRenderer::Instanceable(const Item& head, const Item& next) const {
    return next.mesh == head.mesh && next.subMesh == head.subMesh && next.material == head.material &&
           next.mirrored == head.mirrored &&
           SameApartFromInstanced(*head.material->GetShader(), BlockOf(*head.renderer), BlockOf(*next.renderer));
}

// Turns the sorted items into draws and uploads the instances' data once for all eyes. Only
// neighbours in the sorted order are joined, so see-through items keep their back-to-front order.
void GlesRenderer::PrepareDraws() {
    draws_.clear();
    instanceData_.clear();
    mergedKey_.clear();
    std::size_t mergedFloats = 0, mergedIndexCount = 0;
    // The draws, and each instance's matrix and values.
    for (std::size_t i = 0; i < sorted_.size();) {
        const Item& head = *sorted_[i];
        const Shader& shader = *head.material->GetShader();
        const auto& instanced = shader.InstancedProperties();
        Draw draw{i, 1, 0};
        // Each instanced property takes one vertex attribute. Where the device has too few for the
        // matrix and the properties, the items stay single draws.
        if (instancing_ && !instanced.empty() &&
            int(InstancePropertyLocation + instanced.size()) <= maxVertexAttribs_)
            while (i + draw.count < sorted_.size() && Instanceable(head, *sorted_[i + draw.count]))
                ++draw.count;
        if (draw.count > 1) {
            const Mesh& mesh = *head.mesh;
            // Small meshes may be copied out once per instance and drawn in one ordinary call;
            // larger ones use hardware instancing, where copying each vertex would cost more.
            draw.merged = mergeInstances_ && mesh.Positions().size() <= MergedInstanceVertices;
            draw.instanceOffset = instanceData_.size() * sizeof(float);
            for (std::size_t k = i; k < i + draw.count; ++k) {
                const Item& item = *sorted_[k];
                const float* m = &item.matrix[0][0];
                // An instance takes 16 floats for its matrix and 4 for each instanced property.
                // With two properties that is 24 floats or 96 bytes, and DrawInstances works out
                // the same stride.
                instanceData_.insert(instanceData_.end(), m, m + 16);
                const PropertySheet* block = BlockOf(*item.renderer);
                for (int id : instanced) {
                    const PropertySheet::Entry* e = block ? block->Find(id) : nullptr;
                    if (!e) e = item.material->Values().Find(id);
                    // The same order as for ordinary properties: the block, the material, then the
                    // shader's default.
                    const Vec4 v = e ? e->value : shader.FindProperty(id)->value;
                    instanceData_.insert(instanceData_.end(), {v.x, v.y, v.z, v.w});
                }
            }
            if (draw.merged) {
                // Offsets are collected in bytes while the totals count floats and indices. A
                // merged vertex holds its own 12 floats and its instance's values: with two
                // properties 36 floats, or 144 bytes.
                draw.vertexOffset = mergedFloats * sizeof(float);
                draw.indexOffset = mergedIndexCount * sizeof(std::uint32_t);
                draw.indexCount = draw.count * mesh.Indices(head.subMesh).size();
                mergedFloats += draw.count * mesh.Positions().size() * (FloatsPerVertex + (4 + instanced.size()) * 4);
                mergedIndexCount += draw.indexCount;
                // Identifies the merged geometry. The instance data alone would not show that a
                // mesh's vertices changed, but its version does.
                mergedKey_.insert(mergedKey_.end(), {std::uintptr_t(&mesh), std::uintptr_t(mesh.Version()),
                                                     std::uintptr_t(head.subMesh), std::uintptr_t(draw.count),
                                                     std::uintptr_t(instanced.size())});
            }
        }
        draws_.push_back(draw);
        i += draw.count;
    }
    // Nothing to send when every instance is as it was in the last frame drawn (a panel at rest).
    if (instanceData_ == lastInstanceData_ && mergedKey_ == lastMergedKey_) return;
    // Kept for the comparison in the next frame; it must match what the buffers hold, so it is set
    // just where the upload follows.
    lastInstanceData_ = instanceData_;
    lastMergedKey_ = mergedKey_;
    // New stores: the last frame's draws may still read the old ones.
    auto upload = [](GLenum kind, const void* data, std::size_t bytes, std::size_t& capacity) {
        if (bytes == 0) return;
        // The store grows when needed and does not shrink, so a list whose length varies settles
        // at its largest size.
        capacity = std::max(bytes, capacity);
        glBufferData(kind, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        glBufferSubData(kind, 0, GLsizeiptr(bytes), data);
    };
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    upload(GL_ARRAY_BUFFER, instanceData_.data(), instanceData_.size() * sizeof(float), instanceBufferBytes_);
    // Without merged draws the instance buffer is all there is to send.
    if (mergedKey_.empty()) return;
    // Merged: every vertex of every instance as its mesh has it, then the instance's values.
    mergedVertices_.clear();
    mergedIndices_.clear();
    mergedVertices_.reserve(mergedFloats);
    mergedIndices_.reserve(mergedIndexCount);
    for (const Draw& draw : draws_) {
        if (!draw.merged) continue;
        const Item& head = *sorted_[draw.first];
        const Mesh& mesh = *head.mesh;
        const std::size_t valueFloats = 16 + 4 * head.material->GetShader()->InstancedProperties().size();
        const auto& p = mesh.Positions();
        const auto& n = mesh.Normals();
        const auto& uv = mesh.Uvs();
        const auto& c = mesh.Colors();
        const auto& indices = mesh.Indices(head.subMesh);
        // The offset was stored in bytes and is turned back into a place in the float array.
        const float* values = instanceData_.data() + draw.instanceOffset / sizeof(float);
        for (std::size_t k = 0; k < draw.count; ++k, values += valueFloats) {
            for (std::size_t v = 0; v < p.size(); ++v) {
                const Vec3 normal = n.empty() ? Vec3(0, 0, -1) : n[v];
                const Vec2 t = uv.empty() ? Vec2(0) : uv[v];
                const Vec4 colour = c.empty() ? Vec4(1) : c[v];
                mergedVertices_.insert(mergedVertices_.end(), {p[v].x, p[v].y, p[v].z, normal.x, normal.y, normal.z,
                                                               t.x, t.y, colour.r, colour.g, colour.b, colour.a});
                // Each vertex carries its instance's whole set of values, as an ordinary draw has
                // no attributes that advance per instance.
                mergedVertices_.insert(mergedVertices_.end(), values, values + valueFloats);
            }
            // Indices count from the draw's own first vertex, where DrawInstances points the
            // attributes. With 4 vertices to a mesh, index 3 of instance 2 becomes 2 * 4 + 3 = 11.
            const auto base = std::uint32_t(k * p.size());
            for (std::uint32_t index : indices)
                mergedIndices_.push_back(base + index);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, mergedVbo_);
    upload(GL_ARRAY_BUFFER, mergedVertices_.data(), mergedVertices_.size() * sizeof(float), mergedVboBytes_);
    glBindVertexArray(mergedVao_); // the index buffer is the vertex array's
    upload(GL_ELEMENT_ARRAY_BUFFER, mergedIndices_.data(), mergedIndices_.size() * sizeof(std::uint32_t),
           mergedIboBytes_);
}

namespace {

// Points attributes 0-3 of the bound vertex array at the mesh's vertex buffer as last uploaded.
void PointAtVertices(const GlMesh& gm) {
    // GL stores the buffer bound at the time of each pointer call in the vertex array, so the
    // mesh's buffer has to be bound before them.
    glBindBuffer(GL_ARRAY_BUFFER, gm.vbo);
    if (gm.lean) {
        // With their arrays off, normal and uv read the constant values that ResetStateCache sets.
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(2);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
        // 0 can stand for "no colours", since a colour block comes after the positions and so does
        // not start at 0.
        if (gm.colourOffset) {
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vec4), reinterpret_cast<const void*>(gm.colourOffset));
        } else {
            glDisableVertexAttribArray(3);
        }
        return;
    }
    // Interleaved vertices are 48 bytes apart, with the position at byte 0, the normal at 12, the
    // uv at 24 and the colour at 32.
    const GLsizei stride = FloatsPerVertex * sizeof(float);
    const int sizes[4] = {3, 3, 2, 4};
    std::size_t offset = 0;
    for (GLuint a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        offset += std::size_t(sizes[a]) * sizeof(float);
    }
}

} // namespace

// Draws a run of alike items in one call. Program, state and properties come from the head, which
// stands for the run because Instanceable compared the others with it; matrices and instanced
// values come from the buffers PrepareDraws filled.
void GlesRenderer::DrawInstances(const Pass& pass, const Draw& draw) {
    const Item& head = *sorted_[draw.first];
    const Material& material = *head.material;
    const Shader& shader = *material.GetShader();
    const PropertySheet* block = BlockOf(*head.renderer);
    // The head's angle stands for the whole run in the streaming order.
    drawPriority_ = head.angle;
    GlProgram* program = nullptr;
    if (!UseProgram(shader, &material, block, program, true)) return;
    GlMesh* gm = MeshFor(*head.mesh);
    if (!gm || head.subMesh >= gm->subMeshes.size() || gm->subMeshes[head.subMesh].second == 0) return;
    ApplyState(shader, material, block, head.mirrored);
    SendPass(pass, *program);
    SendProperties(*program, material, block);

    const int properties = int(shader.InstancedProperties().size());
    if (draw.merged) {
        // One draw of every instance's vertices, each with its instance's matrix and values.
        glBindVertexArray(mergedVao_);
        // mergedVao_ serves draws with different numbers of properties. Just the difference to the
        // last draw is switched: going from two properties to one turns one array off. An array
        // left on would read past what this draw's layout describes.
        const int attributes = int(InstancePropertyLocation) + properties;
        for (int a = mergedAttributes_; a < attributes; ++a)
            glEnableVertexAttribArray(GLuint(a));
        for (int a = attributes; a < mergedAttributes_; ++a)
            glDisableVertexAttribArray(GLuint(a));
        mergedAttributes_ = attributes;
        const GLsizei stride = GLsizei((FloatsPerVertex + (4 + properties) * 4) * sizeof(float));
        glBindBuffer(GL_ARRAY_BUFFER, mergedVbo_);
        const int sizes[4] = {3, 3, 2, 4};
        // Each merged draw has its own part of the shared buffer, so the pointers are set again
        // for each draw. The values follow the vertex's own four attributes, which is where this
        // offset has arrived after the loop.
        std::size_t offset = draw.vertexOffset;
        for (GLuint a = 0; a < 4; ++a) {
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
            offset += std::size_t(sizes[a]) * sizeof(float);
        }
        for (int k = 0; k < 4 + properties; ++k, offset += 4 * sizeof(float))
            glVertexAttribPointer(InstanceMatrixLocation + GLuint(k), 4, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset));
        glDrawElements(GL_TRIANGLES, GLsizei(draw.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(draw.indexOffset));
        ++stats_.drawCalls;
        ++stats_.instancedDraws;
        stats_.instances += int(draw.count);
        return;
    }
    // Made the first time the mesh is drawn instanced. It shares the mesh's buffers but is an
    // array of its own, as the instance attributes must not disturb ordinary draws.
    if (!gm->instanceVao) {
        // The mesh's own attributes and indices, as its vertex array has them.
        glGenVertexArrays(1, &gm->instanceVao);
        glBindVertexArray(gm->instanceVao);
        glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
        PointAtVertices(*gm);
        gm->instanceLayout = gm->layoutVersion;
        // A divisor of 1 moves the attribute on once per instance instead of once per vertex. It
        // is set for all possible properties at once, so drawing with more of them later needs
        // only their arrays enabled.
        for (GLuint a = InstanceMatrixLocation; a < InstancePropertyLocation + Shader::MaxInstanced; ++a)
            if (int(a) < maxVertexAttribs_) glVertexAttribDivisor(a, 1);
        for (GLuint a = InstanceMatrixLocation; a < InstancePropertyLocation; ++a)
            glEnableVertexAttribArray(a);
        gm->instanceProperties = 0;
    } else {
        glBindVertexArray(gm->instanceVao);
        // MeshFor may have changed the layout since, for example when a lean mesh gained normals
        // or its colours moved. It updates the ordinary array alone, and the version tells this
        // one to follow.
        if (gm->instanceLayout != gm->layoutVersion) {
            PointAtVertices(*gm);
            gm->instanceLayout = gm->layoutVersion;
        }
    }
    // Enables or disables just the properties by which this draw differs from the mesh's last
    // instanced one.
    for (int k = gm->instanceProperties; k < properties; ++k)
        glEnableVertexAttribArray(InstancePropertyLocation + GLuint(k));
    for (int k = properties; k < gm->instanceProperties; ++k)
        glDisableVertexAttribArray(InstancePropertyLocation + GLuint(k));
    gm->instanceProperties = properties;
    // Each instance: its matrix's four columns, then one vec4 per instanced property.
    const GLsizei stride = GLsizei((4 + properties) * 4 * sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    // ES 3.0 has no first-instance argument, so the pointers themselves start at this draw's
    // offset and are set for each draw.
    for (int c = 0; c < 4 + properties; ++c)
        glVertexAttribPointer(InstanceMatrixLocation + GLuint(c), 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(draw.instanceOffset + std::size_t(c) * 4 * sizeof(float)));
    auto [first, count] = gm->subMeshes[head.subMesh];
    glDrawElementsInstanced(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(first * sizeof(std::uint32_t)), GLsizei(draw.count));
    ++stats_.drawCalls;
    ++stats_.instancedDraws;
    stats_.instances += int(draw.count);
}

// The mesh's GL copy, brought up to date when its version has changed. Null means the mesh is not
// valid, and the caller must leave the draw out. An upload leaves the mesh's vertex array bound,
// so callers bind the array they want afterwards.
GlMesh* GlesRenderer::MeshFor(const Mesh& mesh) {
    auto* gm = Own<GlMesh>(mesh.Gpu());
    if (gm && gm->version == mesh.Version()) return gm;
    std::string why;
    if (!mesh.Valid(&why)) {
        Report(fmt::format("mesh {} is not drawn: {}", mesh.Name(), why));
        return nullptr;
    }
    if (!gm) {
        auto made = std::make_unique<GlMesh>(queue_);
        gm = made.get();
        glGenVertexArrays(1, &gm->vao);
        glGenBuffers(1, &gm->vbo);
        glGenBuffers(1, &gm->ibo);
        // The vertex array is bound first, because the index buffer binding made below is stored
        // in it.
        glBindVertexArray(gm->vao);
        glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
        mesh.Gpu().Set(std::move(made));
    } else {
        glBindVertexArray(gm->vao);
        glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
    }
    const auto& p = mesh.Positions();
    const auto& n = mesh.Normals();
    const auto& uv = mesh.Uvs();
    const auto& c = mesh.Colors();
    const bool lean = n.empty() && uv.empty();
    std::size_t vbytes = 0;
    if (lean) {
        // Positions, then colours (when there are any).
        const std::size_t positionBytes = p.size() * sizeof(Vec3), colourBytes = c.size() * sizeof(Vec4);
        vbytes = positionBytes + colourBytes;
        // An equal or smaller mesh is written into the existing store; a larger one gets a new
        // store. Zero bytes also go this way, so that the buffer has a store even when it is
        // empty.
        if (vbytes > gm->vertexBytes || vbytes == 0) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vbytes), nullptr, GL_STATIC_DRAW);
            gm->vertexBytes = vbytes;
        }
        if (positionBytes) glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(positionBytes), p.data());
        if (colourBytes) glBufferSubData(GL_ARRAY_BUFFER, GLintptr(positionBytes), GLsizeiptr(colourBytes), c.data());
        gm->lean = true;
        gm->colourOffset = colourBytes ? positionBytes : 0;
        // The colours start right after the positions, so their offset moves with the number of
        // vertices and the pointers are set at each lean upload.
        PointAtVertices(*gm);
        ++gm->layoutVersion;
    } else {
        // Interleaved pointers do not depend on the mesh's size. They are set the first time, when
        // the version is still 0, and when the mesh was lean before.
        if (gm->lean || gm->layoutVersion == 0) {
            gm->lean = false;
            PointAtVertices(*gm);
            ++gm->layoutVersion;
        }
        // Written whole below, so left uninitialised here.
        const std::size_t vertexFloats = p.size() * std::size_t(FloatsPerVertex);
        // At least one float, so that the array is not empty when there are no vertices.
        std::unique_ptr<float[]> vertices(new float[std::max<std::size_t>(1, vertexFloats)]);
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Vec3 normal = n.empty() ? Vec3(0, 0, -1) : n[i];
            const Vec2 t = uv.empty() ? Vec2(0) : uv[i];
            const Vec4 colour = c.empty() ? Vec4(1) : c[i];
            const float all[FloatsPerVertex] = {p[i].x, p[i].y, p[i].z,   normal.x, normal.y, normal.z,
                                                t.x,    t.y,    colour.r, colour.g, colour.b, colour.a};
            std::memcpy(&vertices[i * FloatsPerVertex], all, sizeof all);
        }
        vbytes = vertexFloats * sizeof(float);
        // Same size or smaller: update in place (labels re-laid out every so often).
        if (vbytes <= gm->vertexBytes && vbytes > 0)
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vbytes), vertices.get());
        else {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vbytes), vertices.get(), GL_STATIC_DRAW);
            gm->vertexBytes = vbytes;
        }
    }
    gm->subMeshes.clear();
    std::size_t indexCount = 0;
    for (std::size_t s = 0; s < mesh.SubMeshCount(); ++s) {
        // Each entry holds the first index and the count. Sub-meshes of 6 and 12 indices give (0,
        // 6) and (6, 12) and together take 72 bytes.
        gm->subMeshes.emplace_back(indexCount, mesh.Indices(s).size());
        indexCount += mesh.Indices(s).size();
    }
    const std::size_t ibytes = indexCount * sizeof(std::uint32_t);
    // The sub-meshes' indices go one after another, each straight from the mesh.
    if (ibytes > gm->indexBytes || ibytes == 0) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ibytes), nullptr, GL_STATIC_DRAW);
        gm->indexBytes = ibytes;
    }
    for (std::size_t s = 0; s < mesh.SubMeshCount(); ++s) {
        const auto& sub = mesh.Indices(s);
        if (sub.empty()) continue;
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(gm->subMeshes[s].first * sizeof(std::uint32_t)),
                        GLsizeiptr(sub.size() * sizeof(std::uint32_t)), sub.data());
    }
    // Set at the end, when the buffers hold the new data; an invalid mesh returned earlier and
    // keeps its old version, so it is checked again at its next draw.
    gm->version = mesh.Version();
    ++stats_.uploads;
    return gm;
}

// The GL name to sample a texture by, uploading pixels and sampler settings that changed. 0 means
// it is still streaming, and the caller uses a fallback or leaves the draw out. Callers pass the
// unit they are about to use, since an upload binds the texture there.
GLuint GlesRenderer::TextureFor(const Texture& texture, int unit) {
    // An outside texture is its owner's: drawn into and sampled as it is, never uploaded.
    if (texture.ExternalName()) return texture.ExternalName();
    auto* gt = Own<GlTexture>(texture.Gpu());
    if (gt && gt->stream && gt->version == texture.Version()) {
        // Still arriving: the draw gets the fallback, and the texture the draw's place in line.
        gt->stream->priority = std::min(gt->stream->priority, drawPriority_);
        return 0;
    }
    if (gt && gt->version == texture.Version() && gt->samplerVersion == texture.SamplerVersion())
        return gt->name;
    // Looked up before the entry is replaced below: the texture has a GL copy, but not one of this
    // renderer's.
    const bool uploadedElsewhere = !gt && texture.Gpu().Get();
    if (!gt) {
        auto made = std::make_unique<GlTexture>(queue_);
        gt = made.get();
        glGenTextures(1, &gt->name);
        texture.Gpu().Set(std::move(made));
    }
    bool mips = texture.Mipmaps() && !texture.IsRenderImage();
    if (gt->version != texture.Version()) {
        if (gt->stream) {
            // Taken off the queue first, as the queue's users follow the stream of each texture
            // listed there.
            queue_->RemoveStream(gt);
            Release(std::move(gt->stream));
        }
        // Storage made for a streamed upload cannot change its size or format: a new name.
        if (gt->immutable) {
            queue_->TextureName(gt->name);
            glGenTextures(1, &gt->name);
            gt->immutable = false;
            // A new name has GL's default sampler settings, so they must be sent again even if the
            // texture's own did not change.
            gt->samplerVersion = 0;
        }
    }
    // The upload binds the texture on the unit it is wanted on, so the textures a draw has
    // already bound on other units stay where they are.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, gt->name);
    boundTextures_[std::size_t(unit)] = gt->name;
    if (gt->version != texture.Version()) {
        bool r8 = texture.Format() == TextureFormat::R8;
        const auto& pixels = texture.Pixels();
        // The pixels have to fill the texture exactly. Where they do not, as for a render image,
        // storage is made without contents instead of reading past the end.
        bool complete =
            pixels.size() == std::size_t(texture.Width()) * texture.Height() * texture.BytesPerPixel();
        if (complete && texture.Streamed() && !texture.IsRenderImage()) {
            StartStream(texture, *gt, mips);
            gt->version = texture.Version();
            ++stats_.uploads;
            // Nothing can be sampled yet; StreamUploads fills the texture before the drawing of
            // later frames.
            return 0;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, r8 ? GL_R8 : GL_RGBA8, texture.Width(), texture.Height(), 0,
                     r8 ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, complete ? pixels.data() : nullptr);
        if (mips && complete) glGenerateMipmap(GL_TEXTURE_2D);
        if (uploadedElsewhere && !complete && !texture.IsRenderImage())
            Report(fmt::format("texture {} was uploaded by another renderer and no longer holds its pixels",
                               texture.Name()));
        // Released after the upload has copied them. A texture marked readable keeps its pixels
        // for the application.
        if (complete && !texture.Readable()) texture.ReleasePixels();
        if (complete || texture.IsRenderImage()) texture.MarkResident();
        gt->version = texture.Version();
        ++stats_.uploads;
    }
    if (gt->samplerVersion != texture.SamplerVersion() || gt->samplerVersion == 0) {
        GLenum mag = texture.Filter() == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
        // Without mip levels the minifying filter has to be a plain one, or GL treats the texture
        // as incomplete.
        GLenum min = mag;
        if (mips)
            min = texture.Filter() == FilterMode::Trilinear ? GL_LINEAR_MIPMAP_LINEAR
                  : texture.Filter() == FilterMode::Point   ? GL_NEAREST_MIPMAP_NEAREST
                                                            : GL_LINEAR_MIPMAP_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
        GLint wrap = texture.Wrap() == WrapMode::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        // Not sent where the renderer has no limit above 1; the texture's own wish is capped at
        // the limit.
        if (maxAniso_ > 1)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            std::min(maxAniso_, float(texture.AnisoLevel())));
        gt->samplerVersion = texture.SamplerVersion();
    }
    return gt->name;
}

// Begins a streamed upload: takes the pixels, starts the mip chain on its thread, asks for large
// storage ahead and puts the texture in line. No pixels reach GL here; that is left to
// StreamUploads.
void GlesRenderer::StartStream(const Texture& texture, GlTexture& gt, bool mips) {
    auto stream = std::make_unique<GlStream>();
    GlStream& st = *stream;
    st.texture = &texture;
    st.width = texture.Width();
    st.height = texture.Height();
    st.channels = texture.BytesPerPixel();
    st.format = st.channels == 1 ? GL_RED : GL_RGBA;
    const int chain = mips ? MipLevelCount(st.width, st.height) : 1;
    // A picture larger than the renderer draws from starts at the first level that fits.
    if (mips)
        while (st.skip + 1 < chain && std::max(st.width, st.height) >> st.skip > maxStreamedSize_)
            ++st.skip;
    // With a limit of 2048, an 8192 x 4096 picture skips two levels and starts at 2048 x 1024,
    // leaving 12 of its 14 levels. Without mips nothing is skipped, as there is no smaller level
    // to use.
    st.levels = chain - st.skip;
    st.priority = drawPriority_;
    // A texture not kept readable hands its pixels over; they go once the last band is up.
    st.base = std::make_shared<const std::vector<std::uint8_t>>(
        texture.Readable() ? std::vector<std::uint8_t>(texture.Pixels()) : texture.TakePixels());
    // The job holds its own share of the pixels, so they outlive the stream if that is dropped
    // while the chain is still being made.
    if (chain > 1)
        st.mips = MipThread().Run([base = st.base, w = st.width, h = st.height, c = st.channels] {
            return BuildMipChain(base->data(), w, h, c);
        });
    // A large picture's storage is made ahead on the maker's context while its chain is made.
    const int w0 = std::max(1, st.width >> st.skip), h0 = std::max(1, st.height >> st.skip);
    if (storageMaker_ && StorageBytes(w0, h0, st.levels, st.channels) >= AheadStorageBytes)
        st.storage = storageMaker_->Make(st.levels, st.channels == 1 ? GL_R8 : GL_RGBA8, w0, h0, queue_);
    // Storage of this kind cannot be given a new size, so TextureFor has to take a new name for
    // the next version. The sampler version of 0 makes it send the settings once the stream is
    // done.
    gt.immutable = true;
    gt.samplerVersion = 0;
    // 0 means that the texture has the picture's own size; SendProperties uses a size above 0 in
    // place of it for the texel size.
    gt.width = st.skip ? std::max(1, st.width >> st.skip) : 0;
    gt.height = st.skip ? std::max(1, st.height >> st.skip) : 0;
    gt.stream = std::move(stream);
    // The queue holds a plain pointer, so each way a stream ends takes the texture off the queue
    // before letting the stream go.
    queue_->AddStream(&gt);
}

// Uploads waiting textures in bands, within a budget of bytes and of time per frame, in order of
// priority. A texture moves from waiting for its pixels to having storage, then fills level by
// level, and becomes usable when its last level is complete.
void GlesRenderer::StreamUploads() {
    // A copy of the list, since finished and dropped streams are taken off the queue while this
    // loop runs.
    std::vector<GlTexture*> streams = queue_->Streams();
    if (streams.empty()) return;
    std::sort(streams.begin(), streams.end(),
              [](const GlTexture* a, const GlTexture* b) { return a->stream->priority < b->stream->priority; });
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto since = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
    std::size_t budget = uploadBudget_;
    bool allocated = false;
    bool moved = false; // something was made or uploaded this frame
    for (GlTexture* gt : streams) {
        // The time limit counts only after something was done, so even a frame that is already
        // late makes some progress and no stream waits for ever.
        if (budget == 0 || (moved && since(start) >= uploadSeconds_)) break;
        GlStream& st = *gt->stream;
        // Pixels replaced since this stream began: it goes unfinished (finishing it would mark
        // the new pixels resident), and the next draw starts theirs.
        if (st.texture->Version() != gt->version) {
            queue_->RemoveStream(gt);
            Release(std::move(gt->stream));
            continue;
        }
        // The pixels of the levels wanted, when they are there: level g of the texture is level
        // g + skip of the picture.
        auto levelData = [&](int g, const std::uint8_t*& data, int& w, int& h) {
            const int picture = g + st.skip;
            if (picture == 0) {
                data = st.base->data(), w = st.width, h = st.height;
                return true;
            }
            // False means "not yet" or "failed"; the callers below tell the two apart where it
            // matters. A level above 0 exists just for pictures with a chain, so mips is set here.
            if (!st.mips->IsCompleted() || st.mips->IsFaulted()) return false;
            // The chain leaves out the picture itself, so its first entry is level 1.
            const MipLevel& m = st.mips->Result()[std::size_t(picture - 1)];
            data = m.pixels.data(), w = m.width, h = m.height;
            return true;
        };
        if (st.skip > 0 && st.mips->IsFaulted()) {
            // No memory for the chain of a picture too big to draw from: it stays the fallback.
            Report(fmt::format("texture {} could not be made smaller: {}", st.texture->Name(), st.mips->Error()));
            queue_->RemoveStream(gt);
            Release(std::move(gt->stream));
            continue;
        }
        const std::uint8_t* data = nullptr;
        int w = 0, h = 0;
        // Storage made ahead is taken once it is there (a failed one is made here instead).
        if (!st.allocated && st.storage) {
            // This texture waits for its storage while the ones behind it in line may still use
            // the budget.
            if (!st.storage->Ready()) continue;
            if (const GLuint made = st.storage->Take()) {
                // The name made on the first draw is given up for the one made ahead. It goes
                // through the queue, and the sampler settings are sent to the new name later by
                // TextureFor.
                queue_->TextureName(gt->name);
                gt->name = made;
                st.allocated = true;
            }
            st.storage.reset();
        }
        if (!st.allocated) {
            // Making storage clears it on some drivers (llvmpipe: about 4.5 ms for a 2048 x 1024
            // chain, most of it fresh pages from the kernel): one a frame, once its first level
            // can follow, and only where its time fits what the frame has left, or as the
            // frame's first upload.
            if (allocated || !levelData(0, data, w, h)) continue;
            const std::size_t bytes = StorageBytes(w, h, st.levels, st.channels);
            // Stops the frame's uploads rather than passing to the next texture, so a less urgent
            // one does not use up the time this one waits for.
            if (moved && since(start) + double(bytes) * storageSecondsPerByte_ > uploadSeconds_) break;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, gt->name);
            boundTextures_[0] = gt->name;
            const Clock::time_point made = Clock::now();
            glTexStorage2D(GL_TEXTURE_2D, st.levels, st.channels == 1 ? GL_R8 : GL_RGBA8, w, h);
            Learn(storageSecondsPerByte_, since(made), bytes);
            st.allocated = allocated = moved = true;
        } else {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, gt->name);
            boundTextures_[0] = gt->name;
        }
        while (budget > 0 && st.level < st.levels) {
            if (!levelData(st.level, data, w, h)) {
                if (st.mips->IsFaulted()) {
                    // No memory for the chain: the levels made so far are all it gets.
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, st.level - 1);
                    // With the count cut to the levels present, the check after the loop completes
                    // the texture. Level 0 has been uploaded by then: without skipped levels it
                    // comes from the picture itself, and a failed chain with skipped levels was
                    // dropped above.
                    st.levels = st.level;
                }
                break;
            }
            const std::size_t rowBytes = std::size_t(w) * std::size_t(st.channels);
            // At least one row goes up even when the budget is smaller than a row, or a very wide
            // picture would not advance. A row of 4096 pixels with 4 channels is 16,384 bytes, so
            // 1 MiB allows 64 rows.
            int rows = std::clamp(int(budget / rowBytes), 1, h - st.row);
            // As many rows as the frame's time left takes at the cost learnt so far; once the
            // time is spent, nothing more after the frame's first upload.
            if (bandSecondsPerByte_ > 0) {
                const double left = uploadSeconds_ - since(start);
                if (left <= 0 && moved) break;
                // With 1 ms left and a learnt cost of 1 ns per byte, 1,000,000 bytes fit, which is
                // 61 rows of 16,384 bytes.
                rows = std::clamp(int(std::max(0.0, left) / (bandSecondsPerByte_ * double(rowBytes))), 1, rows);
            }
            const Clock::time_point copied = Clock::now();
            glTexSubImage2D(GL_TEXTURE_2D, st.level, 0, st.row, w, rows, st.format, GL_UNSIGNED_BYTE,
                            data + std::size_t(st.row) * rowBytes);
            Learn(bandSecondsPerByte_, since(copied), std::size_t(rows) * rowBytes);
            moved = true;
            // The last row may take more than was left; the minimum stops the unsigned budget at 0
            // instead of letting it wrap to a huge value.
            budget -= std::min(budget, std::size_t(rows) * rowBytes);
            st.row += rows;
            if (st.row == h) {
                ++st.level;
                st.row = 0;
            }
        }
        if (st.level == st.levels) {
            // Marked when all levels are in. With the stream gone, the next draw gets the
            // texture's name from TextureFor instead of the fallback.
            st.texture->MarkResident();
            queue_->RemoveStream(gt);
            Release(std::move(gt->stream));
        }
    }
    // This frame's draws give each texture still on its way its place again; one not drawn
    // waits behind those that are.
    for (GlTexture* gt : queue_->Streams())
        gt->stream->priority = NotInView;
}

// The framebuffers of a target, made anew when its version changes. Three layouts are possible:
// drawing straight into the colour texture, into a multisampled renderbuffer with a second
// framebuffer to resolve into, or into a multisampled texture that a shader reads. Making one
// changes the framebuffer binding, so callers bind afterwards.
GlTarget* GlesRenderer::TargetFor(const RenderTarget& target) {
    auto* gt = Own<GlTarget>(target.Gpu());
    if (gt && gt->version == target.Version()) {
        // A target that keeps its samples fills its colour image only when it is read back.
        if (!gt->samplesTexture || gt->resolveFbo) TextureFor(*target.ColorTexture());
        return gt;
    }
    const int samples = std::clamp(target.MsaaSamples(), 1, std::max(1, maxSamples_));
    const bool keep = target.KeepsSamples() && readsSamples_ && samples > 1;
    // The colour texture must have storage before it is attached. With kept samples it is left out
    // until ResolveNow needs it, which saves its memory.
    GLuint colour = keep ? 0 : TextureFor(*target.ColorTexture());
    auto made = std::make_unique<GlTarget>(queue_);
    gt = made.get();
    gt->samples = samples;
    glGenFramebuffers(1, &gt->drawFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, gt->drawFbo);
    if (gt->samples > 1 && keep) {
        glGenTextures(1, &gt->samplesTexture);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, gt->samplesTexture);
        glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, gt->samples, GL_RGBA8, target.Width(), target.Height(),
                                  GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, gt->samplesTexture,
                               0);
    } else if (gt->samples > 1) {
        glGenRenderbuffers(1, &gt->colorRbo);
        glBindRenderbuffer(GL_RENDERBUFFER, gt->colorRbo);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, gt->samples, GL_RGBA8, target.Width(),
                                         target.Height());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gt->colorRbo);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    }
    if (target.HasDepth()) {
        glGenRenderbuffers(1, &gt->depthRbo);
        glBindRenderbuffer(GL_RENDERBUFFER, gt->depthRbo);
        // The depth buffer needs the same sample count as the colour, or the framebuffer is
        // incomplete. A count of 0 makes an ordinary single-sampled buffer.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, gt->samples > 1 ? gt->samples : 0,
                                         GL_DEPTH_COMPONENT24, target.Width(), target.Height());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gt->depthRbo);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Report(fmt::format("render target {}x{} is incomplete", target.Width(), target.Height()));
    if (gt->samples > 1 && !keep) {
        glGenFramebuffers(1, &gt->resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, gt->resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    }
    gt->version = target.Version();
    target.Gpu().Set(std::move(made));
    ++stats_.uploads;
    return gt;
}

void GlesRenderer::BindTarget(const RenderTarget& target) {
    // Fetched before the binding, since making the target binds framebuffers of its own.
    GlTarget* gt = TargetFor(target);
    glBindFramebuffer(GL_FRAMEBUFFER, gt->drawFbo);
    glViewport(0, 0, target.Width(), target.Height());
}

void GlesRenderer::Resolve(const RenderTarget& target) {
    // A target that keeps its samples is read by its pass as it is.
    if (TargetFor(target)->samplesTexture) return;
    ResolveNow(target);
}

// Averages a target's samples into its colour texture, even for a target that keeps them. A
// single-sampled target was drawn into that texture directly and needs nothing.
void GlesRenderer::ResolveNow(const RenderTarget& target) {
    GlTarget* gt = TargetFor(target);
    if (gt->samples <= 1) return;
    if (!gt->resolveFbo) {
        // Kept samples read back: the colour image is made now.
        GLuint colour = TextureFor(*target.ColorTexture());
        glGenFramebuffers(1, &gt->resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, gt->resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gt->drawFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gt->resolveFbo);
    // GL asks for equal rectangles when it resolves samples, so source and destination are the
    // whole target without scaling.
    glBlitFramebuffer(0, 0, target.Width(), target.Height(), 0, 0, target.Width(), target.Height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The drawing framebuffer is bound again, so a caller may go on drawing into the target after
    // resolving it.
    glBindFramebuffer(GL_FRAMEBUFFER, gt->drawFbo);
    ++stats_.resolves;
}

// Copies a target's colour into an image with its top row first. A multisampled target is read
// through its resolve framebuffer, which Resolve has filled for ordinary ones and which is filled
// here for those that keep their samples.
bool GlesRenderer::ReadPixels(const RenderTarget& target, Image& out, int channels, std::string& error) {
    if (channels != 3 && channels != 4) {
        error = "read-back is RGB or RGBA";
        return false;
    }
    GlTarget* gt = TargetFor(target);
    if (gt->samplesTexture) ResolveNow(target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gt->samples > 1 ? gt->resolveFbo : gt->drawFbo);
    Image rgba(target.Width(), target.Height(), 4);
    // Read as RGBA even when RGB is wanted, as ES guarantees this format for such targets; alpha
    // is dropped below.
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.pixels.data());
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = fmt::format("read-back failed (GL error 0x{:x})", e);
        return false;
    }
    // GL hands over the bottom row first.
    rgba.FlipRows();
    if (channels == 4) {
        out = std::move(rgba);
        return true;
    }
    out = Image(rgba.width, rgba.height, 3);
    // Pixel i moves from byte 4i to byte 3i without its alpha: pixel 2 goes from byte 8 to byte 6.
    for (std::size_t i = 0, n = std::size_t(rgba.width) * rgba.height; i < n; ++i)
        std::memcpy(&out.pixels[i * 3], &rgba.pixels[i * 4], 3);
    return true;
}

// Forgets what is known of the GL state, so the next draw sets it all again. Needed after other
// code has used this context, as the remembered values would otherwise suppress calls that have
// become necessary.
void GlesRenderer::ResetStateCache() {
    currentProgram_ = 0;
    // Other code may have set uniforms of our programs too.
    ++stateEpoch_;
    std::fill(boundTextures_.begin(), boundTextures_.end(), 0u);
    // -1 matches none of the values compared with these, and 0 is not a depth function, so each
    // setting is sent at its next use.
    blend_ = depthTest_ = depthWrite_ = cull_ = frontFace_ = -1;
    depthFunc_ = 0;
    // What lean meshes read for the attributes they leave out.
    glVertexAttrib3f(1, 0, 0, -1);
    glVertexAttrib2f(2, 0, 0);
    glVertexAttrib4f(3, 1, 1, 1, 1);
}

void GlesRenderer::Finish() {
    // Blocks until GL has carried out all the commands given so far, not merely accepted them.
    glFinish();
}

} // namespace engine
