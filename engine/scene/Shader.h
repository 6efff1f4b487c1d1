#pragma once
// A shader program loaded by asset path ("Shaders/Image" is the file assets/Shaders/Image.shader)
// with the properties it declares and their defaults. The file is GLSL ES 3.00 with a few
// pragma lines the engine reads:
//   #pragma property float|color|vector|texture <_Name> <default>   (texture: white|black|gray)
//   #pragma queue <n>            the render queue of new materials (default 3000)
//   #pragma blend alpha|off      alpha: colour by source alpha, destination alpha = coverage
//   #pragma vertex / #pragma fragment   start the two stages; text before both is shared
//   #pragma variant <_Name> <value>...   the float property is a switch fixed when the program
//                                is built: each value it takes (rounded to a whole number) is
//                                its own program, compiled once on first use and kept, in which
//                                the property is a constant. The values listed are the variants
//                                the shader is written for (the first is the default's); a
//                                material or property block picks one by setting the property.
//                                Branches on a switch cost nothing, where branches on a uniform
//                                run every side on rasterisers that do not skip them.
//   #pragma multisample <_Tex>   the shader can read that texture property multisampled (a
//                                full-screen pass over an image drawn with several samples):
//                                given such a source the renderer builds a variant in which
//                                QM_SAMPLES is defined to the count and <_Tex> is a sampler2DMS
//                                (GLSL ES 3.10; read it with texelFetch, sample by sample).
//                                Without one, or where the context lacks it, the samples are
//                                resolved first and the shader reads a plain image.
//   #pragma instanced <_Name>... float, colour or vector properties that may differ between
//                                draws of one batch: consecutive draws of the same mesh and
//                                material whose blocks differ only in these are drawn as one
//                                instanced draw, each instance with its own matrix and values
//                                (a program variant of its own, in which they are per-instance
//                                inputs). Such a shader reads the object matrices only in its
//                                vertex stage.
// The engine adds the #version line, precision, the uniform of each property and the
// per-draw matrices; see engine/render/GlesProgram.cpp for the names a stage may use.
// Depth test, depth write and culling come from the float properties "_ZTest" (1 never ..
// 8 always, 4 less-or-equal; 0 off), "_DepthWrite" (0/1) and "_Cull" (0 off, 1 front, 2 back),
// taken from the block, the material, then the shader's defaults.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/GpuResource.h"

namespace engine {

enum class PropertyType { Float, Color, Vector, Texture };
enum class BlendMode { Alpha, Off };

// A float property fixed at program build time (see #pragma variant).
struct ShaderVariantSwitch {
    int id = -1;
    std::vector<int> values; // as declared
};

struct ShaderProperty {
    std::string name;
    int id = -1;
    PropertyType type = PropertyType::Float;
    Vec4 value{0, 0, 0, 0}; // default of a float (x), colour or vector
    std::string texture;    // default of a texture: "white", "black" or "gray"
};

class Shader {
public:
    // The process-wide id of a property name; the same name always gives the same id.
    static int PropertyToId(std::string_view name);
    static const std::string& PropertyName(int id);

    // The shader at the asset path, loaded once and then shared. None when the asset is
    // missing or does not parse (error says why; a failed path is tried again next time).
    static std::shared_ptr<Shader> Find(std::string_view assetPath, std::string* error = nullptr);
    // Parses shader text; none with the reason in error when it does not parse.
    static std::shared_ptr<Shader> FromSource(std::string name, std::string_view text, std::string& error);

    const std::string& Name() const { return name_; }
    const std::vector<ShaderProperty>& Properties() const { return properties_; }
    // The declared property of that id, or null.
    const ShaderProperty* FindProperty(int id) const;
    // The switches in declaration order; at most MaxSwitches.
    const std::vector<ShaderVariantSwitch>& Switches() const { return switches_; }
    static constexpr std::size_t MaxSwitches = 4;
    // Whether the property of that id is a switch (then it is no uniform).
    bool IsSwitch(int id) const;
    // The texture property the shader can read multisampled (#pragma multisample), or -1.
    int MultisampledTexture() const { return multisampled_; }
    // The properties that may differ between the instances of one draw, in declaration order;
    // at most MaxInstanced.
    const std::vector<int>& InstancedProperties() const { return instanced_; }
    static constexpr std::size_t MaxInstanced = 8;
    bool IsInstanced(int id) const;
    int RenderQueue() const { return queue_; }
    BlendMode Blend() const { return blend_; }
    // GLSL of each stage without the engine's prologue.
    const std::string& VertexSource() const { return vertex_; }
    const std::string& FragmentSource() const { return fragment_; }

    const GpuSlot& Gpu() const { return gpu_; }

private:
    std::string name_;
    std::vector<ShaderProperty> properties_;
    std::vector<ShaderVariantSwitch> switches_;
    int multisampled_ = -1;
    std::vector<int> instanced_;
    int queue_ = 3000;
    BlendMode blend_ = BlendMode::Alpha;
    std::string vertex_;
    std::string fragment_;
    GpuSlot gpu_;
};

} // namespace engine
