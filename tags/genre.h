#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Name of an ID3 genre number (0-147); empty outside the table.
std::string GenreName(long long number);

// Resolves a genre reference such as "(17)", "(RX)" or "(CR)" in the text of a
// genre frame, and a text that is only a genre number ("17"); any other text,
// a number outside the table included, comes back unchanged.
std::string DecodeGenre(std::string_view text);

}  // namespace tavrin
