#pragma once
// Owns one OpenXR handle and destroys it with the function it was given (looked up through the
// hooked xrGetInstanceProcAddr like every other call). Move-only.
#include <utility>

#include "engine/xr/OpenXr.h"

namespace engine::xr {

template <typename Handle> class XrHandle {
public:
    using Destroy = XrResult(XRAPI_PTR*)(Handle);

    XrHandle() = default;
    XrHandle(Handle handle, Destroy destroy) : handle_(handle), destroy_(destroy) {}
    ~XrHandle() { Reset(); }
    XrHandle(XrHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, XR_NULL_HANDLE)), destroy_(other.destroy_) {}
    XrHandle& operator=(XrHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, XR_NULL_HANDLE);
            destroy_ = other.destroy_;
        }
        return *this;
    }
    XrHandle(const XrHandle&) = delete;
    XrHandle& operator=(const XrHandle&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != XR_NULL_HANDLE; }
    // Destroys the handle now; the result of the destroy call (success when there was none).
    XrResult Reset() {
        XrResult r = XR_SUCCESS;
        if (handle_ != XR_NULL_HANDLE && destroy_) r = destroy_(handle_);
        handle_ = XR_NULL_HANDLE;
        return r;
    }

private:
    Handle handle_ = XR_NULL_HANDLE;
    Destroy destroy_ = nullptr;
};

} // namespace engine::xr
