#pragma once
// The renderer: draws every camera of a scene into its eye images, runs recorded drawing
// into render targets, and reads images back. One implementation, GLES 3.0 (GlesRenderer),
// serves the headset, the simulator window and headless runs. Main thread only, with the
// renderer's GL context current.
//
// What a frame does per camera and eye: clear the (multisampled) scene image to the
// camera's clear colour; draw every visible renderer sorted by render queue, opaque queues
// (up to 2500) front to back and transparent ones back to front by the distance of their
// bounds' centre; resolve; run the post pass (or a plain copy) into the eye's final image.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/assets/Image.h"

namespace engine {

class Camera;
class GlWorker;
class CommandList;
class RenderTarget;
class Scene;

struct RenderStats {
    int drawCalls = 0; // draws of scene and recorded meshes (post passes and copies not counted)
    int programChanges = 0;
    int textureBinds = 0;
    int uploads = 0; // mesh, texture and target (re)uploads
    int programBuilds = 0; // programs compiled (one per shader variant first drawn)
    int resolves = 0;      // multisampled images resolved by a blit
    int instancedDraws = 0; // of drawCalls, those that drew several renderers as instances
    int instances = 0;      // renderers those drew
    void Reset() { *this = {}; }
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Every enabled camera of the scene, in creation order.
    virtual void Render(const Scene& scene) = 0;
    // One camera, whether or not it is enabled.
    virtual void RenderCamera(const Scene& scene, Camera& camera) = 0;
    virtual void Execute(const CommandList& commands) = 0;
    // The target's colour image, top row first, 3 (RGB) or 4 (RGBA) channels.
    virtual bool ReadPixels(const RenderTarget& target, Image& out, int channels, std::string& error) = 0;
    // Waits until the GPU has done everything submitted (benchmarks and read-backs).
    virtual void Finish() = 0;

    // Counts since the last ResetStats.
    virtual const RenderStats& Stats() const = 0;
    virtual void ResetStats() = 0;

    // The renderer of the main thread's context, for off-screen work outside the frame's own
    // drawing (conversions); null while there is none. A renderer is active from its creation
    // until it is destroyed, unless another was active first.
    static Renderer* Active();
    // A renderer of its own on a thread of its own for long off-screen drawing, made on the
    // first ask (main thread); null where the platform cannot make one.
    virtual GlWorker* OffThread() { return nullptr; }

    // Where shader compile failures and GL errors go; the console by default.
    std::function<void(const std::string&)> OnError;
};

} // namespace engine
