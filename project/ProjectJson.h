#pragma once
// The project file's JSON form: keys in field order, enumerations as numbers, floats in their
// shortest form. Writing a project clamps a copy of each record first, so what is saved is
// what Clamp gives (a record written alone is written as it is). Reading keeps the record's default for a missing or null key, ignores keys the record
// does not have, and throws ProjectJson::FormatError with a short message for a value of the
// wrong kind; reading does not clamp, the caller does.
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Json.h"
#include "project/AppSettings.h"
#include "project/LayerData.h"

namespace qm {

class Project;

class ProjectJson {
public:
    struct FormatError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Deeper nesting than any project file has; bounds the parser's memory on hostile input.
    static constexpr int MaxDepth = 32;

    static engine::Json Write(const LayerData& layer);
    static engine::Json Write(const AppSettings& settings);
    static engine::Json Write(const Project& project);

    // Parses text (throws FormatError for text that is not valid JSON or nests too deeply).
    static engine::Json Parse(std::string_view text);

    static void Read(const engine::Json& json, LayerData& layer, const std::string& where = "layer");
    static void Read(const engine::Json& json, AppSettings& settings, const std::string& where = "settings");
    // The current layout; at most maxLayers layers are read, the rest are skipped.
    static void Read(const engine::Json& json, Project& project, std::size_t maxLayers);

    // Field helpers shared by the readers of the older layouts.
    static void Get(const engine::Json& object, const char* key, int& value, const std::string& where);
    static void Get(const engine::Json& object, const char* key, float& value, const std::string& where);
    static void Get(const engine::Json& object, const char* key, bool& value, const std::string& where);
    static void Get(const engine::Json& object, const char* key, std::string& value,
                    const std::string& where);
    template <typename E>
    static void GetEnum(const engine::Json& object, const char* key, E& value, const std::string& where) {
        int n = static_cast<int>(value);
        Get(object, key, n, where);
        value = static_cast<E>(n);
    }
    // Throws unless json is an object.
    static void RequireObject(const engine::Json& json, const std::string& where);
};

} // namespace qm
