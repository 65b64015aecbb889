#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "ipod/itunes_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    auto entries = tavrin::ReadPlayCounts(source);
    // Each byte is read at most once, and every entry takes twelve bytes of
    // the file at least, whatever the header counts.
    if (source.BytesRead() > size) __builtin_trap();
    if (entries && (*entries).size() > size / 12) __builtin_trap();
    if (entries) {
        tavrin::ITunesDb db;
        db.Tracks.resize(3);
        tavrin::ApplyPlayCounts(*entries, db);
        for (const auto& t : db.Tracks)
            if (t.Rating < 0 || t.Rating > 5) __builtin_trap();
    }
    return 0;
}
