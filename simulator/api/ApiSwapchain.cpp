// Entry points: swapchains. Images are GL textures made in the runtime's context, which shares
// the application's objects.
#include "simulator/GlFunctions.h"

#include <algorithm>

#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// Preferred first: colour stays in gamma space unless the application asks for sRGB.
constexpr int64_t Formats[] = {GL_RGBA8, GL_SRGB8_ALPHA8, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8,
                               GL_DEPTH_COMPONENT32F};

// The counterpart of OnSession for calls on a swapchain: it resolves the handle, applies
// WithForced, and runs work with a live Swapchain. The instance is reached through the swapchain's
// session.
template <class F> XrResult OnSwapchain(const char* name, XrSwapchain handle, F&& work) {
    return Call(name, [&](Lock&) {
        Swapchain* chain = FindSwapchain(handle);
        if (!chain) return XR_ERROR_HANDLE_INVALID;
        return WithForced(chain->session.instance, name, [&] { return work(*chain); });
    });
}

// The length of a full mip chain: one level for the image itself and one more for each halving of
// the longer side down to 1. 1024 x 512 has 10 halvings and so 11 levels; 1000 x 1 has 10 levels,
// since halves are rounded down; 1 x 1 has one.
int MaxMipLevels(uint32_t w, uint32_t h) {
    int levels = 1;
    for (uint32_t s = std::max(w, h); s > 1; s >>= 1) ++levels;
    return levels;
}

} // namespace

XrResult EnumerateSwapchainFormats(XrSession handle, uint32_t capacity, uint32_t* count, int64_t* formats) {
    return OnSession("xrEnumerateSwapchainFormats", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        constexpr std::size_t n = std::size(Formats);
        if (XrResult r = CheckCapacity(capacity, count, formats, n); XR_FAILED(r)) return r;
        *count = uint32_t(n);
        // Copied in the table's order, which tells the application which formats the runtime
        // prefers.
        if (capacity > 0) std::copy(std::begin(Formats), std::end(Formats), formats);
        return s->SessionResult();
    });
}

XrResult CreateSwapchain(XrSession handle, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
    return OnSession("xrCreateSwapchain", handle, [&](Session& session, Lock&) {
        Session* s = &session;
        if (!Typed(info, XR_TYPE_SWAPCHAIN_CREATE_INFO) || !swapchain) return XR_ERROR_VALIDATION_FAILURE;
        const XrSwapchainCreateFlags known =
            XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT | XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
        // Bits that mean nothing here make the call invalid, while protected content, a known
        // flag, is refused below as an unsupported feature.
        if (info->createFlags & ~known) return XR_ERROR_VALIDATION_FAILURE;
        if (info->createFlags & XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT) return XR_ERROR_FEATURE_UNSUPPORTED;
        if (std::find(std::begin(Formats), std::end(Formats), info->format) == std::end(Formats))
            return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
        if (info->width == 0 || info->height == 0 || info->arraySize == 0 || info->mipCount == 0 ||
            info->sampleCount == 0 || info->faceCount == 0)
            return XR_ERROR_VALIDATION_FAILURE;
        if (info->width > Device::MaxImagePixels || info->height > Device::MaxImagePixels || info->arraySize > 64 ||
            int(info->mipCount) > MaxMipLevels(info->width, info->height))
            return XR_ERROR_VALIDATION_FAILURE;
        // Kept apart from the zero checks above: such values are legal in OpenXR, but this runtime
        // makes neither multisampled nor cube images.
        if (info->sampleCount != 1 || info->faceCount != 1) return XR_ERROR_FEATURE_UNSUPPORTED;
        auto created = std::make_unique<Swapchain>(*s);
        created->info = *info;
        // The copied info outlives this call, but the chain belongs to the application and may
        // not, so the pointer is dropped.
        created->info.next = nullptr;
        // One layer makes a plain 2D texture, two or more make an array texture. The choice of GL
        // target below follows from this.
        created->array = info->arraySize > 1;
        created->srgb = info->format == GL_SRGB8_ALPHA8;
        bool isStatic = info->createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
        // A static swapchain is drawn once, so it gets a single image; the others rotate through
        // SwapchainImageCount images.
        created->textures.resize(isStatic ? 1 : Device::SwapchainImageCount);
        {
            GraphicsScope scope(s->graphics.get());
            if (!scope.Ok()) return XR_ERROR_RUNTIME_FAILURE;
            // Clears errors left over from earlier GL work, one per call, so that an error found
            // after the loop comes from making these images.
            while (glGetError() != GL_NO_ERROR) {
            }
            GLenum target = created->array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
            glGenTextures(GLsizei(created->textures.size()), created->textures.data());
            for (unsigned t : created->textures) {
                glBindTexture(target, t);
                // glTexStorage fixes size, format and level count for the texture's lifetime, so
                // the application can fill the images but not reallocate them.
                if (created->array)
                    glTexStorage3D(target, GLsizei(info->mipCount), GLenum(info->format), GLsizei(info->width),
                                   GLsizei(info->height), GLsizei(info->arraySize));
                else
                    glTexStorage2D(target, GLsizei(info->mipCount), GLenum(info->format), GLsizei(info->width),
                                   GLsizei(info->height));
            }
            glBindTexture(target, 0);
            GLenum error = glGetError();
            // The application's context sees the textures once ours has finished with them.
            glFinish();
            // One error fails the whole swapchain. All the names are deleted, also those whose
            // storage succeeded, while the context is still current, and no handle has been
            // registered yet.
            if (error != GL_NO_ERROR) {
                glDeleteTextures(GLsizei(created->textures.size()), created->textures.data());
                Log("xrCreateSwapchain: GL error " + std::to_string(error) + " making the images");
                return XR_ERROR_RUNTIME_FAILURE;
            }
        }
        // Registered only once the images exist, so the application cannot be given a handle to an
        // unfinished swapchain.
        created->handle = Runtime::Get().Add(HandleKind::Swapchain, created.get());
        *swapchain = XrSwapchain(created->handle);
        s->swapchains.push_back(std::move(created));
        return s->SessionResult();
    });
}

