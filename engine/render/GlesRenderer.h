#pragma once
// The GLES 3.0 back end. It needs a current GLES 3 context for its whole life (EglContext
// headless, or the window's or the XR session's context). GPU resources are made lazily
// from the CPU objects and freed when those go. A renderer draws only with the GPU sides it
// made itself: a CPU object that outlives a renderer (a cached shader, a shared mesh) and
// meets the next one, on another context (the next OpenXR run in the process), is uploaded
// again there; GL names belong to the context that made them.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/GlesResources.h"
#include "engine/render/Renderer.h"

namespace engine {

class GlStorageMaker;
class Material;
class Mesh;
class MeshRenderer;
class Node;
class PropertySheet;
class Shader;
class Texture;

class GlesRenderer final : public Renderer {
public:
    // None when the current context is not GLES 3 (error says why).
    static std::unique_ptr<GlesRenderer> Create(std::string& error);
    ~GlesRenderer() override;

    void Render(const Scene& scene) override;
    void RenderCamera(const Scene& scene, Camera& camera) override;
    void Execute(const CommandList& commands) override;
    bool ReadPixels(const RenderTarget& target, Image& out, int channels, std::string& error) override;
    void Finish() override;
    const RenderStats& Stats() const override { return stats_; }
    void ResetStats() override { stats_.Reset(); }
    // Forgets the GL state the renderer believes is set, after other code used the context.
    void ResetStateCache();

    // The most samples a camera's eye images are drawn with (a camera asks for its own count,
    // up to this). 4 on a GPU; on the software rasteriser SoftwareEyeSamples, where every
    // sample is shaded and resolved on the CPU and the image shader and text smooth their own
    // edges. Clamped to what the context offers.
    static constexpr int GpuEyeSamples = 4;
    static constexpr int SoftwareEyeSamples = 1;
    int EyeSamples() const { return eyeSamples_; }
    void SetEyeSamples(int samples);
    // Mesa's llvmpipe.
    bool Software() const { return software_; }
    // Whether a multisampled eye is resolved by its post pass: the eye's samples stay in a
    // multisampled texture and a post pass that reads samples (Shader::MultisampledTexture, as
    // the unpremultiply pass does) averages them itself, one full-screen pass instead of a blit
    // and a pass. Needs GLES 3.1 (sampler2DMS); on by default where the context has it. Off, or
    // with a post pass that does not read samples, the eye is resolved first as before.
    bool CanReadSamples() const { return readsSamples_; }
    bool FoldsResolve() const { return foldResolve_ && readsSamples_; }
    void SetFoldResolve(bool fold) { foldResolve_ = fold; }

    // The bytes of streamed textures (Texture::Streamed) uploaded per camera drawn, in bands of
    // rows, the pictures nearest the middle of the view first. At least one row a frame.
    static constexpr std::size_t DefaultUploadBudget = std::size_t(16) << 20;
    std::size_t UploadBudget() const { return uploadBudget_; }
    // Streamed pictures with mips are drawn from at most this many texels a side (the first
    // level of their chain that fits): the context's limit on a GPU; on the software
    // rasteriser 2048, where making a texture's storage clears it byte by byte and an eye image
    // is about 1300 pixels across (twelve restored boards look the same as from 4096).
    static constexpr int SoftwareStreamedSize = 2048;
    int MaxStreamedSize() const { return maxStreamedSize_; }
    void SetMaxStreamedSize(int texels) { maxStreamedSize_ = std::max(1, texels); }
    void SetUploadBudget(std::size_t bytes) { uploadBudget_ = bytes; }
    // The time the same uploads may take per camera drawn, as measured by the renderer on the
    // calls it makes (their cost per byte, learnt as it goes): a band is cut to what fits, and
    // a texture's storage (cleared on some drivers, as costly as a band of its size) is made
    // only in a frame with the time for it, or one that has uploaded nothing yet. Something
    // moves every frame.
    static constexpr double DefaultUploadSeconds = 0.002;
    // Storage of at least this many bytes is made ahead on a context of the renderer's own
    // (GlStorageMaker) where the context allows it; smaller storage is made in the frame.
    static constexpr std::size_t AheadStorageBytes = std::size_t(1) << 20;
    bool MakesStorageAhead() const { return storageMaker_ != nullptr; }
    GlWorker* OffThread() override;
    double UploadSeconds() const { return uploadSeconds_; }
    void SetUploadSeconds(double seconds) { uploadSeconds_ = std::max(0.0, seconds); }

