// Entry points: instance, system, events, view configurations, graphics requirements.
#include <openxr/openxr_reflection.h>

#include <cstdlib>

#include "simulator/SimulatorWindowExtension.h"
#include "simulator/api/Api.h"

namespace simulator::api {

namespace {

// One row of the table below: the exact extension name and the spec version reported for it.
struct OfferedExtension {
    const char* name;
    uint32_t version;
};
// The one list behind both sides of extension handling: EnumerateInstanceExtensionProperties
// reports these rows in this order, and CreateInstance accepts a name through Offered. A row added
// here is therefore advertised and accepted at once, so add it only together with the entry points
// it promises.
constexpr OfferedExtension Extensions[] = {
    {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, 10},
    {XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME, 8},
    {XR_MNDX_EGL_ENABLE_EXTENSION_NAME, 1},
    {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, 1},
    // The headset's own controller profile, /interaction_profiles/quillmaren/controller.
    {"XR_QM_simulated_controller", 1},
    // A line of the application's own text in the window's status line.
    {XR_QM_SIMULATOR_WINDOW_EXTENSION_NAME, 1},
};

// Exact, case-sensitive comparison against the table. The name must not be null, since strcmp
// would read through it; CreateInstance tests for null before it asks.
bool Offered(const char* name) {
    for (const auto& e : Extensions)
        if (std::strcmp(e.name, name) == 0) return true;
    return false;
}

// The loader answers for debug utils itself; a runtime that is handed the name anyway lets it be.
bool HandledByLoader(const char* name) { return std::strcmp(name, XR_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0; }

// XR_SUCCESS for our system and a supported view configuration.
XrResult CheckViewConfiguration(XrSystemId system, XrViewConfigurationType type) {
    // The system is checked before the type, so a call with both wrong reports the system.
    if (system != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
    // Two different errors: a type that ValidViewConfiguration recognises but this headset lacks
    // is unsupported, while a number that is no view configuration at all is a validation failure.
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return ValidViewConfiguration(type) ? XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED : XR_ERROR_VALIDATION_FAILURE;
    return XR_SUCCESS;
}

// An environment variable's text, or null when it is unset or empty, so callers have one test for
// "not given". The pointer leads into the environment's own storage, so keep a copy rather than
// the pointer.
const char* EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

// The runtime has no API layers of its own: the count is zero and the properties array is not
// written, whatever its capacity.
XrResult EnumerateApiLayerProperties(uint32_t capacity, uint32_t* count, XrApiLayerProperties* properties) {
    return Call("xrEnumerateApiLayerProperties", [&](Lock&) {
        if (XrResult r = CheckCapacity(capacity, count, properties, 0); XR_FAILED(r)) return r;
        *count = 0;
        return XR_SUCCESS;
    });
}

XrResult EnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity, uint32_t* count,
                                              XrExtensionProperties* properties) {
    return Call("xrEnumerateInstanceExtensionProperties", [&](Lock&) {
        // No layers are listed by EnumerateApiLayerProperties, so a layer name given here cannot
        // match one. A null name asks for the runtime's own extensions.
        if (layerName) return XR_ERROR_API_LAYER_NOT_PRESENT;
        constexpr std::size_t n = std::size(Extensions);
        if (XrResult r = CheckCapacity(capacity, count, properties, n); XR_FAILED(r)) return r;
        *count = uint32_t(n);
        // The usual two-call pattern: capacity 0 asks for the count alone, and properties may be
        // null then, so it must not be touched.
        if (capacity == 0) return XR_SUCCESS;
        // The types are checked in a pass of their own, so one wrong element fails the call before
        // any element has been filled. The count has been written by then.
        for (std::size_t i = 0; i < n; ++i)
            if (properties[i].type != XR_TYPE_EXTENSION_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the name and version are filled in; type and next stay as the application set
            // them.
            CopyName(properties[i].extensionName, XR_MAX_EXTENSION_NAME_SIZE, Extensions[i].name);
            properties[i].extensionVersion = Extensions[i].version;
        }
        return XR_SUCCESS;
    });
}

// Builds the instance in a local unique_ptr: first the application's request is checked, then the
// QM_SIM_ environment variables are applied, and last the handle is registered. A return before
// the registration frees the half-made instance and leaves nothing behind in the runtime. Keep new
// steps that can fail above that point.
XrResult CreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    return Call("xrCreateInstance", [&](Lock&) {
        if (!Typed(info, XR_TYPE_INSTANCE_CREATE_INFO) || !instance) return XR_ERROR_VALIDATION_FAILURE;
        // OpenXR 1.0 (any patch): a 1.1 application needs what this runtime does not have.
        if (XR_VERSION_MAJOR(info->applicationInfo.apiVersion) != 1 || XR_VERSION_MINOR(info->applicationInfo.apiVersion) != 0)
            return XR_ERROR_API_VERSION_UNSUPPORTED;
        if (info->applicationInfo.applicationName[0] == '\0') return XR_ERROR_NAME_INVALID;
        // A null array is accepted only together with a count of zero; otherwise the loop below
        // would read through it.
        if (info->enabledExtensionCount > 0 && !info->enabledExtensionNames) return XR_ERROR_VALIDATION_FAILURE;
        auto created = std::make_unique<Instance>();
        // One bad name fails the whole creation. The names kept here are what later calls test
        // with Enabled, for example when CreateSession picks a graphics binding.
        for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
            const char* name = info->enabledExtensionNames[i];
            if (!name) return XR_ERROR_VALIDATION_FAILURE;
            // Has to come before the Offered test: debug utils is not in the table and would be
            // refused as not present. The name is not recorded among the enabled extensions
            // either.
            if (HandledByLoader(name)) continue;
            if (!Offered(name)) return XR_ERROR_EXTENSION_NOT_PRESENT;
            created->extensions.insert(name);
        }
        // The name is a fixed-size array, so strnlen stops at its end even when the application
        // left out the terminator.
        created->applicationName = std::string(info->applicationInfo.applicationName,
                                               strnlen(info->applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE));
        // Only the exact text "0" turns headless mode off. Unset, empty, "1" or "false" all leave
        // it on.
        const char* headless = EnvText("QM_SIM_HEADLESS");
        // Headless unless QM_SIM_HEADLESS=0, which paces frames in real time for a person and
        // opens the window where there is a display (QM_SIM_WINDOW=0: no window).
        created->headless = !headless || std::strcmp(headless, "0") != 0;
        // The path is kept until the session ends; DropSession writes the picture there unless the
        // session has already written one.
        if (const char* shot = EnvText("QM_SIM_SCREENSHOT")) created->endScreenshot = shot;
        if (!created->headless) {
            const char* window = EnvText("QM_SIM_WINDOW");
            if (!window || std::strcmp(window, "0") != 0) {
                std::string why;
                // A window that cannot be opened is not an error. The reason is logged, the
                // pointer stays null, and the instance goes on with real-time pacing, because
                // headless is already false.
                created->window = SimulatorWindow::Open(why);
                if (!created->window) Log("window: " + why + "; running without one");
            }
        }
        // The eye's size: QM_SIM_EYE_SIZE, else the window's (large enough to read text in), else
        // the small headless default.
        if (created->window) created->eyePixels = SimulatorWindow::EyePixels;
        // Read after the window's size has been applied, so an explicit size wins over it.
        if (const char* size = EnvText("QM_SIM_EYE_SIZE")) {
            // strtoul gives 0 for text without digits and the largest unsigned long on overflow,
            // so such input is left to the range test below instead of needing a check of its own.
            unsigned long pixels = std::strtoul(size, nullptr, 10);
            if (pixels < Device::MinEyePixels || pixels > Device::MaxImagePixels) {
                Log("QM_SIM_EYE_SIZE must be a size from " + std::to_string(Device::MinEyePixels) + " to " +
                    std::to_string(Device::MaxImagePixels) + " pixels, not " + size);
                // A size out of range fails the creation rather than falling back to a default, so
                // a mistyped setting is noticed and does not quietly change the picture size.
                return XR_ERROR_INITIALIZATION_FAILED;
            }
            // The narrowing loses nothing, because the value was just found to be no larger than
            // MaxImagePixels.
            created->eyePixels = uint32_t(pixels);
        }
        if (const char* haptics = EnvText("QM_SIM_HAPTICS")) created->controllers.hapticsLog = haptics;
        if (const char* script = EnvText("QM_SIM_SCRIPT")) {
            std::string error;
            // Unlike a missing window, a script that does not load stops the creation: a run
            // without its script would not be the run that was asked for.
            if (!Script::Load(script, created->script, error)) {
                Log("script: " + error);
                return XR_ERROR_INITIALIZATION_FAILED;
            }
        }
        // The registry is given the raw pointer, so this comes after the last return that could
        // free the instance. An earlier Add would leave a handle to freed memory when a later step
        // failed.
        created->handle = Runtime::Get().Add(HandleKind::Instance, created.get());
        // What the script has due at time 0 runs before the application holds the handle, so it
        // precedes the application's first call on this instance. It must also precede the move
        // below, which empties created.
        created->script.RunDue(0, *created);
        *instance = created->Handle();
        // Runtime takes ownership. Moving the unique_ptr does not move the Instance itself, so the
        // pointer registered above stays valid.
        Runtime::Get().instances.push_back(std::move(created));
        return XR_SUCCESS;
    });
}

// Takes an instance apart from the inside out: the session, then the actions and their sets, then
// the instance's own handle, and finally the memory.
XrResult DestroyInstance(XrInstance instance) {
    return Call("xrDestroyInstance", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        // Goes first because ending a session still uses the instance: its screenshot path, its
        // event queue and its controllers. It does nothing when there is no session.
        DropSession(*inst);
        // The registry holds handles to objects that the instance owns. They are taken out while
        // those objects still exist, since each handle is read from its object, and a handle left
        // behind would lead to freed memory.
        for (auto& set : inst->actions.sets) {
            for (auto& a : set->actions) Runtime::Get().Remove(a->handle);
            Runtime::Get().Remove(set->handle);
        }
        Runtime::Get().Remove(inst->handle);
        // Frees the instance by erasing its owning pointer; inst must not be used after this line.
        std::erase_if(Runtime::Get().instances, [inst](const auto& i) { return i.get() == inst; });
        return XR_SUCCESS;
    });
}

