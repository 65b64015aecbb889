/*
 * Writes a JSON value onto one line. It walks objects and arrays itself, putting ", " between
 * items and ": " after each key. Scalars and keys go through the library's compact dump, so the
 * library does all string escaping.
 */
#include "cli/json_line.h"

namespace tavrin::cli {

namespace {

void Write(const nlohmann::ordered_json& v, std::string& out) {
    // With the replace handler, invalid UTF-8 in a string is written as a replacement character
    // instead of making dump throw.
    constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ", ";
            first = false;
            // The key is wrapped in a JSON string value so that dump quotes and escapes it the
            // same way it does string values.
            out += nlohmann::ordered_json(key).dump(-1, ' ', false, kReplace);
            out += ": ";
            Write(item, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0) out += ", ";
            Write(v[i], out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, kReplace);
    }
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value) {
    std::string out;
    Write(value, out);
    return out;
}

}  // namespace tavrin::cli
