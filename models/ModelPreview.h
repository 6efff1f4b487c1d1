#pragma once
// A loaded model drawn off-screen into a square picture for the library's thumbnails, and its
// one-line description. Main thread; Render needs the active renderer.
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "models/ModelLoader.h"

namespace engine {
class RenderTarget;
}

namespace qm {

class ModelPreview {
public:
    static constexpr float FieldOfView = 30.0f;
    static constexpr float Margin = 1.08f;
    static constexpr int Antialiasing = 4;
    static constexpr engine::Vec3 ViewDirection{0.454794f, 0.330759f, 0.826898f};

    // A size × size picture of the model (its renderers are switched off: it is drawn only
    // here), on background; null with error set when there is no renderer. scratch, when
    // given, keeps the multisampled target it is drawn in for the next preview (making its
    // storage each time cost more than the drawing).
    static std::shared_ptr<engine::RenderTarget> Render(ModelLoader::Result& model, int size, engine::Vec4 background,
                                                        std::string& error,
                                                        std::shared_ptr<engine::RenderTarget>* scratch = nullptr);
    // "3D model  125 x 125 x 125 cm  12 triangles".
    static std::string Describe(const ModelLoader::Result& model);
};

} // namespace qm
