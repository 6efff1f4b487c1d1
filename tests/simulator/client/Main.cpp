// sim_client: a small desktop OpenXR program on the simulated headset, for people and tests.
//   sim_client [--frames N] [--script FILE] [--screenshot FILE] [--glx]
// It runs a session through the Khronos loader, draws a half-transparent picture with an
// opaque square into both eyes for N frames (default 3), exits the session and leaves the
// composed left eye in FILE. --glx uses desktop GL through GLX (on a private Xvfb) with the
// core validation layer on; the default is GLES through EGL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/simulator/client/XrClient.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    qmtest::XrClientOptions options;
    options.validation = false;
    int frames = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool value = i + 1 < argc;
        if (a == "--frames" && value)
            frames = std::atoi(argv[++i]);
        else if (a == "--script" && value)
            options.script = qmtest::ReadFile(argv[++i]);
        else if (a == "--screenshot" && value)
            options.screenshot = argv[++i];
        else if (a == "--glx") {
            std::string script = options.script;
            std::filesystem::path shot = options.screenshot;
            options = qmtest::ValidatedOptions();
            options.script = script;
            options.screenshot = shot;
        } else {
            std::fprintf(stderr, "usage: sim_client [--frames N] [--script FILE] [--screenshot FILE] [--glx]\n");
            return 2;
        }
    }
    qmtest::XrClient client(options);
    client.StartSession();
    if (client.session == XR_NULL_HANDLE || client.stage == XR_NULL_HANDLE || client.swapchains[1] == XR_NULL_HANDLE) {
        std::fprintf(stderr, "sim_client: the session did not start\n");
        return 1;
    }
    qmtest::EyePaint paint{{0.2f, 0.6f, 0.9f, 0.4f}, {0.95f, 0.8f, 0.1f, 1.0f}, client.width / 4};
    for (int i = 0; i < frames; ++i) {
        XrResult r = client.Frame(paint).end;
        if (XR_FAILED(r)) {
            std::fprintf(stderr, "sim_client: xrEndFrame returned %d at frame %d\n", int(r), i + 1);
            return 1;
        }
    }
    client.Stop();
    std::string messages = client.ValidationMessages();
    if (!messages.empty()) {
        std::fprintf(stderr, "sim_client: the validation layer said:\n%s", messages.c_str());
        return 1;
    }
    std::printf("sim_client: %d frames%s%s\n", frames, options.screenshot.empty() ? "" : ", screenshot ",
                options.screenshot.string().c_str());
    return 0;
}
