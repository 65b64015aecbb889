#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/byte_source.h"
#include "base/text.h"
#include "ipod/itunes_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    auto db = tavrin::ReadITunesDb(source);
    // Each byte of the database is read at most once.
    if (source.BytesRead() > size) __builtin_trap();
    if (!db) return 0;
    for (const tavrin::DbTrack& track : (*db).Tracks) {
        // A location from the file never names a place outside the iPod.
        std::string path = tavrin::SongPathOfLocation(track.Location);
        if (path.empty()) continue;
        std::string folded = "/" + tavrin::FoldCase(path) + "/";
        bool outside =
            folded.rfind("/ipod_control/", 0) != 0 || folded.find('\\') != std::string::npos ||
            folded.find("//") != std::string::npos || folded.find("/../") != std::string::npos ||
            folded.find("/./") != std::string::npos;
        if (outside) __builtin_trap();
    }
    return 0;
}
