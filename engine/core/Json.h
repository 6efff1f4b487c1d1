#pragma once
// JSON records: nlohmann's ordered_json keeps keys in the order they are written, which is
// the order of a record's fields.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

using Json = nlohmann::ordered_json;

namespace JsonIo {

// A float stored so that it is written in its shortest form (0.45, not 0.449999988).
Json Float(float value);
// One compact line. Invalid UTF-8 in strings is replaced (U+FFFD), so this never throws.
std::string Compact(const Json& value);
// Indented text for files people may read.
std::string Pretty(const Json& value, int indent = 2);
// Parses text; on failure returns false and a short message.
bool Parse(std::string_view text, Json& out, std::string& error);

} // namespace JsonIo
} // namespace engine
