#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavrin::cli {

// One JSON value on one line with ", " and ": " between items, the form our
// line-oriented output promises; strings are escaped by the JSON library.
std::string JsonLine(const nlohmann::ordered_json& value);

}  // namespace tavrin::cli
