#include "base/json_line.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavrin {

void JsonLineWriter::Key(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\": ";
}

void JsonLineWriter::Value(std::string_view s) {
    // Printable ASCII comes out of the JSON library unchanged; anything else
    // (escapes, UTF-8, invalid bytes replaced) goes through it.
    bool plain = std::all_of(s.begin(), s.end(),
                             [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (plain) {
        out_ += '"';
        out_ += s;
        out_ += '"';
    } else {
        using Json = nlohmann::ordered_json;
        out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace tavrin
