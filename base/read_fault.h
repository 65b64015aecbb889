#pragma once

#include <functional>
#include <string>

namespace tavrin {

// For tests: what a read of a song on the iPod meets, as a failing disk would
// do it. The load and the export both call it with the song's path before they
// open the song, and the load with a music folder's path before it lists the
// folder, on the thread that reads: it may take its time (a slow
// disk), not return until the test lets it (a read that hangs), or give the
// system's error number (errno; GetLastError on Windows) that the read then
// fails with. 0 lets the read go on.
using ReadFault = std::function<int(const std::string& path)>;

}  // namespace tavrin
