// Entry points: the frame loop, and the checks on the layers an application submits.
#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// Guards the wait, begin and end steps of a session's frame loop before the session acts on them.
// Each entry point runs its body through OnSession, turns away malformed structures and a session
// that isn't running, then hands over to the Session method of the same name. EndFrame does more:
// the submitted layers go one by one through CheckLayer, which passes the space to CheckLayerSpace
// and the image rectangles to CheckSubImage. The first failure becomes the result, and
// Session::EndFrame isn't reached.
XrResult CheckSubImage(const Session& session, const XrSwapchainSubImage& sub) {
    Swapchain* chain = FindSwapchain(sub.swapchain);
    if (!chain) return XR_ERROR_HANDLE_INVALID;
    // A handle can be live and still belong to another session, so finding it isn't enough.
    if (&chain->session != &session) return XR_ERROR_VALIDATION_FAILURE;
    if (chain->lastReleased < 0) return XR_ERROR_LAYER_INVALID; // nothing was ever released
    const XrRect2Di& r = sub.imageRect;
    // The sums are widened to 64 bits because offset and extent are 32-bit: offset 2147483647 plus
    // width 1 would overflow an int, but here gives 2147483648 and fails the comparison. A
    // rectangle that ends exactly on the edge passes, such as offset 512 with width 512 in an
    // image 1024 wide.
    if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
        int64_t(r.offset.x) + r.extent.width > int64_t(chain->info.width) ||
        int64_t(r.offset.y) + r.extent.height > int64_t(chain->info.height))
        return XR_ERROR_SWAPCHAIN_RECT_INVALID;
    if (sub.imageArrayIndex >= chain->info.arraySize) return XR_ERROR_VALIDATION_FAILURE;
    return XR_SUCCESS;
}

XrResult CheckLayerSpace(const Session& session, XrSpace handle) {
    Space* space = FindSpace(handle);
    if (!space) return XR_ERROR_HANDLE_INVALID;
    return &space->session == &session ? XR_SUCCESS : XR_ERROR_VALIDATION_FAILURE;
}

XrResult CheckLayer(const Session& session, const XrCompositionLayerBaseHeader* layer) {
    if (!layer) return XR_ERROR_LAYER_INVALID;
    // The type tag decides which full structure the header is cast to, so it has to be read before
    // either cast.
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
        const auto& p = *reinterpret_cast<const XrCompositionLayerProjection*>(layer);
        if (XrResult r = CheckLayerSpace(session, p.space); XR_FAILED(r)) return r;
        // Two views match the stereo pair that EnumerateViewConfigurationViews reports, and the
        // loop below indexes both without a further bound.
        if (p.viewCount != 2 || !p.views) return XR_ERROR_VALIDATION_FAILURE;
        for (uint32_t i = 0; i < 2; ++i) {
            const auto& v = p.views[i];
            if (v.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
            if (!IsUnitQuaternion(v.pose.orientation)) return XR_ERROR_POSE_INVALID;
            if (XrResult r = CheckSubImage(session, v.subImage); XR_FAILED(r)) return r;
        }
        return XR_SUCCESS;
    }
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
        const auto& q = *reinterpret_cast<const XrCompositionLayerQuad*>(layer);
        if (XrResult r = CheckLayerSpace(session, q.space); XR_FAILED(r)) return r;
        if (!IsUnitQuaternion(q.pose.orientation)) return XR_ERROR_POSE_INVALID;
        if (q.eyeVisibility != XR_EYE_VISIBILITY_BOTH && q.eyeVisibility != XR_EYE_VISIBILITY_LEFT &&
            q.eyeVisibility != XR_EYE_VISIBILITY_RIGHT)
            return XR_ERROR_VALIDATION_FAILURE;
        return CheckSubImage(session, q.subImage);
    }
    return XR_ERROR_LAYER_INVALID;
}


} // namespace

XrResult WaitFrame(XrSession handle, const XrFrameWaitInfo* info, XrFrameState* state) {
    // A null info is accepted, while state must be a typed structure because the result is written
    // there. The lock goes on to Session::WaitFrame, which BeginFrame and EndFrame have no need
    // of.
    return OnSession("xrWaitFrame", handle, [&](Session& s, Lock& lock) {
        if ((info && info->type != XR_TYPE_FRAME_WAIT_INFO) || !Typed(state, XR_TYPE_FRAME_STATE))
            return XR_ERROR_VALIDATION_FAILURE;
        if (!s.running) return XR_ERROR_SESSION_NOT_RUNNING;
        return s.WaitFrame(lock, *state);
    });
}

XrResult BeginFrame(XrSession handle, const XrFrameBeginInfo* info) {
    return OnSession("xrBeginFrame", handle, [&](Session& s, Lock&) {
        if (info && info->type != XR_TYPE_FRAME_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
        if (!s.running) return XR_ERROR_SESSION_NOT_RUNNING;
        return s.BeginFrame();
    });
}

XrResult EndFrame(XrSession handle, const XrFrameEndInfo* info) {
    return OnSession("xrEndFrame", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_FRAME_END_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        if (!s.running) return XR_ERROR_SESSION_NOT_RUNNING;
        if (!s.begun) return XR_ERROR_CALL_ORDER_INVALID;
        if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
        if (!s.instance.Offers(info->environmentBlendMode)) return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
        if (info->layerCount > Device::MaxLayerCount) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
        // A frame with no layers may leave the array null; with one or more, the loop below reads
        // it.
        if (info->layerCount > 0 && !info->layers) return XR_ERROR_VALIDATION_FAILURE;
        for (uint32_t i = 0; i < info->layerCount; ++i)
            if (XrResult r = CheckLayer(s, info->layers[i]); XR_FAILED(r)) return r;
        return s.EndFrame(*info);
    });
}

} // namespace simulator::api
