#pragma once

#include "mpeg/stream_info.h"
#include "tags/song_tag.h"

namespace tavrin {

class ByteSource;

struct SongFactsFound {
    bool tag = false;
    bool stream = false;
};

// Reads a song's tags and its stream facts from one source, as ReadSongTag and
// ReadStreamInfo would, sharing the first block of bytes between them.
SongFactsFound ReadSongFacts(ByteSource& source, SongTag& tag, StreamInfo& info);

}  // namespace tavrin