XrResult GetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
    return Call("xrGetInstanceProperties", [&](Lock&) {
        // The handle is looked up outside WithForced because WithForced needs the instance. A bad
        // handle is therefore reported as such before a forced result can come into play, here and
        // in the other calls built this way.
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        return WithForced(*inst, "xrGetInstanceProperties", [&] {
            if (!Typed(properties, XR_TYPE_INSTANCE_PROPERTIES)) return XR_ERROR_VALIDATION_FAILURE;
            properties->runtimeVersion = XR_MAKE_VERSION(0, 1, 0);
            CopyName(properties->runtimeName, XR_MAX_RUNTIME_NAME_SIZE, "Quillmaren simulated headset");
            return XR_SUCCESS;
        });
    });
}

XrResult PollEvent(XrInstance instance, XrEventDataBuffer* event) {
    return Call("xrPollEvent", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        return WithForced(*inst, "xrPollEvent", [&] {
            // A delivered event puts its own type into the buffer, so an application that polls in
            // a loop has to set the type back to XR_TYPE_EVENT_DATA_BUFFER before the next call,
            // or it fails here.
            if (!Typed(event, XR_TYPE_EVENT_DATA_BUFFER)) return XR_ERROR_VALIDATION_FAILURE;
            // XR_EVENT_UNAVAILABLE is a success code, so XR_FAILED does not catch it; it is the
            // normal end of a polling loop.
            return inst->events.Pop(*event) ? XR_SUCCESS : XR_EVENT_UNAVAILABLE;
        });
    });
}

