// Calls a conformant runtime must refuse, through the real loader (without the validation
// layer, which would refuse them first): each gets its own error and none crashes.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/simulator/client/XrClient.h"

namespace qmtest {
namespace {

// Runs tables of deliberately wrong OpenXR calls against a live client and compares each result
// with the one error expected for it. A row pairs a label and an expected result with a lambda
// that makes the call, and rows run in order on the same client, so a later row can rely on the
// state an earlier one left behind. Rows with struct arguments mostly start from a valid struct
// and spoil one thing in it, which ties the error to that one cause. Cases that need a client
// without a session, or that only compare results, use plain expectations instead of a table. Some
// tests also include calls that must succeed, to move the state on or to show that the refusals
// did no lasting harm.
struct BadCall {
    const char* what;
    XrResult expected;
    std::function<XrResult(XrClient&)> call;
};

// The forged values are non-null on purpose: a plain null check lets them through, so the refusal
// has to come from recognising that no such handle was ever given out.
XrInstance ForgedInstance() { return reinterpret_cast<XrInstance>(uintptr_t(0x1234)); }
XrSession ForgedSession() { return reinterpret_cast<XrSession>(uintptr_t(0x51ff8)); }

// Runs the rows strictly in table order. EXPECT_EQ lets the run go on after a mismatch, so one
// failure does not hide the rest, but in tables whose rows build on each other the first failing
// label is the one to look at.
void RunTable(XrClient& client, const std::vector<BadCall>& table) {
    for (const BadCall& c : table) EXPECT_EQ(c.call(client), c.expected) << c.what;
}

// Takes the options by value and turns validation off whatever the caller set, because the layer
// would answer the bad calls before the runtime saw them. The caller's own copy stays unchanged.
std::unique_ptr<XrClient> Started(XrClientOptions options = {}) {
    options.validation = false;
    auto client = std::make_unique<XrClient>(options);
    client->StartSession();
    return client;
}

TEST(SimulatorBadCalls, InstanceAndSystem) {
    auto client = Started();
    // The valid query that the rows copy before spoiling a field. The lambdas capture it and `id`
    // by reference, which works because RunTable finishes while both are still in scope.
    XrSystemGetInfo hmd{XR_TYPE_SYSTEM_GET_INFO};
    hmd.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId id = 0;
    RunTable(*client, {
        {"forged instance", XR_ERROR_HANDLE_INVALID, [&](XrClient&) { return xrGetSystem(ForgedInstance(), &hmd, &id); }},
        {"a session handle for an instance", XR_ERROR_HANDLE_INVALID,
         [&](XrClient& c) {
             // The buffer is correctly typed, so the handle is the only thing wrong with this
             // call.
             XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
             // Unlike a forged number this is a live handle, only of another kind, so knowing that
             // the value exists is not enough to accept it.
             return xrPollEvent(reinterpret_cast<XrInstance>(c.session), &e);
         }},
        {"null get info", XR_ERROR_VALIDATION_FAILURE, [&](XrClient& c) { return xrGetSystem(c.instance, nullptr, &id); }},
        {"get info of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             // Works on a copy, since the rows that follow need `hmd` unchanged.
             XrSystemGetInfo wrong = hmd;
             wrong.type = XR_TYPE_SESSION_BEGIN_INFO;
             return xrGetSystem(c.instance, &wrong, &id);
         }},
        {"handheld form factor", XR_ERROR_FORM_FACTOR_UNSUPPORTED,
         [&](XrClient& c) {
             XrSystemGetInfo handheld = hmd;
             handheld.formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY;
             return xrGetSystem(c.instance, &handheld, &id);
         }},
        {"unknown system", XR_ERROR_SYSTEM_INVALID,
         [&](XrClient& c) {
             // Typed correctly so that the id 77 is the only fault; the next row reverses this,
             // with a real system id and a wrongly typed struct.
             XrSystemProperties p{XR_TYPE_SYSTEM_PROPERTIES};
             return xrGetSystemProperties(c.instance, 77, &p);
         }},
        {"system properties of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             XrSystemProperties p{XR_TYPE_INSTANCE_PROPERTIES};
             return xrGetSystemProperties(c.instance, c.system, &p);
         }},
        {"null instance properties", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) { return xrGetInstanceProperties(c.instance, nullptr); }},
        {"blend modes of a mono view", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED,
         [&](XrClient& c) {
             uint32_t n = 0;
             return xrEnumerateEnvironmentBlendModes(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0,
                                                     &n, nullptr);
         }},
        {"blend modes into too small an array", XR_ERROR_SIZE_INSUFFICIENT,
         [&](XrClient& c) {
             uint32_t n = 0;
             // Room for one mode with a capacity of 1. The expected error means the default set-up
             // offers at least two modes for stereo; if it offered one, this call would succeed
             // and the row would fail.
             XrEnvironmentBlendMode one;
             return xrEnumerateEnvironmentBlendModes(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1,
                                                     &n, &one);
         }},
        {"blend modes without a count", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             // A capacity of 0 is the normal way to ask for the size alone, so the null array is
             // fine here and the null count pointer is what must be refused.
             return xrEnumerateEnvironmentBlendModes(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0,
                                                     nullptr, nullptr);
         }},
        {"view configuration views of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             // Two elements match the two views of stereo, which keeps a size error from hiding
             // the type error.
             XrViewConfigurationView v[2]{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
             uint32_t n = 0;
             return xrEnumerateViewConfigurationViews(c.instance, c.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                                      &n, v);
         }},
        {"null event buffer", XR_ERROR_VALIDATION_FAILURE, [&](XrClient& c) { return xrPollEvent(c.instance, nullptr); }},
        {"event buffer of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             // This is a type the runtime may write into a buffer, but on the way in the buffer
             // must carry XR_TYPE_EVENT_DATA_BUFFER. A loop that polls again with the same buffer
             // therefore has to reset the type each time.
             XrEventDataBuffer e{XR_TYPE_EVENT_DATA_EVENTS_LOST};
             return xrPollEvent(c.instance, &e);
         }},
        {"unknown function", XR_ERROR_FUNCTION_UNSUPPORTED,
         [&](XrClient& c) {
             PFN_xrVoidFunction f;
             return xrGetInstanceProcAddr(c.instance, "xrNoSuchFunction", &f);
         }},
        {"a second session", XR_ERROR_LIMIT_REACHED, [&](XrClient& c) {
             XrSession second;
             // Remembers the running session, because the client's own creation path works on
             // c.session and the rows and clean-up after this one need the first handle.
             XrSession first = c.session;
             XrResult r = c.CreateSession();
             second = c.session;
             c.session = first;
             // The right error code alone is not enough: the refused call must also have left the
             // handle as it was. If it changed, the row reports a runtime failure, which never
             // equals the expected limit error.
             return second == first ? r : XR_ERROR_RUNTIME_FAILURE;
         }},
    });
}

