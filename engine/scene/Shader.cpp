#include "engine/scene/Shader.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "engine/assets/Assets.h"

namespace engine {

namespace {

// An id is the index of its name in names, and ids maps the name back to it. Both grow together
// under lock and no entry is removed, so an id keeps its meaning until the process ends.
struct IdRegistry {
    std::mutex lock;
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};

// Built on the first call, so a static initialiser in another file can already ask for an id.
IdRegistry& Registry() {
    static IdRegistry registry;
    return registry;
}

// Stops at the first word that is not a number, with the components before it already written;
// count must not exceed the four of Vec4.
bool ParseFloats(std::istringstream& in, int count, Vec4& out) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

} // namespace

int Shader::PropertyToId(std::string_view name) {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    // The current size is the next free index: with two names registered, a new one gets 2, while
    // a known name keeps its old id.
    auto [it, added] = r.ids.try_emplace(std::string(name), int(r.names.size()));
    if (added) r.names.emplace_back(name);
    return it->second;
}

const std::string& Shader::PropertyName(int id) {
    static const std::string none;
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    return id >= 0 && id < int(r.names.size()) ? r.names[id] : none;
}

std::shared_ptr<Shader> Shader::Find(std::string_view assetPath, std::string* error) {
    // The cache holds a reference, so a loaded shader outlives its last user. Failures are not
    // stored, and the next call for that path tries again.
    static std::map<std::string, std::shared_ptr<Shader>, std::less<>> cache;
    if (auto it = cache.find(assetPath); it != cache.end()) return it->second;
    std::string text;
    if (!Assets::LoadBytes(assetPath, text, {".shader"})) {
        if (error) *error = fmt::format("shader {} is missing", assetPath);
        return nullptr;
    }
    std::string why;
    auto shader = FromSource(std::string(assetPath), text, why);
    if (!shader) {
        if (error) *error = fmt::format("shader {}: {}", assetPath, why);
        return nullptr;
    }
    cache.emplace(std::string(assetPath), shader);
    return shader;
}

std::shared_ptr<Shader> Shader::FromSource(std::string name, std::string_view text, std::string& error) {
    auto shader = std::make_shared<Shader>();
    shader->name_ = std::move(name);
    std::string common, vertex, fragment;
    std::string* stage = &common;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    // Captures number by reference, so the message carries the line being read; the null returned
    // drops the half-built shader.
    auto fail = [&](std::string why) {
        error = fmt::format("line {}: {}", number, why);
        return nullptr;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string first, second;
        words >> first;
        if (first != "#pragma") {
            *stage += line;
            *stage += '\n';
            continue;
        }
        words >> second;
        if (second == "vertex") {
            stage = &vertex;
            // Keep line numbers of compiler messages meaningful.
            vertex += fmt::format("#line {}\n", number + 1);
        } else if (second == "fragment") {
            stage = &fragment;
            fragment += fmt::format("#line {}\n", number + 1);
        } else if (second == "queue") {
            if (!(words >> shader->queue_)) return fail("queue needs a number");
        } else if (second == "blend") {
            std::string mode;
            words >> mode;
            if (mode == "alpha")
                shader->blend_ = BlendMode::Alpha;
            else if (mode == "off")
                shader->blend_ = BlendMode::Off;
            else
                return fail("blend is alpha or off");
        } else if (second == "variant") {
            std::string name;
            words >> name;
            ShaderVariantSwitch v;
            v.id = PropertyToId(name);
            const ShaderProperty* p = shader->FindProperty(v.id);
            if (!p || p->type != PropertyType::Float || shader->IsInstanced(v.id))
                return fail(fmt::format("variant {} needs a float property declared before it", name));
            for (const auto& other : shader->switches_)
                if (other.id == v.id) return fail(fmt::format("variant {} is declared twice", name));
            if (shader->switches_.size() == MaxSwitches)
                return fail(fmt::format("at most {} variant switches", MaxSwitches));
            int value = 0;
            while (words >> value)
                v.values.push_back(value);
            // The loop ends at the first word that is no integer: for "0 1 x" eof is not set and
            // the line is rejected, for "0 1" it is set and both values stay.
            if (v.values.empty() || !words.eof()) return fail(fmt::format("variant {} needs whole numbers", name));
            shader->switches_.push_back(std::move(v));
        } else if (second == "multisample") {
            std::string name;
            words >> name;
            const ShaderProperty* p = shader->FindProperty(PropertyToId(name));
            if (!p || p->type != PropertyType::Texture)
                return fail(fmt::format("multisample {} needs a texture property declared before it", name));
            if (shader->multisampled_ >= 0) return fail("one multisampled texture a shader");
            shader->multisampled_ = p->id;
        } else if (second == "instanced") {
            std::string name;
            while (words >> name) {
                const int id = PropertyToId(name);
                const ShaderProperty* p = shader->FindProperty(id);
                if (!p || p->type == PropertyType::Texture || shader->IsSwitch(id))
                    return fail(fmt::format("instanced {} needs a float, colour or vector property declared before it", name));
                if (shader->IsInstanced(id)) return fail(fmt::format("instanced {} is declared twice", name));
                // The limit covers the names of all instanced lines together, not of one line.
                if (shader->instanced_.size() == MaxInstanced)
                    return fail(fmt::format("at most {} instanced properties", MaxInstanced));
                shader->instanced_.push_back(id);
            }
        } else if (second == "property") {
            std::string type;
            ShaderProperty p;
            words >> type >> p.name;
            if (p.name.empty() || p.name[0] != '_') return fail("property names start with _");
            bool ok = true;
            if (type == "float") {
                p.type = PropertyType::Float;
                ok = ParseFloats(words, 1, p.value);
            } else if (type == "color") {
                p.type = PropertyType::Color;
                ok = ParseFloats(words, 4, p.value);
            } else if (type == "vector") {
                p.type = PropertyType::Vector;
                ok = ParseFloats(words, 4, p.value);
            } else if (type == "texture") {
                p.type = PropertyType::Texture;
                words >> p.texture;
                ok = p.texture == "white" || p.texture == "black" || p.texture == "gray";
            } else {
                return fail("property type is float, color, vector or texture");
            }
            if (!ok) return fail(fmt::format("bad default of {}", p.name));
            p.id = PropertyToId(p.name);
            if (shader->FindProperty(p.id)) return fail(fmt::format("{} is declared twice", p.name));
            shader->properties_.push_back(std::move(p));
        } else {
            // Other pragmas belong to the GLSL compiler.
            *stage += line;
            *stage += '\n';
        }
    }
    if (vertex.empty() || fragment.empty()) {
        number = 0;
        return fail("a shader needs #pragma vertex and #pragma fragment");
    }
    shader->vertex_ = common + vertex;
    shader->fragment_ = common + fragment;
    return shader;
}

bool Shader::IsSwitch(int id) const {
    for (const auto& s : switches_)
        if (s.id == id) return true;
    return false;
}

bool Shader::IsInstanced(int id) const {
    for (int i : instanced_)
        if (i == id) return true;
    return false;
}

// The pointer leads into properties_ and holds until the next push_back there; FromSource is done
// with it before it reads another line.
const ShaderProperty* Shader::FindProperty(int id) const {
    for (const auto& p : properties_)
        if (p.id == id) return &p;
    return nullptr;
}

} // namespace engine
