// Entry points: sessions and the display refresh rate.
#include <algorithm>

#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// What FindBinding met in the chain. Both pointers lead into the application's own structures and
// are meant for use during the xrCreateSession call only. xlib stays untyped and is handed on to
// CreateGlx as it is.
struct Binding {
    const XrGraphicsBindingEGLMNDX* egl = nullptr;
    const void* xlib = nullptr;
};

// The graphics binding in the create info's chain; structures we do not know are passed over.
Binding FindBinding(const void* next) {
    Binding b;
    // Each structure in an OpenXR chain starts with type and next, so it can be walked through the
    // base header and cast once its type is known. A null chain leaves both pointers null; if a
    // type occurs twice, the later one is kept.
    for (auto* s = static_cast<const XrBaseInStructure*>(next); s; s = s->next) {
        if (s->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX) b.egl = reinterpret_cast<const XrGraphicsBindingEGLMNDX*>(s);
        if (s->type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) b.xlib = s;
    }
    return b;
}


// The refresh rate calls ask this first and answer XR_ERROR_FUNCTION_UNSUPPORTED when the
// extension was not enabled at instance creation.
bool RefreshRateEnabled(const Session& s) { return s.instance.Enabled(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME); }

} // namespace

// The shared way to end a session, for DestroySession and DestroyInstance. The order matters:
// whatever needs the live session comes first, then its handle is withdrawn, then waiting threads
// are woken, and the memory goes last. An instance without a session is left as it is.
void DropSession(Instance& instance) {
    Session* session = instance.session.get();
    if (!session) return;
    // Written now because the picture comes from the session, which is gone at the end of this
    // function. A failure is only logged, so it cannot keep the session from ending.
    if (!session->screenshotWritten && !instance.endScreenshot.empty()) {
        std::string error;
        if (!session->WriteScreenshot(instance.endScreenshot, error)) Log("screenshot at session end: " + error);
    }
    // Takes the handle from the session, so it has to run before the reset below.
    instance.events.DropSession(session->Handle());
    instance.controllers.Detach();
    Runtime::Get().Remove(session->handle);
    session->running = false;
    // Wakes the threads that wait on the runtime's frame condition; without this they could sleep
    // on for a session that no longer exists. running is cleared first so that the change is in
    // place when they wake.
    Runtime::Get().FrameBegun().notify_all();
    // Destroys the session; the local pointer is dead from here on.
    instance.session.reset();
}