    // Consecutive draws (in drawing order) of one mesh and material whose property blocks differ
    // only in their shader's instanced properties are drawn as one instanced draw. On by default;
    // off draws every renderer on its own (the same picture).
    bool Instancing() const { return instancing_; }
    void SetInstancing(bool on) { instancing_ = on; }
    // Instances of a small mesh (up to MergedInstanceVertices) drawn as one merged mesh instead:
    // every instance's vertices with its matrix and values, the same program and picture. On the
    // software rasteriser, which runs an instanced draw's vertex work instance by instance.
    static constexpr std::size_t MergedInstanceVertices = 64;
    bool MergesInstances() const { return mergeInstances_; }
    void SetMergeInstances(bool on) { mergeInstances_ = on; }

    // One queued draw; public for the sorting helper.
    struct Item {
        int queue;
        float distance;
        std::size_t order;
        const MeshRenderer* renderer;
        const Mesh* mesh;
        const Material* material;
        std::size_t subMesh;
        Mat4 matrix;
        float angle; // of its bounds' centre from where the camera looks, in radians
        bool mirrored = false; // the matrix turns fronts round
        // The sorting group a see-through draw belongs to (its node), with the group's queue and
        // distance; none outside a group.
        const Node* group = nullptr;
        int groupQueue = 0;
        float groupDistance = 0;
        // In a flat group (SortingGroup::flat): alike draws go together, by the block's first
        // texture after material and mesh.
        bool flat = false;
        const void* texture = nullptr;
    };
    // The drawing order: queue first; opaque queues near to far, see-through ones far to near; a
    // sorting group's draws take the group's queue and distance and keep their own order inside
    // (in a flat group, alike draws together in each queue).
    static bool DrawsBefore(const Item& a, const Item& b);

private:
    GlesRenderer();
    struct Pass {
        Mat4 view{1};
        Mat4 projection{1};
        Vec3 cameraPosition{0};
        // 1 when the eye image has fewer samples than its camera asked for: shaders whose quads
        // end in a hard edge smooth it over the outer pixel (qm_SmoothEdges).
        float smoothEdges = 0;
    };
    // One GL draw of a camera's frame: sorted_[first, first + count), instanced when count > 1,
    // its instances' data at instanceOffset bytes into the instance buffer, or (merged) its
    // vertices at vertexOffset bytes into the merged vertex buffer and its indexCount indices at
    // indexOffset bytes into the merged index buffer.
    struct Draw {
        std::size_t first = 0, count = 1;
        std::size_t instanceOffset = 0;
        bool merged = false;
        std::size_t vertexOffset = 0, indexOffset = 0, indexCount = 0;
    };
    void Collect(const Scene& scene, const Camera& camera, Vec3 eye);
    // Groups the sorted items into draws and uploads the instances' data, once for every eye.
    void PrepareDraws();
    bool Instanceable(const Item& head, const Item& next) const;
    void DrawItem(const Pass& pass, const Mesh& mesh, std::size_t subMesh, const Mat4& matrix,
                  const Material& material, const PropertySheet* block);
    void DrawInstances(const Pass& pass, const Draw& draw);
    void SendPass(const Pass& pass, GlProgram& program);
    void SendProperties(GlProgram& program, const Material& material, const PropertySheet* block);
    void FullScreen(const std::shared_ptr<Texture>& source, const Material* material);
    // The material's pass over the samples of a target that keeps them (RenderTarget::KeepsSamples).
    void FullScreenSamples(const RenderTarget& source, const Material& material);
    // The slot's GPU side when this renderer made it; null when there is none or another
    // renderer made it (its names mean nothing in this context: it is replaced).
    template <class T> T* Own(const GpuSlot& slot) const {
        auto* resource = static_cast<T*>(slot.Get());
        return resource && resource->queue == queue_ ? resource : nullptr;
    }
    // The program of the shader's variant that the block and material choose, built on first use.
    bool UseProgram(const Shader& shader, const Material* material, const PropertySheet* block, GlProgram*& out,
                    bool instanced = false);
    GlMesh* MeshFor(const Mesh& mesh);
    // Uploads what changed, binding the texture on `unit` to do so.
    GLuint TextureFor(const Texture& texture, int unit = 0);
    void StartStream(const Texture& texture, GlTexture& gt, bool mips);
    void StreamUploads();
    GlTarget* TargetFor(const RenderTarget& target);
    void BindTarget(const RenderTarget& target);
    // Resolves a multisampled target into its colour image (not one that keeps its samples).
    void Resolve(const RenderTarget& target);
    // Resolves it whatever it keeps (a read-back).
    void ResolveNow(const RenderTarget& target);
    void ApplyState(const Shader& shader, const Material& material, const PropertySheet* block,
                    bool mirrored);
    void SetDepth(bool test, GLenum function, bool write);
    void Report(const std::string& message);

