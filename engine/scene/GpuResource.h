#pragma once
// The renderer's side of a CPU object (mesh, texture, shader, render target). The renderer
// creates it lazily on first use and keeps it in the CPU object, so that it goes when the
// CPU object does; its destructor only queues the GPU names for deletion, because the
// object may die where no GL context is current.
#include <cstdint>
#include <memory>

namespace engine {

class GpuResource {
public:
    virtual ~GpuResource() = default;
};

// Held by each drawable resource. Not copied with the object: a copy uploads its own.
class GpuSlot {
public:
    GpuSlot() = default;
    GpuSlot(const GpuSlot&) {}
    GpuSlot& operator=(const GpuSlot&) { return *this; }

    GpuResource* Get() const { return resource_.get(); }
    void Set(std::unique_ptr<GpuResource> resource) const { resource_ = std::move(resource); }
    void Reset() const { resource_.reset(); }

private:
    mutable std::unique_ptr<GpuResource> resource_;
};

} // namespace engine
