#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

// The order in which to read many files' first blocks. A disk that serves one
// command at a time (an iPod's, behind USB) pays a seek and half a turn of the
// platter for every read that does not follow the last: read in the order of
// the folder listing, the reads walk the platter at random; read in the order
// the files lie on the disk, the head moves one way.
namespace tavrin {

class CallPulse;

// Positions into paths, every index once, in the order the files' first bytes
// lie on their disk (FIEMAP on Linux, FSCTL_GET_RETRIEVAL_POINTERS on
// Windows); files whose place is unknown follow in their listing order.
// Empty, for the listing order, where the system cannot tell, where it is
// stopped, and where the first files asked about are all in the page cache:
// then order saves nothing and asking costs time. Each answer beats pulse,
// where given, for a caller that watches the asking.
std::vector<std::size_t> DiskOrder(const std::vector<std::string>& paths, std::stop_token stop = {},
                                   CallPulse* pulse = nullptr);

// Where the file's first byte lies on its disk, in bytes or in clusters,
// comparable only with other files on the same disk; false where unknown.
bool FirstByteOnDisk(const std::string& path, unsigned long long& where);

}  // namespace tavrin
