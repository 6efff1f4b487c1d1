#pragma once
// An in-process stand-in for the next xrGetInstanceProcAddr below the frame probe: the few
// functions the probe wraps or reads, with answers a test sets, including ones the real
// loader would never pass up (a second size-insufficient answer, lost events on demand).
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <openxr/openxr.h>

namespace qmtest {

struct StandInRuntime {
    static StandInRuntime& Get();
    // Back to a healthy runtime offering OPAQUE and ALPHA_BLEND, VIEW, LOCAL and STAGE.
    void Reset();
    static XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance, const char* name, PFN_xrVoidFunction* function);

    std::mutex lock;
    XrInstance instance = reinterpret_cast<XrInstance>(std::uintptr_t(0x11));
    XrSession session = reinterpret_cast<XrSession>(std::uintptr_t(0x22));
    std::vector<XrEnvironmentBlendMode> blendModes;
    std::vector<XrReferenceSpaceType> spaceTypes;
    int extensionCount = 3;
    int sizeInsufficientAnswers = 0; // the next this many extension lists answer SIZE_INSUFFICIENT
    std::deque<XrEventDataBuffer> events;
    XrViewStateFlags viewFlags = 15;
    XrResult endFrameResult = XR_SUCCESS;
    std::uint64_t nextSpace = 0x100;
    std::uint64_t endFrames = 0, locates = 0;
    // Names looked up, so tests can see what went through the chain.
    std::vector<std::string> lookups;

    void PushReferenceChange(XrReferenceSpaceType type, XrTime changeTime);
    void PushEventsLost();
};

} // namespace qmtest
