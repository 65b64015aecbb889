#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tavrin::cli {

// Prints what the tag and stream readers find in each file; returns the exit
// status (1 when some file could not be read).
int RunInfo(const std::vector<std::string>& paths, bool json, std::ostream& out, std::ostream& err);

}  // namespace tavrin::cli
