/*
 * Plays the engine's part towards the frame probe: it resolves the OpenXR entry points through the
 * probe's hook, reports instance, session and state changes in order, then locates views and ends
 * frames. Start comes first, because it fills the function pointers and the stage space that the
 * other calls use. Locate and End share one display time, which End moves on. What the probe logs
 * on the way is drained and searched by the text helpers at the end.
 */
#include "tests/xr/ProbeRig.h"

namespace qmtest {

void ProbeRig::Start(Until until) {
    probe.Attach(*settings);
    gipa = probe.HookGetInstanceProcAddr(&StandInRuntime::GetInstanceProcAddr);
    auto get = [&](const char* name) {
        PFN_xrVoidFunction f = nullptr;
        // EXPECT rather than ASSERT, since a lambda that returns a value cannot hold a fatal
        // assertion; a failed lookup is reported with its name.
        EXPECT_EQ(gipa(Runtime().instance, name, &f), XR_SUCCESS) << name;
        return f;
    };
    pollEvent = reinterpret_cast<PFN_xrPollEvent>(get("xrPollEvent"));
    createSpace = reinterpret_cast<PFN_xrCreateReferenceSpace>(get("xrCreateReferenceSpace"));
    destroySpace = reinterpret_cast<PFN_xrDestroySpace>(get("xrDestroySpace"));
    locateViews = reinterpret_cast<PFN_xrLocateViews>(get("xrLocateViews"));
    endFrame = reinterpret_cast<PFN_xrEndFrame>(get("xrEndFrame"));
    engine::xr::XrInstanceInfo info{Runtime().instance, gipa, {}};
    probe.OnInstanceCreate(info);
    if (until == Until::Instance) return;
    settings->SetSupportedBlendModes(Runtime().blendModes);
    probe.OnSystemChange(7);
    probe.OnSessionCreate(Session());
    // The space is created through the hooked pointer before its handle is reported as the app
    // space.
    stage = CreateSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
    probe.OnAppSpaceChange(stage);
    if (until == Until::Session) return;
    probe.OnSessionStateChange(XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY);
    probe.OnSessionBegin(Session());
    if (until == Until::Begun) return;
    probe.OnSessionStateChange(XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED);
    probe.OnSessionStateChange(XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE);
    probe.OnSessionStateChange(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED);
}

XrSpace ProbeRig::CreateSpace(XrReferenceSpaceType type) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = type;
    // Identity pose: the quaternion is in x, y, z, w order, so the 1 is w.
    info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(createSpace(Session(), &info, &space), XR_SUCCESS);
    return space;
}

void ProbeRig::PollAll() {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    // An event overwrites the buffer's type, and OpenXR wants the generic type back before the
    // next poll. Any result but XR_SUCCESS ends the loop.
    while (pollEvent(Runtime().instance, &buffer) == XR_SUCCESS)
        buffer = {XR_TYPE_EVENT_DATA_BUFFER};
}

XrResult ProbeRig::Locate(XrSpace space) {
    XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.displayTime = time;
    info.space = space ? space : stage;
    XrViewState state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    std::uint32_t count = 0;
    return locateViews(Session(), &info, &state, 2, &count, views);
}

XrResult ProbeRig::End(std::vector<Layer> layers, XrEnvironmentBlendMode mode) {
    // Sized in full before the loop, because the pointers taken below would dangle if the vector
    // grew.
    std::vector<XrCompositionLayerProjection> storage(layers.size());
    std::vector<const XrCompositionLayerBaseHeader*> pointers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        storage[i] = {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
        storage[i].type = layers[i].type;
        storage[i].layerFlags = layers[i].flags;
        storage[i].space = layers[i].space ? layers[i].space : stage;
        pointers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&storage[i]));
    }
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.displayTime = time;
    info.environmentBlendMode = mode;
    info.layerCount = std::uint32_t(pointers.size());
    info.layers = pointers.data();
    XrResult r = endFrame(Session(), &info);
    // Nanoseconds, about 1/90 s: the first frame is at 1000, the second at 11112111. The time
    // moves on even when the frame end fails.
    time += 11'111'111;
    return r;
}

void ProbeRig::Frames(int n) {
    for (int i = 0; i < n; ++i) {
        Locate();
        End();
    }
}

std::vector<std::string> ProbeRig::Lines() {
    std::vector<std::string> lines;
    std::string line;
    // Reading removes the lines, so a second call returns just what was logged since the first.
    while (Probe::TryDequeueLog(line))
        lines.push_back(line);
    return lines;
}

bool ProbeRig::Has(const std::vector<std::string>& lines, const std::string& part) {
    return !Find(lines, part).empty();
}

std::string ProbeRig::Find(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return l;
    return "";
}

} // namespace qmtest
