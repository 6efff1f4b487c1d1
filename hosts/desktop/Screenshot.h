#pragma once
// Headless screenshots: the main camera drawn through the headless renderer, its straight-alpha
// image laid over a plain room picture that stands for passthrough, written as PNG.
#include <memory>
#include <string>

#include "engine/render/EglContext.h"
#include "engine/render/GlesRenderer.h"
#include "engine/scene/Scene.h"

namespace host {

class Screenshot {
public:
    ~Screenshot();
    // False when no headless GLES 3 context can be made.
    bool Start(std::string& error);
    // Draws every camera of the scene (the frame loop's Render callback).
    void Render(const engine::Scene& scene);
    // The main camera's left eye over the room picture.
    bool Write(const std::string& file, std::string& error);

private:
    std::unique_ptr<engine::EglContext> context_;
    std::unique_ptr<engine::GlesRenderer> renderer_;
};

} // namespace host