// Builds the client step by step rather than through Started, since these errors can only be seen
// before a session exists.
TEST(SimulatorBadCalls, SessionSetUp) {
    // Without the graphics requirements, without a binding, and with the extension missing.
    XrClientOptions options;
    options.validation = false;
    XrClient client(options);
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    XrSystemGetInfo hmd{XR_TYPE_SYSTEM_GET_INFO};
    hmd.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    // Fetches the system id with the raw call instead of client.GetSystem(), so the graphics
    // requirements have not been asked for when CreateSession runs next. The id itself is valid,
    // which leaves the missing requirements call as the only fault.
    ASSERT_EQ(xrGetSystem(client.instance, &hmd, &client.system), XR_SUCCESS);
    EXPECT_EQ(client.CreateSession(), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
    // Has to come after the expectation above. From here on the requirements no longer stand in
    // the way, and the calls below are expected to fail on their own arguments.
    ASSERT_EQ(client.GetSystem(), XR_SUCCESS);
    // The value initialisation leaves `next` null, so this otherwise valid create info carries no
    // graphics binding at all.
    XrSessionCreateInfo bare{XR_TYPE_SESSION_CREATE_INFO};
    bare.systemId = client.system;
    XrSession session;
    EXPECT_EQ(xrCreateSession(client.instance, &bare, &session), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    EXPECT_EQ(xrCreateSession(client.instance, nullptr, &session), XR_ERROR_VALIDATION_FAILURE);
    // A binding of the right type whose other members are all zero: it is found in the chain, yet
    // names no display or context. The expected error is the same as for no binding.
    XrGraphicsBindingEGLMNDX empty{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
    bare.next = &empty;
    EXPECT_EQ(xrCreateSession(client.instance, &bare, &session), XR_ERROR_GRAPHICS_DEVICE_INVALID);

}

TEST(SimulatorBadCalls, ExtensionFunctionsNeedTheirExtension) {
    XrClientOptions options;
    options.validation = false;
    // Enables EGL and OpenGL ES but leaves out display refresh rate and desktop OpenGL, whose
    // functions are looked up below.
    options.extensions = {XR_MNDX_EGL_ENABLE_EXTENSION_NAME, XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME};
    XrClient client(options);
    ASSERT_EQ(client.CreateInstance(), XR_SUCCESS);
    // Starts as null so that the check after the first lookup catches a refusal that still hands
    // out a pointer.
    PFN_xrVoidFunction f = nullptr;
    EXPECT_EQ(xrGetInstanceProcAddr(client.instance, "xrRequestDisplayRefreshRateFB", &f), XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(xrGetInstanceProcAddr(client.instance, "xrGetOpenGLGraphicsRequirementsKHR", &f),
              XR_ERROR_FUNCTION_UNSUPPORTED);
    // The counterpart to the refusals: the same kind of lookup succeeds for an enabled extension,
    // so the errors above come from the missing extensions and not from a lookup that refuses
    // everything.
    EXPECT_EQ(xrGetInstanceProcAddr(client.instance, "xrGetOpenGLESGraphicsRequirementsKHR", &f), XR_SUCCESS);
}

TEST(SimulatorBadCalls, SessionsAndSpaces) {
    auto client = Started();
    XrReferenceSpaceCreateInfo stage{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    stage.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    // Makes the orientation the identity rotation. Left at its initial zeros it would be a zero
    // quaternion, which a row below expects to be refused, and the rows that copy `stage` would
    // then have two faults.
    stage.poseInReferenceSpace.orientation.w = 1;
    XrSpace space;
    XrSpace gone;
    // Creates and destroys a real space before the table runs, giving the rows a stale handle: one
    // that was valid once, unlike a forged one.
    ASSERT_EQ(xrCreateReferenceSpace(client->session, &stage, &gone), XR_SUCCESS);
    ASSERT_EQ(xrDestroySpace(gone), XR_SUCCESS);
    RunTable(*client, {
        {"null session", XR_ERROR_HANDLE_INVALID,
         [&](XrClient&) {
             // Complete and valid begin info, so that only the null session can be the reason for
             // the refusal.
             XrSessionBeginInfo b{XR_TYPE_SESSION_BEGIN_INFO};
             b.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
             return xrBeginSession(XR_NULL_HANDLE, &b);
         }},
        {"forged session", XR_ERROR_HANDLE_INVALID, [&](XrClient&) { return xrRequestExitSession(ForgedSession()); }},
        {"begin while running", XR_ERROR_SESSION_RUNNING, [&](XrClient& c) { return c.BeginSession(); }},
        {"end while not stopping", XR_ERROR_SESSION_NOT_STOPPING, [&](XrClient& c) { return xrEndSession(c.session); }},
        {"unknown reference space type", XR_ERROR_REFERENCE_SPACE_UNSUPPORTED,
         [&](XrClient& c) {
             XrReferenceSpaceCreateInfo i = stage;
             // No reference space type has the value 12345. Creating a space answers this with its
             // own unsupported error, while the bounds query below answers an unknown type with a
             // validation failure, so the two calls cannot share one check.
             i.referenceSpaceType = XrReferenceSpaceType(12345);
             return xrCreateReferenceSpace(c.session, &i, &space);
         }},
        {"reference space info of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             XrReferenceSpaceCreateInfo i = stage;
             i.type = XR_TYPE_ACTION_SPACE_CREATE_INFO;
             return xrCreateReferenceSpace(c.session, &i, &space);
         }},
        {"reference space without an output", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) { return xrCreateReferenceSpace(c.session, &stage, nullptr); }},
        {"pose of a zero quaternion", XR_ERROR_POSE_INVALID,
         [&](XrClient& c) {
             XrReferenceSpaceCreateInfo i = stage;
             // A quaternion of length zero cannot be normalised and describes no rotation, so the
             // pose is refused instead of being passed on into later maths.
             i.poseInReferenceSpace.orientation = {0, 0, 0, 0};
             return xrCreateReferenceSpace(c.session, &i, &space);
         }},
        // Bounds of a value no space type has: invalid, not unsupported.
        {"bounds of an unknown space type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             XrExtent2Df b;
             return xrGetReferenceSpaceBoundsRect(c.session, XrReferenceSpaceType(99), &b);
         }},
        {"locate a destroyed space", XR_ERROR_HANDLE_INVALID,
         [&](XrClient& c) {
             XrSpaceLocation l{XR_TYPE_SPACE_LOCATION};
             // Times are in nanoseconds, so this is two seconds: a positive and therefore valid
             // time, which leaves the destroyed space as the only fault.
             return xrLocateSpace(gone, c.stage, 2'000'000'000, &l);
         }},
        {"locate at time 0", XR_ERROR_TIME_INVALID,
         [&](XrClient& c) {
             XrSpaceLocation l{XR_TYPE_SPACE_LOCATION};
             // Locating a space in itself is legal, so the time is what fails here. Valid times
             // are greater than zero.
             return xrLocateSpace(c.stage, c.stage, 0, &l);
         }},
        {"location of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             // Output structs need their type set by the caller as well; the runtime is expected
             // to check it before writing a location.
             XrSpaceLocation l{XR_TYPE_VIEW};
             return xrLocateSpace(c.stage, c.stage, 2'000'000'000, &l);
         }},
        {"views into one slot", XR_ERROR_SIZE_INSUFFICIENT,
         [&](XrClient& c) {
             XrViewLocateInfo i{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                2'000'000'000, c.stage};
             XrViewState s{XR_TYPE_VIEW_STATE};
             XrView v{XR_TYPE_VIEW};
             uint32_t n;
             // Stereo needs two views and the capacity says 1. That is neither a size query, which
             // would pass 0, nor enough room.
             return xrLocateViews(c.session, &i, &s, 1, &n, &v);
         }},
        {"views of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             XrViewLocateInfo i{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                2'000'000'000, c.stage};
             XrViewState s{XR_TYPE_VIEW_STATE};
             // The array is large enough this time, so the check must get as far as the type of
             // its elements.
             XrView v[2]{{XR_TYPE_SPACE_LOCATION}, {XR_TYPE_SPACE_LOCATION}};
             uint32_t n;
             return xrLocateViews(c.session, &i, &s, 2, &n, v);
         }},
        {"views without a view state", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) {
             XrViewLocateInfo i{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                2'000'000'000, c.stage};
             XrView v[2]{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
             uint32_t n;
             return xrLocateViews(c.session, &i, nullptr, 2, &n, v);
         }},
        {"views in a destroyed space", XR_ERROR_HANDLE_INVALID,
         [&](XrClient& c) {
             // The stale handle sits inside the info struct here, so handles nested in structs
             // need the same check as those passed as arguments.
             XrViewLocateInfo i{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                2'000'000'000, gone};
             XrViewState s{XR_TYPE_VIEW_STATE};
             XrView v[2]{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
             uint32_t n;
             return xrLocateViews(c.session, &i, &s, 2, &n, v);
         }},
    });
}

TEST(SimulatorBadCalls, Swapchains) {
    auto client = Started();
    XrSwapchainCreateInfo good{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    good.format = GL_RGBA8;
    // A 64 by 64 image has seven mip levels (64, 32, 16, 8, 4, 2, 1), so the row asking for 9 goes
    // past the limit while its size stays valid.
    good.width = good.height = 64;
    // Zero is not a valid value for these counts, so each is set to 1 to keep the template
    // acceptable.
    good.sampleCount = good.faceCount = good.arraySize = good.mipCount = 1;
    XrSwapchain chain;
    // This one swapchain is shared by the call order rows, which move it from one state to the
    // next until the last row destroys it.
    ASSERT_EQ(xrCreateSwapchain(client->session, &good, &chain), XR_SUCCESS);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    // With no time limit a wait cannot end in a timeout, which would otherwise be one more result
    // for the rows to tell apart.
    wait.timeout = XR_INFINITE_DURATION;
    // Applies one change to a fresh copy of `good` and returns the result of creating a swapchain
    // from it. The rows that use it therefore cannot affect one another, and the new handle is
    // ignored because they all expect creation to fail.
    auto with = [&](auto change) {
        XrSwapchainCreateInfo i = good;
        change(i);
        XrSwapchain s;
        return xrCreateSwapchain(client->session, &i, &s);
    };
    // Keep the order of the rows on `chain`: nothing acquired, then all three images acquired,
    // then one of them waited for, then destroyed. Moving a row changes the state it meets and so
    // the error it gets.
    RunTable(*client, {
        {"unknown format", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, [&](XrClient&) { return with([](auto& i) { i.format = 0x1234; }); }},
        {"zero width", XR_ERROR_VALIDATION_FAILURE, [&](XrClient&) { return with([](auto& i) { i.width = 0; }); }},
        {"too wide", XR_ERROR_VALIDATION_FAILURE, [&](XrClient&) { return with([](auto& i) { i.width = 100000; }); }},
        {"more mip levels than the size allows", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return with([](auto& i) { i.mipCount = 9; }); }},
        {"multisampled", XR_ERROR_FEATURE_UNSUPPORTED, [&](XrClient&) { return with([](auto& i) { i.sampleCount = 4; }); }},
        {"protected content", XR_ERROR_FEATURE_UNSUPPORTED,
         [&](XrClient&) { return with([](auto& i) { i.createFlags = XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT; }); }},
        {"create info of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return with([](auto& i) { i.type = XR_TYPE_SESSION_CREATE_INFO; }); }},
        {"images of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) {
             // Three elements match the three images of the swapchain, so the capacity is right
             // and only the element type is wrong.
             XrSwapchainImageOpenGLESKHR images[3]{{XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR}, {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR},
                                                  {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR}};
             uint32_t n;
             return xrEnumerateSwapchainImages(chain, 3, &n, reinterpret_cast<XrSwapchainImageBaseHeader*>(images));
         }},
        {"wait before acquire", XR_ERROR_CALL_ORDER_INVALID, [&](XrClient&) { return xrWaitSwapchainImage(chain, &wait); }},
        {"release before acquire", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient&) { return xrReleaseSwapchainImage(chain, nullptr); }},
        {"acquire without an index", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return xrAcquireSwapchainImage(chain, nullptr, nullptr); }},
        {"an image acquired twice (all three taken, then one more)", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient&) {
             uint32_t index;
             // Takes all three images without waiting or releasing. A failure here returns a
             // different error from the expected one, so trouble in the set-up cannot pass for the
             // refusal under test.
             for (int i = 0; i < 3; ++i)
                 if (xrAcquireSwapchainImage(chain, nullptr, &index) != XR_SUCCESS) return XR_ERROR_RUNTIME_FAILURE;
             // The fourth acquire finds no free image. Its refusal must leave the three acquired
             // ones as they are, since the next rows release and wait on them.
             return xrAcquireSwapchainImage(chain, nullptr, &index);
         }},
        {"release before wait", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient&) { return xrReleaseSwapchainImage(chain, nullptr); }},
        {"wait twice", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient&) {
             // The first wait is legal and takes the oldest acquired image. The second must fail
             // although two more images are acquired, because the one waited for has not been
             // released yet.
             if (xrWaitSwapchainImage(chain, &wait) != XR_SUCCESS) return XR_ERROR_RUNTIME_FAILURE;
             return xrWaitSwapchainImage(chain, &wait);
         }},
        {"a static image acquired a second time", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient& c) {
             // Uses a swapchain of its own, so that the state of `chain` is not disturbed.
             XrSwapchainCreateInfo i = good;
             i.createFlags = XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
             XrSwapchain s;
             uint32_t index;
             // Runs one complete cycle of acquire, wait and release first. With the image properly
             // returned, the second acquire can only fail because a static image may be acquired
             // once.
             if (xrCreateSwapchain(c.session, &i, &s) != XR_SUCCESS ||
                 xrAcquireSwapchainImage(s, nullptr, &index) != XR_SUCCESS || xrWaitSwapchainImage(s, &wait) != XR_SUCCESS ||
                 xrReleaseSwapchainImage(s, nullptr) != XR_SUCCESS)
                 return XR_ERROR_RUNTIME_FAILURE;
             return xrAcquireSwapchainImage(s, nullptr, &index);
         }},
        {"destroyed swapchain", XR_ERROR_HANDLE_INVALID,
         [&](XrClient&) {
             // Destroys the shared swapchain, so this row has to stay last; the acquire then uses
             // a handle that was valid a moment ago.
             if (xrDestroySwapchain(chain) != XR_SUCCESS) return XR_ERROR_RUNTIME_FAILURE;
             uint32_t index;
             return xrAcquireSwapchainImage(chain, nullptr, &index);
         }},
    });
}

