/*
 * Resolves a material's property values and keeps its render queue in step with the shader it is
 * given.
 */
#include "engine/scene/Material.h"

#include "engine/scene/Texture.h"

namespace engine {

Material::Material(std::shared_ptr<Shader> shader) : shader_(std::move(shader)) {
    if (shader_) queue_ = shader_->RenderQueue();
}

void Material::SetShader(std::shared_ptr<Shader> shader) {
    shader_ = std::move(shader);
    // A null shader leaves the previous queue in place.
    if (shader_) queue_ = shader_->RenderQueue();
}

float Material::GetFloat(int id) const {
    return GetVector(id).x;
}

Vec4 Material::GetVector(int id) const {
    if (const auto* e = values_.Find(id)) return e->value;
    if (shader_)
        if (const auto* p = shader_->FindProperty(id)) return p->value;
    return Vec4(0);
}

std::shared_ptr<Texture> Material::GetTexture(int id) const {
    // Textures have no shader fallback here, unlike vectors, which try the shader's declared value
    // before zero.
    if (const auto* e = values_.Find(id)) return e->texture;
    return nullptr;
}

} // namespace engine
