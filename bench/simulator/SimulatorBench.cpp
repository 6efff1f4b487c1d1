// The simulated headset's frame cost: composing both eyes (the room drawn in 3D, then one
// straight-alpha projection layer reprojected over it) at the display's eye size from the
// application's eye images (1.25 x the recommended size), beside the least a compositor can
// do with the same images: one filtered blit per eye into the display's images. glFinish
// closes every iteration, so the software rasteriser's work is inside the time.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/render/EglContext.h"
#include "simulator/Compositor.h"
#include "simulator/Runtime.h"

namespace {

struct Fixture {
    std::unique_ptr<engine::EglContext> context;
    simulator::Compositor compositor;
    GLuint appImages[2] = {}, displayImages[2] = {}, readFbo = 0, drawFbo[2] = {};
    int appSize = 0, displaySize = 0;

    bool Init(int display, std::string& error) {
        if (!context) context = engine::EglContext::CreateHeadless(error);
        if (!context) return false;
        displaySize = display;
        appSize = int(display * 1.25f);
        if (!compositor.Init(display, display, error)) return false;
        glGenTextures(2, appImages);
        glGenTextures(2, displayImages);
        glGenFramebuffers(1, &readFbo);
        glGenFramebuffers(2, drawFbo);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, appImages[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, appSize, appSize);
            // A half-transparent picture with an opaque block, as an application draws.
            glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, appImages[i], 0);
            glClearColor(0.8f, 0.2f, 0.1f, 0.5f);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindTexture(GL_TEXTURE_2D, displayImages[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, display, display);
            glBindFramebuffer(GL_FRAMEBUFFER, drawFbo[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, displayImages[i], 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
        return true;
    }

    simulator::Compositor::Eye Eye(int i) const {
        simulator::Compositor::Eye eye;
        eye.pose.position = {i == 0 ? -0.0315f : 0.0315f, 1.2f, 0};
        eye.pose.orientation = simulator::OrientationFromAngles(0, -35, 0);
        eye.fov = simulator::Device::EyeFov(i);
        simulator::Compositor::LayerView layer;
        layer.texture = appImages[i];
        layer.width = layer.height = appSize;
        layer.rect = {{0, 0}, {appSize, appSize}};
        layer.orientation = eye.pose.orientation;
        layer.fov = eye.fov;
        eye.layers.push_back(layer);
        return eye;
    }

    void Release() {
        compositor.Release();
        glDeleteTextures(2, appImages);
        glDeleteTextures(2, displayImages);
        glDeleteFramebuffers(1, &readFbo);
        glDeleteFramebuffers(2, drawFbo);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_Compose(benchmark::State& state) {
    Fixture& f = Shared();
    std::string error;
    if (!f.Init(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    simulator::Compositor::Eye eyes[2] = {f.Eye(0), f.Eye(1)};
    bool moving = state.range(1) != 0;
    float turn = 0;
    for (auto _ : state) {
        if (moving) {
            // A head that turns a little every frame: the room is drawn again each time.
            turn += 0.01f;
            for (auto& e : eyes) e.pose.orientation = simulator::OrientationFromAngles(turn, -35, 0);
        }
        f.compositor.Compose(0, eyes[0], true);
        f.compositor.Compose(1, eyes[1], true);
        glFinish();
    }
    state.SetLabel(std::string(moving ? "moving head, " : "still head, ") + "app eye " + std::to_string(f.appSize) + ", display eye " + std::to_string(f.displaySize));
    f.Release();
}

void BM_BlitReference(benchmark::State& state) {
    Fixture& f = Shared();
    std::string error;
    if (!f.Init(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, f.readFbo);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.appImages[i], 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.drawFbo[i]);
            glBlitFramebuffer(0, 0, f.appSize, f.appSize, 0, 0, f.displaySize, f.displaySize, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
        }
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f.Release();
}

// 512: the recommended eye size (the application draws 640); 768 for comparison. The second
// argument: 0 a still head (the room is drawn once), 1 a head that moves every frame.
BENCHMARK(BM_Compose)->Args({768, 0})->Args({768, 1})->Args({512, 0})->Args({512, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlitReference)->Arg(768)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
