#pragma once

#include <cstdint>
#include <vector>

#include "picture/image.h"

namespace tavrin {

// The bytes of a baseline JPEG file (JFIF) of the image, as `cover.jpg` and a
// picture embedded into a copy's tag carry it; quality 1 to 100. Empty for an
// empty image, or one whose Rgb does not hold Width * Height pixels.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality = 90);

}  // namespace tavrin