XrResult ResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
    return Call("xrResultToString", [&](Lock&) {
        if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
        if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
        std::string name;
// The reflection header's list macro expands this into one if statement for each result it knows,
// with the enumerator's own spelling as the text. A value not in the list leaves name empty and
// gets the numbered fallback: -99999 becomes XR_UNKNOWN_FAILURE_-99999, and a positive unknown
// becomes XR_UNKNOWN_SUCCESS_ and its number.
#define QM_SIM_NAME(n, v) \
    if (value == v) name = #n;
        XR_LIST_ENUM_XrResult(QM_SIM_NAME)
#undef QM_SIM_NAME
        if (name.empty()) name = std::string(XR_SUCCEEDED(value) ? "XR_UNKNOWN_SUCCESS_" : "XR_UNKNOWN_FAILURE_") +
                                 std::to_string(int(value));
        CopyName(buffer, XR_MAX_RESULT_STRING_SIZE, name);
        return XR_SUCCESS;
    });
}

XrResult StructureTypeToString(XrInstance instance, XrStructureType value, char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
    return Call("xrStructureTypeToString", [&](Lock&) {
        if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
        if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
        std::string name;
// The same expansion as in ResultToString, over the structure types. There is just one fallback
// prefix, since a structure type has no success or failure side.
#define QM_SIM_NAME(n, v) \
    if (value == v) name = #n;
        XR_LIST_ENUM_XrStructureType(QM_SIM_NAME)
#undef QM_SIM_NAME
        if (name.empty()) name = "XR_UNKNOWN_STRUCTURE_TYPE_" + std::to_string(int(value));
        CopyName(buffer, XR_MAX_STRUCTURE_NAME_SIZE, name);
        return XR_SUCCESS;
    });
}

