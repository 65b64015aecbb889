#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "ipod/itunes_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    auto indexes = tavrin::ReadOnTheGoPlaylist(source);
    // Each byte is read at most once, and no entry is made up: every index
    // takes four bytes of the file.
    if (source.BytesRead() > size) __builtin_trap();
    if (indexes && (*indexes).size() > size / 4) __builtin_trap();
    return 0;
}
