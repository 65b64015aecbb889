#pragma once

#include <cstddef>
#include <optional>

#include "base/time_left.h"

namespace tavrin {

// Seconds until a load has read its song files at its rate so far, once that
// rate means something. A load from a computer's disk ends before then; one
// from an iPod's spinning disk takes a few minutes for a large library, and
// its first files come from a disk just spun up.
inline std::optional<double> LoadSecondsLeft(std::size_t filesRead, std::size_t files,
                                             double secondsReading) {
    return SecondsLeft(filesRead, files, secondsReading, 2, 20);
}

}  // namespace tavrin