TEST(SimulatorBadCalls, Frames) {
    XrClientOptions options;
    // Offers alpha blending as the only mode, which is why endWith submits with it and why the row
    // asking for OPAQUE must be refused.
    options.script = "blend-modes ALPHA_BLEND\n";
    auto client = Started(options);
    EyePaint clear;
    // Without a released image the swapchains could not be used in a layer, and the good end
    // further down would fail as well.
    ASSERT_EQ(client->Frame(clear).end, XR_SUCCESS); // every swapchain has a released image
    // Shared by the rows: the "wait and begin" row fills it and endWith reads the display time
    // from it. Before that the time is 0, so the first row, which expects a call order error, also
    // requires the order to be checked before the time.
    XrFrameState state{XR_TYPE_FRAME_STATE};
    XrCompositionLayerProjectionView views[2]{{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                              {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    for (int eye = 0; eye < 2; ++eye) {
        // The only non-zero component, so the row that sets w to 0 turns the pose into a zero
        // quaternion.
        views[eye].pose.orientation.w = 1;
        // Left, right, up and down angles in radians: about 40 degrees to each side, with left and
        // down negative.
        views[eye].fov = {-0.7f, 0.7f, 0.7f, -0.7f};
        views[eye].subImage.swapchain = client->swapchains[eye];
        // Covers the full image, so moving the offset to x = 1 with the width unchanged puts the
        // right edge one pixel outside.
        views[eye].subImage.imageRect = {{0, 0}, {client->width, client->height}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.space = client->stage;
    layer.viewCount = 2;
    layer.views = views;
    // The list holds one pointer to `layer`, so changes to `layer` or `views` reach the runtime
    // through it. The row that claims 17 layers still passes this one entry, so the count must be
    // refused before the list is read.
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    // Ends a begun frame with `info` changed by `change`; the frame is ended properly after.
    auto endWith = [&](auto change) {
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND;
        end.layerCount = 1;
        end.layers = layers;
        // Saved before the change runs and put back after the call whatever its result, so each
        // row starts from a valid layer. The end info needs no saving because it is built anew on
        // every call.
        XrCompositionLayerProjection saved = layer;
        XrCompositionLayerProjectionView savedViews[2] = {views[0], views[1]};
        change(end);
        XrResult r = xrEndFrame(client->session, &end);
        layer = saved;
        views[0] = savedViews[0];
        views[1] = savedViews[1];
        return r;
    };
    RunTable(*client, {
        {"end without begin", XR_ERROR_CALL_ORDER_INVALID, [&](XrClient&) { return endWith([](auto&) {}); }},
        {"begin without wait", XR_ERROR_CALL_ORDER_INVALID,
         [&](XrClient& c) { return xrBeginFrame(c.session, nullptr); }},
        {"wait without a frame state", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient& c) { return xrWaitFrame(c.session, nullptr, nullptr); }},
        {"wait and begin", XR_SUCCESS,
         [&](XrClient& c) {
             // A set-up step written as a row: it must succeed, since the rows after it need a
             // begun frame and a real display time. If the wait fails, its error is returned and
             // no begin is tried.
             XrResult r = xrWaitFrame(c.session, nullptr, &state);
             return XR_FAILED(r) ? r : xrBeginFrame(c.session, nullptr);
         }},
        {"null end info", XR_ERROR_VALIDATION_FAILURE, [&](XrClient& c) { return xrEndFrame(c.session, nullptr); }},
        {"end info of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return endWith([](auto& e) { e.type = XR_TYPE_FRAME_BEGIN_INFO; }); }},
        {"blend mode not offered", XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED,
         [&](XrClient&) { return endWith([](auto& e) { e.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE; }); }},
        {"display time 0", XR_ERROR_TIME_INVALID, [&](XrClient&) { return endWith([](auto& e) { e.displayTime = 0; }); }},
        {"too many layers", XR_ERROR_LAYER_LIMIT_EXCEEDED, [&](XrClient&) { return endWith([](auto& e) { e.layerCount = 17; }); }},
        {"null layer list", XR_ERROR_VALIDATION_FAILURE, [&](XrClient&) { return endWith([](auto& e) { e.layers = nullptr; }); }},
        {"null layer", XR_ERROR_LAYER_INVALID,
         [&](XrClient&) {
             // Static so that the inner lambda can use it without capturing anything. The list
             // itself is valid and its single entry is null, unlike the row before, where the list
             // pointer is null.
             static const XrCompositionLayerBaseHeader* none[] = {nullptr};
             return endWith([](auto& e) { e.layers = none; });
         }},
        {"layer of an unknown type", XR_ERROR_LAYER_INVALID,
         [&](XrClient&) { return endWith([&](auto&) { layer.type = XR_TYPE_VIEW; }); }},
        {"projection of one view", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return endWith([&](auto&) { layer.viewCount = 1; }); }},
        {"projection in a forged space", XR_ERROR_HANDLE_INVALID,
         [&](XrClient&) { return endWith([&](auto&) { layer.space = reinterpret_cast<XrSpace>(uintptr_t(8)); }); }},
        {"view of the wrong type", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return endWith([&](auto&) { views[1].type = XR_TYPE_VIEW; }); }},
        {"image rect outside the image", XR_ERROR_SWAPCHAIN_RECT_INVALID,
         [&](XrClient&) { return endWith([&](auto&) { views[0].subImage.imageRect.offset.x = 1; }); }},
        {"array index outside the image", XR_ERROR_VALIDATION_FAILURE,
         [&](XrClient&) { return endWith([&](auto&) { views[0].subImage.imageArrayIndex = 1; }); }},
        {"view pose of a zero quaternion", XR_ERROR_POSE_INVALID,
         [&](XrClient&) { return endWith([&](auto&) { views[0].pose.orientation.w = 0; }); }},
        {"a good end after all that", XR_SUCCESS, [&](XrClient&) { return endWith([](auto&) {}); }},
        {"end twice", XR_ERROR_CALL_ORDER_INVALID, [&](XrClient&) { return endWith([](auto&) {}); }},
        {"begin twice discards the first frame", XR_FRAME_DISCARDED,
         [&](XrClient& c) {
             // Begins a frame, then waits and begins again without ending it. Only the last result
             // is compared: XR_FRAME_DISCARDED is a success code, so the second begin is accepted
             // and the first frame is dropped.
             xrWaitFrame(c.session, nullptr, &state);
             xrBeginFrame(c.session, nullptr);
             xrWaitFrame(c.session, nullptr, &state);
             return xrBeginFrame(c.session, nullptr);
         }},
    });
}

// Every entry point that takes a handle refuses a null one (and a null everything else) cleanly.
TEST(SimulatorBadCalls, NullHandlesEverywhere) {
    auto client = Started();
    // Extension functions come from the runtime's table through the loader.
    auto rates = client->Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    auto getRate = client->Proc<PFN_xrGetDisplayRefreshRateFB>("xrGetDisplayRefreshRateFB");
    auto request = client->Proc<PFN_xrRequestDisplayRefreshRateFB>("xrRequestDisplayRefreshRateFB");
    auto gles = client->Proc<PFN_xrGetOpenGLESGraphicsRequirementsKHR>("xrGetOpenGLESGraphicsRequirementsKHR");
    // These pointers are called while the table below is being built, so a missing one has to stop
    // the test here instead of crashing it.
    ASSERT_TRUE(rates && getRate && request && gles);
    XrSession s = XR_NULL_HANDLE;
    XrSpace sp = XR_NULL_HANDLE;
    XrSwapchain sc = XR_NULL_HANDLE;
    XrActionSet as = XR_NULL_HANDLE;
    XrAction a = XR_NULL_HANDLE;
    // The calls are made while this array is initialised, before any result is compared. Most of
    // the other arguments are null or zero too, so getting HANDLE_INVALID means the handle is
    // judged before the rest.
    const std::pair<const char*, XrResult> calls[] = {
        {"xrBeginSession", xrBeginSession(s, nullptr)},
        {"xrEndSession", xrEndSession(s)},
        {"xrRequestExitSession", xrRequestExitSession(s)},
        {"xrDestroySession", xrDestroySession(s)},
        {"xrEnumerateReferenceSpaces", xrEnumerateReferenceSpaces(s, 0, nullptr, nullptr)},
        {"xrCreateReferenceSpace", xrCreateReferenceSpace(s, nullptr, nullptr)},
        {"xrGetReferenceSpaceBoundsRect", xrGetReferenceSpaceBoundsRect(s, XR_REFERENCE_SPACE_TYPE_STAGE, nullptr)},
        {"xrLocateSpace", xrLocateSpace(sp, sp, 1, nullptr)},
        {"xrDestroySpace", xrDestroySpace(sp)},
        {"xrLocateViews", xrLocateViews(s, nullptr, nullptr, 0, nullptr, nullptr)},
        {"xrEnumerateSwapchainFormats", xrEnumerateSwapchainFormats(s, 0, nullptr, nullptr)},
        {"xrCreateSwapchain", xrCreateSwapchain(s, nullptr, nullptr)},
        {"xrDestroySwapchain", xrDestroySwapchain(sc)},
        {"xrEnumerateSwapchainImages", xrEnumerateSwapchainImages(sc, 0, nullptr, nullptr)},
        {"xrAcquireSwapchainImage", xrAcquireSwapchainImage(sc, nullptr, nullptr)},
        {"xrWaitSwapchainImage", xrWaitSwapchainImage(sc, nullptr)},
        {"xrReleaseSwapchainImage", xrReleaseSwapchainImage(sc, nullptr)},
        {"xrWaitFrame", xrWaitFrame(s, nullptr, nullptr)},
        {"xrBeginFrame", xrBeginFrame(s, nullptr)},
        {"xrEndFrame", xrEndFrame(s, nullptr)},
        {"xrDestroyActionSet", xrDestroyActionSet(as)},
        {"xrCreateAction", xrCreateAction(as, nullptr, nullptr)},
        {"xrDestroyAction", xrDestroyAction(a)},
        {"xrAttachSessionActionSets", xrAttachSessionActionSets(s, nullptr)},
        {"xrGetCurrentInteractionProfile", xrGetCurrentInteractionProfile(s, XR_NULL_PATH, nullptr)},
        {"xrSyncActions", xrSyncActions(s, nullptr)},
        {"xrGetActionStateBoolean", xrGetActionStateBoolean(s, nullptr, nullptr)},
        {"xrGetActionStateFloat", xrGetActionStateFloat(s, nullptr, nullptr)},
        {"xrGetActionStateVector2f", xrGetActionStateVector2f(s, nullptr, nullptr)},
        {"xrGetActionStatePose", xrGetActionStatePose(s, nullptr, nullptr)},
        {"xrCreateActionSpace", xrCreateActionSpace(s, nullptr, nullptr)},
        {"xrApplyHapticFeedback", xrApplyHapticFeedback(s, nullptr, nullptr)},
        {"xrStopHapticFeedback", xrStopHapticFeedback(s, nullptr)},
        {"xrEnumerateBoundSourcesForAction", xrEnumerateBoundSourcesForAction(s, nullptr, 0, nullptr, nullptr)},
        {"xrGetInputSourceLocalizedName", xrGetInputSourceLocalizedName(s, nullptr, 0, nullptr, nullptr)},
        {"xrEnumerateDisplayRefreshRatesFB", rates(s, 0, nullptr, nullptr)},
        {"xrGetDisplayRefreshRateFB", getRate(s, nullptr)},
        {"xrRequestDisplayRefreshRateFB", request(s, 90)},
    };
    // The name is printed on a mismatch, as all results are compared on this one line.
    for (const auto& [name, result] : calls) EXPECT_EQ(result, XR_ERROR_HANDLE_INVALID) << name;
    // With a good handle and null pointers instead.
    XrSession good = client->session;
    // Several of these calls repeat the arguments from the table with only the handle replaced.
    // The error changes from an invalid handle to a validation failure, which shows that the
    // pointers are checked as well.
    EXPECT_EQ(xrCreateReferenceSpace(good, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrLocateViews(good, nullptr, nullptr, 0, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    // A capacity of 0 asks only for the number of formats, but that number still needs somewhere
    // to go, so the null count is an error.
    EXPECT_EQ(xrEnumerateSwapchainFormats(good, 0, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrCreateSwapchain(good, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(good, XR_REFERENCE_SPACE_TYPE_STAGE, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrAttachSessionActionSets(good, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrSyncActions(good, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrGetActionStateFloat(good, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrCreateActionSpace(good, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(getRate(good, nullptr), XR_ERROR_VALIDATION_FAILURE);
    // This call and the ones below take the instance instead of the session; the instance and
    // system are valid, so the null pointers are at fault.
    EXPECT_EQ(gles(client->instance, client->system, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrStringToPath(client->instance, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrSuggestInteractionProfileBindings(client->instance, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrCreateActionSet(client->instance, nullptr, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrResultToString(client->instance, XR_SUCCESS, nullptr), XR_ERROR_VALIDATION_FAILURE);
    // The session still works after all that.
    EXPECT_EQ(client->Frame(EyePaint{}).end, XR_SUCCESS);
}

} // namespace
} // namespace qmtest
