/*
 * Estimates the time a job has left from its average rate so far, and formats seconds as minutes
 * and seconds for a progress line.
 */
#include "base/time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin {

std::optional<double> SecondsLeft(std::uint64_t done, std::uint64_t total, double secondsElapsed,
                                  double minSeconds, std::uint64_t minDone) {
    // minDone is raised to at least 1, so the rate below is never zero when it divides.
    if (secondsElapsed < minSeconds || done < std::max<std::uint64_t>(minDone, 1))
        return std::nullopt;
    const double rate = static_cast<double>(done) / secondsElapsed;
    // For example, 30 of 120 units done in 10 s gives 3 per second, so 90 units left take 30 s;
    // done beyond total gives 0.
    return static_cast<double>(total - std::min(total, done)) / rate;
}

std::string MinutesAndSeconds(double seconds) {
    // Negative input shows as 0:00; 125.6 rounds to 126, printed "2:06".
    const long long s = std::llround(std::max(0.0, seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

}  // namespace tavrin
