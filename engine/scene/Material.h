#pragma once
// A shader with property values and a render queue. Values not set fall back to the shader's
// declared defaults. Copying a material ("new material from material") copies its shader,
// queue and values; the copy is independent from then on.
#include <memory>
#include <string>

#include "engine/scene/PropertySheet.h"
#include "engine/scene/Shader.h"

namespace engine {

class Texture;

class Material {
public:
    // A null shader is allowed; such a material draws nothing.
    explicit Material(std::shared_ptr<Shader> shader);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::shared_ptr<Shader>& GetShader() const { return shader_; }
    // Keeps the values; the queue becomes the new shader's.
    void SetShader(std::shared_ptr<Shader> shader);

    int RenderQueue() const { return queue_; }
    void SetRenderQueue(int queue) { queue_ = queue; }

    void SetFloat(int id, float v) { values_.SetFloat(id, v); }
    void SetColor(int id, Vec4 v) { values_.SetColor(id, v); }
    void SetVector(int id, Vec4 v) { values_.SetVector(id, v); }
    void SetTexture(int id, std::shared_ptr<Texture> t) { values_.SetTexture(id, std::move(t)); }
    // The material's value, else the shader's default, else zero / none.
    float GetFloat(int id) const;
    Vec4 GetColor(int id) const { return GetVector(id); }
    Vec4 GetVector(int id) const;
    std::shared_ptr<Texture> GetTexture(int id) const;
    // Whether the material itself holds a value (not a default).
    bool HasProperty(int id) const { return values_.Has(id); }

    const PropertySheet& Values() const { return values_; }

private:
    std::string name_;
    std::shared_ptr<Shader> shader_;
    int queue_ = 3000;
    PropertySheet values_;
};

} // namespace engine