XrResult CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
    return Call("xrCreateSession", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        return WithForced(*inst, "xrCreateSession", [&] {
            if (!Typed(info, XR_TYPE_SESSION_CREATE_INFO) || !session) return XR_ERROR_VALIDATION_FAILURE;
            if (info->systemId != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
            Binding binding = FindBinding(info->next);
            // A binding counts only if its extension was enabled as well. An EGL binding in the
            // chain without XR_MNDX_egl_enable is treated as if it were absent.
            bool egl = binding.egl && inst->Enabled(XR_MNDX_EGL_ENABLE_EXTENSION_NAME);
            bool xlib = binding.xlib && inst->Enabled(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
            if (!egl && !xlib) {
                Log("xrCreateSession: no graphics binding of an enabled extension (XR_MNDX_egl_enable or "
                    "XR_KHR_opengl_enable with Xlib)");
                return XR_ERROR_GRAPHICS_DEVICE_INVALID;
            }
            // Only an application that could ask for the requirements (its GL extension is
            // enabled) must have asked; XR_MNDX_egl_enable alone has no such call.
            bool canAsk = inst->Enabled(XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME) ||
                          inst->Enabled(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
            // For example, EGL with XR_KHR_opengl_es_enable needs the query first, while EGL with
            // no GL extension enabled passes straight on. Either of the two requirements calls
            // satisfies this.
            if (canAsk && !inst->graphicsRequirementsQueried) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
            // An instance holds one session at a time. The old one must be destroyed before a new
            // one can be made.
            if (inst->session) return XR_ERROR_LIMIT_REACHED;
            if (egl && (!binding.egl->display || !binding.egl->config || !binding.egl->context))
                return XR_ERROR_GRAPHICS_DEVICE_INVALID;
            // Owned locally until all of the graphics setup has succeeded, so each error return
            // below frees it and leaves inst->session empty.
            auto created = std::make_unique<Session>(*inst);
            std::string error;
            // EGL is taken when both bindings are usable. A null result means failure, with the
            // reason in error.
            created->graphics = egl ? GraphicsContext::CreateEgl(*binding.egl, error)
                                    : GraphicsContext::CreateGlx(binding.xlib, error);
            if (!created->graphics) {
                Log("xrCreateSession: " + error);
                return XR_ERROR_GRAPHICS_DEVICE_INVALID;
            }
            {
                // The compositor's setup needs the runtime's context to be current, and this block
                // limits how long it is.
                GraphicsScope scope(created->graphics.get());
                if (!scope.Ok()) {
                    Log("xrCreateSession: cannot make the runtime's context current");
                    return XR_ERROR_GRAPHICS_DEVICE_INVALID;
                }
                created->compositor = std::make_unique<Compositor>();
                if (!created->compositor->Init(inst->eyePixels, inst->eyePixels, error)) {
                    // Released here, inside the scope, because GL objects can only be deleted
                    // while their context is current.
                    created->compositor->Release();
                    created->compositor.reset();
                    Log("xrCreateSession: compositor: " + error);
                    return XR_ERROR_GRAPHICS_DEVICE_INVALID;
                }
            }
            created->handle = Runtime::Get().Add(HandleKind::Session, created.get());
            inst->session = std::move(created);
            // READY is what BeginSession waits for, and OpenXR has a session pass through IDLE on
            // the way. Both changes come after the handle is assigned, since a state change is
            // reported to the application with the session's handle.
            inst->session->SetState(XR_SESSION_STATE_IDLE);
            inst->session->SetState(XR_SESSION_STATE_READY);
            *session = inst->session->Handle();
            return XR_SUCCESS;
        });
    });
}

XrResult DestroySession(XrSession handle) {
    return Call("xrDestroySession", [&](Lock&) {
        Session* session = FindSession(handle);
        if (!session) return XR_ERROR_HANDLE_INVALID;
        // There is no check of the session's state, so a running session may be destroyed without
        // being ended first. The session pointer is dead afterwards.
        DropSession(session->instance);
        return XR_SUCCESS;
    });
}

XrResult BeginSession(XrSession handle, const XrSessionBeginInfo* info) {
    return OnSession("xrBeginSession", handle, [&](Session& s, Lock&) {
        if (!Typed(info, XR_TYPE_SESSION_BEGIN_INFO)) return XR_ERROR_VALIDATION_FAILURE;
        if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
            return ValidViewConfiguration(info->primaryViewConfigurationType) ? XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED
                                                                              : XR_ERROR_VALIDATION_FAILURE;
        // XR_SESSION_LOSS_PENDING is a success code, yet the session is not begun: the call
        // returns before Begin.
        if (s.lossPending) return XR_SESSION_LOSS_PENDING;
        // Tested before the state, so that a second begin is reported as already running and not
        // as not ready.
        if (s.running) return XR_ERROR_SESSION_RUNNING;
        if (s.state != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
        s.Begin();
        return XR_SUCCESS;
    });
}

XrResult EndSession(XrSession handle) {
    return OnSession("xrEndSession", handle, [&](Session& s, Lock&) {
        if (!s.running) return XR_ERROR_SESSION_NOT_RUNNING;
        // Normally the application must wait for STOPPING. When loss is pending it may end the
        // session from whatever state it is in.
        if (s.state != XR_SESSION_STATE_STOPPING && !s.lossPending) return XR_ERROR_SESSION_NOT_STOPPING;
        s.End();
        return s.SessionResult();
    });
}

XrResult RequestExitSession(XrSession handle) {
    return OnSession("xrRequestExitSession", handle, [&](Session& s, Lock&) {
        if (!s.running) return XR_ERROR_SESSION_NOT_RUNNING;
        // Asks for the exit but does not end the session. In OpenXR the way to EXITING leads
        // through STOPPING, where the application has to call xrEndSession itself.
        s.GoTo(XR_SESSION_STATE_EXITING);
        return s.SessionResult();
    });
}

XrResult EnumerateDisplayRefreshRatesFB(XrSession handle, uint32_t capacity, uint32_t* count, float* rates) {
    return OnSession("xrEnumerateDisplayRefreshRatesFB", handle, [&](Session& s, Lock&) {
        if (!RefreshRateEnabled(s)) return XR_ERROR_FUNCTION_UNSUPPORTED;
        // The rates belong to the instance, and RequestDisplayRefreshRateFB checks against this
        // same list.
        const auto& offered = s.instance.refreshRates;
        if (XrResult r = CheckCapacity(capacity, count, rates, offered.size()); XR_FAILED(r)) return r;
        *count = uint32_t(offered.size());
        if (capacity > 0) std::copy(offered.begin(), offered.end(), rates);
        return s.SessionResult();
    });
}

XrResult GetDisplayRefreshRateFB(XrSession handle, float* rate) {
    return OnSession("xrGetDisplayRefreshRateFB", handle, [&](Session& s, Lock&) {
        if (!RefreshRateEnabled(s)) return XR_ERROR_FUNCTION_UNSUPPORTED;
        if (!rate) return XR_ERROR_VALIDATION_FAILURE;
        *rate = s.instance.refreshRate;
        return s.SessionResult();
    });
}

XrResult RequestDisplayRefreshRateFB(XrSession handle, float rate) {
    return OnSession("xrRequestDisplayRefreshRateFB", handle, [&](Session& s, Lock&) {
        if (!RefreshRateEnabled(s)) return XR_ERROR_FUNCTION_UNSUPPORTED;
        const auto& offered = s.instance.refreshRates;
        // 0 lets the runtime choose: the first rate it lists.
        if (rate == 0.0f && !offered.empty()) rate = offered.front();
        // An exact float comparison: the application should pass back a value it got from the
        // enumeration, as 89.9 does not match 90. If the list is empty, 0 is not replaced above
        // and ends up refused here too.
        if (std::find(offered.begin(), offered.end(), rate) == offered.end())
            return XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB;
        // The rate is stored on the instance and not on the session, which is also where
        // GetDisplayRefreshRateFB reads it.
        s.instance.ApplyRefreshRate(rate);
        return s.SessionResult();
    });
}

} // namespace simulator::api
