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

// Whether a load is worth showing the iPod's own list before it ends: it has
// read for longer than about ten seconds (threshold), or it is reckoned to
// take that long in all. A disk that gives nothing at all gets there too.
inline bool WorthListingEarly(std::size_t filesRead, std::size_t files, double secondsReading,
                              double threshold = 10) {
    if (secondsReading >= threshold) return true;
    const std::optional<double> left = LoadSecondsLeft(filesRead, files, secondsReading);
    return left && secondsReading + *left > threshold;
}

}  // namespace tavrin