    GlQueuePtr queue_;
    RenderStats stats_;
    std::vector<Item> items_;
    std::vector<const Item*> sorted_; // items_ in drawing order
    std::vector<Draw> draws_;
    std::vector<float> instanceData_;
    GLuint instanceBuffer_ = 0;
    std::size_t instanceBufferBytes_ = 0;
    // What the instance buffers hold now: each instance's values and, per merged draw, its mesh,
    // mesh version, sub-mesh, instance count and property count.
    std::vector<float> lastInstanceData_;
    std::vector<std::uintptr_t> mergedKey_, lastMergedKey_;
    std::vector<float> mergedVertices_;
    std::vector<std::uint32_t> mergedIndices_;
    GLuint mergedVao_ = 0, mergedVbo_ = 0, mergedIbo_ = 0;
    std::size_t mergedVboBytes_ = 0, mergedIboBytes_ = 0;
    int mergedAttributes_ = 0; // enabled in mergedVao_
    bool instancing_ = true;
    bool mergeInstances_ = false;
    int maxVertexAttribs_ = 16;
    std::vector<int> switches_; // scratch: the variant of the draw being made
    std::shared_ptr<Mesh> fullScreen_;
    GLuint copyProgram_ = 0;
    GLuint white_ = 0, black_ = 0, gray_ = 0;
    float maxAniso_ = 0;
    int maxSamples_ = 1;
    int eyeSamples_ = GpuEyeSamples;
    bool software_ = false;
    bool readsSamples_ = false, foldResolve_ = true;
    // The multisampled texture the pass being drawn reads (FullScreenSamples), else name 0.
    struct SampleSource {
        GLuint name = 0;
        int samples = 1, width = 1, height = 1;
        int unit = -1; // where the pass bound it
    } sampleSource_;
    std::size_t uploadBudget_ = DefaultUploadBudget;
    double uploadSeconds_ = DefaultUploadSeconds;
    // Makes large pictures' storage on a shared context of its own (none where the context
    // does not allow it: the storage is then made in a frame, one a frame).
    std::unique_ptr<GlStorageMaker> storageMaker_;
    std::unique_ptr<GlWorker> offThread_;
    bool offThreadTried_ = false;
    // Learnt costs, in seconds per byte: a band's copy, and making storage.
    double bandSecondsPerByte_ = 0, storageSecondsPerByte_ = 0;
    int maxStreamedSize_ = 4096;
    float drawPriority_ = 0; // of the draw being made: the angle of its centre from the view's middle
    // Cached GL state.
    GLuint currentProgram_ = 0;
    std::vector<GLuint> boundTextures_;
    int blend_ = -1, depthTest_ = -1, depthWrite_ = -1, cull_ = -1, frontFace_ = -1;
    GLenum depthFunc_ = 0;
    std::uint64_t stateEpoch_ = 1; // programs' uploaded-uniform caches from another epoch are stale
    std::vector<std::string> reported_;
};

} // namespace engine