// The id is the constant Device::SystemId, so repeated calls give the same one, and the other
// entry points can check a system id by plain comparison.
XrResult GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* system) {
    return Call("xrGetSystem", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        return WithForced(*inst, "xrGetSystem", [&] {
            if (!Typed(info, XR_TYPE_SYSTEM_GET_INFO) || !system) return XR_ERROR_VALIDATION_FAILURE;
            // A headset only: any other form factor, known or not, is unsupported.
            if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
            *system = Device::SystemId;
            return XR_SUCCESS;
        });
    });
}

XrResult GetSystemProperties(XrInstance instance, XrSystemId system, XrSystemProperties* properties) {
    return Call("xrGetSystemProperties", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (system != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
        if (!Typed(properties, XR_TYPE_SYSTEM_PROPERTIES)) return XR_ERROR_VALIDATION_FAILURE;
        properties->systemId = system;
        properties->vendorId = 0x514d;
        CopyName(properties->systemName, XR_MAX_SYSTEM_NAME_SIZE, "Quillmaren simulated headset");
        // The same limit that CreateSwapchain enforces on width and height; if the two differed,
        // an application could be refused a size it was told it may use.
        properties->graphicsProperties.maxSwapchainImageWidth = Device::MaxImagePixels;
        properties->graphicsProperties.maxSwapchainImageHeight = Device::MaxImagePixels;
        properties->graphicsProperties.maxLayerCount = Device::MaxLayerCount;
        properties->trackingProperties.orientationTracking = XR_TRUE;
        properties->trackingProperties.positionTracking = XR_TRUE;
        return XR_SUCCESS;
    });
}

XrResult EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system, XrViewConfigurationType type,
                                        uint32_t capacity, uint32_t* count, XrEnvironmentBlendMode* modes) {
    return Call("xrEnumerateEnvironmentBlendModes", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        return WithForced(*inst, "xrEnumerateEnvironmentBlendModes", [&] {
            if (XrResult r = CheckViewConfiguration(system, type); XR_FAILED(r)) return r;
            // The modes belong to the instance and not to a fixed table, so the count is taken
            // from the list on each call. They are copied in the instance's order, which in OpenXR
            // is the runtime's order of preference.
            const auto& offered = inst->blendModes;
            if (XrResult r = CheckCapacity(capacity, count, modes, offered.size()); XR_FAILED(r)) return r;
            *count = uint32_t(offered.size());
            if (capacity > 0) std::copy(offered.begin(), offered.end(), modes);
            return XR_SUCCESS;
        });
    });
}

