#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// Seconds until a job of total units (bytes, files) ends at its rate so far;
// nothing while that rate says little yet, before minSeconds have passed and
// minDone units are done (the first seconds of a copy or a load run on caches
// and on the disk's own head start).
std::optional<double> SecondsLeft(std::uint64_t done, std::uint64_t total, double secondsElapsed,
                                  double minSeconds, std::uint64_t minDone);

// "m:ss" to the nearest second, as a progress line shows the time left.
std::string MinutesAndSeconds(double seconds);

}  // namespace tavrin