XrResult DestroySwapchain(XrSwapchain handle) {
    return OnSwapchain("xrDestroySwapchain", handle, [&](Swapchain& chain) {
        // Frees the swapchain through its owning session; chain is a dangling reference from here
        // on.
        chain.session.DestroySwapchain(&chain);
        return XR_SUCCESS;
    });
}

XrResult EnumerateSwapchainImages(XrSwapchain handle, uint32_t capacity, uint32_t* count,
                                  XrSwapchainImageBaseHeader* images) {
    return OnSwapchain("xrEnumerateSwapchainImages", handle, [&](Swapchain& chain) {
        std::size_t n = chain.textures.size();
        if (XrResult r = CheckCapacity(capacity, count, images, n); XR_FAILED(r)) return r;
        *count = uint32_t(n);
        if (capacity == 0) return XR_SUCCESS;
        // Both GL image structures have the same layout: type, next, image.
        static_assert(sizeof(XrSwapchainImageOpenGLESKHR) == sizeof(XrSwapchainImageOpenGLKHR));
        auto* gl = reinterpret_cast<XrSwapchainImageOpenGLESKHR*>(images);
        // Either GL type is accepted, as the layouts agree, and they are all checked before the
        // first image name is written.
        for (std::size_t i = 0; i < n; ++i)
            if (gl[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR && gl[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR)
                return XR_ERROR_VALIDATION_FAILURE;
        for (std::size_t i = 0; i < n; ++i) gl[i].image = chain.textures[i];
        return XR_SUCCESS;
    });
}

XrResult AcquireSwapchainImage(XrSwapchain handle, const XrSwapchainImageAcquireInfo* info, uint32_t* index) {
    return OnSwapchain("xrAcquireSwapchainImage", handle, [&](Swapchain& chain) {
        // For acquire and release the info is optional and is checked only when given, whereas
        // WaitSwapchainImage requires one.
        if ((info && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO) || !index) return XR_ERROR_VALIDATION_FAILURE;
        bool isStatic = chain.info.createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
        // Every image is already the application's, or a static image was handed out once.
        if (chain.acquired.size() >= chain.textures.size() || (isStatic && chain.everAcquired))
            return XR_ERROR_CALL_ORDER_INVALID;
        // Must run before the index is handed out: the application may draw over this image as
        // soon as it has it, so a composition that still needs the old content has to happen
        // first.
        chain.session.ComposeBeforeReuse(chain, int(chain.nextIndex));
        *index = chain.nextIndex;
        chain.acquired.push_back(chain.nextIndex);
        // Images are handed out in turn; with three of them the indices run 0, 1, 2, 0. A static
        // swapchain has one image and stays at 0.
        chain.nextIndex = (chain.nextIndex + 1) % uint32_t(chain.textures.size());
        chain.everAcquired = true;
        return chain.session.SessionResult();
    });
}

XrResult WaitSwapchainImage(XrSwapchain handle, const XrSwapchainImageWaitInfo* info) {
    return OnSwapchain("xrWaitSwapchainImage", handle, [&](Swapchain& chain) {
        if (!Typed(info, XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        // A wait applies to the oldest acquired image. A second wait before that image is released
        // is out of order, as is a wait with nothing acquired.
        if (chain.acquired.empty() || chain.frontWaited) return XR_ERROR_CALL_ORDER_INVALID;
        // The compositor is done with an image by the time it is acquired again: no wait.
        chain.frontWaited = true;
        return chain.session.SessionResult();
    });
}

XrResult ReleaseSwapchainImage(XrSwapchain handle, const XrSwapchainImageReleaseInfo* info) {
    return OnSwapchain("xrReleaseSwapchainImage", handle, [&](Swapchain& chain) {
        if (info && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO) return XR_ERROR_VALIDATION_FAILURE;
        // Release needs a wait first, so the order for each image is acquire, wait, release.
        if (chain.acquired.empty() || !chain.frontWaited) return XR_ERROR_CALL_ORDER_INVALID;
        // The application's drawing must be finished before our context reads the image.
        glFinish();
        // Images are released in the order they were acquired. After acquiring 0 and 1, a wait and
        // a release set lastReleased to 0 and leave 1 at the front, and clearing frontWaited means
        // image 1 needs a wait of its own.
        chain.lastReleased = int(chain.acquired.front());
        chain.acquired.pop_front();
        chain.frontWaited = false;
        return chain.session.SessionResult();
    });
}

} // namespace simulator::api