XrResult EnumerateViewConfigurations(XrInstance instance, XrSystemId system, uint32_t capacity, uint32_t* count,
                                     XrViewConfigurationType* types) {
    return Call("xrEnumerateViewConfigurations", [&](Lock&) {
        if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
        if (system != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
        if (XrResult r = CheckCapacity(capacity, count, types, 1); XR_FAILED(r)) return r;
        *count = 1;
        // With capacity 0 the pointer may be null, so it is written only when there is room.
        if (capacity > 0) types[0] = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        return XR_SUCCESS;
    });
}

XrResult GetViewConfigurationProperties(XrInstance instance, XrSystemId system, XrViewConfigurationType type,
                                        XrViewConfigurationProperties* properties) {
    return Call("xrGetViewConfigurationProperties", [&](Lock&) {
        if (!FindInstance(instance)) return XR_ERROR_HANDLE_INVALID;
        if (XrResult r = CheckViewConfiguration(system, type); XR_FAILED(r)) return r;
        if (!Typed(properties, XR_TYPE_VIEW_CONFIGURATION_PROPERTIES)) return XR_ERROR_VALIDATION_FAILURE;
        properties->viewConfigurationType = type;
        // The application may not choose its own field of view; it is to render with the one
        // LocateViews reports for each eye.
        properties->fovMutable = XR_FALSE;
        return XR_SUCCESS;
    });
}

XrResult EnumerateViewConfigurationViews(XrInstance instance, XrSystemId system, XrViewConfigurationType type,
                                         uint32_t capacity, uint32_t* count, XrViewConfigurationView* views) {
    return Call("xrEnumerateViewConfigurationViews", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (XrResult r = CheckViewConfiguration(system, type); XR_FAILED(r)) return r;
        if (XrResult r = CheckCapacity(capacity, count, views, 2); XR_FAILED(r)) return r;
        *count = 2;
        if (capacity == 0) return XR_SUCCESS;
        // Both elements are checked before either is written, as in
        // EnumerateInstanceExtensionProperties.
        for (int i = 0; i < 2; ++i)
            if (views[i].type != XR_TYPE_VIEW_CONFIGURATION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
        for (int i = 0; i < 2; ++i) {
            // Square, and the same number that CreateSession gives the compositor, so an
            // application that follows the recommendation renders at the size the compositor was
            // set up with.
            views[i].recommendedImageRectWidth = views[i].recommendedImageRectHeight = inst->eyePixels;
            views[i].maxImageRectWidth = views[i].maxImageRectHeight = Device::MaxImagePixels;
            // One sample is both the recommendation and the maximum, which agrees with
            // CreateSwapchain refusing other sample counts.
            views[i].recommendedSwapchainSampleCount = views[i].maxSwapchainSampleCount = 1;
        }
        return XR_SUCCESS;
    });
}

XrResult GetOpenGLESGraphicsRequirementsKHR(XrInstance instance, XrSystemId system,
                                            XrGraphicsRequirementsOpenGLESKHR* requirements) {
    return Call("xrGetOpenGLESGraphicsRequirementsKHR", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (system != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
        if (!Typed(requirements, XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_ES_KHR)) return XR_ERROR_VALIDATION_FAILURE;
        // OpenGL ES 3.0 up to 3.2.
        requirements->minApiVersionSupported = XR_MAKE_VERSION(3, 0, 0);
        requirements->maxApiVersionSupported = XR_MAKE_VERSION(3, 2, 0);
        // CreateSession looks at this flag. It is set only on success, so a failed query does not
        // count as having asked.
        inst->graphicsRequirementsQueried = true;
        return XR_SUCCESS;
    });
}

XrResult GetOpenGLGraphicsRequirementsKHR(XrInstance instance, XrSystemId system,
                                          XrGraphicsRequirementsOpenGLKHR* requirements) {
    return Call("xrGetOpenGLGraphicsRequirementsKHR", [&](Lock&) {
        Instance* inst = FindInstance(instance);
        if (!inst) return XR_ERROR_HANDLE_INVALID;
        if (system != Device::SystemId) return XR_ERROR_SYSTEM_INVALID;
        if (!Typed(requirements, XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR)) return XR_ERROR_VALIDATION_FAILURE;
        // Desktop OpenGL 3.3 up to 4.6.
        requirements->minApiVersionSupported = XR_MAKE_VERSION(3, 3, 0);
        requirements->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
        // The same flag as for OpenGL ES: CreateSession does not tell which of the two calls was
        // made.
        inst->graphicsRequirementsQueried = true;
        return XR_SUCCESS;
    });
}

} // namespace simulator::api
