#pragma once
// The full-screen pass after each camera image: copies it through the theme's unpremultiply
// material, so the compositor's blending over passthrough receives straight colour.
#include <memory>

#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"

namespace qm {

class UnpremultiplyPass {
public:
    // Attaches the pass to the camera with that material (none detaches it).
    static void Attach(engine::Camera& camera, std::shared_ptr<engine::Material> material) {
        camera.SetPostPass(std::move(material));
    }
};

} // namespace qm
