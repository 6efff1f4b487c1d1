/*
 * Converts between Json values and text, with bad UTF-8 replaced on output and parse exceptions
 * turned into false plus a message.
 */
#include "engine/core/Json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace engine::JsonIo {

Json Float(float value) {
    // JSON has no NaN or infinity, so both are stored as null.
    if (!std::isfinite(value)) return Json(nullptr);
    // The double nearest the float's shortest decimal text prints back as that text.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return Json(d);
}

std::string Compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Pretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

bool Parse(std::string_view text, Json& out, std::string& error) {
    try {
        // A failed parse throws before the assignment, so out keeps its old value.
        out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const Json::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace engine::JsonIo
