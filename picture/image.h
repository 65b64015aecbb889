#pragma once

#include <cstdint>
#include <vector>

namespace tavrin {

// A picture as 8-bit red, green and blue, rows top to bottom with nothing
// between them: Rgb holds Width * Height * 3 bytes.
struct Image {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb;

    bool Empty() const { return Width <= 0 || Height <= 0; }
};

}  // namespace tavrin
