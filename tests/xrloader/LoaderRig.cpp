#include "tests/xrloader/LoaderRig.h"

#include <dlfcn.h>

#include <cstdlib>

namespace qmtest {

namespace {
fs::path ValidationFile() {
    static fs::path file = fs::temp_directory_path() / ("qm-validation-" + std::to_string(::getpid()) + ".txt");
    return file;
}
} // namespace

void LoaderTest::SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(EnsureXDisplay(error)) << error;
    fs::path manifest = BinaryDir() / "simulator" / "quillmaren-simulator.json";
    ASSERT_TRUE(fs::exists(manifest)) << manifest;
    ::setenv("XR_RUNTIME_JSON", manifest.c_str(), 1);
    // The loader unloads the layer and the runtime with each instance; kept loaded, what they
    // keep to the end of the process can still be named by the leak check's suppressions.
    for (const char* library : {"libXrApiLayer_core_validation.so", "libquillmaren-simulator.so"}) {
        fs::path path = std::string(library).starts_with("libXr")
                            ? fs::path("/usr/lib/x86_64-linux-gnu/openxr/1/api_layers") / library
                            : BinaryDir() / "lib" / library;
        ::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    }
    ::setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    ::setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
    ::setenv("XR_CORE_VALIDATION_FILE_NAME", ValidationFile().c_str(), 1);
    ::setenv("QM_SIM_HEADLESS", "1", 1);
    ::unsetenv("QM_SIM_SCREENSHOT");
}

void LoaderTest::SetUp() {
    dir_ = std::make_unique<TempDir>("xrloader");
    std::error_code ec;
    fs::remove(ValidationFile(), ec);
    // Closing the X display unloads the GL driver before the leak check, which then reports the
    // driver's own allocations as ours; so the context lives to the end of the process.
    static std::string error;
    static GlxBinding* glx = GlxBinding::Create(error).release();
    glx_ = glx;
    ASSERT_TRUE(glx_) << error;
}

void LoaderTest::TearDown() {
    host_.reset();
    std::error_code ec;
    if (fs::exists(ValidationFile(), ec)) {
        std::string text = ReadFile(ValidationFile());
        EXPECT_TRUE(text.find_first_not_of(" \r\n\t") == std::string::npos) << "validation layer:\n" << text;
    }
}

bool LoaderTest::Start(const std::string& script, std::string& error) {
    fs::path file = *dir_ / "script.txt";
    WriteFile(file, script + "\n");
    ::setenv("QM_SIM_SCRIPT", file.c_str(), 1);
    engine::xr::XrHostConfig config;
    config.applicationName = "Quillmaren tests";
    config.features = extraFeatures_;
    for (engine::xr::XrFeature* feature : {static_cast<engine::xr::XrFeature*>(&probe_),
                                           static_cast<engine::xr::XrFeature*>(&refresh_),
                                           static_cast<engine::xr::XrFeature*>(&input_)})
        config.features.push_back(feature);
    config.graphics = glx_;
    config.eyeScale = 0.25f; // small images: only their submission matters here
    host_ = std::make_unique<engine::xr::XrHost>(std::move(config));
    return host_->Start(error);
}

void LoaderTest::Run(int frames, const std::function<void(int)>& onFrame) {
    auto frame = [&](const engine::xr::XrFrame& f) {
        ++frames_;
        input_.Sync(f);
        if (f.render)
            for (const auto& eye : f.eyes)
                glx_->Clear(eye.texture, eye.width, eye.height, 0.2f, 0.4f, 0.8f, 0.5f);
        if (onFrame) onFrame(frames_);
    };
    while (frames_ < frames && host_->Step(frame)) {
    }
    host_->RequestExit();
    int guard = 0;
    while (host_->Step(frame) && ++guard < 1000) {
    }
    EXPECT_EQ(host_->LastError(), "");
}

std::vector<std::string> LoaderTest::Lines() {
    std::vector<std::string> lines;
    std::string line;
    while (Probe::TryDequeueLog(line))
        lines.push_back(line);
    return lines;
}

bool LoaderTest::Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace qmtest
